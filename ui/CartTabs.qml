// Stand-in for the cart area (the Effects and Liners banks side by side).
// Pads report through mainWindow.invoke_play_cart(slot, false).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    objectName: "cart_area"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        width: parent.width
        spacing: 8
        Repeater {
            model: [qsTr("Effects"), qsTr("Liners")]
            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 80
                text: modelData
                font.weight: 600
                textFormat: Text.PlainText
                color: mainWindow.theme_foreground
            }
        }
    }
}
