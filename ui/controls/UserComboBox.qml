// A drop-down that reports the user's choice once as userActivated(index).
// The program chooses through programIndex; after the model changes the index
// is set again, so a refreshed list keeps showing the program's choice (the
// last row when the list became shorter than the choice).
// Qt 6.4's ComboBox steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first and
// reaches the box only when no shortcut used it; plain keys (arrows, Home,
// End) stay the box's own.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

ComboBox {
    id: control
    property int programIndex: 0
    signal userActivated(int index)
    Accessible.role: Accessible.ComboBox

    textRole: "display"
    currentIndex: Math.min(programIndex, count - 1)
    onActivated: (index) => userActivated(index)
    onCountChanged: currentIndex = Qt.binding(() => Math.min(programIndex, count - 1))
    Keys.onPressed: (event) => { event.accepted = KeyRouting.forWindow(event) && KeyRouting.offer(control, event) }
}
