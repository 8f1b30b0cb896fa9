// Keeps the keyboard focus on a wrapper control that becomes unavailable
// while it has it. Qt moves the focus of a disabled item on to its focus
// scope, so the next Space would press whatever happens to be there (a load
// ending under "Load file…" left the focus on "Stop"). Instead the control
// stays enabled while it holds the focus: it refuses every press and says
// "Unavailable" as its accessible description, and it is disabled (and
// skipped by Tab) once the presenter moves on. A window losing its
// activation keeps the hold, so the focus comes back to the same control.
//
//   UserButton { available: mainWindow.broadcast_active }   // never set enabled on a wrapper
//
// The wrapper binds `enabled: available || hold.keeps || activeFocus`: the
// last terms keep the control enabled in the moment `available` changes,
// before held is written.
import QtQuick

QtObject {
    id: hold
    required property Item control
    property bool held: false
    // Held, but unavailable as the control's own press meant it to be: the
    // result says what happened, "Unavailable" would sound like a failure.
    property bool quiet: false
    readonly property string description: held && !quiet ? qsTr("Unavailable") : ""
    // The control lost the focus with its window (a dialog it opened took
    // it; Qt still counts the window active under its own dialog): the focus
    // comes back to it, so a change while the dialog closes (a load
    // starting) holds it as if it had the focus.
    property bool _returning: false
    // What the wrapper's `enabled` binds to besides `available`: true before
    // `available` changes, so the control is never disabled for a moment
    // (which would move the focus on to its scope for good).
    readonly property bool keeps: held || _returning

    // Another control of the window has the focus: the presenter moved on.
    function _focusElsewhere() {
        if (hold.control.activeFocus) return false
        let item = hold.control.Window.activeFocusItem
        if (item === null || item === hold.control.Window.contentItem) return false
        for (; item !== null; item = item.parent)
            if (item === hold.control) return false
        return true
    }

    property Connections _changes: Connections {
        target: hold.control
        function onAvailableChanged() {
            hold.held = !hold.control.available && (hold.control.activeFocus || hold._returning)
        }
        function onActiveFocusChanged() {
            if (hold.control.activeFocus) {
                hold._returning = false
            } else if (hold._focusElsewhere()) {
                hold.held = false
                hold._returning = false
            } else {
                hold._returning = true
            }
        }
    }
    // The focus lands elsewhere (also once the window is back): nothing returns.
    property Connections _window: Connections {
        target: hold.control.Window
        function onActiveFocusItemChanged() {
            if (!hold._focusElsewhere()) return
            hold._returning = false
            hold.held = false
        }
    }
}
