// A section's place until its page is built: named page_<section>.
import QtQuick
import TarvikDJ

SettingsPage {
    objectName: "page_" + section
    implicitHeight: 200
}
