// The masked input of the server password field, a type of its own: the
// accessibility factory answers for it with the password role, its name and
// no text (src/windows/accessible_controls.cpp). Reports each change the
// user makes, and a screen reader's set value, once as edited(text).
import QtQuick

TextInput {
    signal edited(string text)

    echoMode: TextInput.Password
    activeFocusOnTab: true
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    color: "#202020"
    clip: true
    onTextEdited: edited(text)
}
