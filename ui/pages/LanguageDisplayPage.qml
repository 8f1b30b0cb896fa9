// Section 9: the interface language and whether position and levels run
// live. Both controls show the window's values; a user's choice is one edit
// of the window (the value, then its callback), and a value the program
// writes only moves the control. The language names are never translated:
// each is written in its own language.
import QtQuick
import QtQuick.Layouts
import TarvikDJ

SettingsPage {
    id: page
    objectName: "page_" + section
    implicitHeight: column.implicitHeight + 16
    // The controls at their least heights, the texts as they wrap now.
    Layout.minimumHeight: caption.implicitHeight + 32 + 18 + note.implicitHeight + 40

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        // Packed from the top: never stretched past the children's heights.
        height: Math.min(implicitHeight, Math.max(0, page.height - 16))
        spacing: 8

        WindowText {
            id: caption
            objectName: "language_caption"
            Layout.fillWidth: true
            text: qsTr("Language")
        }
        UserComboBox {
            objectName: "language_combo"
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            Layout.preferredHeight: Math.max(32, implicitHeight)
            textRole: ""
            model: ["English", "Español"]
            programIndex: settingsWindow.language
            Accessible.name: caption.text
            onUserActivated: (index) => settingsWindow.edit_language(index)
        }
        UserCheckBox {
            objectName: "live_levels_check"
            Layout.fillWidth: true
            Layout.minimumHeight: 18
            Layout.preferredHeight: Math.max(18, implicitHeight)
            text: qsTr("Live position and levels")
            Accessible.name: text
            programChecked: settingsWindow.live_levels
            onUserToggled: (checked) => settingsWindow.edit_live_levels(checked)
        }
        WindowText {
            id: note
            objectName: "live_levels_note"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Times and levels refresh on request by default.")
        }
    }
}
