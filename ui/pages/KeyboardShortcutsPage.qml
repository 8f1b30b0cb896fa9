// Settings section 11, the keyboard shortcuts: an instruction, the column
// names, the list of the 65 actions with their keys, Edit/Add with the
// removal buttons (Remove, or Confirm and Cancel while a removal is
// pending), the status line and "Restore default shortcuts". The page keeps
// nothing: the selection, the capture, a pending removal and the status
// live in the settings window, so a rebuilt page shows the same situation.
// The capture itself runs in the window's key filter.
//
// Column: 8 above and below, 6 between the cells; the header and button
// rows keep 8 around their cells, the header 8 and the buttons 6 apart.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ
import TarvikDJ.Windows

SettingsPage {
    id: page
    objectName: "page_" + section

    // One value, so that the Edit button's text and name change once per
    // step (two flags updated one after the other showed "Edit" between
    // waiting and captured, and a reader spoke it).
    readonly property int step: settingsWindow.capture_step
    readonly property bool waiting: step === ShortcutCapture.Waiting
    readonly property bool captured: step === ShortcutCapture.Captured
    readonly property int selected: settingsWindow.selected_shortcut_action
    readonly property int pendingRemoval: settingsWindow.shortcut_removal_pending
    readonly property var mechanics: list.listState
    // During a capture the label names the action the combination goes to.
    readonly property int editedAction: waiting || captured ? settingsWindow.pending_action : selected
    readonly property string editedName: (mechanics.action_revision, mechanics.action_name(editedAction))
    readonly property string selectedName: (mechanics.action_revision, mechanics.action_name(selected))
    readonly property bool selectedHasKey: (mechanics.key_revision, mechanics.key_entry(selected)) !== ""

    // A button that gives way to others names its successor first; the
    // successor takes the focus as the row shows it, or the Edit button
    // when it cannot (a Remove with no key left).
    property Item handOnTo: null
    function takeFocusIfHandedOn(slot) {
        if (handOnTo !== slot) return
        handOnTo = null
        if (slot.item.enabled) slot.item.forceActiveFocus(Qt.TabFocusReason)
        else editButton.forceActiveFocus(Qt.TabFocusReason)
    }

    // The least is the list at 180 px; the page would take every row, so
    // the list grows into whatever height the page area has.
    Layout.minimumHeight: column.implicitHeight + 16
    implicitHeight: Layout.minimumHeight + 40 * 65

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        height: Math.max(0, page.height - 16)
        spacing: 6

        WindowText {
            objectName: "shortcut_instruction"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Choose Edit or Add, press the new key combination, then press Enter to confirm. Escape cancels.")
        }

        Item {
            id: header
            objectName: "shortcut_header"
            Layout.fillWidth: true
            implicitHeight: Math.max(actionCaption.implicitHeight, keyCaption.implicitHeight) + 16
            readonly property real cells: Math.max(0, width - 24)

            WindowText {
                id: actionCaption
                objectName: "shortcut_header_action"
                x: 8
                y: 8
                width: header.cells * 2 / 3
                height: header.height - 16
                elide: Text.ElideRight
                text: qsTr("Action")
                Accessible.ignored: true
            }
            WindowText {
                id: keyCaption
                objectName: "shortcut_header_key"
                x: 16 + header.cells * 2 / 3
                y: 8
                width: header.cells / 3
                height: header.height - 16
                elide: Text.ElideRight
                text: qsTr("Shortcut")
                Accessible.ignored: true
            }
        }

        ShortcutList {
            id: list
            Layout.fillWidth: true
            Layout.minimumWidth: 50
            Layout.minimumHeight: 180
            Layout.preferredHeight: 180
            Layout.fillHeight: true
            actionNames: settingsWindow.shortcut_action_list
            keyTexts: settingsWindow.shortcut_rows
            currentRow: settingsWindow.selected_shortcut_action
            onCurrentRowChanged: settingsWindow.selected_shortcut_action = currentRow
        }

        Item {
            id: buttonRow
            objectName: "shortcut_button_row"
            Layout.fillWidth: true
            implicitHeight: buttons.implicitHeight + 16

            RowLayout {
                id: buttons
                x: 8
                y: 8
                width: Math.max(0, buttonRow.width - 16)
                spacing: 6

                UserButton {
                    id: editButton
                    objectName: "shortcut_edit_button"
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: page.step === 1 ? qsTr("Press keys…")
                        : page.step === 2 ? qsTr("Confirm with Enter")
                        : page.selectedHasKey ? qsTr("Edit") : qsTr("Add")
                    Accessible.name: (page.step === 1 ? qsTr("Press a key combination, then Enter to confirm for")
                        : page.step === 2 ? qsTr("Shortcut captured. Press Enter to confirm for")
                        : page.selectedHasKey ? qsTr("Edit shortcut for") : qsTr("Add shortcut for"))
                        + " " + page.editedName
                    onActivated: settingsWindow.edit_selected_shortcut()
                }
                Loader {
                    id: removeSlot
                    objectName: "shortcut_remove_slot"
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    active: Math.abs(page.pendingRemoval + 1) < 1e-6
                    visible: active
                    onLoaded: page.takeFocusIfHandedOn(this)
                    sourceComponent: UserButton {
                        objectName: "shortcut_remove_button"
                        enabled: page.selectedHasKey
                        text: qsTr("Remove")
                        Accessible.name: qsTr("Remove shortcut for") + " " + page.selectedName
                        onActivated: {
                            page.handOnTo = confirmSlot
                            settingsWindow.shortcut_removal_pending = page.selected
                        }
                    }
                }
                Loader {
                    id: confirmSlot
                    objectName: "shortcut_confirm_slot"
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    active: page.pendingRemoval >= 0
                    visible: active
                    onLoaded: page.takeFocusIfHandedOn(this)
                    sourceComponent: UserButton {
                        objectName: "shortcut_confirm_button"
                        text: qsTr("Confirm")
                        Accessible.name: qsTr("Confirm removal of shortcut for") + " "
                            + (page.mechanics.action_revision, page.mechanics.action_name(page.pendingRemoval))
                        // The outcome is spoken on the button that stays.
                        onActivated: {
                            editButton.forceActiveFocus(Qt.TabFocusReason)
                            settingsWindow.confirm_shortcut_removal()
                        }
                    }
                }
                Loader {
                    objectName: "shortcut_cancel_slot"
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    active: page.pendingRemoval >= 0
                    visible: active
                    sourceComponent: UserButton {
                        objectName: "shortcut_cancel_button"
                        text: qsTr("Cancel")
                        Accessible.name: text
                        onActivated: {
                            page.handOnTo = removeSlot
                            settingsWindow.shortcut_removal_pending = -1
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        WindowText {
            objectName: "shortcut_status"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: settingsWindow.shortcut_status_text
        }

        UserButton {
            objectName: "shortcut_restore_button"
            Layout.fillWidth: true
            Layout.minimumWidth: 32
            Layout.minimumHeight: 32
            text: qsTr("Restore default shortcuts")
            Accessible.name: text
            onActivated: settingsWindow.restore_shortcuts()
        }
    }
}
