// The DJ password of the server being edited: a bordered box around one
// masked input, in fixed colours that do not follow the colour scheme (but
// the selection, on the theme's accent), with no way to reveal the text.
// `text` is the input's own: never the password itself but one stand-in
// character for each of its characters (src/windows/password_mask.h), the
// user's typing among them until the program takes it. A write from outside
// reports nothing, each change of the user (and a screen reader's set value)
// is reported once as edited(text). Enter does nothing; the frame never takes
// the focus.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: frame
    property alias text: input.text
    // What is wrong with the password, for screen readers (the page shows it).
    property string problem: ""
    signal edited(string text)

    color: enabled ? "#FFFFFF" : "#EEEEEE"
    border.width: 1
    border.color: input.activeFocus ? "#C06700" : "#777777"
    radius: 4
    implicitWidth: 160
    implicitHeight: 32

    ServerPasswordInput {
        id: input
        objectName: "password_input"
        x: 8
        y: 0
        width: frame.width - 16
        height: frame.height
        enabled: frame.enabled
        // Selected text on the theme's accent, whatever the colour scheme.
        selectionColor: settingsWindow.theme_accent
        selectedTextColor: settingsWindow.theme_accent_foreground
        Accessible.name: qsTr("Broadcast DJ password")
        Accessible.description: frame.problem
        onEdited: (text) => frame.edited(text)
    }
}
