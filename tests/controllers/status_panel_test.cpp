// The status panel: what one engine status writes into the main window (the
// summary, the server lines, the broadcast and metadata texts, the flags and
// counts), that an unchanged status writes nothing, and how the open server
// choice dialog's rows follow who is on air.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <memory>
#include <utility>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::status_panel_test {
namespace {

ServerStatus row(std::string name, std::uint64_t id, bool active, bool connected, std::string state = "Broadcasting",
                 std::string metadata = "") {
  return ServerStatus{std::move(name), std::move(state), std::move(metadata), active, connected, id};
}

// Two servers, one streaming and one connecting, microphone on and muted, monitoring on.
EngineStatus two_servers() {
  EngineStatus s;
  s.audio_ready = true;
  s.monitoring = true;
  s.microphone_active = true;
  s.microphone_muted = true;
  s.broadcast_active = true;
  s.broadcast_connected = true;
  s.broadcast_state_text = "Some servers are not connected";
  s.servers = {row("Studio", 3, true, true, "Broadcasting", "Metadata sent"),
               row("Backup", 12, true, false, "Connecting\u2026")};
  s.now_playing = "Artist - Title";
  return s;
}

struct Panel {
  void refresh(const EngineStatus& s, const char* language = "en") { refresh_status_panel(state, window, s, language); }
  std::vector<QString> ids() const { return window.active_server_ids().rows(); }

