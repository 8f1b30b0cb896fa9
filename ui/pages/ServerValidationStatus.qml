// Why the servers cannot be used for a broadcast: a read-only line under the
// page's heading, shown while the controllers have a message.
import QtQuick
import TarvikDJ

StatusField {
    objectName: "validation_status"
    statusText: settingsWindow.server_validation_text
    Accessible.name: qsTr("Broadcast validation status")
}
