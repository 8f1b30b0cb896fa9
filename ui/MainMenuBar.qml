// The main window's menu bar: six menus, each command one call of a
// mainWindow callback with a constant argument or one write of a mainWindow
// property. The bar keeps no state: titles, enabled states and check marks
// are bindings. The access letters ("&File") come from the translations; no
// entry shows a shortcut text.
//
// The View entries only write pending_view_action; the window carries the
// action out on its next 20 ms tick, so their check marks change at that tick.
// A menu item flips its own check on a click, which is the mark the action
// gives; the binding is put back once the tick has taken the action, so that
// an action dropped for a later one leaves the right mark. Put back at once,
// the mark would go back and forth, and a screen reader say each.
//
// The settings entries call open_settings with the settings window's section
// (SettingsSection, windows/window_codes.h).
//
// The bar's titles are built with the window; each menu's entries once the
// window has drawn its first frame (mainWindow.view_complete, which the first
// key or click also sets before it is delivered), since no entry shows
// before a menu opens.
import QtQuick
import QtQuick.Controls
import TarvikDJ.Windows

MenuBar {
    id: bar
    objectName: "menu_bar"

    // The titles and entries draw their access letters with our own label
    // (see MnemonicText); colours and paddings as the style's.
    delegate: MenuBarItem {
        id: barItem
        // The row is at least 40 high, each title as tall as the row.
        implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
        contentItem: MnemonicText {
            source: barItem.text
            font: barItem.font
            color: barItem.down || barItem.highlighted ? barItem.palette.highlightedText : barItem.palette.text
        }
    }

    component Entry: MenuItem {
        id: entry
        Keys.onUpPressed: (event) => { event.accepted = !!entry.menu && entry.menu.goRound(-1) }
        Keys.onDownPressed: (event) => { event.accepted = !!entry.menu && entry.menu.goRound(1) }
        contentItem: MnemonicText {
            readonly property real indicatorPadding: entry.checkable && entry.indicator
                                                     ? entry.indicator.width + entry.spacing : 0
            leftPadding: !entry.mirrored ? indicatorPadding : 0
            rightPadding: entry.mirrored ? indicatorPadding : 0
            source: entry.text
            font: entry.font
            color: entry.down || entry.highlighted ? entry.palette.highlightedText : entry.palette.text
        }
    }

    // A menu opened from the bar (its letter, a click, Left or Right) puts
    // the focus on its first entry that can be chosen, so a screen reader
    // says the menu and that entry: Qt 6.4 focuses only the menu's own
    // frame, and only Down on a focused bar picks an entry.
    //
    // Up on the first entry goes round to the last one and Down on the last
    // to the first, as in other toolkits' menus: Qt 6.4 moves Up to the
    // menu's own frame, where Return does nothing, and keeps Down where it is.
    component BarMenu: Menu {
        id: barMenu
        // The menu's entries: an EntryList, built once the view is complete.
        property Component entries: null
        property EntryList built: null
        function build() {
            if (built || !entries || !mainWindow.view_complete) return
            built = entries.createObject(barMenu)
            for (let i = 0; i < built.items.length; ++i) addItem(built.items[i])
        }
        Component.onCompleted: build()
        property Connections _viewComplete: Connections {
            target: mainWindow
            function onView_completeChanged() { barMenu.build() }
        }
        // Separators have no text.
        function choosable(i) {
            const it = itemAt(i)
            return !!it && it.enabled && it.text !== undefined
        }
        // Moves to the entry at the other end when none lies `step` (1 or
        // -1) beyond the current one (true: the key is used); false when
        // the toolkit's own step is right.
        function goRound(step) {
            for (let i = currentIndex + step; i >= 0 && i < count; i += step) {
                if (choosable(i)) return false
            }
            for (let i = step > 0 ? 0 : count - 1; i !== currentIndex && i >= 0 && i < count; i += step) {
                if (choosable(i)) {
                    currentIndex = i
                    break
                }
            }
            return true
        }
        onOpened: {
            if (currentIndex >= 0) return
            for (let i = 0; i < count; ++i) {
                if (choosable(i)) {
                    currentIndex = i
                    return
                }
            }
        }
    }

    // A menu's entries, in their order.
    component EntryList: QtObject {
        default property list<Item> items
    }

    // The letter after the "&" of an entry's text ("E&xit": "x"), or "".
    function accessLetter(text) {
        const at = text.indexOf("&")
        return at >= 0 && at + 1 < text.length ? text.charAt(at + 1) : ""
    }

    BarMenu {
        id: fileMenu
        objectName: "file_menu"
        title: qsTr("&File")
        entries: Component {
            EntryList {
                Entry {
                    objectName: "load_deck_a_entry"
                    text: qsTr("Load deck A…")
                    enabled: mainWindow.deck_controls_a.file_load_allowed
                    onTriggered: mainWindow.invoke_load_local_track(0)
                }
                Entry {
                    objectName: "load_deck_b_entry"
                    text: qsTr("Load deck B…")
                    enabled: mainWindow.deck_controls_b.file_load_allowed
                    onTriggered: mainWindow.invoke_load_local_track(1)
                }
                MenuSeparator {}
                Entry {
                    objectName: "add_files_entry"
                    text: qsTr("Add files…")
                    onTriggered: mainWindow.invoke_add_local_tracks()
                }
                Entry {
                    objectName: "import_playlist_entry"
                    text: qsTr("Import playlist…")
                    onTriggered: mainWindow.invoke_import_playlist()
                }
                Entry {
                    objectName: "save_playlist_entry"
                    text: qsTr("Save playlist…")
                    enabled: mainWindow.save_playlist_allowed
                    onTriggered: mainWindow.invoke_save_playlist()
                }
                MenuSeparator {}
                Entry {
                    id: exitEntry
                    objectName: "exit_entry"
                    text: qsTr("E&xit")
                    onTriggered: mainWindow.invoke_exit_requested()
                    // Qt 6.4 menus ignore their entries' access letters: while the
                    // menu is open, the marked letter (alone or with Alt) chooses it.
                    Shortcut {
                        readonly property string letter: bar.accessLetter(exitEntry.text)
                        sequences: letter === "" ? [] : [letter, "Alt+" + letter]
                        enabled: fileMenu.opened && exitEntry.enabled
                        onActivated: {
                            fileMenu.close()
                            exitEntry.triggered()
                        }
                    }
                }
            }
        }
    }

    BarMenu {
        objectName: "audio_menu"
        title: qsTr("&Audio")
        entries: Component {
            EntryList {
                Entry {
                    objectName: "input_device_entry"
                    text: qsTr("Input device…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.InputDevice)
                }
                Entry {
                    objectName: "main_output_entry"
                    text: qsTr("Main output…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.MainOutput)
                }
                Entry {
                    objectName: "headphones_entry"
                    text: qsTr("Headphones…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.Headphones)
                }
                MenuSeparator {}
                Entry {
                    objectName: "voice_processing_entry"
                    text: qsTr("Voice processing…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.VoiceProcessing)
                }
                Entry {
                    objectName: "music_ducking_entry"
                    text: qsTr("Music ducking…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.MusicDucking)
                }
            }
        }
    }

    BarMenu {
        objectName: "carts_menu"
        title: qsTr("&Carts")
        entries: Component {
            EntryList {
                Entry {
                    objectName: "effects_center_entry"
                    text: qsTr("Effects center…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.Effects)
                }
                Entry {
                    objectName: "liners_center_entry"
                    text: qsTr("Liners center…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.Liners)
                }
                MenuSeparator {}
                Entry {
                    objectName: "stop_all_carts_entry"
                    text: qsTr("Stop all carts")
                    onTriggered: mainWindow.invoke_stop_all_carts()
                }
            }
        }
    }

    BarMenu {
        objectName: "broadcast_menu"
        title: qsTr("&Broadcast")
        entries: Component {
            EntryList {
                Entry {
                    objectName: "broadcast_servers_entry"
                    text: qsTr("Broadcast servers…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.Servers)
                }
                Entry {
                    objectName: "encoder_entry"
                    text: qsTr("Encoder…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.Encoder)
                }
                Entry {
                    objectName: "program_metadata_entry"
                    text: qsTr("Program metadata…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.ProgramMetadata)
                }
                MenuSeparator {}
                Entry {
                    objectName: "connect_broadcast_entry"
                    text: qsTr("Connect broadcast")
                    enabled: mainWindow.connect_allowed
                    onTriggered: mainWindow.invoke_connect_broadcast()
                }
                Entry {
                    objectName: "disconnect_broadcast_entry"
                    text: qsTr("Disconnect broadcast")
                    enabled: mainWindow.broadcast_active
                    onTriggered: mainWindow.invoke_disconnect_broadcast()
                }
            }
        }
    }

    BarMenu {
        objectName: "view_menu"
        title: qsTr("&View")
        entries: Component {
            EntryList {
                property Connections _tickTaken: Connections {
                    target: mainWindow
                    function onPending_view_actionChanged() {
                        if (mainWindow.pending_view_action !== ViewAction.NoAction) return
                        showQueueEntry.checked = Qt.binding(() => mainWindow.show_queue)
                        showCartsEntry.checked = Qt.binding(() => mainWindow.show_carts)
                        showDiagnosticsEntry.checked = Qt.binding(() => mainWindow.show_diagnostics)
                    }
                }
                Entry {
                    id: showQueueEntry
                    objectName: "show_queue_entry"
                    text: qsTr("Show queue")
                    checkable: true
                    checked: mainWindow.show_queue
                    onTriggered: mainWindow.pending_view_action = ViewAction.ToggleQueuePanel
                }
                Entry {
                    id: showCartsEntry
                    objectName: "show_carts_entry"
                    text: qsTr("Show carts")
                    checkable: true
                    checked: mainWindow.show_carts
                    onTriggered: mainWindow.pending_view_action = ViewAction.ToggleCartArea
                }
                Entry {
                    id: showDiagnosticsEntry
                    objectName: "show_diagnostics_entry"
                    text: qsTr("Show diagnostics")
                    checkable: true
                    checked: mainWindow.show_diagnostics
                    onTriggered: mainWindow.pending_view_action = ViewAction.ToggleDiagnostics
                }
                MenuSeparator {}
                Entry {
                    objectName: "language_display_entry"
                    text: qsTr("Language and display…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.LanguageDisplay)
                }
            }
        }
    }

    BarMenu {
        objectName: "help_menu"
        title: qsTr("&Help")
        entries: Component {
            EntryList {
                Entry {
                    objectName: "keyboard_shortcuts_entry"
                    text: qsTr("Keyboard shortcuts…")
                    onTriggered: mainWindow.invoke_open_settings(SettingsSection.KeyboardShortcuts)
                }
                Entry {
                    objectName: "project_website_entry"
                    text: qsTr("Project website…")
                    onTriggered: mainWindow.invoke_website_requested()
                }
                Entry {
                    objectName: "about_entry"
                    text: qsTr("About Tarvik DJ…")
                    onTriggered: mainWindow.invoke_about_requested()
                }
            }
        }
    }
}
