// A horizontal slider that reports each change the user makes, once, as
// userMoved(value): by pointer, by keys and by an accessibility client's
// set/increase/decrease. A change the program makes through programValue
// reports nothing (changes under 1e-6 count as none), and the program's
// binding on programValue survives the slider's own writes.
//
//   UserSlider { from: 0; to: 100; programValue: mainWindow.master_volume
//                onUserMoved: (v) => mainWindow.invoke_master_volume_changed(v) }
//
// Qt 6.4's Slider steps by 0 on the keys (stepSize defaults to 0), emits
// `moved` only for pointer and key changes, and its accessibility bridge reads
// the range from minimumValue/maximumValue: all three are set here. It takes
// only unmodified arrows (Up and Down step a horizontal slider as Right and
// Left do), Page Up/Down, Home and End; a key with Ctrl, Alt,
// Shift or Meta goes to the window's key routing, so global shortcuts work
// while a slider has the focus.
//
// With stepsRelative set (a position slider whose value may be stale), the
// keys and an accessibility increase or decrease do not move to a value:
// they report userStepped(delta) (one step, or ten for Page Up/Down) and
// show the stepped value; Home and End report userWentToEdge(from or to) on
// every press, even when the slider already shows that end. Pointer and
// set-value still report userMoved.
//
// show(v) puts a value on the slider as a program write (nothing reported).
//
// accessibleStep is the step a screen reader is told (the step itself unless
// set); the keys and the increase and decrease actions still move by stepSize.
// valueText, when set, is the value as a screen reader says it ("0:59 of
// 2:00"), also given as the description.
//
// Unavailable (available: false), it takes no change from the user: it is
// disabled unless it had the focus when it became unavailable (FocusHold),
// and then it keeps the focus and lets its keys do nothing.
import QtQuick
import QtQuick.Controls
import "KeyRouting.js" as KeyRouting

Slider {
    id: control
    property real programValue: 0
    readonly property real minimumValue: from
    readonly property real maximumValue: to
    property bool stepsRelative: false
    property real accessibleStep: stepSize
    property string valueText
    property bool available: true
    property FocusHold _hold: FocusHold { control: control }
    signal userMoved(real value)
    signal userStepped(real delta)
    signal userWentToEdge(real value)

    property bool _programWrite: false
    property real _reported: 0

    stepSize: 1
    enabled: available || _hold.keeps || activeFocus
    opacity: _hold.held ? 0.5 : 1
    Accessible.role: Accessible.Slider
    Accessible.description: _hold.description
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true

    function _write(v) {
        _programWrite = true
        value = v
        _reported = value
        _programWrite = false
    }
    function show(v) { _write(v) }
    function _step(delta) {
        if (!available) return
        _write(Math.max(from, Math.min(to, value + delta)))
        userStepped(delta)
    }
    function _edge(v) {
        if (!available) return
        _write(v)
        userWentToEdge(v)
    }

    // Handled here, so the toolkit's own step does not run as well.
    Accessible.onIncreaseAction: if (enabled && available) stepsRelative ? _step(stepSize) : increase()
    Accessible.onDecreaseAction: if (enabled && available) stepsRelative ? _step(-stepSize) : decrease()

    onProgramValueChanged: _write(programValue)
    Component.onCompleted: _write(programValue)
    onValueChanged: {
        if (_programWrite || Math.abs(value - _reported) < 1e-6) return
        // Held while unavailable: a drag or a step of the toolkit's own is put back.
        if (!available) {
            _write(_reported)
            return
        }
        _reported = value
        userMoved(value)
    }

    Keys.onPressed: (event) => {
        if (KeyRouting.forWindow(event)) {
            event.accepted = true
            KeyRouting.offer(control, event)
            return
        }
        if (!available) {
            event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
            return
        }
        const page = 10 * stepSize
        if (stepsRelative) {
            switch (event.key) {
            case Qt.Key_Home: _edge(from); break
            case Qt.Key_End: _edge(to); break
            case Qt.Key_Right: case Qt.Key_Up: _step(stepSize); break
            case Qt.Key_Left: case Qt.Key_Down: _step(-stepSize); break
            case Qt.Key_PageUp: _step(page); break
            case Qt.Key_PageDown: _step(-page); break
            default: event.accepted = false; return
            }
            event.accepted = true
            return
        }
        // Up and Down step a horizontal slider as Right and Left do (Qt's
        // own steps them only on a vertical one), as in the desktop's toolkits.
        const across = orientation === Qt.Horizontal
        switch (event.key) {
        case Qt.Key_Home: value = from; break
        case Qt.Key_End: value = to; break
        case Qt.Key_Up:
            if (!across) { event.accepted = false; return }
            increase()
            break
        case Qt.Key_Down:
            if (!across) { event.accepted = false; return }
            decrease()
            break
        case Qt.Key_PageUp: value = Math.min(to, value + page); break
        case Qt.Key_PageDown: value = Math.max(from, value - page); break
        default: event.accepted = false; return
        }
        event.accepted = true
    }
}
