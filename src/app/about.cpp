/*
 * Builds the About text and turns two menu requests into dialogs that open later. A request only
 * sets its flag and updates the one shared timed request; when that expires, tick() takes both
 * flags and shows what they asked for. Asking twice for the same thing before the expiry gives one
 * dialog, because a flag does not count.
 */
#include "app/about.h"

#include <QDesktopServices>

#include "controllers/audio_command.h"
#include "controllers/window_values.h"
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

namespace {
constexpr std::chrono::milliseconds kDefer{20};
}  // namespace

QString program_version() { return QStringLiteral(TARVIK_VERSION); }
QString project_website() { return QStringLiteral(TARVIK_WEBSITE); }
QString notice_line() { return QStringLiteral(TARVIK_NOTICE); }

QString about_text(const std::string& language) {
  return QStringLiteral("Tarvik DJ\n") + localized(language, "Version") + QLatin1Char(' ') + program_version() +
         QStringLiteral("\n\n") + localized(language, "Local mixing and live broadcasting") + QStringLiteral("\n\n") +
         notice_line() + QLatin1Char('\n') + project_website();
}

AboutRequests::AboutRequests(MainWindowHandle window, Dialogs& dialogs, OpenUrl open_url)
    : window_(std::move(window)), dialogs_(dialogs), open_url_(std::move(open_url)), requests_(kDefer) {
  // Calling an empty std::function throws, so the default is filled in once here and
  // open_website() needs no test.
  if (!open_url_) open_url_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // Both callbacks capture this, so the object must not move. requests_ is the last member and so
  // is destroyed before the flags the callbacks read.
  requests_.add([this] { return pending(); }, [this] { tick(); });
}

void AboutRequests::request_about() {
  about_pending_ = true;
  requests_.update();
}

void AboutRequests::request_website() {
  website_pending_ = true;
  requests_.update();
}

void AboutRequests::tick() {
  // Both flags are cleared before a dialog can run: a request made while one is open sets its flag
  // again and waits for a later tick instead of being wiped.
  const bool about = std::exchange(about_pending_, false);
  const bool website = std::exchange(website_pending_, false);
  // Stopped before a dialog's own event loop could run the timer again.
  requests_.update();
  // The window is looked up again for each: a dialog runs the event loop.
  if (about) {
    if (MainWindow* w = window_.get()) show_about(*w);
  }
  if (website) {
    if (MainWindow* w = window_.get()) open_website(*w);
  }
}

void AboutRequests::show_about(MainWindow& w) {
  const std::string code = language_code(w);
  dialogs_.message(w.window(), MessageIcon::Information, localized(code, kTextAboutTitle), about_text(code));
}

void AboutRequests::open_website(MainWindow& w) {
  const QString address = project_website();
  if (open_url_(QUrl(address))) return;
  const std::string code = language_code(w);
  dialogs_.message(w.window(), MessageIcon::Error, localized(code, kTextWebsiteFailed),
                   localized(code, kTextOpenInBrowser) + QStringLiteral("\n\n") + address + QStringLiteral("\n\n") +
                       localized(code, kTextNoBrowser));
}

std::shared_ptr<AboutRequests> install_about_handlers(MainWindow& window, Dialogs& dialogs, OpenUrl open_url) {
  // The two handlers share ownership, so the requests live as long as the window keeps them, even
  // when the caller drops the result.
  auto requests = std::make_shared<AboutRequests>(window.weak_handle(), dialogs, std::move(open_url));
  window.on_about_requested([requests] { requests->request_about(); });
  window.on_website_requested([requests] { requests->request_website(); });
  return requests;
}

}  // namespace tarvik
