// A spin box showing plain digits (no group separator) that reports the
// user's changes once as userModified(value). The program sets programValue.
// Qt 6.4's spin box steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first.
//
// With `keepsTyping`, every typed digit is reported at once as the number
// typed, also one outside from…to, and the field keeps showing it: leaving the
// field never changes it. Up or Down step from the typed number (into the
// range), not from the last value the arrows set.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

SpinBox {
    id: control
    property int programValue: 0
    property bool keepsTyping: false
    // What is wrong with the value, for screen readers (the page shows it).
    property string problem: ""
    signal userModified(int value)
    Accessible.role: Accessible.SpinBox
    Accessible.description: problem

    // The typed text while it stands for a number the arrows have not set.
    property string typedText: ""

    editable: true
    value: programValue
    function shownText(v) { return typedText !== "" ? typedText : String(v) }
    textFromValue: (v) => shownText(v)
    valueFromText: (t) => {
        const v = parseInt(t, 10)
        // A typed number outside the range stays as it is: the value does not move.
        return keepsTyping && (isNaN(v) || v < from || v > to) ? value : v
    }
    onValueModified: userModified(value)
    onProgramValueChanged: if (typedText !== "" && parseInt(typedText, 10) !== programValue) typedText = ""
    // A new function makes the spin box ask for its text again, also when its value stays.
    onTypedTextChanged: textFromValue = (v) => shownText(v)

    Connections {
        target: control.keepsTyping ? control.contentItem : null
        function onTextEdited() {
            const text = control.contentItem.text
            const v = parseInt(text, 10)
            if (isNaN(v)) return
            control.typedText = text
            control.userModified(v)
        }
    }

    Keys.onPressed: (event) => {
        if (keepsTyping && typedText !== "" && !event.modifiers && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            const typed = parseInt(typedText, 10) + (event.key === Qt.Key_Up ? 1 : -1)
            typedText = ""
            const stepped = Math.min(Math.max(typed, from), to)
            userModified(stepped)
            event.accepted = true
            return
        }
        event.accepted = KeyRouting.forWindow(event) && KeyRouting.offer(control, event)
    }
}
