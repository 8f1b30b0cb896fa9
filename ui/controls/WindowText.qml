// A text of the window: always plain (markup in a title or a server's text
// shows as typed and never loads anything), in the theme's text colour, and
// named for screen readers by exactly what it shows.
import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    // The window's text colour (its root's theme_foreground): the component serves every window.
    color: Window.window && Window.window.theme_foreground !== undefined ? Window.window.theme_foreground : palette.windowText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
