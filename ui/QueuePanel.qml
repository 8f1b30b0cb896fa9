// The play queue panel: adding files and the playlists, the queue transport,
// "stop after current track" and the crossfade time, the status field, the
// upcoming-tracks list with "Read queue status", the editing buttons, the
// destination position and the shortcut hint. A pure view of the main
// window's queue properties: every action leaves as the main window's
// callback of the same name, and the five shared values (crossfade time,
// selected row and its text, stop after current, destination position) are
// written back only from the presenter's own changes.
//
// The panel exists while mainWindow.show_queue is true (a Loader in
// Main.qml). Its one piece of state, the focus sequence that brings the list
// or the status field into view and then focuses it, is a
// QueueFocusSequence owned by the panel.
//
// Keys pressed in the list go to the window's shortcut table as keys of the
// queue list first (the queue edits run only from there), before the list
// sees them: Qt 6.4's combo box takes Home, End and Ctrl+Shift+Up itself.
//
// Layout: 16 above and 8 below, the caption, 8, then the frame (4 on every
// side) around the controls box (8 on every side, rows 6 apart). Each row of
// controls keeps 8 around its cells, which stand 8 apart. Extra width goes to
// the spin boxes in their rows, to the list in its row, and is shared by the
// buttons of the other rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ
import TarvikDJ.Windows

