// One saved server in the server choice dialog: a check box whose tick is the
// row's `selected`. A toggle writes only that field back into the dialog's
// model; a server already in the broadcast is disabled and says so. Beside
// the name, in a quieter tone, where the server streams to (host and mount):
// the name is what a screen reader says, the address its description.
import QtQuick

UserCheckBox {
    id: row
    required property int index
    required property string label
    required property bool active
    required property bool selected
    required property string address

    objectName: "server_choice_row_" + index
    text: active ? label + " \u00b7 " + qsTr("Already active") : label
    enabled: !active
    programChecked: selected
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: text
    Accessible.description: address

    onUserToggled: (checked) => dialog.set_choice_selected(index, checked)

    // Both texts are shown as typed: a server's name and host are outside
    // data. The name keeps its width; the address is cut off first.
    contentItem: Item {
        readonly property real gap: addressText.text === "" ? 0 : 16
        implicitWidth: nameText.implicitWidth + gap + addressText.implicitWidth
        implicitHeight: Math.max(nameText.implicitHeight, addressText.implicitHeight)
        opacity: row.enabled ? 1.0 : 0.5

        Text {
            id: nameText
            objectName: "server_choice_name"
            leftPadding: row.indicator.width + row.spacing
            width: Math.min(implicitWidth, parent.width)
            height: parent.height
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: row.font
            color: dialog.theme_foreground
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: addressText
            objectName: "server_choice_address"
            x: nameText.width + parent.gap
            width: Math.max(0, parent.width - x)
            height: parent.height
            text: row.address
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: row.font
            color: dialog.theme_foreground
            opacity: 0.7
            verticalAlignment: Text.AlignVCenter
        }
    }
}
