// The servers' connection lines, read-only and scrollable inside a fixed 72
// px, reachable by keyboard for reading, selecting and copying.
import QtQuick
import QtQuick.Controls

ScrollView {
    id: view
    objectName: "connection_details"
    implicitHeight: 72
    height: 72
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    TextArea {
        objectName: "connection_details_text"
        text: settingsWindow.server_connection_details
        textFormat: TextEdit.PlainText
        readOnly: true
        wrapMode: TextEdit.Wrap
        activeFocusOnTab: true
        selectByMouse: true
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: true
        Accessible.name: qsTr("Server connection details")
    }
}
