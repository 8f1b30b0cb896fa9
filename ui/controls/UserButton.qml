// A push button that reports each press once as activated(): a click, Space
// or Enter with the focus on it, or an accessibility client's press action.
// Disabled, it reports nothing. Qt 6.4's button clicks on Space whatever
// modifier is held, so a key with Ctrl, Alt, Shift or Meta goes to the
// window's key routing first (Ctrl+Shift+Space plays the queue, it does not
// press the focused button), and Enter activates only without them.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

Button {
    id: control
    signal activated()
    Accessible.role: Accessible.Button

    onClicked: activated()
    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = KeyRouting.offer(control, event)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (enabled) activated()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Accessible.onPressAction: if (enabled) activated()
}
