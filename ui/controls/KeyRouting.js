// Keys a wrapper control leaves to the window: the nearest parent with a
// routeKeyEvent(event) function (the window's key scope) gets them first.
.pragma library

// A key with Ctrl, Alt, Shift or Meta held (the keypad flag is no modifier),
// except Tab and Shift+Tab, which move the focus as they do everywhere.
function forWindow(event) {
    const held = event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier)
    if (!held) return false
    const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
    return !tab || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) !== 0
}

// Offers the key to the window's routing; true when it was used there.
function offer(item, event) {
    for (let p = item.parent; p; p = p.parent) {
        if (typeof p.routeKeyEvent === "function") return p.routeKeyEvent(event)
    }
    return false
}
