// One deck's panel: title and position, transport and prelisten, the deck
// volume, tempo and tempo matching, the BPM display and its correction, and
// the deck's status fields. A pure view of its inputs; every action leaves as
// one of the signals, which the main window forwards with the deck's index.
// The panel's own state (the BPM entry while typing, the last correction's
// status, the row tracker) is a DeckPanelState.
//
//   DeckPanel {
//       deck_name: qsTr("Deck A"); deck_row: mainWindow.deck_row_a; other_deck_row: mainWindow.deck_row_b
//       controls: mainWindow.deck_controls_a                           // what the buttons allow
//       queue_active: mainWindow.queue_active; headphones_available: mainWindow.headphone_ready
//       apply_bpm: (text) => mainWindow.invoke_apply_bpm_entry(0, text)
//       onSeek: (seconds) => mainWindow.invoke_seek_deck(0, seconds)   // and the others
//   }
//
// The position slider: a pointer or an accessibility set-value seeks to its
// value (seek); the arrow keys and an accessibility increase or decrease step
// one second from where the deck really is (seek_by), since the slider may
// show a position from seconds ago; Home and End seek to the start and the
// end on every press.
//
// Layout: 16 above and 8 below, the caption, 8, then the frame (4 on every
// side) around one column of cells 4 apart, packed at the top. Extra width
// goes to the tempo slider and the BPM field in their rows, and is shared
// equally by the buttons of the other rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ
import TarvikDJ.Windows

