// The fixture of the settings pages' tests: the settings window as the
// program has it, its controller installed on a main window by
// install_settings_ui and opened on a section through the main window's
// open_settings, then exposed, active and laid out; and the presenter's
// means on it (find, press, click, focus, type). The fixture installs the
// main window's own controllers around it, as the program does.
//
//   class Pages : public test::SettingsPages {
//     void SetUp() override {
//       ASSERT_NO_FATAL_FAILURE(install_settings(mw, settings));
//       ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::Encoder));
//     }
//     void TearDown() override { settings_ui().window.reset(); }
//   };
//   TEST_F(Pages, X) { click("encoder_bitrate"); press(Qt::Key_Down); }
//
// Header only: its users link the controllers.
#pragma once

#include <gtest/gtest.h>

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
  // Where the servers and encoder pages' edits are saved: the broadcast
  // controller's save_server_handler, in a fixture that has one.
  SaveServerHandler save_server;
};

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
    options_ = options;
    auto made = install_settings_ui(main, std::move(settings), options.save_server);
    ASSERT_TRUE(made) << made.error().toStdString();
    *ui_ = std::move(*made);
    sw().set_manual_timers(options.manual_timers);
  }
  // Opens the window on `section` as the program does, and waits until it is
  // exposed, active and laid out.
  void open_settings(int section) {
    main_->invoke_open_settings(section);
    ASSERT_NE(window(), nullptr) << "the settings window has no view";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    settle();
  }

  SettingsUi& settings_ui() { return *ui_; }
  SettingsWindow& sw() const { return *ui_->window; }
  QQuickWindow* window() const { return ui_->window ? ui_->window->window() : nullptr; }
  void settle() const { test::settle(window()); }
  QQuickItem* item(const char* name) const { return required_item(window(), name); }
  QQuickItem* item(const std::string& name) const { return item(name.c_str()); }
  // Null while it is absent.
  QQuickItem* find(const char* name) const { return find_item(window(), name); }
  QQuickItem* find(const std::string& name) const { return find(name.c_str()); }
  QRectF rect(const char* name) const { return window_rect(item(name)); }
  QQuickItem* focused() const { return window()->activeFocusItem(); }
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    if (options_.direct_keys) {
      press_key(window(), key, modifiers);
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
  // One interval of the window's requests.
  void tick() {
    sw().tick();
    settle();
  }
  // The mirror: the main window's settings properties into the settings window.
  void mirror() {
    sync_settings_properties(*main_, sw());
    settle();
  }

 private:
  MainWindow* main_ = nullptr;
  SettingsUi own_ui_;
  SettingsUi* ui_ = &own_ui_;
  Options options_;
};

using SettingsPages = SettingsPagesOn<>;

}  // namespace tarvik::test
