// A spin box showing plain digits (no group separator) that reports the
// user's changes once as userModified(value). The program sets programValue.
// Qt 6.4's spin box steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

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
    Keys.onPressed: (event) => { event.accepted = KeyRouting.forWindow(event) && KeyRouting.offer(control, event) }
}