ColumnLayout {
    id: panel

    // ---- inputs ----
    property var deck_row: null
    property var other_deck_row: null
    property string deck_name
    property bool queue_active: false
    property bool headphones_available: false
    // What the controls allow now (DeckControls, derived by the window).
    property var controls: null
    // The typed BPM's handler: returns the text to show, empty when the
    // correction was sent.
    property var apply_bpm: function(text) { return "" }

    // ---- derived ----
    readonly property var row: deck_row ? deck_row : EmptyRows.deck_row()
    readonly property bool controls_enabled: allowed.usable
    readonly property var allowed: controls ? controls : EmptyRows.deck_controls()
    readonly property string bpm_correction_status: bpmState.bpm_correction_status
    readonly property string separator: " \u00b7 "
    // The title line, which a control scrolled into view brings along.
    readonly property Item caption: captionLoader.item

    // ---- actions ----
    signal load_file()
    signal play_pause()
    signal stop()
    signal prelisten()
    signal seek(real seconds)
    signal seek_by(real seconds)
    signal refresh_position()
    signal volume_changed(real percent)
    signal tempo_changed(real percent)
    signal match_tempo()
    signal adjust_bpm(int action)

    function label(text) { return text + separator + deck_name }
    // Seconds as a screen reader hears a time: "2:05".
    function clock(seconds) {
        const whole = Math.round(Math.max(0, seconds))
        return Math.floor(whole / 60) + ":" + String(whole % 60).padStart(2, "0")
    }
    function applyBpmEntry() { bpmState.apply_bpm_entry(panel.apply_bpm) }
    // Reads deck_row itself: this runs from deck_row's own change, before
    // the bindings on `row` may have caught up. Only the values that moved
    // are written: a slider the presenter moves keeps the newest value asked
    // for until the engine's confirmation comes in its own field.
    function followRow(position, volume, tempo) {
        const r = deck_row ? deck_row : EmptyRows.deck_row()
        if (position) positionSlider.show(r.position)
        if (volume) volumeSlider.show(r.volume)
        if (tempo) tempoSlider.show(r.tempo)
    }

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: deck_name

    DeckPanelState {
        id: bpmState
        onSliders_follow: (position, volume, tempo) => panel.followRow(position, volume, tempo)
    }
    onDeck_rowChanged: if (bpmState.tracking && deck_row) bpmState.row_changed(deck_row)
    Component.onCompleted: bpmState.begin_tracking(deck_row)

    // The caption, out of the accessibility tree (the group carries the name).
    Loader {
        id: captionLoader
        objectName: "deck_caption"
        Layout.fillWidth: true
        Layout.topMargin: 16
        active: panel.deck_name !== ""
        visible: active
        sourceComponent: Label {
            text: panel.deck_name
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 600
            color: mainWindow.theme_foreground
            Accessible.ignored: true
        }
    }

    // The frame is the column's 4 px margin.
    ColumnLayout {
        id: column
        objectName: "deck_column"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: panel.deck_name !== "" ? 4 : 20
        Layout.bottomMargin: 12
        spacing: 4

        // The title and the position
        DeckText {
            objectName: "deck_title_text"
            labelFor: positionSlider
            text: panel.row.title
            wrapMode: Text.WordWrap
            Layout.minimumWidth: 0
            Layout.minimumHeight: 28
            Layout.preferredHeight: Math.max(28, implicitHeight)
        }
        DeckText {
            objectName: "deck_position_text"
            labelFor: positionSlider
            text: panel.row.time_text
        }

        // The position slider
        UserSlider {
            id: positionSlider
            objectName: "deck_position_slider"
            Layout.fillWidth: true
            Layout.minimumHeight: 20
            from: 0
            to: Math.max(panel.row.duration, 1)
            stepSize: 1
            stepsRelative: true
            programValue: panel.row.position
            available: panel.controls_enabled
            Accessible.name: panel.deck_name !== "" ? panel.label(qsTr("Track position")) : qsTr("Track position")
            // Against the length of the deck's track (the slider's own end
            // is never below 1 s, so an empty deck would read 0:01).
            //: A track's position as a screen reader says it: "0:59 of 2:00".
            valueText: qsTr("%1 of %2").arg(panel.clock(value)).arg(panel.clock(panel.row.duration))
            onUserMoved: (value) => panel.seek(value)
            onUserStepped: (delta) => panel.seek_by(delta)
            onUserWentToEdge: (value) => {
                panel.seek(value)
                panel.refresh_position()
            }
        }

        // The transport row
        RowLayout {
            objectName: "deck_transport_row"
            Layout.fillWidth: true
            spacing: 8
            DeckButton {
                objectName: "deck_load_button"
                text: panel.row.loading ? qsTr("Loading…") : qsTr("Load file…")
                available: panel.allowed.load_allowed
                Accessible.name: panel.label(text)
                onActivated: panel.load_file()
            }
            DeckButton {
                objectName: "deck_play_button"
                text: panel.row.prelistening ? qsTr("Send to mix") : panel.row.playing ? qsTr("Pause") : qsTr("Play")
                available: panel.controls_enabled
                Accessible.name: panel.label(text)
                onActivated: panel.play_pause()
            }
            DeckButton {
                objectName: "deck_stop_button"
                text: qsTr("Stop")
                available: panel.allowed.stop_allowed
                Accessible.name: panel.label(text)
                onActivated: panel.stop()
            }
        }

        // Prelisten row: the prelisten button, then the volume group
        RowLayout {
            objectName: "deck_prelisten_row"
            Layout.fillWidth: true
            spacing: 8
            DeckButton {
                objectName: "deck_prelisten_button"
                text: panel.row.prelistening && panel.row.playing ? qsTr("Pause prelisten (Space)")
                                                                  : qsTr("Prelisten (Space)")
                available: panel.allowed.prelisten_allowed
                Accessible.name: panel.label(text)
                onActivated: panel.prelisten()
            }
            ColumnLayout {
                objectName: "deck_volume_group"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                DeckText {
                    objectName: "deck_volume_label"
                    labelFor: volumeSlider
                    text: qsTr("Deck volume")
                }
                UserSlider {
                    id: volumeSlider
                    objectName: "deck_volume_slider"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 20
                    from: 0
                    to: 100
                    stepSize: 1
                    programValue: panel.row.volume
                    Accessible.name: panel.label(qsTr("Deck volume"))
                    onUserMoved: (value) => panel.volume_changed(value)
                }
            }
        }

        // The tempo label
        DeckText {
            objectName: "deck_tempo_label"
            labelFor: tempoSlider
            text: qsTr("Tempo (%) · tone preserved") + ": " + (panel.row.tempo_text !== "" ? panel.row.tempo_text : "0.0 %")
            Accessible.name: panel.label(text)
        }

        // The tempo row
        RowLayout {
            objectName: "deck_tempo_row"
            Layout.fillWidth: true
            spacing: 8
            UserSlider {
                id: tempoSlider
                objectName: "deck_tempo_slider"
                Layout.fillWidth: true
                Layout.minimumHeight: 20
                from: -8
                to: 8
                stepSize: 0.1
                programValue: panel.row.tempo
                available: panel.controls_enabled
                Accessible.name: panel.label(qsTr("Tempo (%) · tone preserved"))
                onUserMoved: (value) => panel.tempo_changed(value)
            }
            DeckButton {
                objectName: "deck_reset_tempo_button"
                Layout.fillWidth: false
                text: qsTr("Reset tempo")
                available: panel.controls_enabled
                Accessible.name: panel.label(text)
                onActivated: {
                    tempoSlider.show(0)
                    panel.tempo_changed(0.0)
                }
            }
        }

        // Match tempo
        DeckButton {
            objectName: "deck_match_tempo_button"
            Layout.fillWidth: true
            text: qsTr("Match tempo with other deck")
            available: panel.allowed.match_tempo_allowed
            Accessible.name: panel.label(text)
            onActivated: panel.match_tempo()
        }

        // Tempo-match status, while the row carries a result
        Loader {
            objectName: "deck_tempo_match_status"
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            active: Number(panel.row.tempo_match) !== TempoMatchResult.NoMatch
            visible: active
            sourceComponent: DeckStatusField {
                statusText: {
                    switch (Number(panel.row.tempo_match)) {
                    case TempoMatchResult.Exact: return qsTr("Tempo matched.")
                    case TempoMatchResult.Approximate: return qsTr("Tempo matched approximately (0.1% steps).")
                    case TempoMatchResult.OutOfRange:
                        return qsTr("Matching would exceed the -8% to +8% tempo range. No change applied.")
                    case TempoMatchResult.NoBpm: return qsTr("BPM are required on both decks. No change applied.")
                    default: return qsTr("Tempo matching is unavailable. No change applied.")
                    }
                }
                Accessible.name: panel.label(qsTr("Tempo matching status"))
            }
        }

        // The BPM texts
        DeckText {
            objectName: "deck_bpm_text"
            labelFor: bpmField
            text: qsTr("Original BPM") + ": " + (panel.row.bpm > 0 ? panel.row.bpm_text : qsTr("Unknown"))
            Accessible.name: panel.label(text)
        }
        DeckText {
            objectName: "deck_effective_bpm_text"
            labelFor: bpmField
            text: qsTr("Effective BPM") + ": " + (panel.row.bpm > 0 ? panel.row.effective_bpm_text : qsTr("Unknown"))
            Accessible.name: panel.label(text)
        }
        DeckText {
            objectName: "deck_bpm_state_text"
            labelFor: bpmField
            wrapMode: Text.WordWrap
            Layout.minimumWidth: 0
            text: {
                switch (Number(panel.row.bpm_state)) {
                case BpmState.NoTrack: return qsTr("Load a track to analyze BPM.")
                case BpmState.Analysing: return qsTr("Analyzing BPM…")
                case BpmState.Detected: return qsTr("Estimated BPM")
                case BpmState.Manual: return qsTr("Manually corrected BPM")
                case BpmState.AnalysisUnavailable: return qsTr("BPM analysis unavailable; enter BPM manually.")
                default: return qsTr("BPM could not be detected.")
                }
            }
            Accessible.name: panel.label(text)
        }

        // The BPM entry row
        RowLayout {
            objectName: "deck_bpm_entry_row"
            Layout.fillWidth: true
            spacing: 8
            UserTextField {
                id: bpmField
                objectName: "deck_bpm_field"
                Layout.fillWidth: true
                Layout.minimumWidth: 70
                Layout.preferredWidth: 70
                Layout.minimumHeight: 32
                text: bpmState.entry_text
                available: panel.controls_enabled
                Accessible.name: panel.label(qsTr("Original BPM correction"))
                onEdited: (text) => bpmState.entry_edited(text)
                onAccepted: if (available) panel.applyBpmEntry()
            }
            DeckButton {
                objectName: "deck_apply_bpm_button"
                Layout.fillWidth: false
                text: qsTr("Apply BPM")
                available: panel.controls_enabled
                Accessible.name: panel.label(qsTr("Apply BPM correction"))
                onActivated: panel.applyBpmEntry()
            }
        }

        // The BPM correction row
        RowLayout {
            objectName: "deck_bpm_correction_row"
            Layout.fillWidth: true
            spacing: 8
            DeckButton {
                objectName: "deck_halve_bpm_button"
                text: "÷2"
                available: panel.allowed.halve_allowed
                Accessible.name: panel.label(qsTr("Halve original BPM"))
                onActivated: { bpmState.correction_pressed(); panel.adjust_bpm(BpmCorrectionAction.Halve) }
            }
            DeckButton {
                objectName: "deck_double_bpm_button"
                text: "×2"
                available: panel.allowed.double_allowed
                Accessible.name: panel.label(qsTr("Double original BPM"))
                onActivated: { bpmState.correction_pressed(); panel.adjust_bpm(BpmCorrectionAction.Double) }
            }
            DeckButton {
                objectName: "deck_detected_bpm_button"
                text: qsTr("Use detected BPM")
                available: panel.allowed.detected_allowed
                Accessible.name: panel.label(text)
                onActivated: { bpmState.correction_pressed(); panel.adjust_bpm(BpmCorrectionAction.UseDetected) }
            }
        }

        // BPM correction status, while there is one
        Loader {
            objectName: "deck_bpm_correction_status"
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            active: bpmState.bpm_correction_status !== ""
            visible: active
            sourceComponent: DeckStatusField {
                statusText: bpmState.bpm_correction_status
                Accessible.name: panel.label(qsTr("BPM correction status"))
            }
        }

        // BPM save notice, while saving the BPM failed
        Loader {
            objectName: "deck_bpm_save_notice"
            Layout.fillWidth: true
            active: panel.row.bpm_save_failed === true
            visible: active
            sourceComponent: Label {
                property Item labelFor: bpmField
                text: qsTr("BPM changes could not be saved.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: mainWindow.theme_foreground
                Accessible.role: Accessible.StaticText
                Accessible.name: panel.label(text)
            }
        }
    }

    // A text of the panel is the caption of one of its controls, reported
    // as that control's label (accessible_captions.h): a reader entering
    // the panel says its name, not every caption again.
    component DeckText: Label {
        property Item labelFor: null
        Layout.fillWidth: true
        Layout.minimumWidth: implicitWidth
        textFormat: Text.PlainText
        color: mainWindow.theme_foreground
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component DeckButton: UserButton {
        Layout.fillWidth: true
        Layout.minimumWidth: implicitWidth
        Layout.minimumHeight: 32
        Layout.preferredHeight: Math.max(32, implicitHeight)
    }

    component DeckStatusField: StatusField {
        Layout.minimumHeight: 32
    }
}
