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

    readonly property bool headphones: section === 2
    // What each page shows and writes, by section: the settings window's
    // properties and functions by name, and its texts.
    readonly property var kinds: [
        { title: qsTr("Microphone input device"), rows: "microphones", chosen: "selected_microphone",
          edit: "edit_selected_microphone", status: "microphone_status_text", allowed: "microphone_choice_allowed",
          refreshing: "refreshing_microphones", refreshText: qsTr("Refresh microphones"),
          refresh: "invoke_refresh_microphones", refreshAllowed: "audio_ready" },
        { title: qsTr("Main audio output"), rows: "main_outputs", chosen: "selected_main_output",
          edit: "edit_selected_main_output", status: "main_output_status_text", allowed: "",
          refreshing: "refreshing_outputs", refreshText: qsTr("Refresh outputs"),
          refresh: "invoke_refresh_outputs", refreshAllowed: "" },
        { title: qsTr("Headphone output (prelisten only)"), rows: "headphone_outputs",
          chosen: "selected_headphone_output", edit: "edit_selected_headphone_output",
          status: "headphone_status_text", allowed: "", refreshing: "refreshing_outputs",
          refreshText: qsTr("Refresh outputs"), refresh: "invoke_refresh_outputs", refreshAllowed: "" }
    ]
    readonly property var kind: kinds[section]
    readonly property string title: kind.title
    readonly property var rows: settingsWindow[kind.rows]
    readonly property int chosen: settingsWindow[kind.chosen]
    readonly property bool refreshing: settingsWindow[kind.refreshing]
    readonly property string status: headphones && settingsWindow.headphones_opening ? qsTr("Opening headphones…")
                                                                                     : settingsWindow[kind.status]

    function pick(index) { settingsWindow[kind.edit](index) }
    // The drop-down's tie back to the settings window after new rows.
    function keep(index) { settingsWindow[kind.chosen] = index }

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
            available: page.kind.allowed ? settingsWindow[page.kind.allowed] : true
            Accessible.name: page.title
            onUserActivated: (index) => page.pick(index)
        }

        UserButton {
            objectName: "device_refresh"
            width: Math.max(parent.width, 32)
            height: Math.max(implicitHeight, 32)
            text: page.refreshing ? qsTr("Refreshing…") : page.kind.refreshText
            Accessible.name: text
            // Its own listing is a wait, not a refusal: pressed, it keeps the
            // focus saying "Refreshing…", never "Unavailable".
            available: page.kind.refreshAllowed ? settingsWindow[page.kind.refreshAllowed] : true
            busy: page.refreshing
            onActivated: settingsWindow[page.kind.refresh]()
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
