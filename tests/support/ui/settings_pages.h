// The fixture of the settings pages' tests: the settings window's real view
// and the presenter's means on it (find, press, click, focus, type), in one
// of three ways:
//
// - as the program has it: its controller installed on a main window by
//   install_settings_ui and opened on a section through the main window's
//   open_settings, then exposed, active and laid out;
//
//     class Pages : public test::SettingsPages {
//       void SetUp() override {
//         ASSERT_NO_FATAL_FAILURE(install_settings(mw, settings));
//         ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::Encoder));
//       }
//       void TearDown() override { drop_settings(); }
//     };
//     TEST_F(Pages, X) { click("encoder_bitrate"); press(Qt::Key_Down); }
//
// - the facade alone, its view made at once and hidden, with no controller
//   (the test installs the handlers it needs before it shows the window);
//
//     ASSERT_NO_FATAL_FAILURE(create_settings(SettingsSection::Servers));
//     sw().on_close_requested(...);
//     ASSERT_NO_FATAL_FAILURE(show_settings());
//
// - the window of a whole program's run (its own timers), opened through
//   the main window: use_settings(w, program.tick().settings_window).
//
// Header only: the users of install_settings and mirror link the controllers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <string>

#include "controllers/settings_ui.h"
#include "tests/support/ui/view_harness.h"

namespace tarvik::test {

struct SettingsPagesOptions {
  // The window's request timers run only when the test ticks them.
  bool manual_timers = true;
  // Keys as bare events to the window (no text, no shortcut pass) instead
  // of QTest's, which give a letter its text.
  bool direct_keys = false;
  // tick() first mirrors the main window's settings properties into the
  // window, as the program's tick does while the window is shown.
  bool mirror_each_tick = false;
  // Where the servers and encoder pages' edits are saved: the broadcast
  // controller's save_server_handler, in a fixture that has one.
  SaveServerHandler save_server;
};

// How long a program's run is given to answer (wait, open_settings on a
// window with its own timers).
inline constexpr int kSettingsPagesLimitMs = 20000;

// On a fixture of another kind (a sound server's): SettingsPagesOn<PulseTest>.
template <class Base = ::testing::Test>
class SettingsPagesOn : public Base {
 protected:
  using Options = SettingsPagesOptions;

  // Installs the settings window's controller on `main` (install_settings_ui),
  // into `into` where the fixture keeps it elsewhere (a tick's state).
  void install_settings(MainWindow& main, SharedSettings settings, Options options = {}, SettingsUi* into = nullptr) {
    qt_app();
    main_ = &main;
    ui_ = into ? into : &own_ui_;
    options_ = std::move(options);
    auto made = install_settings_ui(main, std::move(settings), options_.save_server);
    ASSERT_TRUE(made) << made.error().toStdString();
    *ui_ = std::move(*made);
    sw().set_manual_timers(options_.manual_timers);
  }
  // The facade alone with its view made, on `section`, hidden; `main` is the
  // window mirror() reads, where the test has one.
  void create_settings(int section = 0, Options options = {}, MainWindow* main = nullptr) {
    qt_app();
    main_ = main;
    ui_ = &own_ui_;
    options_ = std::move(options);
    auto made = SettingsWindow::create();
    ASSERT_TRUE(made) << "the settings window did not load: " << made.error().toStdString();
    own_ui_.window = std::move(*made);
    sw().set_manual_timers(options_.manual_timers);
    sw().set_current_section(section);
  }
  // The window a program made (its tick's), driven as it is.
  void use_settings(MainWindow& main, SettingsUi& ui, Options options = {}) {
    main_ = &main;
    ui_ = &ui;
    options_ = std::move(options);
    ASSERT_TRUE(ui_->window) << "the program has no settings window";
    sw().set_manual_timers(options_.manual_timers);
  }
  // Opens the window on `section` as the program does, and waits until it is
  // exposed, active and laid out. With its own timers it also waits for the
  // section list to take the focus, which it does 10 ms later: a key pressed
  // before that would land on the page and then the focus would leave it.
  void open_settings(int section) {
    main_->invoke_open_settings(section);
    ASSERT_NE(window(), nullptr) << "the settings window has no view";
    ASSERT_NO_FATAL_FAILURE(wait_active());
    if (!options_.manual_timers)
      EXPECT_TRUE(wait([this] { return !sw().focus_section_list(); })) << "the section list never took the focus";
  }
  // Shows the facade's window (create_settings) and waits until it is
  // exposed, active and laid out.
  void show_settings() {
    auto shown = sw().show();
    ASSERT_TRUE(shown) << "the settings window did not show: " << shown.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(wait_active());
  }
  // The window and its view destroyed (the fixture's next create or install
  // makes a new one).
  void drop_settings() { ui_->window.reset(); }

  SettingsUi& settings_ui() { return *ui_; }
  SettingsWindow& sw() const { return *ui_->window; }
  QQuickWindow* window() const { return ui_->window ? ui_->window->window() : nullptr; }
  // Polish and layout after a change; events only while the window is hidden.
  void settle() const {
    if (window() && window()->isVisible()) test::settle(window());
    else QCoreApplication::processEvents();
  }
  QQuickItem* item(const char* name) const { return required_item(window(), name); }
  QQuickItem* item(const std::string& name) const { return item(name.c_str()); }
  // Null while it is absent.
  QQuickItem* find(const char* name) const { return find_item(window(), name); }
  QQuickItem* find(const std::string& name) const { return find(name.c_str()); }
  QRectF rect(const char* name) const { return window_rect(item(name)); }
  QQuickItem* focused() const { return window()->activeFocusItem(); }
  // A repeat is one more press marked as such, as a held key sends it (no
  // release until the key is let go), and goes as a bare event.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) const {
    if (options_.direct_keys || repeat) {
      QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), repeat);
      QCoreApplication::sendEvent(window(), &down);
      if (!repeat) {
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(), false);
        QCoreApplication::sendEvent(window(), &up);
      }
      settle();
      return;
    }
    QTest::keyClick(window(), static_cast<Qt::Key>(key), modifiers);
    settle();
  }
  // A left click on the item's centre.
  void click(QQuickItem* target) const { click_item(window(), target); }
  void click(const char* name) const { click(item(name)); }
  // The keyboard focus to the item, as Tab gives it.
  void focus(const char* name) const { tab_focus(window(), item(name)); }
  // One key event per character, as a keyboard types them.
  void type(const QString& text) const { type_text(window(), text); }
  // Into the named field: the focus to it, then the characters.
  void type(const char* name, const QString& text) const {
    focus(name);
    type(text);
  }
  // One interval of the window's requests (after the mirror, with
  // mirror_each_tick).
  void tick() {
    if (options_.mirror_each_tick) sync_settings_properties(*main_, sw());
    sw().tick();
    settle();
  }
  // The mirror: the main window's settings properties into the settings window.
  void mirror() {
    sync_settings_properties(*main_, sw());
    settle();
  }
  // Events processed until `condition` holds; false when it never did.
  template <class Condition>
  bool wait(Condition condition, int limit_ms = kSettingsPagesLimitMs) const {
    return QTest::qWaitFor(
        [&] {
          settle();
          return condition();
        },
        limit_ms);
  }

 private:
  void wait_active() const {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window())) << "the settings window was not exposed";
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window())) << "the settings window did not become active";
    settle();
  }

  MainWindow* main_ = nullptr;
  SettingsUi own_ui_;
  SettingsUi* ui_ = &own_ui_;
  Options options_;
};

using SettingsPages = SettingsPagesOn<>;

}  // namespace tarvik::test
