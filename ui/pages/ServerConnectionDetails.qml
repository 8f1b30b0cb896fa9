// The servers' connection lines, read-only and scrollable inside a fixed 72
// px, reachable by keyboard for reading, selecting and copying. Framed as the
// page's fields are, the frame marking the keyboard focus as theirs does.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion

ScrollView {
    id: view
    objectName: "connection_details"
    implicitHeight: 72
    height: 72
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    background: Rectangle {
        objectName: "connection_details_frame"
        radius: 2
        color: view.palette.base
        border.color: details.activeFocus ? Fusion.highlightedOutline(view.palette) : Fusion.outline(view.palette)
    }

    TextArea {
        id: details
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
