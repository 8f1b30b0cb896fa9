// Reads the rows of a list of CartPadRow (effect_pads, liner_pads) for
// bindings: row(i) is row i of the list, or an empty pad (EmptyRows: empty
// texts, zero numbers, false flags) when the list has none. Bindings that call row()
// re-run whenever a row of the list is rewritten or rows come and go. A
// holder that re-reads only its own row reads row_now() and follows
// rows_changed(first, last) instead, so one pad changing costs one pad.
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

    // Rows first..last may read differently now (all of them: 0 to the largest int).
    signal rows_changed(int first, int last)

    function row(i) {
        revision
        return row_now(i)
    }
    // Row i without a dependency on the list's changes.
    function row_now(i) {
        if (!model || i < 0 || i >= model.count) return emptyRow
        const r = model.at(i)
        return r ? r : emptyRow
    }
    function _all_changed() {
        revision++
        rows_changed(0, 2147483647)
    }
    onModelChanged: _all_changed()

    property Connections _changes: Connections {
        target: reader.model
        ignoreUnknownSignals: true
        function onDataChanged(topLeft, bottomRight) {
            reader.revision++
            reader.rows_changed(topLeft.row, bottomRight.row)
        }
        function onRowsInserted() { reader._all_changed() }
        function onRowsRemoved() { reader._all_changed() }
        function onModelReset() { reader._all_changed() }
    }
}
