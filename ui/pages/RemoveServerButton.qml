// "Remove server": asks for the confirmation of removing the selected server.
import QtQuick
import TarvikDJ

UserButton {
    objectName: "remove_button"
    text: qsTr("Remove server")
    Accessible.name: text
    available: !settingsWindow.broadcast_active && settingsWindow.server_count > 0
    onActivated: settingsWindow.server_removal_pending = true
}
