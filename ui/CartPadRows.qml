// Reads the rows of a list of CartPadRow (effect_pads, liner_pads) for
// bindings: row(i) is row i of the list, or an empty pad (EmptyRows: empty
// texts, zero numbers, false flags) when the list has none. Bindings that call
// row() re-run whenever a row of the list is rewritten or rows come and go. A
// pad button that shows one row follows it with a CartPadView instead, so one
// pad changing costs one pad.
//
//   CartPadRows { id: rows; model: mainWindow.effect_pads }
//   text: rows.row(3).caption
import QtQuick
import TarvikDJ.Windows

QtObject {
    id: reader
    property var model: null
    // Counts the list's changes; row() reads it so its callers re-run.
    property int revision: 0

    readonly property var emptyRow: EmptyRows.cart_pad_row()

    // A new list re-runs them by itself (they read `model`); counting it as
    // a change too would write `revision` while a caller is still reading.
    function row(i) {
        revision
        if (!model || i < 0 || i >= model.count) return emptyRow
        const r = model.at(i)
        return r ? r : emptyRow
    }

    property Connections _changes: Connections {
        target: reader.model
        ignoreUnknownSignals: true
        function onDataChanged() { reader.revision++ }
        function onRowsInserted() { reader.revision++ }
        function onRowsRemoved() { reader.revision++ }
        function onModelReset() { reader.revision++ }
    }
}
