// A read-only status line: shows `statusText` and nothing else. The user can
// select and copy it but not change it, and neither can an accessibility
// client: Qt 6.4 carries out a set-value on a read-only field by writing its
// text, so a text that is not the status is put back at once, and the field
// goes on following `statusText`. A new text shows from its start: a long
// message cut at the right still reads as what happened.
//
//   StatusField { statusText: mainWindow.status_summary; Accessible.name: qsTr("Application status") }
import QtQuick
import QtQuick.Controls

UserTextField {
    id: field
    property string statusText

    readOnly: true
    text: statusText
    Accessible.readOnly: true

    onTextChanged: {
        if (text !== statusText)
            text = Qt.binding(() => field.statusText)
        else
            cursorPosition = 0
    }
}
