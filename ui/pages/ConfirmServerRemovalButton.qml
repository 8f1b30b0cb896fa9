// "Confirm server removal": the request is cleared first, then the selected
// server is removed (the controllers then focus the section list).
import QtQuick
import TarvikDJ

UserButton {
    objectName: "confirm_remove_button"
    text: qsTr("Confirm server removal")
    Accessible.name: text
    available: !settingsWindow.broadcast_active
    onActivated: {
        settingsWindow.server_removal_pending = false
        settingsWindow.invoke_remove_broadcast_server()
    }
}
