// A push button that reports each press once as activated(): a click, Space
// or Enter with the focus on it, or an accessibility client's press action.
// Disabled, it reports nothing.
import QtQuick
import QtQuick.Controls

Button {
    id: control
    signal activated()
    Accessible.role: Accessible.Button

    onClicked: activated()
    Keys.onReturnPressed: (event) => { if (enabled) activated(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (enabled) activated(); event.accepted = true }
    Accessible.onPressAction: if (enabled) activated()
}
