// The device pages: section 0 the microphone, 1 the main output, 2 the
// headphone output. One build for all three: a title, the drop-down of the
// devices, the refresh button and the wrapping status line; the headphone
// page adds "Opening headphones…" over its status and a hint under it.
// Rows and status texts come from the program, already in the user's
// language, and show as plain text. A pick writes the settings window's
// index and then raises the page's callback (edit_selected_*); new rows keep
// the index inside them and write it back without a callback.
import QtQuick
import TarvikDJ

SettingsPage {
    id: page
    objectName: "page_" + section
    implicitHeight: column.implicitHeight

    readonly property bool microphone: section === 0
    readonly property bool headphones: section === 2
    readonly property string title: microphone ? qsTr("Microphone input device")
                                               : headphones ? qsTr("Headphone output (prelisten only)")
                                                            : qsTr("Main audio output")
    readonly property var rows: microphone ? settingsWindow.microphones
                                           : headphones ? settingsWindow.headphone_outputs : settingsWindow.main_outputs
    readonly property int chosen: microphone ? settingsWindow.selected_microphone
                                             : headphones ? settingsWindow.selected_headphone_output
                                                          : settingsWindow.selected_main_output
    readonly property bool refreshing: microphone ? settingsWindow.refreshing_microphones
                                                  : settingsWindow.refreshing_outputs
    readonly property string status: microphone ? settingsWindow.microphone_status_text
                                     : !headphones ? settingsWindow.main_output_status_text
                                     : settingsWindow.headphones_opening ? qsTr("Opening headphones…")
                                     : settingsWindow.headphone_status_text

    function pick(index) {
        if (microphone) settingsWindow.edit_selected_microphone(index)
        else if (headphones) settingsWindow.edit_selected_headphone_output(index)
        else settingsWindow.edit_selected_main_output(index)
    }
    // The drop-down's tie back to the settings window after new rows.
    function keep(index) {
        if (microphone) settingsWindow.selected_microphone = index
        else if (headphones) settingsWindow.selected_headphone_output = index
        else settingsWindow.selected_main_output = index
    }

    Column {
        id: column
        x: 8
        width: Math.max(0, page.width - 16)
        topPadding: 8
        bottomPadding: 8
        spacing: 8

        WindowText {
            objectName: "device_title"
            width: parent.width
            verticalAlignment: Text.AlignTop
            elide: Text.ElideRight
            text: page.title
        }

        UserComboBox {
            id: choice
            objectName: "device_choice"
            width: Math.max(parent.width, 32)
            height: Math.max(implicitHeight, 32)
            model: page.rows
            programIndex: page.chosen
            available: page.microphone ? settingsWindow.microphone_choice_allowed : true
            Accessible.name: page.title
            onUserActivated: (index) => page.pick(index)
        }

        UserButton {
            objectName: "device_refresh"
            width: Math.max(parent.width, 32)
            height: Math.max(implicitHeight, 32)
            text: page.refreshing ? qsTr("Refreshing…")
                                  : page.microphone ? qsTr("Refresh microphones") : qsTr("Refresh outputs")
            Accessible.name: text
            // Its own listing is a wait, not a refusal: pressed, it keeps the
            // focus saying "Refreshing…", never "Unavailable".
            available: page.microphone ? settingsWindow.audio_ready : true
            busy: page.refreshing
            onActivated: page.microphone ? settingsWindow.invoke_refresh_microphones() : settingsWindow.invoke_refresh_outputs()
        }

        WindowText {
            objectName: "device_status"
            width: parent.width
            verticalAlignment: Text.AlignTop
            wrapMode: Text.WordWrap
            clip: true
            text: page.status
        }

        Loader {
            active: page.headphones
            visible: active
            width: parent.width
            sourceComponent: WindowText {
                objectName: "device_hint"
                verticalAlignment: Text.AlignTop
                wrapMode: Text.WordWrap
                clip: true
                text: qsTr("Use headphones when monitoring the microphone.")
            }
        }
    }

    Connections {
        target: choice
        function onCountChanged() {
            const clamped = choice.count === 0 ? 0 : Math.max(0, Math.min(page.chosen, choice.count - 1))
            if (clamped !== page.chosen) page.keep(clamped)
        }
    }
}
