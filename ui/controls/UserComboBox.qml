// A drop-down that reports the user's choice once as userActivated(index).
// The program chooses through programIndex; after the model changes or is
// replaced the index is set again, so a refreshed list keeps showing the
// program's choice (the last row when the list became shorter than the choice).
// Qt 6.4's ComboBox steps on the arrows whatever modifier is held, so a key
// with Ctrl, Alt, Shift or Meta goes to the window's key routing first and
// reaches the box only when no shortcut used it; plain keys (arrows, Home,
// End) stay the box's own. Unavailable (available: false), it is disabled
// unless it had the focus when it became unavailable (FocusHold), and then
// it neither opens nor changes. The rows of the open list are plain text, as
// the box itself shows them (a device or server name may look like markup).
// An opened list starts on the chosen row also when it opens under a resting
// pointer (Qt highlights the row under it, and Return would pick that one):
// the rows follow the pointer once it moves.
// closedStep is true while userActivated reports a choice made by an arrow,
// Home or End on the closed box (not by the open list or the pointer).
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

ComboBox {
    id: control
    property int programIndex: 0
    signal userActivated(int index)
    property bool available: true
    // Why it is unavailable, when the presenter should hear it there: the box
    // then stays a Tab stop while unavailable, takes no choice, and says it.
    property string unavailableReason: ""
    readonly property bool _explained: !available && unavailableReason !== ""
    property FocusHold _hold: FocusHold { control: control }
    property bool _pointerMoved: true
    readonly property bool closedStep: _closedStep
    property bool _closedStep: false
    property point _restingAt: Qt.point(-1, -1)
    function _pointerAt(p) {
        if (_pointerMoved) return
        if (_restingAt.x < 0) _restingAt = p
        else if (Math.abs(p.x - _restingAt.x) + Math.abs(p.y - _restingAt.y) > 2) _pointerMoved = true
    }

    enabled: available || _explained || _hold.keeps || activeFocus
    opacity: _hold.held || _explained ? 0.5 : 1
    Accessible.role: Accessible.ComboBox
    Accessible.description: _explained ? unavailableReason : _hold.description

    textRole: "display"
    delegate: MenuItem {
        id: row
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]) : modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled && control._pointerMoved
        HoverHandler { onPointChanged: control._pointerAt(point.scenePosition) }
        contentItem: Text {
            text: row.text
            textFormat: Text.PlainText
            font: row.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: row.down || row.highlighted ? row.palette.highlightedText : row.palette.text
        }
    }
    currentIndex: Math.min(programIndex, count - 1)
    onActivated: (index) => {
        if (available) userActivated(index)
        _closedStep = false
    }
    function _reassert() { currentIndex = Qt.binding(() => Math.min(programIndex, count - 1)) }
    onCountChanged: _reassert()
    // A new model of the same length (a list of texts rebuilt in the other
    // language) sets the index to 0 in Qt 6.4.
    onModelChanged: _reassert()
    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = KeyRouting.offer(control, event)
            return
        }
        event.accepted = !available && event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
        // The toolkit's own step follows this handler, within the same press.
        _closedStep = !event.accepted && !popup.visible && [Qt.Key_Up, Qt.Key_Down, Qt.Key_Home, Qt.Key_End].includes(event.key)
    }
    // The list opens on Space's release: unavailable, that is no one's either.
    Keys.onReleased: (event) => {
        _closedStep = false
        event.accepted = !available && event.key === Qt.Key_Space
    }
    Connections {
        target: control.popup
        function onAboutToShow() {
            control._pointerMoved = false
            control._restingAt = Qt.point(-1, -1)
            if (!control.available) control.popup.close()
        }
    }
}
