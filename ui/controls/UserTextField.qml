// A one-line text field that reports the user's edits (edited(text)) and
// Enter (accepted), never the program's writes. Read-only fields show status
// texts; their text follows the program's binding.
import QtQuick
import QtQuick.Controls

TextField {
    id: control
    signal edited(string text)
    Accessible.role: Accessible.EditableText

    selectByMouse: true
    onTextEdited: edited(text)
}
