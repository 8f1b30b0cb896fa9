// A check box that reports each change the user makes once, as
// userToggled(checked): a click, Space, or an accessibility client's toggle
// or press action (only while enabled). The program sets the state through
// programChecked, which reports nothing and survives the box's own toggling.
// Space with Ctrl, Alt, Shift or Meta held goes to the window's key routing
// first: Qt 6.4's check box would flip on it.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

CheckBox {
    id: control
    property bool programChecked: false
    signal userToggled(bool checked)
    Accessible.role: Accessible.CheckBox

    property bool _programWrite: false

    function _write(v) {
        _programWrite = true
        checked = v
        _programWrite = false
    }
    function _userFlip() {
        if (!enabled) return
        checked = !checked
    }

    onProgramCheckedChanged: _write(programChecked)
    Component.onCompleted: _write(programChecked)
    onCheckedChanged: if (!_programWrite) userToggled(checked)
    Keys.onPressed: (event) => { event.accepted = KeyRouting.forWindow(event) && KeyRouting.offer(control, event) }
    Accessible.onToggleAction: _userFlip()
    Accessible.onPressAction: _userFlip()
}
