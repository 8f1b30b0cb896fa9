// A text of a page that the page measures itself: wrapped at word
// boundaries (or one line with wrapMode: Text.NoWrap) at `wrapWidth`, the
// width the page gives it, and `wrappedHeight` tall there, so the page's
// heights never wait for the layout to have placed it. Clipped, not elided.
import QtQuick
import TarvikDJ

WindowText {
    id: pageText
    property real wrapWidth: width
    readonly property real wrappedHeight: Math.ceil(measure.implicitHeight)

    wrapMode: Text.WordWrap
    verticalAlignment: Text.AlignTop
    clip: true

    Text {
        id: measure
        visible: false
        Accessible.ignored: true
        width: pageText.wrapWidth
        wrapMode: pageText.wrapMode
        textFormat: Text.PlainText
        font: pageText.font
        text: pageText.text
    }
}
