// The cart area: the Effects pads (slots 0-7) left, the Liners pads (slots
// 8-15) right, 8 around and between them. A pad fires its cart through
// mainWindow.invoke_play_cart(slot, false); the area keeps no state of its
// own (the main window builds it while show_carts is on).
import QtQuick
import QtQuick.Layouts
import TarvikDJ

Item {
    objectName: "cart_area"
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        x: 8
        y: 8
        width: parent.width - 16
        height: parent.height - 16
        spacing: 8

        CartGrid {
            objectName: "effects_grid"
            pad_name_prefix: "effects_pad_"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 0
            title: qsTr("Effects")
            pad_rows: mainWindow.effect_pads
            onPad_clicked: (index) => mainWindow.invoke_play_cart(index, false)
        }
        CartGrid {
            objectName: "liners_grid"
            pad_name_prefix: "liners_pad_"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 0
            title: qsTr("Liners")
            pad_rows: mainWindow.liner_pads
            onPad_clicked: (index) => mainWindow.invoke_play_cart(index + 8, false)
        }
    }
}
