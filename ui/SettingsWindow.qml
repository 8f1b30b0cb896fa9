// The settings window: a pure view of the SettingsWindow facade (context
// property `settingsWindow`). The section list on the left (27 % of the main
// row), the page of the current section on the right (73 %) in a scroll
// view, the read-only status line and "Close" under them. The facade sets
// the title. Keys: the facade's event filter takes what a shortcut capture
// needs first; the focused control's own keys next; what it leaves goes to
// the root's routing (global shortcuts, Escape closes, plain keys to the
// cart pads). A title-bar close only hides the window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "pages"

Window {
    id: window
    objectName: "settings_window"
    width: 760
    height: 620
    minimumWidth: 650
    minimumHeight: 520
    visible: false
    color: settingsWindow.theme_background
    // The text colour the shared components read from their window.
    readonly property color theme_foreground: settingsWindow.theme_foreground
    onClosing: (close) => { close.accepted = true }

    // Keyboard focus to entry `index` (0-10; anything else the last entry),
    // as the program moves it: the list does not scroll.
    function focusEntry(index) {
        const entry = entries.itemAt(index >= 0 && index <= 10 ? index : 11)
        if (entry) entry.forceActiveFocus(Qt.OtherFocusReason)
    }
    // An entry that Tab focused comes into view (the facade sees the reason).
    function showEntry(entry) { sectionList.show(entry) }

    FocusScope {
        id: root
        objectName: "settings_root"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false

        // The bubbling pass of a key no control used; the wrapper controls
        // offer their modified keys here first.
        function routeKeyEvent(event) {
            return settingsWindow.route_key(event.key, event.modifiers, event.isAutoRepeat)
        }
        Keys.onPressed: (event) => { event.accepted = routeKeyEvent(event) }
        Keys.onShortcutOverride: (event) => { event.accepted = settingsWindow.key_is_bound(event.key, event.modifiers) }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10

            Item {
                id: bodyRow
                objectName: "body_row"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 66
                readonly property real cells: Math.max(0, width - 28)

                Item {
                    id: sectionList
                    objectName: "section_list"
                    x: 8
                    y: 8
                    width: bodyRow.cells * 0.27
                    height: Math.max(0, bodyRow.height - 16)
                    Accessible.role: Accessible.PageTabList

                    // Brings an entry chosen from the keyboard into view.
                    function show(entry) {
                        const top = entry.y - 8
                        const bottom = entry.y + entry.height + 8
                        if (top < sectionScroll.contentY) sectionScroll.contentY = Math.max(0, top)
                        else if (bottom > sectionScroll.contentY + sectionScroll.height)
                            sectionScroll.contentY = Math.min(bottom, sectionScroll.contentHeight) - sectionScroll.height
                    }

                    Flickable {
                        id: sectionScroll
                        objectName: "section_scroll_view"
                        anchors.fill: parent
                        clip: true
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        contentWidth: width
                        contentHeight: Math.max(height, 433)
                        // No section: a reader's list of the tabs holds the twelve alone.
                        ScrollBar.vertical: ScrollBar {
                            objectName: "section_scroll_bar"
                            // Drawn while entries are out of sight: Fusion draws an
                            // as-needed bar only while it moves.
                            policy: sectionScroll.contentHeight > sectionScroll.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                            Accessible.ignored: true
                        }

                        Repeater {
                            id: entries
                            objectName: "section_entries"
                            model: settingsWindow.section_names
                            delegate: SectionEntry {
                                required property string display
                                x: 8
                                y: 8 + 35 * index
                                width: Math.max(0, sectionScroll.width - 16)
                                height: 32
                                label: display
                                onNavigate: (target, byKeyboard) => {
                                    settingsWindow.current_section = target
                                    const next = entries.itemAt(target)
                                    if (!next) return
                                    next.forceActiveFocus(Qt.OtherFocusReason)
                                    if (byKeyboard) sectionList.show(next)
                                }
                            }
                        }
                    }
                }

                Item {
                    id: pageArea
                    objectName: "page_area"
                    x: sectionList.x + sectionList.width + 12
                    y: 8
                    width: bodyRow.cells * 0.73
                    height: Math.max(50, bodyRow.height - 16)

                    ScrollView {
                        id: pageScroll
                        objectName: "page_scroll_view"
                        anchors.fill: parent
                        clip: true
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        ScrollBar.vertical: ScrollBar {
                            objectName: "page_scroll_bar"
                            parent: pageScroll
                            x: pageScroll.width - width
                            y: 0
                            width: 14
                            height: pageScroll.height
                            // Drawn whenever the page is taller than its area:
                            // Fusion draws an as-needed bar only while it moves.
                            // (By the heights: a fraction of a pixel is nothing to scroll.)
                            policy: pageColumn.height > pageScroll.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        }
                        contentWidth: pageColumn.width
                        contentHeight: pageColumn.height

                        Item {
                            id: pageColumn
                            objectName: "page_column"
                            readonly property Item page: {
                                for (let i = 0; i < pages.count; ++i) {
                                    const slot = pages.itemAt(i)
                                    if (slot && slot.item) return slot.item
                                }
                                return null
                            }
                            readonly property real pagePreferred: page ? page.implicitHeight : 0
                            readonly property real pageMinimum: page ? page.Layout.minimumHeight : 0
                            // The area's size, not the scroll view's: that one follows its content.
                            width: Math.max(0, pageArea.width - 14)
                            height: page ? settingsWindow.page_content_height(pageArea.height, pagePreferred, pageMinimum)
                                         : Math.max(pageArea.height, 16)

                            Repeater {
                                id: pages
                                model: 12
                                delegate: Loader {
                                    required property int index
                                    objectName: "page_slot_" + index
                                    active: settingsWindow.current_section === index
                                    visible: active
                                    x: 8
                                    y: 8
                                    width: pageColumn.width - 16
                                    sourceComponent: window.pageComponents[index]
                                    onLoaded: {
                                        item.section = index
                                        item.height = Qt.binding(() => settingsWindow.page_height(
                                            pageArea.height, pageColumn.pagePreferred, pageColumn.pageMinimum))
                                    }
                                }
                            }
                        }
                    }
                }
            }

            StatusField {
                id: statusLine
                objectName: "status_line"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                statusText: settingsWindow.settings_status_line
                Accessible.name: settingsWindow.status_label
            }

            UserButton {
                id: closeButton
                objectName: "close_button"
                Layout.fillWidth: true
                Layout.minimumWidth: 32
                Layout.minimumHeight: 32
                text: qsTr("Close")
                Accessible.name: text
                onActivated: settingsWindow.invoke_close_requested()
            }
        }
    }

    // One page per section, in section order.
    readonly property list<Component> pageComponents: [
        page0, page1, page2, page3, page4, page5, page6, page7, page8, page9, page10, page11
    ]

    // Input device
    Component {
        id: page0
        DevicePage { section: 0 }
    }

    // Main output
    Component {
        id: page1
        DevicePage { section: 1 }
    }

    // Headphones
    Component {
        id: page2
        DevicePage { section: 2 }
    }

    // Voice processing
    Component {
        id: page3
        VoiceProcessingPage {}
    }

    // Music ducking
    Component {
        id: page4
        MusicDuckingPage {}
    }

    // Effects center
    Component {
        id: page5
        CartCenterPage { liners: false }
    }

    // Liners center
    Component {
        id: page6
        CartCenterPage { liners: true }
    }

    // Broadcast servers
    Component {
        id: page7
        BroadcastServersPage {}
    }

    // Encoder
    Component {
        id: page8
        EncoderPage {}
    }

    // Language and display
    Component {
        id: page9
        LanguageDisplayPage {}
    }

    // Program metadata
    Component {
        id: page10
        ProgramMetadataPage {}
    }

    // Keyboard shortcuts
    Component {
        id: page11
        KeyboardShortcutsPage {}
    }
}
