// Servers made on the real broadcast servers page, typed key by key, then
// connected through the server choice against the tests' private Icecast and
// PulseAudio: both mounts stream, and a refused password shows in that
// server's line of the page's connection details.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "controllers/settings_ui.h"
#include "engine/engine_loop.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/ui/settings_pages.h"
#include "tests/support/wait.h"
#include "windows/settings_window.h"

namespace tarvik::servers_page_icecast_itest {
namespace {

using namespace std::chrono_literals;

class ServersPageOnIcecast : public test::SettingsPagesOn<test::PulseTest> {
 protected:
  void SetUp() override {
    test::PulseTest::SetUp();
    test::qt_app();
    std::string error;
    icecast = test::IcecastServer::start({}, &error);
    ASSERT_TRUE(icecast) << error;
    engine = spawn_audio_engine(EngineStartConfig{});
    auto installed = install_broadcast_ui(mw, engine.commands, settings, std::make_shared<SettingSequences>());
    ASSERT_TRUE(installed) << installed.error();
    ui = std::move(*installed);
    // The window's own timers: the name field takes the focus as in the program.
    ASSERT_NO_FATAL_FAILURE(
        install_settings(mw, settings, {.manual_timers = false, .save_server = save_server_handler(ui)}));
    ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::Servers));
  }
  void TearDown() override {
    if (ui && ui->dialog) ui->dialog->hide();
    settings_ui().window.reset();
    ui.reset();
    stop_audio_engine(engine);
  }

  // A field emptied and typed into, key by key, as the presenter does.
  void type(const char* name, const QString& text) {
    item(name)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    SettingsPagesOn::type(text);
  }
  void make_server(const QString& name, const QString& mount, const QString& password) {
    // Keys reach the page only while its window is the active one (the
    // dialog may have been).
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QMetaObject::invokeMethod(item("add_server_button"), "activated");
    // The name field takes the focus 10 ms later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sw().focus_server_name(); }));
    settle();
    type("name_edit", name);
    type("host_edit", QStringLiteral("127.0.0.1"));
    QAccessible::queryAccessibleInterface(item("port_spin"))->valueInterface()->setCurrentValue(icecast->port());
    type("mount_edit", mount);
    type("username_edit", QStringLiteral("source"));
    type("password_input", password);
  }
  // The controllers' tick: engine status into the main window, then the mirror.
  bool tick_until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    return test::wait_until(
        [&] {
          std::optional<EngineStatus> newest;
          while (auto s = engine.status.try_recv()) newest = std::move(*s);
          if (newest) refresh_status_panel(*ui, mw, *newest, "en");
          mirror();
          return done();
        },
        limit, 20ms);
  }
  bool stats_become(const std::string& mount) const {
    return test::wait_until(
        [&] { return icecast->admin_stats().find("<source mount=\"" + mount + "\">") != std::string::npos; }, 5s,
        50ms);
  }
  QString details() const {
    QQuickItem* text = find("connection_details_text");
    return text ? text->property("text").toString() : QString();
  }

  std::unique_ptr<test::IcecastServer> icecast;
  EngineHandle engine;
  MainWindow mw;
  SharedSettings settings = std::make_shared<SettingsStore>();
  SharedBroadcastUi ui;
};

TEST_F(ServersPageOnIcecast, TwoServersMadeOnThePageStreamAndARefusedPasswordShowsInItsLine) {
  make_server(QStringLiteral("Studio"), QStringLiteral("/studio"), QStringLiteral("hackme"));
  make_server(QStringLiteral("Web"), QStringLiteral("/web"), QStringLiteral("hackme"));
  ASSERT_EQ(mw.server_names().rows(), (std::vector<QString>{"Studio", "Web"}));
  EXPECT_EQ(settings->current.broadcast_servers[1].port, icecast->port());

  mw.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog && ui->dialog->showing());
  ui->dialog->invoke_connect_selected_servers();
  ASSERT_TRUE(tick_until([&] { return mw.connected_server_count() == 2; }))
      << mw.status_summary().toStdString() << '\n' << mw.server_status_text().toStdString() << '\n'
      << icecast->admin_stats();
  EXPECT_TRUE(stats_become("/studio")) << icecast->admin_stats();
  EXPECT_TRUE(stats_become("/web")) << icecast->admin_stats();
  EXPECT_TRUE(tick_until([&] { return details().contains("Studio: Broadcasting") && details().contains("Web: Broadcasting"); }))
      << details().toStdString();
  // On air the page is locked and says why.
  EXPECT_NE(find("disconnect_notice"), nullptr);
  EXPECT_FALSE(item("host_edit")->isEnabled());

  // Off air, a third with a wrong password: refused, and its line says so.
  mw.invoke_disconnect_broadcast();
  ASSERT_TRUE(tick_until([&] { return !mw.broadcast_active() && item("host_edit")->isEnabled(); }));
  make_server(QStringLiteral("Wrong"), QStringLiteral("/wrong"), QStringLiteral("not-the-password"));
  mw.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog->showing());
  ui->dialog->set_choice_selected(0, false);
  ui->dialog->set_choice_selected(1, false);
  ui->dialog->invoke_connect_selected_servers();
  const QString refused = QStringLiteral("Wrong: Authentication rejected. Check the DJ username and password.");
  EXPECT_TRUE(tick_until([&] { return details().contains(refused); }))
      << details().toStdString() << " / " << ui->dialog->status_text().toStdString() << " / "
      << mw.status_text().toStdString() << " / " << mw.server_names().rows().size();
}

}  // namespace
}  // namespace tarvik::servers_page_icecast_itest