  QApplication& app = test::qt_app();
  MainWindow window;
  BroadcastUiState state;
};

TEST(StatusPanel, TwoServersOneStreaming) {
  Panel p;
  p.refresh(two_servers());
  const MainWindow& w = p.window;
  EXPECT_EQ(w.status_summary(),
            "Audio: Ready \u00b7 Broadcast connections: 1/2 (Broadcasting) \u00b7 Microphone: Muted \u00b7 Monitoring: On");
  EXPECT_EQ(p.ids(), (std::vector<QString>{"3", "12"}));
  EXPECT_EQ(w.connected_server_count(), 1) << "the servers connected now, not those still connecting";
  EXPECT_EQ(w.server_status_text(), "Studio: Broadcasting \u00b7 Metadata sent\nBackup: Connecting\u2026");
  EXPECT_EQ(w.server_status_rows().rows(),
            (std::vector<QString>{"Studio: Broadcasting \u00b7 Metadata sent", "Backup: Connecting\u2026"}));
  EXPECT_TRUE(w.broadcast_active());
  EXPECT_EQ(w.broadcast_state(), "Some servers are not connected");
  EXPECT_EQ(w.metadata_status(), "Waiting for the broadcast connection");
  EXPECT_EQ(w.now_playing(), "Artist - Title");

  p.refresh(two_servers(), "es");
  EXPECT_EQ(w.status_summary(), "Audio: Listo \u00b7 Conexiones de emisión: 1/2 (Emitiendo) \u00b7 Micrófono: "
                                "Silenciado \u00b7 Escucha local: Activo");
  EXPECT_EQ(w.server_status_text(), "Studio: Emitiendo \u00b7 Metadatos enviados\nBackup: Conectando\u2026");
  EXPECT_EQ(w.broadcast_state(), "Algunos servidores no están conectados");
}

// Off air, the count and the lines are of every saved server, which the next
// connect offers: one added after a broadcast is counted and named at once,
// with what the last broadcast left on the others; on air, the broadcast's.
TEST(StatusPanel, OffAirTheSummaryAndLinesFollowTheSavedServers) {
  const std::string refused = "Authentication rejected. Check the DJ username and password.";
  Panel p;
  p.state.settings = std::make_shared<SettingsStore>();
  BroadcastServerEntry first;
  first.id = 1;
  first.name = "Studio";
  p.state.settings->current.broadcast_servers = {first};
  p.window.set_server_count(1);  // as the server list writes it
  EngineStatus s;
  s.audio_ready = true;
  s.broadcast_state_text = refused;
  s.servers = {row("Studio", 1, false, false, refused)};
  p.refresh(s);
  EXPECT_EQ(p.window.status_summary(),
            "Audio: Ready · Broadcast connections: 0/1 (Disconnected) · Microphone: Off · Monitoring: Off");
  BroadcastServerEntry second;
  second.id = 2;
  second.name = "Backup";
  p.state.settings->current.broadcast_servers.push_back(second);
  p.window.set_server_count(2);
  p.refresh(s);
  EXPECT_EQ(p.window.status_summary(),
            "Audio: Ready · Broadcast connections: 0/2 (Disconnected) · Microphone: Off · Monitoring: Off");
  EXPECT_EQ(p.window.server_status_text().toStdString(), "Studio: " + refused + "\nBackup: Disconnected");
  p.refresh(s, "es");
  EXPECT_EQ(p.window.server_status_text().toStdString(),
            "Studio: Autenticación rechazada. Revisa el usuario y la contraseña de DJ.\nBackup: Desconectado");

  // On air with the second only: the broadcast's row.
  EngineStatus on_air = s;
  on_air.broadcast_active = true;
  on_air.broadcast_state_text = "Connecting…";
  on_air.servers = {row("Backup", 2, true, false, "Connecting…")};
  p.refresh(on_air);
  EXPECT_EQ(p.window.status_summary(),
            "Audio: Ready · Broadcast connections: 0/1 (Connecting…) · Microphone: Off · Monitoring: Off");
  EXPECT_EQ(p.window.server_status_text(), "Backup: Connecting…");
}

// The header names each server of the broadcast that is not on air, with its
// state, while more than one server takes part; with one, the broadcast
// state is that server's own.
TEST(StatusPanel, TheHeaderNamesTheServersThatAreNotOnAir) {
  const std::string refused = "Authentication rejected. Check the DJ username and password.";
  struct Case {
    const char* what;
    std::vector<ServerStatus> servers;
    const char* language;
    const char* shown;
  } cases[] = {
      {"none", {}, "en", ""},
      {"one refused", {row("Wrong", 1, false, false, refused)}, "en", ""},
      {"two on air", {row("Studio", 1, true, true), row("Web", 2, true, true)}, "en", ""},
      {"one of two refused",
       {row("Studio", 1, true, true), row("Wrong", 2, false, false, refused)},
       "en",
       "Wrong: Authentication rejected. Check the DJ username and password."},
      {"two of three off air",
       {row("Wrong", 2, false, false, refused), row("Studio", 1, true, true, "Broadcasting", "Metadata sent"),
        row("Backup", 3, true, false, "Connecting\u2026")},
       "en",
       "Wrong: Authentication rejected. Check the DJ username and password.\nBackup: Connecting\u2026"},
      {"Spanish",
       {row("Studio", 1, true, true), row("Backup", 3, true, false, "Connecting\u2026")},
       "es",
       "Backup: Conectando\u2026"},
  };
  for (const auto& c : cases) {
    Panel p;
    EngineStatus s = two_servers();
    s.servers = c.servers;
    p.refresh(s, c.language);
    EXPECT_EQ(p.window.server_problem_text().toStdString(), c.shown) << c.what;
  }
}

// A refused server edited off air no longer shows the refusal: its row and
// the broadcast state read "Disconnected" until its next attempt reports,
// which then shows as it is. Another server's failure stays.
TEST(StatusPanel, AFailureStopsShowingOnceItsServerIsEdited) {
  const std::string refused = "Authentication rejected. Check the DJ username and password.";
  Panel p;
  p.state.settings = std::make_shared<SettingsStore>();
  BroadcastServerEntry wrong, other;
  wrong.id = 7;
  wrong.name = "Wrong";
  other.id = 8;
  other.name = "Other";
  p.state.settings->current.broadcast_servers = {wrong, other};
  EngineStatus s;
  s.broadcast_state_text = refused;
  s.servers = {row("Wrong", 7, false, false, refused)};
  p.refresh(s);
  EXPECT_EQ(p.window.broadcast_state().toStdString(), refused);
  p.window.set_selected_server(1);  // the other server's edit changes nothing
  mark_edited_server_failure_stale(p.state, p.window);
  p.refresh(s);
  EXPECT_EQ(p.window.broadcast_state().toStdString(), refused);
  p.window.set_selected_server(0);
  mark_edited_server_failure_stale(p.state, p.window);
  p.refresh(s);
  EXPECT_EQ(p.window.broadcast_state(), "Disconnected");
  EXPECT_EQ(p.window.server_status_text(), "Wrong: Disconnected\nOther: Disconnected");
  p.refresh(s, "es");
  EXPECT_EQ(p.window.broadcast_state(), "Desconectado");
  // The next attempt shows what it reports, a new refusal too.
  EngineStatus connecting = s;
  connecting.broadcast_active = true;
  connecting.broadcast_state_text = "Connecting\u2026";
  connecting.servers = {row("Wrong", 7, true, false, "Connecting\u2026")};
  p.refresh(connecting);
  EXPECT_EQ(p.window.broadcast_state(), "Connecting\u2026");
  p.refresh(s);
  EXPECT_EQ(p.window.broadcast_state().toStdString(), refused);
}

// With several servers each server's change is spoken once with its name,
// where the presenter is: connecting, on air, lost, back, refused with its
// reason; not again on a retry that fails alike or on a language switch,
// again with another reason or once the server was on air or started anew.
// A recovery is heard while another server still fails. A single server's
// state is the broadcast state, spoken as that.
TEST(StatusPanel, EachServersChangeIsSpokenOnce) {
  const std::string refused =
      "Could not connect to the server. Check the hostname, port and network. Retrying in 3 seconds.";
  const std::string rejected = "Authentication rejected. Check the DJ username and password.";
  const std::string lost = "Broadcast connection lost; reconnecting.";
  const auto down = [](std::string name, std::uint64_t id, std::string text) {
    return row(std::move(name), id, true, false, std::move(text));
  };
  const QString studio = QString::fromStdString("Studio: " + refused);
  const QString relay = QString::fromStdString("Relay: " + refused);
  const QString both_connecting = QStringLiteral("Studio: Connecting\u2026 Relay: Connecting\u2026");
  struct Step {
    const char* what;
    std::vector<ServerStatus> servers;
    const char* language;
    std::vector<QString> spoken;  // one entry per pass that spoke
  } steps[] = {
      {"both connecting", {down("Studio", 1, "Connecting…"), down("Relay", 3, "Connecting…")}, "en", {both_connecting}},
      {"both refused", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {studio + " " + relay}},
      {"a retry refused alike", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {}},
      {"the language switched", {down("Studio", 1, refused), down("Relay", 3, refused)}, "es", {}},
      {"Studio on air while Relay fails",
       {row("Studio", 1, true, true, "Broadcasting", "Metadata sent"), down("Relay", 3, refused)},
       "es",
       {"Studio: Emitiendo"}},
      {"Studio lost", {down("Studio", 1, lost), down("Relay", 3, refused)}, "en", {QString::fromStdString("Studio: " + lost)}},
      {"Studio refused after it was lost", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {studio}},
      {"Studio back", {row("Studio", 1, true, true), down("Relay", 3, refused)}, "en", {"Studio: Broadcasting"}},
      {"Studio refused after it was on air", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {studio}},
      {"Relay with another reason",
       {down("Studio", 1, refused), down("Relay", 3, rejected)},
       "en",
       {QString::fromStdString("Relay: " + rejected)}},
      {"started anew", {down("Studio", 1, "Connecting…"), down("Relay", 3, "Connecting…")}, "en", {both_connecting}},
      {"refused again", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {studio + " " + relay}},
      {"stopped", {down("Studio", 1, "Disconnected"), down("Relay", 3, "Disconnected")}, "en", {}},
      {"refused after the stop", {down("Studio", 1, refused), down("Relay", 3, refused)}, "en", {studio + " " + relay}},
      {"a single server", {down("Solo", 5, refused)}, "en", {}},
      {"a second server joins it", {down("Solo", 5, refused), down("Relay", 3, "Connecting…")}, "en",
       {"Relay: Connecting\u2026"}},
  };
  Panel p;
  std::vector<QString> spoken;
  QObject::connect(&p.window, &MainWindow::spoken_notice_changed, &p.window,
                   [&] { spoken.push_back(p.window.spoken_notice()); });
  for (const auto& step : steps) {
    EngineStatus s = two_servers();
    s.servers = step.servers;
    p.refresh(s, step.language);
    QCoreApplication::processEvents();  // a pass's notices go out in the next one
    EXPECT_EQ(std::exchange(spoken, {}), step.spoken) << step.what;
  }
}

// A server's failure that has ended is taken back: one still waiting to be
// said is not said with the recovery, and one said last leaves the speaker's
// notice (and so the control that holds it) when the server goes quiet.
TEST(StatusPanel, AFailureThatHasEndedIsTakenBack) {
  const std::string refused =
      "Could not connect to the server. Check the hostname, port and network. Retrying in 3 seconds.";
  Panel p;
  std::vector<QString> spoken;
  QObject::connect(&p.window, &MainWindow::spoken_notice_changed, &p.window,
                   [&] { spoken.push_back(p.window.spoken_notice()); });
  const auto servers = [&](ServerStatus studio) {
    EngineStatus s = two_servers();
    s.servers = {std::move(studio), row("Relay", 3, true, true)};
    return s;
  };
  p.refresh(servers(row("Studio", 1, true, false, "Connecting…")));
  QCoreApplication::processEvents();
  spoken.clear();
  // Refused, and on air again before the notice went out.
  p.refresh(servers(row("Studio", 1, true, false, refused)));
  p.refresh(servers(row("Studio", 1, true, true)));
  QCoreApplication::processEvents();
  EXPECT_EQ(std::exchange(spoken, {}), (std::vector<QString>{"Studio: Broadcasting"}));
  // Refused and said; then its failure ends without a word (its server edited).
  p.refresh(servers(row("Studio", 1, true, false, refused)));
  QCoreApplication::processEvents();
  EXPECT_EQ(std::exchange(spoken, {}), (std::vector<QString>{QString::fromStdString("Studio: " + refused)}));
  p.refresh(servers(row("Studio", 1, false, false, "Disconnected")));
  QCoreApplication::processEvents();
  EXPECT_EQ(spoken, std::vector<QString>{});
  EXPECT_EQ(p.window.speaker().last_notice(), QString());
}

// The now-playing line shows the default text in the window's language; a
// track's text, and one the presenter typed, stay as they are.
TEST(StatusPanel, TheDefaultNowPlayingTextFollowsTheLanguage) {
  struct Case {
    const char* text;
    bool manual;
    const char* language;
    const char* shown;
  } cases[] = {
      {"Live broadcast", false, "en", "Live broadcast"},
      {"Live broadcast", false, "es", "Emisión en vivo"},
      {"Live broadcast", true, "es", "Live broadcast"},
      {"Artist - Title", false, "es", "Artist - Title"},
      {"Live broadcast and more", false, "es", "Live broadcast and more"},
  };
  for (const auto& c : cases) {
    Panel p;
    EngineStatus s = two_servers();
    s.now_playing = c.text;
    s.manual_metadata = c.manual;
    p.refresh(s, c.language);
    EXPECT_EQ(p.window.now_playing(), QString::fromUtf8(c.shown)) << c.text << " " << c.language;
  }
}

TEST(StatusPanel, SummaryStatesTable) {
  struct Case {
    const char* what;
    std::function<void(EngineStatus&)> set;
    QString summary, metadata;
    int saved_servers = 0;
  } cases[] = {
      {"no servers, no broadcast",
       [](EngineStatus& s) { s = EngineStatus{}; },
       "Audio: Unavailable \u00b7 Broadcast connections: 0/0 (Disconnected) \u00b7 Microphone: Off \u00b7 Monitoring: Off",
       "Metadata prepared; connect broadcast to send"},
      // Off air the saved servers count (before the first connect the engine has no rows).
      {"two saved servers, before the first connect",
       [](EngineStatus& s) { s = EngineStatus{}; },
       "Audio: Unavailable \u00b7 Broadcast connections: 0/2 (Disconnected) \u00b7 Microphone: Off \u00b7 Monitoring: Off",
       "Metadata prepared; connect broadcast to send", 2},
      {"three saved servers, two of them in the broadcast", [](EngineStatus&) {},
       "Audio: Ready \u00b7 Broadcast connections: 1/2 (Broadcasting) \u00b7 Microphone: Muted \u00b7 Monitoring: On",
       "Waiting for the broadcast connection", 3},
      {"started, none connected yet",
       [](EngineStatus& s) {
         s.broadcast_connected = false;
         s.servers = {row("A", 1, true, false, "Connecting\u2026"), row("B", 2, true, false, "Connecting\u2026")};
       },
       "Audio: Ready \u00b7 Broadcast connections: 0/2 (Connecting\u2026) \u00b7 Microphone: Muted \u00b7 Monitoring: On",
       "Waiting for the broadcast connection"},
      {"microphone off and muted",
       [](EngineStatus& s) {
         s.microphone_active = false;
         s.broadcast_metadata_text = "Metadata sent";
       },
       "Audio: Ready \u00b7 Broadcast connections: 1/2 (Broadcasting) \u00b7 Microphone: Off \u00b7 Monitoring: On",
       "Metadata sent"},
      {"microphone on, not muted",
       [](EngineStatus& s) {
         s.microphone_muted = false;
         s.monitoring = false;
       },
       "Audio: Ready \u00b7 Broadcast connections: 1/2 (Broadcasting) \u00b7 Microphone: On \u00b7 Monitoring: Off",
       "Waiting for the broadcast connection"},
  };
  for (const auto& c : cases) {
    Panel p;
    p.window.set_server_count(c.saved_servers);
    EngineStatus s = two_servers();
    c.set(s);
    p.refresh(s);
    EXPECT_EQ(p.window.status_summary(), c.summary) << c.what;
    EXPECT_EQ(p.window.metadata_status(), c.metadata) << c.what;
  }
  Panel p;
  p.refresh(EngineStatus{});
  EXPECT_EQ(p.window.server_status_text(), "");
  EXPECT_EQ(p.window.connected_server_count(), 0);
  EXPECT_TRUE(p.ids().empty());
  p.refresh(EngineStatus{}, "es");
  EXPECT_EQ(p.window.metadata_status(), "Metadatos preparados; conecta la emisión para enviarlos");
}

TEST(StatusPanel, TheSameStatusTwiceChangesNothing) {
  Panel p;
  EngineStatus s = two_servers();
  s.manual_metadata = true;
  p.refresh(s);
  // Every notification of the window and of its server lists.
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  auto watch_all = [&](QObject* object) {
    const QMetaObject* mo = object->metaObject();
    for (int i = 0; i < mo->methodCount(); ++i)
      if (mo->method(i).methodType() == QMetaMethod::Signal && mo->method(i).name() != "destroyed" &&
          mo->method(i).name() != "objectNameChanged")
        spies.push_back(std::make_unique<QSignalSpy>(object, mo->method(i)));
  };
  watch_all(&p.window);
  watch_all(&p.window.active_server_ids());
  watch_all(&p.window.server_status_rows());
  p.refresh(s);
  ASSERT_GT(spies.size(), 100u);
  for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();

  // A change of one server's state rewrites its line and that row only.
  QSignalSpy line(&p.window, &MainWindow::server_status_text_changed);
  QSignalSpy rows(&p.window.server_status_rows(), &QAbstractItemModel::dataChanged);
  QSignalSpy summary(&p.window, &MainWindow::status_summary_changed);
  s.servers[1].state_text = "Broadcasting";
  p.refresh(s);
  EXPECT_EQ(line.count(), 1);
  ASSERT_EQ(rows.count(), 1);
  EXPECT_EQ(rows[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(summary.count(), 0);
}

// A dialog open on three servers, the second already on air.
struct OpenDialog : Panel {
  OpenDialog() {
    auto created = ServerChoiceDialog::create();
    if (!created) ADD_FAILURE() << created.error().toStdString();
    state.dialog = std::move(*created);
    state.dialog->server_choices().set_rows({{"1", "One", false, true}, {"2", "Two", true, false},
                                             {"7", "Seven", false, true}});
    if (!state.dialog->show()) ADD_FAILURE() << "the dialog did not show";
  }
  ~OpenDialog() { state.dialog->hide(); }
  const std::vector<BroadcastServerChoice>& rows() const { return state.dialog->server_choices().rows(); }
};

TEST(StatusPanel, TheOpenDialogsRowsFollowWhoIsOnAir) {
  OpenDialog d;
  QSignalSpy changed(&d.state.dialog->server_choices(), &QAbstractItemModel::dataChanged);
  EngineStatus s;
  s.servers = {row("Two", 2, true, true), row("Seven", 7, true, false), row("Seventy", 70, true, false)};
  d.refresh(s);
  EXPECT_EQ(d.rows()[0], (BroadcastServerChoice{"1", "One", false, true}));
  EXPECT_EQ(d.rows()[1], (BroadcastServerChoice{"2", "Two", true, false}));
  EXPECT_EQ(d.rows()[2], (BroadcastServerChoice{"7", "Seven", true, false})) << "on air now: unticked";
  EXPECT_EQ(changed.count(), 1) << "only the row that changed";

  // Off the air again: enabled, and the tick stays as it is.
  s.servers = {row("Two", 2, false, false, "Disconnected")};
  d.refresh(s);
  EXPECT_EQ(d.rows()[1], (BroadcastServerChoice{"2", "Two", false, false}));
  EXPECT_EQ(d.rows()[2], (BroadcastServerChoice{"7", "Seven", false, false}));
  d.state.dialog->set_choice_selected(0, false);
  s.servers = {};
  d.refresh(s);
  EXPECT_FALSE(d.rows()[0].selected);

  // A hidden dialog's rows are left alone.
  d.state.dialog->hide();
  s.servers = {row("One", 1, true, true)};
  d.refresh(s);
  EXPECT_FALSE(d.rows()[0].active);
}

}  // namespace
}  // namespace tarvik::status_panel_test
