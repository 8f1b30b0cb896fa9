// A drop-down that reports the user's choice once as userActivated(index).
// The program chooses through programIndex; after the model changes or is
// replaced the index is set again, so a refreshed list keeps showing the
// program's choice (the last row when the list became shorter than the choice).
// Qt 6.4's ComboBox steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first and
// reaches the box only when no shortcut used it; plain keys (arrows, Home,
// End) stay the box's own. Unavailable (available: false), it is disabled
// unless it had the focus when it became unavailable (FocusHold), and then
// it neither opens nor changes.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

ComboBox {
    id: control
    property int programIndex: 0
    signal userActivated(int index)
    property bool available: true
    property FocusHold _hold: FocusHold { control: control }

    enabled: available || _hold.held || activeFocus
    opacity: _hold.held ? 0.5 : 1
    Accessible.role: Accessible.ComboBox
    Accessible.description: _hold.description

    textRole: "display"
    currentIndex: Math.min(programIndex, count - 1)
    onActivated: (index) => { if (available) userActivated(index) }
    function _reassert() { currentIndex = Qt.binding(() => Math.min(programIndex, count - 1)) }
    onCountChanged: _reassert()
    // A new model of the same length (a list of texts rebuilt in the other
    // language) sets the index to 0 in Qt 6.4.
    onModelChanged: _reassert()
    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = KeyRouting.offer(control, event)
            return
        }
        event.accepted = !available && event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
    }
    Connections {
        target: control.popup
        function onAboutToShow() { if (!control.available) control.popup.close() }
    }
}
