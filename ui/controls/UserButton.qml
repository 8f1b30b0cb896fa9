// A push button that reports each press once as activated(): a click, Space
// or Enter with the focus on it, or an accessibility client's press action.
// Unavailable (available: false), it reports nothing; it is disabled unless
// it had the focus when it became unavailable (FocusHold). Qt 6.4's button
// clicks on Space whatever modifier is held, so a key with Ctrl, Alt, Shift
// or Meta goes to the window's key routing first (Ctrl+Shift+Space plays the
// queue, it does not press the focused button), and Enter activates only
// without them.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

Button {
    id: control
    signal activated()
    property bool available: true
    // Waiting, its text saying for what ("Starting…"): it takes no press and
    // keeps the focus, but is not "Unavailable", which sounds like a failure.
    // `available` stays true through the wait, so the hold sees no change.
    property bool busy: false
    // Its press ends what it stands for ("Disconnect broadcast", "Connect
    // broadcast" once every server is on air): unavailable after that press
    // it says nothing more, the result is spoken instead.
    property bool endsItself: false
    property bool _pressedAway: false
    property FocusHold _hold: FocusHold { control: control; quiet: control._pressedAway }
    readonly property bool _takes: available && !busy

    onActivated: if (endsItself) _pressedAway = true
    onAvailableChanged: if (available) _pressedAway = false
    onActiveFocusChanged: if (!activeFocus && !_hold.keeps) _pressedAway = false

    enabled: _takes || _hold.keeps || activeFocus
    opacity: _hold.held || busy ? 0.5 : 1
    Accessible.role: Accessible.Button
    Accessible.description: _hold.description

    onClicked: if (_takes) activated()
    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = KeyRouting.offer(control, event)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (_takes) activated()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Accessible.onPressAction: if (enabled && _takes) activated()
}
