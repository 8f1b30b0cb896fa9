// "Cancel": withdraws the pending removal, also while broadcasting.
// handingOn() comes first, while the button still stands, so the page can
// give the focus back to "Remove server".
import QtQuick
import TarvikDJ

UserButton {
    signal handingOn()
    objectName: "cancel_remove_button"
    text: qsTr("Cancel")
    Accessible.name: text
    onActivated: {
        handingOn()
        settingsWindow.server_removal_pending = false
    }
}
