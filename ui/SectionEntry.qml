// One entry of the settings window's section list: the section's name, a
// fill and "● " while it is the current section, a 2 px orange border while
// it has the keyboard focus. The arrows (no modifier held) move to the next
// or previous entry and choose it at once, Home and End to the first and the
// last; Space or Return choose this one,
// but with a modifier held they go to the window's key routing first (a
// global shortcut such as Ctrl+Shift+Space wins) and choose only if unused.
// Only the current entry is a Tab stop (and a focused one until the focus
// leaves it). A click chooses and focuses it.
import QtQuick
import "controls/KeyRouting.js" as KeyRouting

Item {
    id: entry
    required property int index
    property string label
    readonly property bool current: settingsWindow.current_section === index
    // Asks the list to choose `target` and focus its entry; `byKeyboard`
    // brings that entry into view.
    signal navigate(int target, bool byKeyboard)

    objectName: "section_entry_" + index
    // Qt keeps the flag of the item that has the focus, so the entry an arrow
    // leaves drops it once the focus has gone.
    activeFocusOnTab: current || activeFocus

    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: current
    Accessible.focusable: true

    Rectangle {
        id: background
        objectName: "section_entry_background_" + entry.index
        anchors.fill: parent
        radius: 4
        color: entry.current ? "#e5e5e5" : "transparent"
        border.width: entry.activeFocus ? 2 : 1
        border.color: entry.activeFocus ? "#c2784b" : "#b0b0b0"

        Text {
            objectName: "section_entry_text_" + entry.index
            x: 10
            width: parent.width - 20
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            // A name longer than the entry takes a second line: two lines of
            // the window's font fit its 32 px.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: (entry.current ? "\u25cf " : "") + entry.label
            // The fill is light in both schemes, so its text takes the light scheme's colour.
            color: entry.current ? settingsWindow.fill_foreground : settingsWindow.theme_foreground
            Accessible.ignored: true
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            settingsWindow.current_section = entry.index
            entry.forceActiveFocus(Qt.MouseFocusReason)
        }
    }

    Keys.onPressed: (event) => {
        const held = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier)) !== 0
        const select = event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
        if (!held && (event.key === Qt.Key_Up || event.key === Qt.Key_Left)) {
            entry.navigate(Math.max(0, entry.index - 1), true)
        } else if (!held && (event.key === Qt.Key_Down || event.key === Qt.Key_Right)) {
            entry.navigate(Math.min(11, entry.index + 1), true)
        } else if (!held && event.key === Qt.Key_Home) {
            entry.navigate(0, true)
        } else if (!held && event.key === Qt.Key_End) {
            entry.navigate(11, true)
        } else if (select) {
            if (!held || !KeyRouting.offer(entry, event)) settingsWindow.current_section = entry.index
        } else {
            event.accepted = false
            return
        }
        event.accepted = true
    }
}
