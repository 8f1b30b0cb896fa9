// The broadcast controller driving the real engine against the tests'
// private Icecast and PulseAudio: "Connect broadcast" with one saved server
// streams to its mount and the status panel says so; "Disconnect broadcast"
// ends it; two servers chosen in the dialog both stream; a refused password
// is named in that server's line.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "controllers/broadcast_ui.h"
#include "engine/engine_loop.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/wait.h"

namespace tarvik::broadcast_ui_itest {
namespace {

using namespace std::chrono_literals;

BroadcastServerEntry saved_server(std::uint64_t id, std::string name, std::uint16_t port, std::string mount,
                                  std::string password = "hackme") {
  BroadcastServerEntry e;
  e.id = id;
  e.name = std::move(name);
  e.server = "127.0.0.1";
  e.port = port;
  e.mount = std::move(mount);
  e.username = "source";
  e.password = std::move(password);
  e.bitrate = 0;
  return e;
}

class BroadcastControl : public test::PulseTest {
 protected:
  void SetUp() override {
    test::PulseTest::SetUp();
    std::string error;
    icecast = test::IcecastServer::start({}, &error);
    ASSERT_TRUE(icecast) << error;
    engine = spawn_audio_engine(EngineStartConfig{});
  }
  void TearDown() override {
    if (ui && ui->dialog) ui->dialog->hide();
    ui.reset();
    stop_audio_engine(engine);
  }

  void install(std::vector<BroadcastServerEntry> servers) {
    settings->current.broadcast_servers = std::move(servers);
    auto installed = install_broadcast_ui(window, engine.commands, settings, std::make_shared<SettingSequences>());
    ASSERT_TRUE(installed) << installed.error();
    ui = std::move(*installed);
  }

  // The tick's part: each new engine status into the status panel, until the
  // window shows what `done` waits for.
  bool tick_until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    return test::wait_until(
        [&] {
          std::optional<EngineStatus> newest;
          while (auto s = engine.status.try_recv()) newest = std::move(*s);
          if (newest) refresh_status_panel(*ui, window, *newest, "en");
          QCoreApplication::processEvents();
          return done();
        },
        limit, 20ms);
  }
  bool mount_listed(const std::string& mount) const {
    return icecast->admin_stats().find("<source mount=\"" + mount + "\">") != std::string::npos;
  }
  // Icecast publishes its statistics a little later.
  bool stats_become(const std::string& mount, bool listed) const {
    return test::wait_until([&] { return mount_listed(mount) == listed; }, 5s, 50ms);
  }
  std::string summary() const { return window.status_summary().toStdString(); }

  QApplication& app = test::qt_app();
  std::unique_ptr<test::IcecastServer> icecast;
  EngineHandle engine;
  MainWindow window;
  SharedSettings settings = std::make_shared<SettingsStore>();
  SharedBroadcastUi ui;
};

TEST_F(BroadcastControl, ConnectAndDisconnectOneSavedServer) {
  install({saved_server(1, "Studio", icecast->port(), "/studio")});
  window.invoke_connect_broadcast();
  ASSERT_TRUE(tick_until([&] { return window.broadcast_state() == "Broadcasting"; })) << summary();
  EXPECT_NE(summary().find("Broadcast connections: 1/1 (Broadcasting)"), std::string::npos) << summary();
  EXPECT_EQ(window.server_status_text().toStdString().rfind("Studio: Broadcasting", 0), 0u)
      << window.server_status_text().toStdString();
  EXPECT_EQ(window.active_server_ids().rows(), std::vector<QString>{"1"});
  EXPECT_TRUE(window.broadcast_active());
  EXPECT_FALSE(ui->dialog && ui->dialog->showing());
  EXPECT_TRUE(stats_become("/studio", true)) << icecast->admin_stats();

  // On air already: connecting again changes nothing.
  window.invoke_connect_broadcast();
  EXPECT_FALSE(ui->dialog && ui->dialog->showing());

  window.invoke_disconnect_broadcast();
  ASSERT_TRUE(tick_until([&] { return window.broadcast_state() == "Disconnected"; })) << summary();
  EXPECT_FALSE(window.broadcast_active());
  EXPECT_TRUE(window.active_server_ids().rows().empty());
  EXPECT_TRUE(stats_become("/studio", false)) << icecast->admin_stats();
}

TEST_F(BroadcastControl, TwoServersChosenInTheDialogBothStreamAndARefusedPasswordIsNamed) {
  install({saved_server(1, "Studio", icecast->port(), "/studio"), saved_server(2, "Web", icecast->port(), "/web"),
           saved_server(3, "Wrong", icecast->port(), "/wrong", "not-the-password")});
  window.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog->showing());
  ui->dialog->set_choice_selected(2, false);
  ui->dialog->invoke_connect_selected_servers();
  EXPECT_FALSE(ui->dialog && ui->dialog->showing());
  ASSERT_TRUE(tick_until([&] { return window.connected_server_count() == 2; })) << summary();
  EXPECT_NE(summary().find("2/2 (Broadcasting)"), std::string::npos) << summary();
  EXPECT_TRUE(stats_become("/studio", true));
  EXPECT_TRUE(stats_become("/web", true)) << icecast->admin_stats();
  EXPECT_FALSE(icecast->listen("/web", 4096, 5000).empty()) << "listeners hear the stream";

