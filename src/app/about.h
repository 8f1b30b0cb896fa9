// The About box and the project website: the About text in the user's
// language, and the two main-window handlers (About…, Project website…).
// Each request waits 20 ms before its dialog, so the menu that raised it has
// closed; a request that finds the window gone shows nothing.
//
//   QString text = about_text("es");     // "Tarvik DJ\nVersión 2026.11.19\n\n…"
//   auto about = install_about_handlers(window, dialogs);
//
// The version, the notice line and the web address are settings of the build.
// User-interface thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "windows/dialogs.h"
#include "windows/kit/request_machine.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr const char* kTextAboutTitle = "About Tarvik DJ";
inline constexpr const char* kTextWebsiteFailed = "Could not open the project website";
inline constexpr const char* kTextOpenInBrowser = "Open this address in your browser:";
inline constexpr const char* kTextNoBrowser = "No program to open web addresses was found.";

QString program_version();
QString project_website();
QString notice_line();

QString about_text(const std::string& language);

// Opens a web address with the desktop's handler; false when none did.
using OpenUrl = std::function<bool(const QUrl&)>;

// The two deferred requests, one 20 ms request of a RequestMachine
// (windows/kit): its expiry runs tick(); tests call tick() themselves after
// set_manual_timer(true).
class AboutRequests {
 public:
  AboutRequests(MainWindowHandle window, Dialogs& dialogs, OpenUrl open_url);
  void request_about();
  void request_website();
  void tick();  // shows what is pending, About first
  bool pending() const { return about_pending_ || website_pending_; }
  void set_manual_timer(bool manual) { requests_.set_manual(manual); }

 private:
  void show_about(MainWindow& w);
  void open_website(MainWindow& w);
  MainWindowHandle window_;
  Dialogs& dialogs_;
  OpenUrl open_url_;
  bool about_pending_ = false;
  bool website_pending_ = false;
  RequestMachine requests_;
};

// Installs about_requested and website_requested, in this order. `open_url`
// defaults to the desktop's handler.
std::shared_ptr<AboutRequests> install_about_handlers(MainWindow& window, Dialogs& dialogs, OpenUrl open_url = {});

}  // namespace tarvik
