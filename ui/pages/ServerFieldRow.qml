// A row of the servers page: two places side by side (a label-above-field
// column or the TLS check box), each grown or shrunk by the same amount from
// its preferred width, never below its minimum; as tall as the taller plus 8
// above and below.
import QtQuick
import "ServersLayout.js" as Boxes

Item {
    id: row
    property Item first
    property Item second

    readonly property var widths: first && second
        ? Boxes.share([first.preferredWidth, second.preferredWidth], [first.minimumWidth, second.minimumWidth], width - 24)
        : [0, 0]
    readonly property real preferredHeight: first && second ? Math.max(first.preferredHeight, second.preferredHeight) + 16 : 16
    readonly property real minimumHeight: first && second ? Math.max(first.minimumHeight, second.minimumHeight) + 16 : 16
    readonly property real minimumWidth: first && second ? Boxes.along([first.minimumWidth, second.minimumWidth]) : 16
    height: preferredHeight

    Component.onCompleted: {
        // The floor is bound, not copied: a problem text that goes lowers it.
        for (const [index, child] of [first, second].entries()) {
            child.x = Qt.binding(() => index === 0 ? 8 : 16 + row.widths[0])
            child.y = 8
            child.width = Qt.binding(() => row.widths[index])
            child.height = Qt.binding(() => Math.max(row.height - 16, child.minimumHeight))
        }
    }
}
