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
// The wrapper binds `enabled: available || hold.held || activeFocus`: the
// last term keeps the control enabled in the moment `available` changes,
// before held is written.
import QtQuick

QtObject {
    id: hold
    required property Item control
    property bool held: false
    readonly property string description: held ? qsTr("Unavailable") : ""

    property Connections _changes: Connections {
        target: hold.control
        function onAvailableChanged() { hold.held = !hold.control.available && hold.control.activeFocus }
        function onActiveFocusChanged() {
            if (!hold.control.activeFocus && hold.control.Window.active) hold.held = false
        }
    }
}
