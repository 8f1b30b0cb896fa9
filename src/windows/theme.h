// The windows' theme colours by the dark flag, and the flag itself as
// the desktop gives it (the palette's window colour is dark). Every window
// facade offers these to its view under the same names.
//
//   bool dark = desktop_is_dark();
//   QColor back = theme_background(dark), text = theme_foreground(dark);
//   QColor selection = theme_accent(), selected_text = theme_accent_foreground(dark);
//
// User-interface thread only (reads the application palette).
#pragma once

#include <QColor>

namespace tarvik {

bool desktop_is_dark();
QColor theme_background(bool dark);
// Plain texts: black at alpha 230 on a light theme, opaque white on a dark one.
QColor theme_foreground(bool dark);
// The accent (#D47800, opaque; the platform offers none to follow) and the
// text drawn on it: white on a light theme, black on a dark one.
QColor theme_accent();
QColor theme_accent_foreground(bool dark);

}  // namespace tarvik
