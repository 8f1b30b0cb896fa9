// Program metadata: manual artist and title with their switch and Send, or
// the title from a deck; below, the title on air and the metadata status.
// The switch and the two fields are the window's values (the window's value
// shows when the page is built, so a revisit shows what was typed); a user
// toggle or edit is one facade edit, a value the program writes raises
// nothing, and Enter in a field does nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ

SettingsPage {
    id: page
    objectName: "page_" + section

    readonly property bool manual: settingsWindow.manual_metadata_enabled
    // 7 gaps of 8 and 8 at the top and the bottom.
    readonly property real overhead: 72
    readonly property var rows: [manualSwitch, fieldRow, sendButton, deckRow, hint, caption, currentTitle, status]

    function sumOf(key) {
        let sum = 0
        for (const row of rows) sum += row.Layout[key]
        return sum
    }
    implicitHeight: sumOf("preferredHeight") + overhead
    Layout.minimumHeight: sumOf("minimumHeight") + overhead
    Layout.minimumWidth: Math.max(fieldRow.minimumWidth, sendButton.Layout.minimumWidth,
                                  deckRow.Layout.minimumWidth, 160) + 16

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        // Rows from the top at their heights; what the column gives beyond stays empty below.
        spacing: 8

        UserCheckBox {
            id: manualSwitch
            objectName: "manual_metadata_switch"
            Layout.fillWidth: true
            Layout.minimumHeight: Math.max(18, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            text: qsTr("Use manual broadcast metadata")
            Accessible.name: text
            programChecked: page.manual
            onUserToggled: (checked) => settingsWindow.edit_manual_metadata_enabled(checked)
        }

        // Each field keeps 160 px. Artist and title share one line while it
        // holds both; on a narrower page the title goes under the artist, the
        // labels in one column, so neither field runs past the page.
        Item {
            id: fieldRow
            objectName: "manual_metadata_fields"
            readonly property real cell: Math.max(32, artistField.implicitHeight, titleField.implicitHeight,
                                                  artistLabel.implicitHeight, titleLabel.implicitHeight)
            readonly property real oneLineWidth: artistLabel.implicitWidth + titleLabel.implicitWidth + 2 * 160 + 40
            readonly property bool oneLine: width >= oneLineWidth
            readonly property int lines: oneLine ? 1 : 2
            readonly property real minimumWidth: Math.max(artistLabel.implicitWidth, titleLabel.implicitWidth) + 160 + 24
            Layout.fillWidth: true
            Layout.minimumHeight: lines * cell + (lines - 1) * 8 + 16
            Layout.preferredHeight: Layout.minimumHeight

            GridLayout {
                x: 8
                y: 8
                width: Math.max(fieldRow.width, fieldRow.minimumWidth) - 16
                height: fieldRow.Layout.minimumHeight - 16
                columns: fieldRow.oneLine ? 4 : 2
                rowSpacing: 8
                columnSpacing: 8

                WindowText {
                    id: artistLabel
                    objectName: "manual_artist_label"
                    Layout.preferredHeight: fieldRow.cell
                    verticalAlignment: Text.AlignTop
                    text: qsTr("Artist")
                }
                UserTextField {
                    id: artistField
                    objectName: "manual_artist_field"
                    Layout.fillWidth: true
                    Layout.preferredHeight: fieldRow.cell
                    Layout.minimumWidth: 160
                    Layout.preferredWidth: 160
                    Accessible.name: qsTr("Manual broadcast artist")
                    available: page.manual
                    text: settingsWindow.manual_artist
                    onEdited: (value) => settingsWindow.edit_manual_artist(value)
                }
                WindowText {
                    id: titleLabel
                    objectName: "manual_title_label"
                    Layout.preferredHeight: fieldRow.cell
                    verticalAlignment: Text.AlignTop
                    text: qsTr("Title or program")
                }
                UserTextField {
                    id: titleField
                    objectName: "manual_title_field"
                    Layout.fillWidth: true
                    Layout.preferredHeight: fieldRow.cell
                    Layout.minimumWidth: 160
                    Layout.preferredWidth: 160
                    Accessible.name: qsTr("Manual broadcast title or program")
                    available: page.manual
                    text: settingsWindow.manual_title
                    onEdited: (value) => settingsWindow.edit_manual_title(value)
                }
            }
        }

        UserButton {
            id: sendButton
            objectName: "send_manual_metadata_button"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.max(32, implicitWidth)
            Layout.minimumHeight: Math.max(32, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            text: qsTr("Send manual metadata")
            Accessible.name: text
            available: page.manual
            onActivated: settingsWindow.invoke_send_manual_metadata()
        }

        // Side by side while both show their whole texts, else A over B: cut
        // short, the two read alike ("Use metadata from de…").
        Item {
            id: deckRow
            objectName: "metadata_deck_buttons"
            readonly property real cell: Math.max(32, deckA.implicitHeight, deckB.implicitHeight)
            readonly property bool oneLine: width >= deckA.implicitWidth + deckB.implicitWidth + 24
            readonly property int lines: oneLine ? 1 : 2
            Layout.fillWidth: true
            Layout.minimumHeight: lines * cell + (lines - 1) * 8 + 16
            Layout.preferredHeight: Layout.minimumHeight
            Layout.minimumWidth: 32 + 32 + 24

            GridLayout {
                x: 8
                y: 8
                width: Math.max(0, deckRow.width - 16)
                height: deckRow.Layout.minimumHeight - 16
                columns: deckRow.oneLine ? 2 : 1
                rowSpacing: 8
                columnSpacing: 8

                UserButton {
                    id: deckA
                    objectName: "deck_a_metadata_button"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 32
                    Layout.preferredHeight: deckRow.cell
                    text: qsTr("Use metadata from deck A")
                    Accessible.name: text
                    onActivated: settingsWindow.invoke_metadata_deck_selected(0)
                }
                UserButton {
                    id: deckB
                    objectName: "deck_b_metadata_button"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 32
                    Layout.preferredHeight: deckRow.cell
                    text: qsTr("Use metadata from deck B")
                    Accessible.name: text
                    onActivated: settingsWindow.invoke_metadata_deck_selected(1)
                }
            }
        }

        PageText {
            id: hint
            objectName: "metadata_hint"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            text: qsTr("Automatic queue metadata changes halfway through each crossfade. During a queue, deck selection applies when the queue releases the decks.")
        }

        PageText {
            id: caption
            objectName: "current_title_caption"
            Layout.fillWidth: true
            Layout.minimumHeight: wrappedHeight
            Layout.preferredHeight: wrappedHeight
            wrapWidth: column.width
            wrapMode: Text.NoWrap
            text: qsTr("Current broadcast title")
        }

        StatusField {
            id: currentTitle
            objectName: "current_broadcast_title_field"
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.minimumHeight: Math.max(32, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            statusText: settingsWindow.metadata_source_text
            Accessible.name: qsTr("Current broadcast title")
        }

        StatusField {
            id: status
            objectName: "metadata_status_field"
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.minimumHeight: Math.max(32, implicitHeight)
            Layout.preferredHeight: Layout.minimumHeight
            // The notice (an empty-title send) stands over the status while it lasts.
            statusText: settingsWindow.current_broadcast_title !== "" ? settingsWindow.current_broadcast_title
                                                                        : settingsWindow.metadata_status_text
            Accessible.name: qsTr("Broadcast metadata status")
        }
    }
}
