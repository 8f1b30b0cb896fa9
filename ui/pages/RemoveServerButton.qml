// "Remove server": asks for the confirmation of removing the selected server.
// handingOn() comes first, while the button still stands, so the page can
// give the focus to "Confirm server removal".
import QtQuick
import TarvikDJ

UserButton {
    signal handingOn()
    objectName: "remove_button"
    text: qsTr("Remove server")
    Accessible.name: text
    available: !settingsWindow.broadcast_active && settingsWindow.server_count > 0
    onActivated: {
        handingOn()
        settingsWindow.server_removal_pending = true
    }
}
