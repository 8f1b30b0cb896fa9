// Stand-in for the play queue panel: its caption and the upcoming list
// (objectName "queue_list"), which takes the focus on each queue focus request
// and tells the window whether it has the focus.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: panel
    objectName: "queue_panel"
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Queue")

    ColumnLayout {
        id: column
        width: parent.width

        Label {
            text: qsTr("Queue")
            font.weight: 600
            textFormat: Text.PlainText
            color: mainWindow.theme_foreground
            Accessible.ignored: true
        }
        ListView {
            id: list
            objectName: "queue_list"
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            activeFocusOnTab: true
            clip: true
            model: mainWindow.queue_rows
            delegate: Label {
                required property string display
                text: display
                textFormat: Text.PlainText
                color: mainWindow.theme_foreground
            }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Upcoming tracks")
            Accessible.description: mainWindow.queue_list_description
            onActiveFocusChanged: mainWindow.queue_list_has_focus = activeFocus
        }
    }

    Connections {
        target: mainWindow
        function onQueue_focus_serial_changed() { list.forceActiveFocus() }
    }
}
