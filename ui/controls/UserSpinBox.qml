// A spin box showing plain digits (no group separator) that reports the
// user's changes once as userModified(value). The program sets programValue.
import QtQuick
import QtQuick.Controls

SpinBox {
    id: control
    property int programValue: 0
    signal userModified(int value)
    Accessible.role: Accessible.SpinBox

    editable: true
    value: programValue
    textFromValue: (v) => String(v)
    valueFromText: (t) => parseInt(t, 10)
    onValueModified: userModified(value)
}
