// The main window: a pure view of the MainWindow facade (context property
// `mainWindow`). Rows from the top: menu bar, header, now-playing line,
// monitoring row, the scroll view (deck row, mixer, microphone, cart area,
// "Stop all carts", queue panel), and the two status fields.
//
// Optional regions are Loaders (`active: cond; visible: active`): hidden
// means destroyed, and showing builds a fresh instance. objectNames are the
// handles the facade and the tests find items by; keep them when you restyle.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    objectName: "main_window"
    title: "Tarvik DJ"
    width: 980
    height: 800
    minimumWidth: 780
    minimumHeight: 640
    color: mainWindow.theme_background
    font.pixelSize: 12
    // The text colour the shared components read from their window.
    readonly property color theme_foreground: mainWindow.theme_foreground

    menuBar: MainMenuBar {}

    // Receives every key the focused control leaves: the global shortcuts
    // first, then (no modifier held) the cart keys. Controls pass keys on
    // through routeKeyEvent(). A key the user bound to a shortcut is claimed
    // in its shortcut override, so a menu mnemonic on the same key waits.
    FocusScope {
        id: keyScope
        objectName: "key_scope"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false

        function routeKeyEvent(event) {
            return mainWindow.route_key(event.key, event.modifiers, event.isAutoRepeat)
        }
        Keys.onPressed: (event) => { event.accepted = routeKeyEvent(event) }
        // A key the user bound to a global shortcut wins over a menu's access
        // letter: accepting the override delivers it as a key press instead.
        Keys.onShortcutOverride: (event) => { event.accepted = mainWindow.key_is_bound(event.key, event.modifiers) }

        // The facade's spoken results while no control has the focus (else
        // the focused control speaks them): a notification that appears once
        // per notice, which a screen reader speaks as it shows. Never a Tab stop.
        Item {
            id: spokenNotice
            objectName: "spoken_notice"
            width: 1
            height: 1
            visible: false
            Accessible.role: Accessible.Notification
            Accessible.name: mainWindow.spoken_notice
            Connections {
                target: mainWindow
                function onNotice_without_focus() {
                    spokenNotice.visible = false
                    spokenNotice.visible = true
                    noticeShown.restart()
                }
            }
            // Shown once: left showing, a reader speaks the old notice again
            // whenever the window is taken in anew (a dialog opening over it).
            Timer {
                id: noticeShown
                interval: 3000
                onTriggered: spokenNotice.visible = false
            }
        }

        ColumnLayout {
            id: content
            objectName: "content_column"
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            RowLayout {
                objectName: "header_row"
                Layout.fillWidth: true
                spacing: 8

                WindowText {
                    objectName: "program_name"
                    Layout.fillHeight: true
                    text: "Tarvik DJ"
                    font.pixelSize: 24
                    font.weight: 700
                }
                // The broadcast state and, while several servers take part,
                // each one that is not on air with its state.
                ColumnLayout {
                    objectName: "broadcast_state_column"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 2
                    WindowText {
                        objectName: "broadcast_state_text"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        text: mainWindow.broadcast_state
                        wrapMode: Text.WordWrap
                    }
                    Loader {
                        objectName: "server_problem_loader"
                        Layout.fillWidth: true
                        active: mainWindow.server_problem_text !== ""
                        visible: active
                        sourceComponent: WindowText {
                            objectName: "server_problem_text"
                            text: mainWindow.server_problem_text
                            wrapMode: Text.WordWrap
                        }
                    }
                }
                UserButton {
                    objectName: "connect_button"
                    Layout.fillHeight: true
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    text: qsTr("Connect broadcast")
                    available: mainWindow.connect_allowed
                    // Unavailable once every server is on air: "Broadcasting" says so.
                    endsItself: true
                    onActivated: mainWindow.invoke_connect_broadcast()
                }
                UserButton {
                    objectName: "disconnect_button"
                    Layout.fillHeight: true
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    text: qsTr("Disconnect broadcast")
                    available: mainWindow.broadcast_active
                    endsItself: true
                    onActivated: mainWindow.invoke_disconnect_broadcast()
                }
            }

            WindowText {
                objectName: "now_playing_line"
                Layout.fillWidth: true
                text: mainWindow.now_playing
                wrapMode: Text.WordWrap
            }

            RowLayout {
                objectName: "monitoring_row"
                Layout.fillWidth: true
                spacing: 8

                UserCheckBox {
                    objectName: "monitoring_check"
                    Layout.fillHeight: true
                    Layout.minimumHeight: 18
                    text: qsTr("Monitor through speakers / headphones")
                    available: mainWindow.audio_ready
                    programChecked: mainWindow.monitoring
                    onUserToggled: (checked) => mainWindow.edit_monitoring(checked)
                    onActiveFocusChanged: mainWindow.monitoring_has_focus = activeFocus
                }
                UserButton {
                    objectName: "refresh_button"
                    Layout.fillHeight: true
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    text: qsTr("Refresh position and levels")
                    onActivated: mainWindow.invoke_refresh_levels()
                }
                WindowText {
                    objectName: "master_level_text"
                    Layout.fillHeight: true
                    Layout.minimumWidth: 90
                    Layout.fillWidth: true
                    text: mainWindow.master_level_text
                }
            }

            ScrollView {
                id: scroll
                objectName: "main_scroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 50
                Layout.minimumHeight: 50
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                // Shown as needed, and then always drawn: Fusion draws an
                // as-needed bar only while the content moves, so the
                // presenter would not see that the window goes on below.
                ScrollBar.vertical.policy: scroll.ScrollBar.vertical.size < 1.0 ? ScrollBar.AlwaysOn
                                                                                 : ScrollBar.AsNeeded
                // The focus can rest on the scroll view itself (the control
                // that had it was disabled): keys with Ctrl or Alt still go
                // to the program's shortcuts, never to the view.
                Keys.onPressed: (event) => {
                    if (!(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                        event.accepted = false
                        return
                    }
                    event.accepted = true
                    keyScope.routeKeyEvent(event)
                }
                contentWidth: scrollColumn.width
                contentHeight: scrollColumn.implicitHeight

                ColumnLayout {
                    id: scrollColumn
                    objectName: "scroll_column"
                    // 14 px stay free for the vertical scroll bar.
                    width: Math.max(0, scroll.width - 14)
                    spacing: 4

                    // A deck panel bound to deck 0 (A) or 1 (B) of the window.
                    component BoundDeckPanel: DeckPanel {
                        required property int deck
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        deck_row: deck === 0 ? mainWindow.deck_row_a : mainWindow.deck_row_b
                        other_deck_row: deck === 0 ? mainWindow.deck_row_b : mainWindow.deck_row_a
                        controls: deck === 0 ? mainWindow.deck_controls_a : mainWindow.deck_controls_b
                        queue_active: mainWindow.queue_active
                        headphones_available: mainWindow.headphone_ready
                        apply_bpm: (text) => mainWindow.invoke_apply_bpm_entry(deck, text)
                        onLoad_file: mainWindow.invoke_load_local_track(deck)
                        onPlay_pause: mainWindow.invoke_play_pause_deck(deck)
                        onStop: mainWindow.invoke_stop_deck(deck)
                        onPrelisten: mainWindow.invoke_prelisten_deck(deck)
                        onSeek: (seconds) => mainWindow.invoke_seek_deck(deck, seconds)
                        onSeek_by: (seconds) => mainWindow.invoke_seek_deck_by(deck, seconds)
                        onRefresh_position: mainWindow.invoke_refresh_levels()
                        onVolume_changed: (percent) => mainWindow.invoke_deck_volume_changed(deck, percent)
                        onTempo_changed: (percent) => mainWindow.invoke_deck_tempo_changed(deck, percent)
                        onMatch_tempo: mainWindow.invoke_match_deck_tempo(deck)
                        onAdjust_bpm: (action) => mainWindow.invoke_adjust_deck_bpm(deck, action)
                    }

                    RowLayout {
                        objectName: "deck_row"
                        Layout.fillWidth: true
                        spacing: 8

                        BoundDeckPanel {
                            objectName: "deck_panel_a"
                            deck: 0
                            deck_name: qsTr("Deck A")
                        }
                        BoundDeckPanel {
                            objectName: "deck_panel_b"
                            deck: 1
                            deck_name: qsTr("Deck B")
                        }
                    }

                    // The crossfader and the two volumes. Their sliders share
                    // their values with the window's properties; a program
                    // write moves them and reports nothing.
                    TitledGroup {
                        objectName: "mixer_group"
                        captionObjectName: "mixer_caption"
                        Layout.fillWidth: true
                        title: mainWindow.mixer_title
                        bodySpacing: 8

                        RowLayout {
                            objectName: "crossfader_row"
                            Layout.fillWidth: true
                            spacing: 8
                            WindowText { objectName: "crossfader_a_text"; Layout.fillHeight: true; text: "A" }
                            UserSlider {
                                objectName: "crossfader_slider"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumWidth: 0
                                Layout.minimumHeight: 20
                                from: -100
                                to: 100
                                available: !mainWindow.queue_active
                                programValue: mainWindow.crossfader
                                Accessible.name: mainWindow.crossfader_label
                                onUserMoved: (value) => mainWindow.edit_crossfader(value)
                            }
                            WindowText { objectName: "crossfader_b_text"; Layout.fillHeight: true; text: "B" }
                        }
                        RowLayout {
                            objectName: "volume_row"
                            Layout.fillWidth: true
                            spacing: 8
                            WindowText {
                                objectName: "master_volume_text"
                                // Its slider's label, not a text read again on entering the mixer.
                                property Item labelFor: masterVolumeSlider
                                Layout.fillHeight: true
                                text: qsTr("Master volume")
                            }
                            UserSlider {
                                id: masterVolumeSlider
                                objectName: "master_volume_slider"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.preferredWidth: 1
                                Layout.minimumWidth: 0
                                Layout.minimumHeight: 20
                                from: 0
                                to: 100
                                programValue: mainWindow.master_volume
                                Accessible.name: mainWindow.master_volume_label
                                onUserMoved: (value) => mainWindow.edit_master_volume(value)
                            }
                            WindowText {
                                objectName: "headphone_volume_text"
                                // Its slider's label, not a text read again on entering the mixer.
                                property Item labelFor: headphoneVolumeSlider
                                Layout.fillHeight: true
                                text: qsTr("Headphone volume")
                            }
                            UserSlider {
                                id: headphoneVolumeSlider
                                objectName: "headphone_volume_slider"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.preferredWidth: 1
                                Layout.minimumWidth: 0
                                Layout.minimumHeight: 20
                                from: 0
                                to: 100
                                programValue: mainWindow.headphone_volume
                                Accessible.name: mainWindow.headphone_volume_label
                                onUserMoved: (value) => mainWindow.edit_headphone_volume(value)
                            }
                        }
                    }

                    TitledGroup {
                        objectName: "microphone_group"
                        captionObjectName: "microphone_caption"
                        Layout.fillWidth: true
                        title: mainWindow.microphone_title

                        RowLayout {
                            objectName: "microphone_row"
                            Layout.fillWidth: true
                            spacing: 8
                            // Asks for the change only: its text follows what the
                            // engine reports, never the click.
                            UserButton {
                                objectName: "microphone_button"
                                Layout.fillHeight: true
                                Layout.minimumHeight: 32
                                text: mainWindow.microphone_starting ? qsTr("Starting…")
                                    : mainWindow.microphone_enabled ? qsTr("Disable microphone")
                                    : qsTr("Enable microphone")
                                available: mainWindow.microphone_button_available
                                busy: mainWindow.microphone_starting
                                onActivated: mainWindow.invoke_microphone_toggled(!mainWindow.microphone_enabled)
                            }
                            UserCheckBox {
                                objectName: "microphone_mute_check"
                                Layout.fillHeight: true
                                Layout.minimumHeight: 18
                                text: qsTr("Mute microphone")
                                available: mainWindow.audio_ready
                                programChecked: mainWindow.microphone_muted
                                onUserToggled: (checked) => mainWindow.edit_microphone_muted(checked)
                            }
                            // One way: the program writes back the engine's volume on its tick.
                            UserSlider {
                                objectName: "microphone_volume_slider"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumWidth: 0
                                Layout.minimumHeight: 20
                                from: 0
                                to: 100
                                programValue: mainWindow.microphone_volume
                                Accessible.name: mainWindow.microphone_volume_label
                                onUserMoved: (value) => mainWindow.invoke_microphone_volume_changed(value)
                            }
                            WindowText {
                                objectName: "microphone_level_text"
                                Layout.fillHeight: true
                                Layout.minimumWidth: 85
                                text: mainWindow.microphone_level_text
                            }
                        }
                    }

                    // Below the fold at start-up: built once the window's
                    // first frame is out (or at the first key or click).
                    Loader {
                        objectName: "cart_area_loader"
                        Layout.fillWidth: true
                        active: mainWindow.show_carts && mainWindow.view_complete
                        visible: active
                        sourceComponent: CartTabs {}
                    }

                    // Keeps its cell while the carts are hidden.
                    Item {
                        objectName: "stop_all_carts_cell"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 32
                        implicitWidth: stopAllCarts.implicitWidth
                        implicitHeight: Math.max(32, stopAllCarts.implicitHeight)

                        UserButton {
                            id: stopAllCarts
                            objectName: "stop_all_carts_button"
                            width: Math.max(parent.width, implicitWidth)
                            height: parent.height
                            visible: mainWindow.show_carts
                            text: qsTr("Stop all carts")
                            onActivated: mainWindow.invoke_stop_all_carts()
                        }
                    }

                    Loader {
                        objectName: "queue_loader"
                        Layout.fillWidth: true
                        active: mainWindow.show_queue
                        visible: active
                        sourceComponent: QueuePanel {}
                    }
                }
            }

            StatusField {
                objectName: "engine_status_field"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                statusText: mainWindow.engine_status_line
                Accessible.name: qsTr("Audio engine status")
            }
            StatusField {
                objectName: "application_status_field"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                statusText: mainWindow.status_summary
                Accessible.name: qsTr("Application status")
            }
        }
    }
}
