// One saved server in the server choice dialog: a check box whose tick is the
// row's `selected`. A toggle writes only that field back into the dialog's
// model; a server already in the broadcast is disabled and says so.
import QtQuick

UserCheckBox {
    id: row
    required property int index
    required property string label
    required property bool active
    required property bool selected

    objectName: "server_choice_row_" + index
    text: active ? label + " \u00b7 " + qsTr("Already active") : label
    enabled: !active
    programChecked: selected
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: text

    onUserToggled: (checked) => dialog.set_choice_selected(index, checked)
    Keys.onReturnPressed: (event) => { _userFlip(); event.accepted = true }
    Keys.onEnterPressed: (event) => { _userFlip(); event.accepted = true }

    // The label is shown as typed: a server name is outside data.
    contentItem: Text {
        leftPadding: row.indicator.width + row.spacing
        text: row.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: row.font
        color: dialog.theme_foreground
        opacity: row.enabled ? 1.0 : 0.5
        verticalAlignment: Text.AlignVCenter
    }
}
