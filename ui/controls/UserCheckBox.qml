// A check box that reports each change the user makes once, as
// userToggled(checked): a click, Space, Return or Enter, or an accessibility
// client's toggle or press action (only while enabled). The program sets the
// state through programChecked, which reports nothing and survives the box's
// own toggling.
// Space with Ctrl, Alt, Shift or Meta held goes to the window's key routing
// first: Qt 6.4's check box would flip on it. Unavailable (available:
// false), it takes no change from the user: it is disabled unless it had the
// focus when it became unavailable (FocusHold), and a flip is put back.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

CheckBox {
    id: control
    property bool programChecked: false
    signal userToggled(bool checked)
    property bool available: true
    property FocusHold _hold: FocusHold { control: control }

    enabled: available || _hold.keeps || activeFocus
    opacity: _hold.held ? 0.5 : 1
    Accessible.role: Accessible.CheckBox
    Accessible.description: _hold.description

    property bool _programWrite: false

    function _write(v) {
        _programWrite = true
        checked = v
        _programWrite = false
    }
    function _userFlip() {
        if (!enabled || !available) return
        checked = !checked
    }

    onProgramCheckedChanged: _write(programChecked)
    Component.onCompleted: _write(programChecked)
    onCheckedChanged: {
        if (_programWrite) return
        if (!available) {
            _write(!checked)
            return
        }
        userToggled(checked)
    }
    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = KeyRouting.offer(control, event)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            // Qt 6.4's check box knows only Space; a held key flips once.
            if (!event.isAutoRepeat) _userFlip()
            event.accepted = true
        }
    }
    Accessible.onToggleAction: _userFlip()
    Accessible.onPressAction: _userFlip()
}
