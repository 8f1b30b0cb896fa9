// A spin box showing plain digits (no group separator) that reports the
// user's changes once as userModified(value). The program sets programValue.
// Qt 6.4's spin box steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first.
//
// What is typed counts at once, as one value: each typed digit reports the
// number typed, a leading zero goes as it is typed ("08000" is 8000), and a
// number above `to` becomes `to`. A number below `from` that more digits can
// still bring into range (a lone 0 on a box from 1) waits in the field,
// reporting nothing (the value kept is the one before it), and becomes `from`
// when the field is left, which the field then shows and says. Otherwise the
// field never keeps or speaks a number other than the one it shows. Anything
// but digits is refused. Tab into the box selects its digits.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

SpinBox {
    id: control
    property int programValue: 0
    // What is wrong with the value, for screen readers (the page shows it).
    property string problem: ""
    signal userModified(int value)
    Accessible.role: Accessible.SpinBox
    Accessible.description: problem

    readonly property int lowest: Math.min(from, to)
    readonly property int highest: Math.max(from, to)
    function kept(v) { return Math.min(Math.max(v, lowest), highest) }

    editable: true
    value: programValue
    textFromValue: (v) => String(v)
    valueFromText: (t) => {
        const v = parseInt(t, 10)
        return isNaN(v) ? value : kept(v)
    }
    validator: RegularExpressionValidator { regularExpression: control.lowest < 0 ? /-?[0-9]*/ : /[0-9]*/ }
    inputMethodHints: Qt.ImhDigitsOnly
    onValueModified: userModified(value)

    // The style's text input, which also hands each typed change over at once.
    contentItem: TextInput {
        z: 2
        text: control.displayText
        font: control.font
        color: control.palette.text
        selectionColor: control.palette.highlight
        selectedTextColor: control.palette.highlightedText
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
        onTextEdited: control.typed(text)
        // Reached by the keyboard, its digits are selected, so typing replaces
        // them (a click then puts the caret where it points).
        onActiveFocusChanged: activeFocus ? selectAll() : control.fieldLeft()
    }

    // A typed number is the value from now on; an empty field (or a lone
    // minus) waits for digits, and leaving it shows the value again.
    function typed(text) {
        const v = parseInt(text, 10)
        if (isNaN(v)) return
        if (waits(v)) {
            // "00" shows as "0": the zeros before a digit go as they are typed.
            if (contentItem.text !== String(v)) contentItem.text = String(v)
            return
        }
        const next = kept(v)
        if (next !== value) userModified(next)
        // The value as the program kept it, in its own digits ("08" shows as
        // "8", "99999" as "65535"); the binding also brings back later program writes.
        if (contentItem.text !== displayText) contentItem.text = Qt.binding(() => control.displayText)
    }
    // A number below the range that typing on can still bring into it.
    function waits(v) { return v >= 0 && v < lowest }
    // The field is left: a number still waiting becomes the lowest one, and
    // the field shows the value again.
    function fieldLeft() {
        const v = parseInt(contentItem.text, 10)
        if (!isNaN(v) && waits(v) && kept(v) !== value) userModified(kept(v))
        if (contentItem.text !== displayText) contentItem.text = Qt.binding(() => control.displayText)
    }

    Keys.onPressed: (event) => {
        event.accepted = KeyRouting.forWindow(event) && KeyRouting.offer(control, event)
    }
}
