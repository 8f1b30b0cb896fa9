// The About box and the project website: the About text in the user's
// language, and the two main-window handlers (About…, Project website…),
// which defer their dialog by 20 ms so the menu closes first.
//
//   QString text = about_text("es");     // "Tarvik DJ\nVersión 2026.11.19\n\n…"
//   install_about_handlers(window);
//
// The version, the notice line and the web address are settings of the build.
// User-interface thread only.
#pragma once

#include <QString>
#include <string>

#include "windows/main_window.h"

namespace tarvik {

QString program_version();
QString project_website();
QString notice_line();

QString about_text(const std::string& language);

void install_about_handlers(MainWindow& window);

}  // namespace tarvik
