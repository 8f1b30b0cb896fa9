// Encoder: the MP3 bitrate of one saved server at a time. Picking a server
// makes it the edited one (its bitrate shows); picking a bitrate saves the
// edited server. The format is fixed. While a broadcast runs the bitrate
// only shows. The entries and ": MP3" are the same in every language.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ

SettingsPage {
    id: page
    objectName: "page_" + section

    // 5 gaps of 8 and 8 at the top and the bottom.
    readonly property real overhead: 56
    readonly property var rows: [intro, serverChoice, format, bitrateLabel, bitrateChoice, stateText]

    function sumOf(key) {
        let sum = 0
        for (const row of rows) sum += row.Layout[key]
        return sum
    }
    implicitHeight: sumOf("preferredHeight") + overhead
    Layout.minimumHeight: sumOf("minimumHeight") + overhead
    Layout.minimumWidth: Math.max(serverChoice.Layout.minimumWidth, bitrateChoice.Layout.minimumWidth,
                                  format.implicitWidth, bitrateLabel.implicitWidth) + 16

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        spacing: 8

        PageText {
            id: intro
            objectName: "encoder_intro"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            text: qsTr("Encoder settings apply to the selected server.")
        }

        UserComboBox {
            id: serverChoice
            objectName: "encoder_server_choice"
            Layout.fillWidth: true
            Layout.minimumWidth: implicitWidth
            Layout.minimumHeight: Math.max(32, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            Accessible.name: qsTr("Server for encoder settings")
            model: settingsWindow.server_names
            programIndex: settingsWindow.selected_server
            available: settingsWindow.server_count > 0
            onUserActivated: (index) => settingsWindow.edit_selected_server(index)
        }

        PageText {
            id: format
            objectName: "encoder_format"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            wrapMode: Text.NoWrap
            text: qsTr("Encoder format") + ": MP3"
        }

        PageText {
            id: bitrateLabel
            objectName: "encoder_bitrate_label"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            wrapMode: Text.NoWrap
            text: qsTr("MP3 bitrate")
        }

        UserComboBox {
            id: bitrateChoice
            objectName: "encoder_bitrate_choice"
            Layout.fillWidth: true
            Layout.minimumWidth: implicitWidth
            Layout.minimumHeight: Math.max(32, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            Accessible.name: qsTr("Broadcast MP3 bitrate")
            // Entry i is the servers' bitrate index i.
            model: ["128 kbps", "192 kbps", "256 kbps", "320 kbps"]
            textRole: ""
            programIndex: settingsWindow.server_bitrate
            available: !settingsWindow.broadcast_active
            // Reached by Tab on air too, saying why it only shows.
            unavailableReason: qsTranslate("DisconnectFirstNotice", "Disconnect before editing server settings.")
            onUserActivated: (index) => settingsWindow.edit_server_bitrate(index)
        }

        PageText {
            id: stateText
            objectName: "encoder_broadcast_state"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            text: settingsWindow.broadcast_connection_text
        }
    }
}
