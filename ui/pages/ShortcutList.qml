// The keyboard shortcut list: every one of its rows exists at once, 40 px
// each, in a view that scrolls vertically only. Its mechanics (the current
// row, the scroll position, the keys, the focus request after a selection)
// are the ShortcutListState it owns; a screen reader meets a list named
// "Keyboard shortcuts" whose children are exactly the rows.
//
//   ShortcutList {
//       actionNames: settingsWindow.shortcut_action_list
//       keyTexts: settingsWindow.shortcut_rows
//       currentRow: settingsWindow.selected_shortcut_action
//       onCurrentRowChanged: settingsWindow.selected_shortcut_action = currentRow
//   }
import QtQuick
import QtQuick.Controls
import TarvikDJ.Windows

Item {
    id: list
    property alias actionNames: mechanics.actions
    property alias keyTexts: mechanics.keys
    property alias currentRow: mechanics.current_row
    readonly property ShortcutListState listState: mechanics

    objectName: "shortcut_list"
    implicitWidth: 50
    implicitHeight: 180
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Keyboard shortcuts")

    ShortcutListState {
        id: mechanics
        objectName: "shortcut_list_state"
        visible_height: view.height
        onFocus_requested: (row) => {
            const target = rows.itemAt(row)
            if (target) target.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    Flickable {
        id: view
        objectName: "shortcut_scroll_view"
        anchors.fill: parent
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: Math.max(height, 40 * rows.count)
        contentY: mechanics.content_y
        onContentYChanged: mechanics.content_y = contentY
        ScrollBar.vertical: ScrollBar {
            objectName: "shortcut_scroll_bar"
            // Drawn while rows are out of sight, not only while it moves.
            policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            Accessible.ignored: true
        }

        Repeater {
            id: rows
            objectName: "shortcut_rows"
            model: list.actionNames
            delegate: ShortcutRow {
                width: view.width
                listState: mechanics
            }
        }
    }
}