ColumnLayout {
    id: panel
    objectName: "queue_panel"

    readonly property string title: qsTr("Queue")
    readonly property int count: mainWindow.queue_count
    readonly property bool hasUpcoming: mainWindow.queue_has_upcoming

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    QueueFocusSequence {
        id: focusSequence
        objectName: "queue_focus_sequence"
        focus_allowed: mainWindow.queue_focus_allowed
        serial: mainWindow.queue_focus_serial
        announce: mainWindow.queue_focus_announce
        upcoming_count: panel.count
        onScroll_requested: (target) => {
            if (target === QueueFocusSequence.ListTarget) {
                const y = list.mapToItem(null, 0, 0).y
                mainWindow.scroll_into_view(y, listRow.height - 16)
            } else {
                const y = statusField.mapToItem(null, 0, 0).y
                mainWindow.scroll_into_view(y, statusField.height)
            }
        }
        onFocus_requested: (target) => {
            if (target === QueueFocusSequence.ListTarget) {
                list.forceActiveFocus()
            } else {
                // A screen reader reads a field when it gains the focus: a
                // field that has it already gives it up for a moment.
                if (statusField.activeFocus) panel.forceActiveFocus()
                statusField.forceActiveFocus()
            }
        }
    }
    Component.onCompleted: focusSequence.begin()

    // The caption, out of the accessibility tree (the group carries the name).
    Loader {
        objectName: "queue_caption"
        Layout.fillWidth: true
        Layout.topMargin: 16
        active: panel.title !== ""
        visible: active
        sourceComponent: Label {
            text: panel.title
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 600
            color: mainWindow.theme_foreground
            Accessible.ignored: true
        }
    }

    // The frame, 4 around the controls box.
    Item {
        id: frame
        objectName: "queue_frame"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        implicitWidth: controlsBox.implicitWidth + 8
        implicitHeight: controlsBox.implicitHeight + 8

        // The controls box, 8 around its rows.
        Item {
            id: controlsBox
            objectName: "queue_controls"
            x: 4
            y: 4
            width: frame.width - 8
            height: frame.height - 8
            implicitWidth: controls.implicitWidth + 16
            implicitHeight: controls.implicitHeight + 16

            ColumnLayout {
                id: controls
                x: 8
                y: 8
                width: controlsBox.width - 16
                spacing: 6

                // The files row
                QueueRow {
                    objectName: "queue_row_files"
                    QueueButton {
                        objectName: "queue_add_files_button"
                        text: qsTr("Add files…")
                        available: mainWindow.audio_ready
                        onActivated: mainWindow.invoke_add_local_tracks()
                    }
                    QueueButton {
                        objectName: "queue_import_button"
                        text: qsTr("Import playlist…")
                        available: mainWindow.audio_ready
                        onActivated: mainWindow.invoke_import_playlist()
                    }
                    QueueButton {
                        objectName: "queue_save_button"
                        text: qsTr("Save playlist…")
                        available: mainWindow.save_playlist_allowed
                        onActivated: mainWindow.invoke_save_playlist()
                    }
                }

                // The transport row
                QueueRow {
                    objectName: "queue_row_transport"
                    QueueButton {
                        objectName: "queue_play_button"
                        text: !mainWindow.queue_active ? qsTr("Play queue")
                              : mainWindow.queue_paused ? qsTr("Resume queue")
                              : qsTr("Pause queue")
                        available: mainWindow.queue_play_allowed
                        onActivated: mainWindow.invoke_play_queue()
                    }
                    QueueButton {
                        objectName: "queue_next_button"
                        text: qsTr("Next track")
                        available: mainWindow.next_track_allowed
                        onActivated: mainWindow.invoke_next_queue_track()
                    }
                    QueueButton {
                        objectName: "queue_stop_button"
                        text: qsTr("Stop queue")
                        available: mainWindow.queue_active
                        onActivated: mainWindow.invoke_stop_queue()
                    }
                }

                // Stop after current, crossfade
                QueueRow {
                    objectName: "queue_row_crossfade"
                    UserCheckBox {
                        objectName: "queue_stop_after_check"
                        text: qsTr("Stop after current track")
                        Accessible.name: text
                        Layout.minimumHeight: 18
                        Layout.minimumWidth: implicitWidth
                        available: mainWindow.stop_after_current_allowed
                        programChecked: mainWindow.stop_after_current
                        onUserToggled: (checked) => mainWindow.edit_stop_after_current(checked)
                    }
                    QueueCaption {
                        objectName: "queue_crossfade_label"
                        text: qsTr("Crossfade (seconds)")
                    }
                    QueueSpinBox {
                        objectName: "queue_crossfade_spin"
                        Accessible.name: qsTr("Queue crossfade in seconds")
                        from: 0
                        to: 30
                        programValue: mainWindow.queue_crossfade_seconds
                        onUserModified: (value) => mainWindow.edit_queue_crossfade_seconds(value)
                    }
                }

                // The status field: the notice, how many tracks are to come
                // (a second add in the last one's words still shows the
                // queue grew), and the status sentence.
                StatusField {
                    id: statusField
                    objectName: "queue_status_field"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 32
                    Accessible.name: qsTr("Queue playback status")
                    statusText: [mainWindow.queue_notice,
                                 panel.count > 0 ? qsTr("Upcoming tracks: %1.").arg(panel.count) : "",
                                 mainWindow.queue_status_text].filter((t) => t !== "").join(" ")
                }

                // The upcoming tracks, "Read queue status"
                QueueRow {
                    id: listRow
                    objectName: "queue_row_list"
                    // The list's key handler (the list's parent, no element of its own).
                    FocusScope {
                        objectName: "queue_list_keys"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 160
                        Layout.minimumHeight: 32
                        implicitWidth: list.implicitWidth
                        implicitHeight: Math.max(32, list.implicitHeight)
                        Accessible.ignored: true

                        ComboBox {
                            id: list
                            objectName: "queue_list"
                            anchors.fill: parent
                            focus: true
                            enabled: panel.hasUpcoming
                            model: mainWindow.queue_rows
                            textRole: "display"
                            currentIndex: mainWindow.selected_queue_row
                            displayText: mainWindow.selected_track_text
                            Accessible.role: Accessible.ComboBox
                            Accessible.name: qsTr("Upcoming tracks, position and title")
                            Accessible.onPressAction: if (enabled) popup.open()

                            onActivated: (index) => mainWindow.choose_queue_row(index, textAt(index))
                            // The rows changed under the box: show the program's choice again.
                            onCountChanged: currentIndex = Qt.binding(() => mainWindow.selected_queue_row)
                            onActiveFocusChanged: mainWindow.queue_list_has_focus = activeFocus
                            Component.onDestruction: if (activeFocus) mainWindow.queue_list_has_focus = false

                            Keys.onPressed: (event) => {
                                if (mainWindow.route_queue_list_key(event.key, event.modifiers, event.isAutoRepeat)) {
                                    event.accepted = true
                                    return
                                }
                                // The box steps on Up and Down whatever modifier is held: a key
                                // with one is offered to the window's shortcuts first.
                                const held = event.modifiers & (Qt.ControlModifier | Qt.AltModifier
                                                                | Qt.ShiftModifier | Qt.MetaModifier)
                                const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
                                event.accepted = held !== 0 && !tab
                                        && mainWindow.route_key(event.key, event.modifiers, event.isAutoRepeat)
                            }
                        }
                    }
                    QueueButton {
                        objectName: "queue_read_status_button"
                        text: qsTr("Read queue status")
                        Layout.fillWidth: false
                        onActivated: mainWindow.invoke_read_queue_status()
                    }
                }

                // The editing rows
                QueueRow {
                    objectName: "queue_row_edit"
                    QueueButton {
                        objectName: "queue_move_up_button"
                        text: qsTr("Move up")
                        available: panel.hasUpcoming
                        onActivated: mainWindow.invoke_move_selected_track(-1)
                    }
                    QueueButton {
                        objectName: "queue_move_down_button"
                        text: qsTr("Move down")
                        available: panel.hasUpcoming
                        onActivated: mainWindow.invoke_move_selected_track(1)
                    }
                    QueueButton {
                        objectName: "queue_move_first_button"
                        text: qsTr("Move first")
                        available: panel.hasUpcoming
                        onActivated: mainWindow.invoke_move_selected_track_to(1)
                    }
                    QueueButton {
                        objectName: "queue_move_last_button"
                        text: qsTr("Move last")
                        available: panel.hasUpcoming
                        onActivated: mainWindow.invoke_move_selected_track_to(mainWindow.queue_count)
                    }
                    QueueButton {
                        objectName: "queue_remove_button"
                        text: qsTr("Remove")
                        available: panel.hasUpcoming
                        onActivated: mainWindow.invoke_remove_selected_track()
                    }
                    QueueButton {
                        objectName: "queue_undo_button"
                        text: qsTr("Undo edit")
                        available: mainWindow.queue_can_undo
                        onActivated: mainWindow.invoke_undo_queue_edit()
                    }
                }

                // The destination position
                QueueRow {
                    objectName: "queue_row_destination"
                    QueueCaption {
                        objectName: "queue_destination_label"
                        text: qsTr("Destination position")
                    }
                    QueueSpinBox {
                        objectName: "queue_destination_spin"
                        Accessible.name: qsTr("Destination queue position")
                        enabled: panel.hasUpcoming
                        from: 1
                        to: Math.max(panel.count, 1)
                        programValue: mainWindow.move_to_position
                        onUserModified: (value) => { mainWindow.move_to_position = value }
                    }
                    QueueButton {
                        objectName: "queue_move_to_button"
                        text: qsTr("Move to position")
                        available: panel.hasUpcoming
                        Layout.fillWidth: false
                        onActivated: mainWindow.invoke_move_selected_track_to(mainWindow.move_to_position)
                    }
                }

                // The hint
                QueueText {
                    objectName: "queue_hint"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    wrapMode: Text.WordWrap
                    text: qsTr("Keyboard shortcuts for queue actions can be configured in Settings.")
                }
            }
        }
    }

    // A row of controls: 8 around its cells, which stand 8 apart.
    component QueueRow: Item {
        default property alias cells: rowLayout.data
        Layout.fillWidth: true
        implicitWidth: rowLayout.implicitWidth + 16
        implicitHeight: rowLayout.implicitHeight + 16
        RowLayout {
            id: rowLayout
            x: 8
            y: 8
            width: parent.width - 16
            height: parent.height - 16
            spacing: 8
        }
    }

    component QueueButton: UserButton {
        Accessible.name: text
        Layout.fillWidth: true
        Layout.minimumWidth: implicitWidth
        Layout.minimumHeight: 32
        Layout.preferredHeight: Math.max(32, implicitHeight)
    }

    component QueueText: Label {
        textFormat: Text.PlainText
        color: mainWindow.theme_foreground
        Layout.minimumWidth: implicitWidth
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // A spin box's caption: the box says it in its own name, so a reader
    // entering the panel does not hear it again among the panel's texts
    // (Orca reads a panel's texts of three words or more: the Spanish
    // captions, not the English ones).
    component QueueCaption: QueueText {
        Accessible.ignored: true
    }

    component QueueSpinBox: UserSpinBox {
        Layout.fillWidth: true
        Layout.minimumWidth: 128
        Layout.minimumHeight: 30
        Layout.preferredHeight: Math.max(30, implicitHeight)
    }
}
