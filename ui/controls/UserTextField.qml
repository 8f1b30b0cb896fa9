// A one-line text field that reports the user's edits (edited(text)) and
// Enter (accepted), never the program's writes. Read-only fields show status
// texts; their text follows the program's binding. Unavailable (available:
// false), it takes no edit: it is disabled unless it had the focus when it
// became unavailable (FocusHold), and then it is read-only. Tab or a
// mnemonic into an editable field selects all of its text, and so does the
// program's focus through takeFocusSelected() (a proposed name the presenter
// replaces by typing).
import QtQuick
import QtQuick.Controls

TextField {
    id: control
    signal edited(string text)
    property bool available: true
    // What is wrong with the text, for screen readers (the page shows it).
    property string problem: ""
    property FocusHold _hold: FocusHold { control: control }

    enabled: available || _hold.keeps || activeFocus
    readOnly: !available
    opacity: _hold.held ? 0.5 : 1
    Accessible.role: Accessible.EditableText
    Accessible.description: _hold.description !== "" ? _hold.description : problem

    property bool _selectOnFocus: false
    function takeFocusSelected() {
        if (activeFocus) {
            if (!readOnly) selectAll()
            return
        }
        _selectOnFocus = true
        forceActiveFocus(Qt.OtherFocusReason)
        _selectOnFocus = false
    }

    selectByMouse: true
    onTextEdited: edited(text)
    // Reached by the keyboard, an editable field selects its text, as the
    // desktop's fields do: typing then replaces it instead of adding to it.
    onActiveFocusChanged: {
        if (activeFocus && !readOnly && (_selectOnFocus || focusReason === Qt.TabFocusReason
                                         || focusReason === Qt.BacktabFocusReason
                                         || focusReason === Qt.ShortcutFocusReason))
            selectAll()
    }
}
