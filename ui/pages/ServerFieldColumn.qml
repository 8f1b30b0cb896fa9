// A label above its field, padded 8 and spaced 8. The field is the column's
// one declared child; it is at least `fieldFloor` wide and `heightFloor`
// tall. Given more height than it needs, label and field grow alike. What
// is wrong with the field's value (`problem`, the validation's own text) shows
// under the field, spaced 8, while there is something to say; screen readers
// get it as the field's description instead.
import QtQuick
import TarvikDJ
import "ServersLayout.js" as Boxes

Item {
    id: column
    property alias label: caption.text
    property alias labelName: caption.objectName
    property Item field
    property real fieldFloor: 160
    property real heightFloor: 32
    property real fieldPreferredWidth: field ? field.implicitWidth : 0
    property real fieldPreferredHeight: field ? field.implicitHeight : 0
    property string problem: ""
    readonly property real problemHeight: problem !== "" ? problemText.implicitHeight + 8 : 0

    readonly property real preferredWidth: Math.max(caption.implicitWidth, Math.max(fieldPreferredWidth, fieldFloor)) + 16
    readonly property real minimumWidth: Math.max(caption.implicitWidth, fieldFloor) + 16
    readonly property real preferredHeight: Boxes.along([caption.implicitHeight, Math.max(fieldPreferredHeight, heightFloor)]) + problemHeight
    readonly property real minimumHeight: Boxes.along([caption.implicitHeight, heightFloor]) + problemHeight
    readonly property var heights: Boxes.share([caption.implicitHeight, Math.max(fieldPreferredHeight, heightFloor)],
                                               [caption.implicitHeight, heightFloor], height - 24 - problemHeight)

    WindowText {
        id: caption
        x: 8
        y: 8
        width: column.width - 16
        height: column.heights[0]
    }

    WindowText {
        id: problemText
        objectName: caption.objectName.replace("_label", "_problem")
        visible: column.problem !== ""
        x: 8
        y: 24 + column.heights[0] + column.heights[1]
        width: column.width - 16
        wrapMode: Text.Wrap
        text: column.problem
        Accessible.ignored: true
    }

    Component.onCompleted: {
        field.x = 8
        field.y = Qt.binding(() => 16 + column.heights[0])
        field.width = Qt.binding(() => Math.max(column.width - 16, column.fieldFloor))
        field.height = Qt.binding(() => column.heights[1])
    }
}
