// A text of the window: always plain (markup in a title or a server's text
// shows as typed and never loads anything), in the theme's text colour, and
// named for screen readers by exactly what it shows.
import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    color: mainWindow.theme_foreground
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
