// Shown while broadcasting: why the server fields cannot be changed. Wraps at
// the width the page gives it.
import QtQuick
import TarvikDJ

WindowText {
    objectName: "disconnect_notice"
    text: qsTr("Disconnect before editing server settings.")
    wrapMode: Text.WordWrap
}
