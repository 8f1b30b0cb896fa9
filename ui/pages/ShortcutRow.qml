// One row of the keyboard shortcut list: the action on the left, its key
// (or "Not assigned") on the right, columns 2 : 1 unless a text needs more.
// A fill while it is the current row, a 2 px orange border while it has the
// keyboard focus. Only the current row is a Tab stop. The navigation keys
// without a modifier (arrows, Home, End, Page Up/Down) go to the list's
// state, every other key to the window. A press focuses the row, which
// makes it current; the click then selects it, as a screen reader's press
// does.
import QtQuick
import TarvikDJ.Windows

Item {
    id: row
    required property int index
    required property string display
    property ShortcutListState listState
    readonly property bool isCurrent: listState !== null && listState.current_row === index
    readonly property string keyEntry: listState ? (listState.key_revision, listState.key_entry(index)) : ""
    readonly property string keyText: keyEntry !== "" ? keyEntry : qsTr("Not assigned")
    // A captured combination waiting for Enter shows in the row it goes to.
    readonly property string shownKey: settingsWindow.captured_shortcut !== "" && settingsWindow.pending_action === index
                                       ? settingsWindow.captured_shortcut : keyText
    // The fill is light in both schemes, so its text takes the light scheme's colour.
    readonly property color textColor: isCurrent ? settingsWindow.fill_foreground : settingsWindow.theme_foreground
    readonly property real cells: Math.max(0, width - 24)
    // The texts' widths: their 2 : 1 shares of the cells, except that a text
    // whose whole width is more than its share keeps it while the other's
    // whole width still fits beside it. With too little room for both, the
    // wider one gives way first.
    readonly property var columns: split(cells, actionText.implicitWidth, keyLabel.implicitWidth)
    function split(space, action, key) {
        if (action + key <= space) {
            if (key > space / 3) return [space - key, key]
            if (action > space * 2 / 3) return [action, space - action]
            return [space * 2 / 3, space / 3]
        }
        const missing = action + key - space
        if (action - missing >= key) return [action - missing, key]
        if (key - missing >= action) return [action, key - missing]
        return [space / 2, space / 2]
    }

    objectName: "shortcut_row_" + index
    y: 40 * index
    height: 40
    // Qt refuses to clear the flag of the focused item: it clears once the focus leaves.
    activeFocusOnTab: isCurrent || activeFocus

    Accessible.role: Accessible.ListItem
    // A pad's row already ends in "Center shortcut: F1": one colon is enough.
    Accessible.name: display + (display.indexOf(": ") >= 0 ? ", " : ": ") + keyText
    Accessible.selectable: true
    Accessible.selected: isCurrent
    Accessible.focusable: true
    Accessible.onPressAction: if (listState) listState.select_row(index)

    onActiveFocusChanged: if (activeFocus && listState) listState.row_focused(index)
    Keys.onPressed: (event) => { event.accepted = listState !== null && listState.row_key(index, event.key, event.modifiers) }

    Rectangle {
        objectName: "shortcut_row_background_" + row.index
        anchors.fill: parent
        radius: 0
        color: row.isCurrent ? "#e5e5e5" : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: "#c2784b"

        Text {
            id: actionText
            objectName: "shortcut_row_action_" + row.index
            x: 8
            y: 8
            width: row.columns[0]
            height: 24
            text: row.display
            textFormat: Text.PlainText
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
            color: row.textColor
            Accessible.ignored: true
        }
        Text {
            id: keyLabel
            objectName: "shortcut_row_key_" + row.index
            x: 16 + row.columns[0]
            y: 8
            width: row.columns[1]
            height: 24
            text: row.shownKey
            textFormat: Text.PlainText
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
            color: row.textColor
            Accessible.ignored: true
        }
    }

    MouseArea {
        anchors.fill: parent
        onPressed: row.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: if (row.listState) row.listState.select_row(row.index)
    }
}
