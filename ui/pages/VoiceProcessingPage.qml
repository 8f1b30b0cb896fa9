// Section 3: the microphone's high-pass filter and compression, two labelled
// drop-downs. A pick stores its index in the settings window and reports both
// choices; the tick brings them back from the engine, so the page shows what
// is in force. The height does not depend on the width (nothing wraps).
import QtQuick
import TarvikDJ

SettingsPage {
    id: page
    objectName: "page_" + section
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        spacing: 8

        WindowText {
            objectName: "voice_filter_label"
            width: column.width
            text: qsTr("Voice high-pass filter")
        }
        UserComboBox {
            id: filterCombo
            objectName: "voice_filter_combo"
            width: Math.max(column.width, 32)
            height: Math.max(implicitHeight, 32)
            textRole: ""
            // The frequencies read the same in every language.
            model: [qsTr("Off"), "70 Hz", "80 Hz", "100 Hz", "120 Hz"]
            programIndex: settingsWindow.voice_filter
            Accessible.name: qsTr("Voice high-pass filter")
            onUserActivated: (index) => settingsWindow.edit_voice_filter(index)
        }
        WindowText {
            objectName: "voice_compression_label"
            width: column.width
            text: qsTr("Voice compression")
        }
        UserComboBox {
            id: compressionCombo
            objectName: "voice_compression_combo"
            width: Math.max(column.width, 32)
            height: Math.max(implicitHeight, 32)
            textRole: ""
            model: [qsTr("Off"), qsTr("Light"), qsTr("Radio voice")]
            programIndex: settingsWindow.voice_compression
            Accessible.name: qsTr("Voice compression")
            onUserActivated: (index) => settingsWindow.edit_voice_compression(index)
        }
    }
}