  // The third one joins the running broadcast from the dialog, where the two
  // on air are marked and unticked.
  window.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog->showing());
  const auto& rows = ui->dialog->server_choices().rows();
  EXPECT_EQ(rows[0], (BroadcastServerChoice{"1", "Studio", true, false, "127.0.0.1/studio"}));
  EXPECT_EQ(rows[1], (BroadcastServerChoice{"2", "Web", true, false, "127.0.0.1/web"}));
  EXPECT_EQ(rows[2], (BroadcastServerChoice{"3", "Wrong", false, true, "127.0.0.1/wrong"}));
  ui->dialog->invoke_connect_selected_servers();
  const std::string refused = "Wrong: Authentication rejected. Check the DJ username and password.";
  ASSERT_TRUE(tick_until([&] { return window.server_status_text().contains(QString::fromStdString(refused)); }))
      << window.server_status_text().toStdString();
  EXPECT_EQ(window.connected_server_count(), 2) << "the other two stream on";
  // The header names the refused server and why, and only that one.
  EXPECT_TRUE(tick_until([&] { return window.server_problem_text() == QString::fromStdString(refused); }))
      << window.server_problem_text().toStdString();
  EXPECT_TRUE(mount_listed("/studio"));
  // The refused one can be retried without stopping the others.
  window.set_audio_ready(true);
  EXPECT_TRUE(window.connect_allowed());
}

// Servers made through the editor as the servers page makes them: "Add
// server", then the page's form handed to the save.
TEST_F(BroadcastControl, ServersMadeInTheEditorStreamAndARefusedPasswordIsInItsRow) {
  install({});
  const auto make = [&](const char* name, const char* mount, const char* password) {
    window.invoke_add_broadcast_server();
    save_server(*ui, window, saved_server(0, name, icecast->port(), mount, password));
  };
  make("Studio", "/studio", "hackme");
  make("Web", "/web", "hackme");
  make("Wrong", "/wrong", "not-the-password");
  ASSERT_EQ(window.server_names().rows(), (std::vector<QString>{"Studio", "Web", "Wrong"}));

  window.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog->showing());
  ui->dialog->set_choice_selected(2, false);
  ui->dialog->invoke_connect_selected_servers();
  ASSERT_TRUE(tick_until([&] { return window.connected_server_count() == 2; })) << summary();
  EXPECT_TRUE(stats_become("/studio", true)) << icecast->admin_stats();
  EXPECT_TRUE(stats_become("/web", true)) << icecast->admin_stats();

  // While on air the list is locked; the third still joins from the dialog.
  window.invoke_add_broadcast_server();
  EXPECT_EQ(window.server_count(), 3);
  window.invoke_connect_broadcast();
  ASSERT_TRUE(ui->dialog->showing());
  ui->dialog->invoke_connect_selected_servers();
  const QString refused = QStringLiteral("Wrong: Authentication rejected. Check the DJ username and password.");
  const auto rows = [&] { return window.server_status_rows().rows(); };
  ASSERT_TRUE(tick_until([&] { return rows().size() == 3 && rows()[2].startsWith(refused); }))
      << window.server_status_text().toStdString();
  EXPECT_TRUE(rows()[0].startsWith("Studio: Broadcasting")) << rows()[0].toStdString();
  EXPECT_TRUE(rows()[1].startsWith("Web: Broadcasting")) << rows()[1].toStdString();
  EXPECT_FALSE(mount_listed("/wrong"));
}

}  // namespace
}  // namespace tarvik::broadcast_ui_itest
