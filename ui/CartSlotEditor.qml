// The cart slot editor: one bank's pads, one at a time. The slot chooser,
// Load / Clear / Prelisten, the name and the shortcut key, the volume and, on
// the Liners bank (ducking_allowed), whether the pad lowers the music and by
// how much the whole bank lowers it. A pure view of the selected pad's row;
// every edit leaves as one of the signals, always with the slot within the
// bank (0-7): the host adds the bank's offset.
//
//   CartSlotEditor {
//       slot_names: window.liner_slot_names; shortcut_choices: window.cart_shortcut_choices
//       pad_rows: window.liner_pads; prelisten_available: window.headphone_ready
//       duck_depth_db: window.cart_duck_db; ducking_allowed: true
//       onSet_cart_name: (slot, name) => window.invoke_set_cart_name(slot + 8, name)   // and the others
//   }
//
// The selected slot changes only when the user picks one. The name field
// shows the row's name, except while the user is typing in it: the program
// trims what it stores, and a space just typed must not vanish under the
// cursor; it shows the stored name again when it loses the focus. A row
// rewritten unchanged (a refused shortcut) puts the shortcut box back.
//
// Layout: 8 around, rows 6 apart and packed at the top; each row of controls
// has 8 around its controls and 8 between them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ

Item {
    id: editor

    // ---- inputs ----
    property var slot_names: null
    property var shortcut_choices: null
    property var pad_rows: null
    property bool prelisten_available: false
    property real duck_depth_db: -12
    property bool ducking_allowed: false
    property color theme_foreground: palette.windowText
    // The least width a slider keeps: narrower, a row wraps instead.
    readonly property real sliderFloor: 120
    // What a row of controls has inside its 8 px margins.
    readonly property real rowWidth: Math.max(0, width - 32)

    // ---- state ----
    property int selected_slot: 0
    readonly property var row: rows.row(selected_slot)

    // ---- actions ----
    signal load_cart_sound(int slot)
    signal clear_cart_slot(int slot)
    signal play_cart(int slot, bool prelisten)
    signal set_cart_name(int slot, string name)
    signal set_cart_shortcut(int slot, int choice)
    // An arrow, Home or End on the closed shortcut box: the key it reached.
    signal step_cart_shortcut(int slot, int choice)
    signal set_cart_volume(int slot, real value)
    signal set_cart_duck(int slot, bool duck)
    signal set_cart_duck_depth(real db)

    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 16

    CartPadRows {
        id: rows
        model: editor.pad_rows
        onRevisionChanged: editor.followRow(false)
        onModelChanged: editor.followRow(false)
    }
    onSelected_slotChanged: followRow(true)
    Component.onCompleted: followRow(true)

    // Shows the selected row in the controls the user also edits.
    function followRow(slotChanged) {
        const r = rows.row(selected_slot)
        if (slotChanged || !nameEdit.activeFocus) nameEdit.text = r.name
        // The box may show a choice the program refused: back to the row.
        shortcutCombo.currentIndex = Qt.binding(() => shortcutCombo.programIndex)
    }

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 6

        // The slot chooser
        Item {
            objectName: "slot_row"
            Layout.fillWidth: true
            implicitHeight: Math.max(32, slotCombo.implicitHeight) + 16
            implicitWidth: slotCombo.implicitWidth + 16
            UserComboBox {
                id: slotCombo
                objectName: "slot_combo"
                x: 8
                y: 8
                width: Math.max(0, editor.width - 32)
                height: Math.max(32, parent.height - 16)
                model: editor.slot_names
                programIndex: editor.selected_slot
                Accessible.name: qsTr("Cart slot to configure")
                onUserActivated: (index) => editor.selected_slot = index
            }
        }

        // The sound
        RowLayout {
            objectName: "button_row"
            Layout.margins: 8
            spacing: 8
            UserButton {
                objectName: "load_button"
                Layout.minimumWidth: 32
                Layout.minimumHeight: 32
                text: qsTr("Load sound…")
                Accessible.name: text
                onActivated: editor.load_cart_sound(editor.selected_slot)
            }
            UserButton {
                objectName: "clear_button"
                Layout.minimumWidth: 32
                Layout.minimumHeight: 32
                text: qsTr("Clear slot")
                Accessible.name: text
                onActivated: editor.clear_cart_slot(editor.selected_slot)
            }
            UserButton {
                objectName: "prelisten_button"
                Layout.minimumWidth: 32
                Layout.minimumHeight: 32
                text: qsTr("Prelisten")
                Accessible.name: text
                available: editor.prelisten_available && editor.row.loaded
                onActivated: editor.play_cart(editor.selected_slot, true)
            }
        }

        // The name and the shortcut
        RowLayout {
            objectName: "name_row"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            Label {
                objectName: "name_label"
                Layout.fillHeight: true
                text: qsTr("Name")
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                color: editor.theme_foreground
            }
            UserTextField {
                id: nameEdit
                objectName: "name_edit"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.preferredWidth: 160
                Layout.minimumHeight: 32
                Accessible.name: qsTr("Cart name")
                onEdited: (text) => editor.set_cart_name(editor.selected_slot, text)
                onActiveFocusChanged: if (!activeFocus) editor.followRow(false)
            }
            UserComboBox {
                id: shortcutCombo
                objectName: "shortcut_combo"
                Layout.fillWidth: true
                Layout.preferredWidth: 160
                Layout.minimumHeight: 32
                model: editor.shortcut_choices
                programIndex: editor.row.shortcut
                Accessible.name: qsTr("Cart shortcut")
                onUserActivated: (index) => {
                    if (closedStep) editor.step_cart_shortcut(editor.selected_slot, index)
                    else editor.set_cart_shortcut(editor.selected_slot, index)
                }
            }
        }

        // Volume and, on the Liners bank, ducking. Where the check box
        // would squeeze the slider below its floor, it goes under the slider.
        GridLayout {
            id: volumeRow
            objectName: "volume_row"
            Layout.fillWidth: true
            Layout.margins: 8
            columnSpacing: 8
            rowSpacing: 8
            readonly property bool beside: !editor.ducking_allowed
                || editor.rowWidth >= volumeLabel.implicitWidth + volumeValue.Layout.preferredWidth
                                      + duckOption.implicitWidth + editor.sliderFloor + 24
            columns: beside ? 4 : 3
            Label {
                id: volumeLabel
                objectName: "volume_label"
                Layout.fillHeight: true
                text: qsTr("Cart volume")
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                color: editor.theme_foreground
            }
            UserSlider {
                id: volumeSlider
                objectName: "volume_slider"
                Layout.fillWidth: true
                Layout.minimumWidth: editor.sliderFloor
                Layout.minimumHeight: 20
                from: 0
                to: 100
                programValue: editor.row.volume
                Accessible.name: qsTr("Cart volume")
                onUserMoved: (value) => editor.set_cart_volume(editor.selected_slot, value)
            }
            SliderValue {
                id: volumeValue
                objectName: "volume_value"
                slider: volumeSlider
                color: editor.theme_foreground
            }
            Loader {
                id: duckOption
                objectName: "duck_option"
                Layout.minimumHeight: 18
                Layout.columnSpan: volumeRow.beside ? 1 : 3
                active: editor.ducking_allowed
                visible: active
                sourceComponent: UserCheckBox {
                    objectName: "duck_check"
                    text: qsTr("Lower music while playing")
                    Accessible.name: text
                    programChecked: editor.row.duck
                    onUserToggled: (checked) => editor.set_cart_duck(editor.selected_slot, checked)
                }
            }
        }

        // The bank's ducking depth (Liners only); the caption goes above
        // the slider where it would squeeze it below its floor.
        Loader {
            objectName: "duck_depth_option"
            Layout.fillWidth: true
            active: editor.ducking_allowed
            visible: active
            sourceComponent: Item {
                implicitWidth: depthRow.implicitWidth + 16
                implicitHeight: depthRow.implicitHeight + 16
                GridLayout {
                    id: depthRow
                    x: 8
                    y: 8
                    width: parent.width - 16
                    columnSpacing: 8
                    rowSpacing: 8
                    readonly property bool beside: editor.rowWidth >= depthLabel.implicitWidth
                        + depthValue.Layout.preferredWidth + editor.sliderFloor + 16
                    columns: beside ? 3 : 2
                    Label {
                        id: depthLabel
                        objectName: "duck_depth_label"
                        Layout.fillHeight: true
                        Layout.columnSpan: depthRow.beside ? 1 : 2
                        text: qsTr("Music reduction (dB)")
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        color: editor.theme_foreground
                    }
                    UserSlider {
                        id: depthSlider
                        objectName: "duck_depth_slider"
                        Layout.fillWidth: true
                        Layout.minimumWidth: editor.sliderFloor
                        Layout.minimumHeight: 20
                        from: -30
                        to: 0
                        programValue: editor.duck_depth_db
                        Accessible.name: qsTr("Music reduction (dB)")
                        onUserMoved: (value) => editor.set_cart_duck_depth(value)
                    }
                    SliderValue {
                        id: depthValue
                        objectName: "duck_depth_value"
                        slider: depthSlider
                        color: editor.theme_foreground
                    }
                }
            }
        }

        // The load error and the hint
        Label {
            objectName: "error_text"
            Layout.fillWidth: true
            text: editor.row.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: editor.theme_foreground
        }
        Label {
            objectName: "hint_text"
            Layout.fillWidth: true
            text: qsTr("F1–F8: effects · 1–8: liners. Numbers remain editable in text fields.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: editor.theme_foreground
        }
    }
}
