// "Cancel": withdraws the pending removal, also while broadcasting.
import QtQuick
import TarvikDJ

UserButton {
    objectName: "cancel_remove_button"
    text: qsTr("Cancel")
    Accessible.name: text
    onActivated: settingsWindow.server_removal_pending = false
}
