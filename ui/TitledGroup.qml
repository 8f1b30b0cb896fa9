// A titled group of the main column: a semibold title line while `title` is
// not empty, then the body. An empty title leaves neither a line nor a gap.
// Screen readers meet the title once, as the name of the group; the line
// itself is kept out of their tree.
//
//   TitledGroup {
//       objectName: "mixer_group"
//       title: mainWindow.mixer_title
//       RowLayout { ... }          // the body's rows, stacked bodySpacing apart
//       RowLayout { ... }
//   }
//
// Layout: 16 above, 8 below, nothing at the sides, 8 between the title and
// the body; the body keeps 4 on every side around its rows. The title never
// wraps and keeps its one-line height in a narrow window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: group
    property string title
    // The caption's objectName (its Loader), for tests and the focus code.
    property string captionObjectName
    property alias bodySpacing: rows.spacing
    default property alias rowsData: rows.data
    readonly property Item caption: captionLoader.item
    readonly property Item body: rows

    implicitWidth: Math.max(captionLoader.active ? captionLoader.implicitWidth : 0, rows.implicitWidth + 8)
    implicitHeight: column.implicitHeight + 24

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        x: 0
        y: 16
        width: group.width
        spacing: 8

        Loader {
            id: captionLoader
            objectName: group.captionObjectName
            Layout.fillWidth: true
            active: group.title !== ""
            visible: active
            sourceComponent: Label {
                text: group.title
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font.weight: 600
                color: Window.window && Window.window.theme_foreground !== undefined ? Window.window.theme_foreground : palette.windowText
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            id: rows
            Layout.fillWidth: true
            Layout.margins: 4
            spacing: 8
        }
    }
}
