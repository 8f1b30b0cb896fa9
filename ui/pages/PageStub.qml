// A section's place until its page is built: named page_<section>.
import QtQuick
import TarvikDJ

SettingsPage {
    property int section: -1
    objectName: "page_" + section
    implicitHeight: 200
}
