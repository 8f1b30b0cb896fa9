#include "app/about.h"

#include "settings/message_table.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "2026.11.19"
#endif
#ifndef TARVIK_WEBSITE
#define TARVIK_WEBSITE "https://tarvik-dj.example.org/"
#endif
#ifndef TARVIK_NOTICE
#define TARVIK_NOTICE "Free software for live radio shows."
#endif

namespace tarvik {

QString program_version() { return QStringLiteral(TARVIK_VERSION); }
QString project_website() { return QStringLiteral(TARVIK_WEBSITE); }
QString notice_line() { return QStringLiteral(TARVIK_NOTICE); }

QString about_text(const std::string& language) {
  auto loc = [&](const char* english) { return QString::fromStdString(localize(language, english)); };
  return QStringLiteral("Tarvik DJ\n") + loc("Version") + QLatin1Char(' ') + program_version() + QStringLiteral("\n\n") +
         loc("Local mixing and live broadcasting") + QStringLiteral("\n\n") + notice_line() + QLatin1Char('\n') +
         project_website();
}

void install_about_handlers(MainWindow& window) {
  window.on_about_requested([] {});
  window.on_website_requested([] {});
}

}  // namespace tarvik
