// The broadcast controller against a real command channel and a real
// (offscreen) server choice dialog: which servers a connect goes to, what the
// presenter is told when it cannot, the dialog's rows and confirm, stopping,
// and the metadata choices.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "broadcast/metadata_update.h"
#include "broadcast/source_connection.h"
#include "controllers/broadcast_ui.h"
#include "controllers/server_form.h"
#include "settings/message_table.h"
#include "settings/saved_server.h"
#include "controllers/settings_sync.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::broadcast_ui_test {
namespace {

// Passes the checks a connect makes, so a test can spoil one field and know that field is the
// cause of a refusal. The mount is built from the id (7 gives "/live-7"), which lets an assertion
// tell the servers apart. TLS and bitrate keep the entry's defaults.
BroadcastServerEntry valid_server(std::uint64_t id, std::string name) {
  BroadcastServerEntry e;
  e.id = id;
  e.name = std::move(name);
  e.server = "127.0.0.1";
  e.port = 8000;
  e.mount = "/live-" + std::to_string(id);
  e.username = "source";
  e.password = "secret";
  return e;
}

// Holds the window, the settings and the receiving end of the command channel. No engine runs
// behind it: a test reads the commands out of the channel itself, and feeds engine news in by hand
// through refresh_status_panel or on_air.
struct Rig {
  // `saved_form`: the settings' own server form, in the editor before the
  // installation as start-up puts it there.
  explicit Rig(std::vector<BroadcastServerEntry> servers = {}, const BroadcastServerEntry* saved_form = nullptr) {
    // The list has to be in the settings before install_broadcast_ui runs, because the
    // installation fills the server names, the count and the editor from it.
    settings->current.broadcast_servers = std::move(servers);
    if (saved_form) show_server_connection(window, *saved_form);
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    // Held by pointer so that a test can destroy the receiver in the middle of a run, which closes
    // the channel and makes the next send fail.
    engine = std::make_unique<EngineCommandReceiver>(std::move(rx));
    window.on_open_settings([this](int page) { pages.push_back(page); });
    auto installed = install_broadcast_ui(window, std::move(tx), settings, sequences);
    // The ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // installation is recorded here and ui stays null. The destructor tests ui for that reason.
    if (!installed) ADD_FAILURE() << installed.error();
    else ui = std::move(*installed);
  }
  ~Rig() {
    // The destructor body runs before the members are destroyed, so the dialog is hidden while the
    // window and the settings still exist.
    if (ui && ui->dialog) ui->dialog->hide();
    // The UI language is not held in the rig, so a Spanish rig puts English back. The loops over
    // {false, true} start the next case in English again.
    select_ui_language("en");
  }

  // Sets the window's language index and the settings' language code together so that they agree.
  // Call it before the action whose text is checked.
  void spanish() {
    window.set_language(1);
    settings->current.language = "es";
  }
  // Writes the window's list of active ids directly, with no engine status involved. A connect
  // looks in this list to tell which saved servers are already streaming.
  void on_air(std::vector<QString> ids) { window.active_server_ids().set_rows(std::move(ids)); }

  // Empties the channel without waiting, so a second call returns just what was sent after the
  // first. An empty result therefore means that nothing was sent since the last sent() or only().
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Drains the channel and records a failure unless it held exactly one command and that command
  // is a C. On failure it returns a default C, so the caller's later checks still run instead of
  // std::get throwing.
  template <class C>
  C only() {
    auto all = sent();
    if (all.size() != 1 || !std::holds_alternative<C>(all[0])) {
      ADD_FAILURE() << "not the one command expected (" << all.size() << " sent)";
      return C{};
    }
    return std::get<C>(all[0]);
  }
  // The ids keep the order of the destinations in the command, so a comparison checks the order as
  // well as the selection.
  std::vector<std::uint64_t> started_ids() {
    std::vector<std::uint64_t> ids;
    for (const auto& d : only<StartBroadcast>().destinations) ids.push_back(d.id);
    return ids;
  }
  // The first star takes the result of the call, the second the pointer inside it. The dialog is
  // made on demand, so asking for it here creates it when no connect has needed it yet, and a test
  // can check that it is not showing.
  ServerChoiceDialog& dialog() { return **server_choice_dialog(*ui); }
  std::string message() const { return window.server_message().toStdString(); }
  // What the window speaks in the next pass (empty: nothing).
  std::string spoken() {
    // The spy has to exist before the events are processed, since the notice is announced during
    // that pass. Testing the signal and not just the property keeps a text spoken earlier from
    // being returned a second time.
    QSignalSpy said(&window, &MainWindow::spoken_notice_changed);
    QCoreApplication::processEvents();
    return said.isEmpty() ? std::string() : window.spoken_notice().toStdString();
  }

  // Members are built in this order and destroyed in reverse. The application comes first because
  // the window needs a QApplication, and ui comes after the window, settings and engine, so it is
  // released before them.
  QApplication& app = test::qt_app();
  MainWindow window;
  SharedSettings settings = std::make_shared<SettingsStore>();
  SharedSequences sequences = std::make_shared<SettingSequences>();
  std::unique_ptr<EngineCommandReceiver> engine;
  SharedBroadcastUi ui;
  // The settings pages the controller asked to open, oldest first. Comparing with {7} checks both
  // the page and that it was asked for once.
  std::vector<int> pages;
};

TEST(ConnectBroadcast, NoSavedServerSendsThePresenterToTheServerPage) {
  for (auto [spanish, text] : {std::pair{false, "No broadcast server has been configured."},
                               {true, "No hay ningún servidor de emisión configurado."}}) {
    // A new rig for each language, so the message, the pages and the channel hold nothing from the
    // pass before.
    Rig rig;
    if (spanish) rig.spanish();
    rig.window.invoke_connect_broadcast();
    EXPECT_EQ(rig.message(), text);
    EXPECT_EQ(rig.spoken(), text) << "spoken where the presenter is sent";
    EXPECT_EQ(rig.pages, std::vector<int>{7});
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.dialog().showing());
  }
}

// With one saved server there is nothing to choose, so the connect skips the dialog. Ids have to
// be compared whole: a search for "7" inside "17" or "70" would take the server for one already on
// air and send nothing.
TEST(ConnectBroadcast, OneSavedServerStartsAtOnceUnlessOnAir) {
  Rig rig({valid_server(7, "Studio")});
  rig.on_air({"17", "70"});  // other servers' ids that merely contain 7
  rig.window.invoke_connect_broadcast();
  const auto start = rig.only<StartBroadcast>();
  ASSERT_EQ(start.destinations.size(), 1u);
  EXPECT_EQ(start.destinations[0].id, 7u);
  EXPECT_EQ(start.destinations[0].name, "Studio");
  EXPECT_EQ(start.destinations[0].target.mount, "/live-7");
  // The entry's bitrate field is not itself the rate. valid_server leaves it at its default, and
  // the destination comes out with 192 kbps.
  EXPECT_EQ(start.destinations[0].target.bitrate_kbps, 192u);
  EXPECT_FALSE(rig.dialog().showing());

  // The one saved server is now on air, so a connect has nobody left to start and does nothing: no
  // command, no dialog, no page, no message. The first start was already drained by only(), so it
  // cannot show up in sent() here.
  rig.on_air({"7"});
  rig.window.invoke_connect_broadcast();
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_FALSE(rig.dialog().showing());
  EXPECT_TRUE(rig.pages.empty());
  EXPECT_EQ(rig.message(), "");
}

// The check runs before anything is sent. The message starts with the server's name, so the
// presenter knows which entry to correct, and the settings open on the same page as when no server
// is saved.
TEST(ConnectBroadcast, OneServerFailingItsCheckIsNamedOnTheServerPage) {
  struct Case {
    const char* what;
    // Breaks one field of an otherwise valid entry, so the expected text can come from that
    // field's check alone.
    std::function<void(BroadcastServerEntry&)> spoil;
    std::string en, es;
  } cases[] = {
      {"empty host", [](auto& e) { e.server = ""; },
       "Studio: Enter a server hostname and a port between 1 and 65535.",
       "Studio: Escribe el nombre del servidor y un puerto entre 1 y 65535."},
      // A line break in the mount would add a header to the source request.
      {"header in the mount", [](auto& e) { e.mount = "/live\r\nX: y"; },
       "Studio: Enter a mountpoint beginning with /, for example /live.",
       "Studio: Escribe un punto de montaje que empiece con /, por ejemplo /live."},
      {"colon in the user", [](auto& e) { e.username = "dj:1"; },
       "Studio: Enter valid DJ credentials; the username cannot contain a colon.",
       "Studio: Escribe credenciales de DJ válidas; el usuario no puede contener dos puntos."},
  };
  for (const auto& c : cases) {
    for (bool spanish : {false, true}) {
      // The entry is spoiled before the rig is built, so the faulty server is in the settings from
      // the start, as one loaded at start-up would be.
      BroadcastServerEntry e = valid_server(3, "Studio");
      c.spoil(e);
      Rig rig({e});
      if (spanish) rig.spanish();
      rig.window.invoke_connect_broadcast();
      EXPECT_EQ(rig.message(), spanish ? c.es : c.en) << c.what;
      EXPECT_EQ(rig.pages, std::vector<int>{7}) << c.what;
      EXPECT_TRUE(rig.sent().empty()) << c.what;
      EXPECT_FALSE(rig.dialog().showing()) << c.what;
    }
  }
}

// With one server on air, "Connect broadcast" stays available exactly while
// another saved server could still join (a refused one can be retried).
TEST(ConnectBroadcast, TheConnectRuleCountsTheSavedServers) {
  // Connect stays available on air while a saved server is not yet streaming. One saved and one
  // streaming leaves 1 - 1 = 0, so it is refused; two saved with the second one failed leaves 1,
  // so it is allowed.
  struct Case {
    int saved;
    bool allowed_on_air;
  } cases[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& c : cases) {
    std::vector<BroadcastServerEntry> servers;
    // Ids count from 1 so that they match the last field of the ServerStatus entries made below.
    for (int i = 1; i <= c.saved; ++i) servers.push_back(valid_server(i, "Server " + std::to_string(i)));
    Rig rig(servers);
    EXPECT_EQ(rig.window.server_count(), c.saved);
    EXPECT_EQ(rig.window.server_names().rowCount(), c.saved);
    rig.window.set_audio_ready(true);
    // Off air the connect is allowed even with no saved server, since pressing it then leads the
    // presenter to the server page.
    EXPECT_TRUE(rig.window.connect_allowed()) << c.saved << " saved, no broadcast";

    EngineStatus on_air;
    on_air.audio_ready = on_air.broadcast_active = on_air.broadcast_connected = true;
    on_air.servers = {ServerStatus{"Server 1", "Broadcasting", "", true, true, 1}};
    if (c.saved == 2)
      on_air.servers.push_back(ServerStatus{"Server 2", "The server did not accept the source connection.", "", false,
                                            false, 2});
    refresh_status_panel(*rig.ui, rig.window, on_air, "en");
    EXPECT_EQ(rig.window.connect_allowed(), c.allowed_on_air) << c.saved << " saved, one on air";
  }

  // A server saved during the broadcast counts from the next settings sync.
  Rig rig({valid_server(1, "One")});
  rig.window.set_audio_ready(true);
  EngineStatus on_air;
  on_air.broadcast_active = on_air.broadcast_connected = true;
  on_air.servers = {ServerStatus{"One", "Broadcasting", "", true, true, 1}};
  refresh_status_panel(*rig.ui, rig.window, on_air, "en");
  // An assertion and not an expectation, because the last check means something only if the
  // connect was refused before the second server was added.
  ASSERT_FALSE(rig.window.connect_allowed());
  // Written straight into the settings, past the editor, so it is the sync that brings the
  // window's count from 1 to 2.
  rig.settings->current.broadcast_servers.push_back(valid_server(2, "Two"));
  sync_settings_with_window(*rig.settings, rig.window);
  EXPECT_EQ(rig.window.server_count(), 2);
  EXPECT_TRUE(rig.window.connect_allowed());
}

TEST(ServerChoice, SeveralServersOpenTheDialogWithTheOnesOnAirUntickedAndConfirmStartsTheRest) {
  // The second server has no name, so its row has to fall back to the host as its label.
  Rig rig({valid_server(1, "One"), valid_server(2, ""), valid_server(3, "Three")});
  // Changed after the installation, which shows that the dialog's rows are built from the settings
  // as they are at the moment of the connect.
  rig.settings->current.broadcast_servers[1].server = "backup.example.org";
  rig.on_air({"2"});
  rig.window.invoke_connect_broadcast();
  ASSERT_TRUE(rig.dialog().showing());
  EXPECT_TRUE(rig.sent().empty());
  const auto& rows = rig.dialog().server_choices().rows();
  ASSERT_EQ(rows.size(), 3u);
  // The fields are the id, the label, whether it is on air, whether it is ticked, and the host
  // joined with the mount. A server on air is marked and starts unticked, the others start ticked,
  // so confirming without a change starts just the missing ones.
  EXPECT_EQ(rows[0], (BroadcastServerChoice{"1", "One", false, true, "127.0.0.1/live-1"}));
  EXPECT_EQ(rows[1], (BroadcastServerChoice{"2", "backup.example.org", true, false, "backup.example.org/live-2"}));
  EXPECT_EQ(rows[2], (BroadcastServerChoice{"3", "Three", false, true, "127.0.0.1/live-3"}));

  rig.dialog().invoke_connect_selected_servers();
  // Server 2 was unticked and is left out, and the other two keep the order of the list. The
  // dialog closes once the command has been sent.
  EXPECT_EQ(rig.started_ids(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_FALSE(rig.dialog().showing());
}

TEST(ServerChoice, ConnectWhileOpenRebuildsTheRowsAndClearsTheStatus) {
  Rig rig({valid_server(1, "One"), valid_server(2, "Two")});
  rig.window.invoke_connect_broadcast();
  // Both rows are unticked so that the confirm is refused and leaves a status text behind, which
  // the second connect then has to clear.
  rig.dialog().set_choice_selected(0, false);
  rig.dialog().set_choice_selected(1, false);
  rig.dialog().invoke_connect_selected_servers();
  EXPECT_EQ(rig.dialog().status_text(), "Select at least one server.");
  rig.settings->current.broadcast_servers.push_back(valid_server(5, "Five"));
  rig.window.invoke_connect_broadcast();
  EXPECT_TRUE(rig.dialog().showing());
  EXPECT_EQ(rig.dialog().status_text(), "");
  ASSERT_EQ(rig.dialog().server_choices().rowCount(), 3);
  // The rows are built anew, so the two unticked earlier are ticked again: choices made in the
  // dialog do not survive another connect.
  for (const auto& row : rig.dialog().server_choices().rows()) EXPECT_TRUE(row.selected) << row.label.toStdString();
}

TEST(ServerChoice, ConfirmRefusalsLeaveTheDialogOpenAndSendNothing) {
  struct Case {
    const char* what;
    // Runs after the dialog has opened and before the confirm. The two cases that change the
    // settings leave the dialog's rows out of date, so they pass only if the confirm looks the
    // ticked ids up in the current settings and checks those entries again.
    std::function<void(Rig&)> act;
    std::string en, es;
  } cases[] = {
      {"nothing ticked",
       [](Rig& r) {
         r.dialog().set_choice_selected(0, false);
         r.dialog().set_choice_selected(1, false);
       },
       "Select at least one server.", "Selecciona al menos un servidor."},
      {"a ticked server removed meanwhile", [](Rig& r) { r.settings->current.broadcast_servers.pop_back(); },
       "Broadcast server no longer exists.", "El servidor de emisión ya no existe."},
      // One bad server blocks the whole start, the good first one included.
      {"the second ticked server invalid", [](Rig& r) { r.settings->current.broadcast_servers[1].port = 0; },
       "Two: Enter a server hostname and a port between 1 and 65535.",
       "Two: Escribe el nombre del servidor y un puerto entre 1 y 65535."},
  };
  for (const auto& c : cases) {
    for (bool spanish : {false, true}) {
      Rig rig({valid_server(1, "One"), valid_server(2, "Two")});
      if (spanish) rig.spanish();
      rig.window.invoke_connect_broadcast();
      c.act(rig);
      rig.dialog().invoke_connect_selected_servers();
      EXPECT_EQ(rig.dialog().status_text().toStdString(), spanish ? c.es : c.en) << c.what;
      // The notice goes out in the next event pass, so spoken() still catches it although its spy
      // is created after the confirm.
      EXPECT_EQ(rig.spoken(), spanish ? c.es : c.en) << c.what << ": spoken in the dialog";
      EXPECT_TRUE(rig.dialog().showing()) << c.what;
      EXPECT_TRUE(rig.sent().empty()) << c.what;
    }
  }
}

TEST(ServerChoice, ARefusedSendShowsInTheDialogAndTheStatusLine) {
  Rig rig({valid_server(1, "One"), valid_server(2, "Two")});
  rig.spanish();
  rig.window.invoke_connect_broadcast();
  rig.engine.reset();  // the engine is gone: the channel is closed
  rig.dialog().invoke_connect_selected_servers();
  const QString failure = rig.dialog().status_text();
  // Only the translated beginning is compared, because the channel's own error text follows it.
  // The dialog and the main window's status line have to show the same whole text.
  EXPECT_TRUE(failure.startsWith("No se pudo enviar el comando de audio: ")) << failure.toStdString();
  EXPECT_EQ(rig.window.status_text(), failure);
  EXPECT_TRUE(rig.dialog().showing());
}

TEST(ServerChoice, ADialogThatCannotShowIsReportedInTheStatusLine) {
  // A Rig is not used here because the test passes its own dialog factory as the last argument.
  // The sender is copied, not moved, into the first installation, since the second one needs it
  // too.
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  QApplication& app = test::qt_app();
  (void)app;
  MainWindow window;
  auto settings = std::make_shared<SettingsStore>();
  // Two servers are needed to reach the dialog at all: a single one would be started directly.
  settings->current.broadcast_servers = {valid_server(1, "One"), valid_server(2, "Two")};
  // A facade without a window cannot be shown.
  auto ui = install_broadcast_ui(window, tx, settings, std::make_shared<SettingSequences>(),
                                 [] { return std::make_unique<ServerChoiceDialog>(); });
  ASSERT_TRUE(ui);
  window.invoke_connect_broadcast();
  EXPECT_TRUE(window.status_text().startsWith("Could not open server selection: ")) << window.status_text().toStdString();
  EXPECT_FALSE(rx.try_recv());

  // The dialog is made at the first connect that needs it: a failure then is
  // reported there, and the start does not wait for it.
  int made = 0;
  auto failed = install_broadcast_ui(window, tx, settings, std::make_shared<SettingSequences>(),
                                     [&made]() -> expected<std::unique_ptr<ServerChoiceDialog>, QString> {
                                       // Counts the calls, which shows when the factory runs: 0
                                       // after the installation, 1 after the first connect.
                                       ++made;
                                       return unexpected(QStringLiteral("no QML"));
                                     });
  ASSERT_TRUE(failed);
  EXPECT_EQ(made, 0);
  window.invoke_connect_broadcast();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(window.status_text(), "Could not create broadcast selection: no QML");
  EXPECT_FALSE(rx.try_recv());
}

// The dialog can be closed by its own cancel, by the window's close request and by a disconnect.
// The first two send nothing, and that is checked before the disconnect, which sends its own
// command.
TEST(ServerChoice, CancelCloseAndDisconnectHideTheDialog) {
  Rig rig({valid_server(1, "One"), valid_server(2, "Two")});
  rig.window.invoke_connect_broadcast();
  rig.dialog().invoke_cancel_requested();
  EXPECT_FALSE(rig.dialog().showing());
  rig.window.invoke_connect_broadcast();
  rig.window.invoke_close_server_choice();
  EXPECT_FALSE(rig.dialog().showing());
  EXPECT_TRUE(rig.sent().empty());
  rig.window.invoke_connect_broadcast();
  rig.window.invoke_disconnect_broadcast();
  EXPECT_FALSE(rig.dialog().showing());
  // The returned command is not needed: only() itself fails unless exactly one StopBroadcast was
  // sent. The stop goes out although nothing is on air in this test.
  rig.only<StopBroadcast>();
  EXPECT_EQ(rig.dialog().server_choices().rowCount(), 2) << "hiding keeps the rows";
}

// The dialog has no shortcuts of its own in this path: route_key hands the key to the window's
// handler and returns that handler's answer, true for F9 and false for A.
TEST(ServerChoice, KeysGoToTheMainWindowsShortcuts) {
  Rig rig;
  std::vector<std::pair<KeyEvent, bool>> seen;
  rig.window.on_shortcut_key_pressed([&](KeyEvent e, bool from_queue_list) {
    seen.emplace_back(e, from_queue_list);
    return e.text == "F9";
  });
  EXPECT_TRUE(rig.dialog().route_key(Qt::Key_F9, Qt::ControlModifier, false));
  EXPECT_FALSE(rig.dialog().route_key(Qt::Key_A, Qt::NoModifier, true));
  ASSERT_EQ(seen.size(), 2u);
  // The one flag that is set is the Control modifier given to route_key. The third argument of
  // route_key arrives as the repeat flag, which the second key checks.
  EXPECT_EQ(seen[0].first, (KeyEvent{"F9", false, true, false, false, false}));
  EXPECT_FALSE(seen[0].second);
  EXPECT_TRUE(seen[1].first.repeat);
}

// ---- the server editor ----

std::vector<std::uint64_t> ids_of(const Rig& rig) {
  std::vector<std::uint64_t> ids;
  for (const auto& s : rig.settings->current.broadcast_servers) ids.push_back(s.id);
  return ids;
}
std::vector<QString> labels_of(const Rig& rig) { return rig.window.server_names().rows(); }

// What the editor shows, field by field, as a saved entry (no id).
BroadcastServerEntry editor_of(const MainWindow& w) {
  BroadcastServerEntry e;
  e.name = w.server_name().toStdString();
  e.server = w.server_host().toStdString();
  e.port = w.server_port();
  e.mount = w.server_mount().toStdString();
  e.username = w.server_username().toStdString();
  e.password = w.server_password();
  e.tls = w.server_tls();
  e.bitrate = w.server_bitrate();
  return e;
}
// Entries compare with their id included, while the editor has no id to show, so the id is zeroed
// on the saved side before the two are compared.
BroadcastServerEntry without_id(BroadcastServerEntry e) {
  e.id = 0;
  return e;
}

TEST(ServerEditor, StartsOnTheFirstSavedServer) {
  // The second server has no name, so the drop-down shows its host, while the saved name stays
  // empty.
  Rig rig({valid_server(4, "Studio"), valid_server(9, "")});
  EXPECT_EQ(rig.window.server_count(), 2);
  EXPECT_EQ(labels_of(rig), (std::vector<QString>{"Studio", "127.0.0.1"}));
  EXPECT_EQ(rig.window.selected_server(), 0);
  EXPECT_EQ(editor_of(rig.window), without_id(valid_server(4, "Studio")));

  Rig empty;
  EXPECT_EQ(empty.window.server_count(), 0);
  // With an empty list the selection is -1, so no row is taken for a selected one.
  EXPECT_EQ(empty.window.selected_server(), -1);
  EXPECT_TRUE(empty.settings->current.broadcast_servers.empty()) << "a blank host creates nothing";
}

// A save stores the form it is handed into the selected server: the name
// cleaned, every other field exactly as typed, whatever it holds; the editor
// shows the form as typed. The tick's copy of the editor into the settings
// keeps it so.
TEST(ServerEditor, SaveStoresTheNameCleanedAndTheRestAsTyped) {
  // Two spaces, 200 letters and a tab. The expected result is 128 letters: the ends are trimmed
  // first, then the name is cut by characters and not by bytes, as 128 of these letters take 256
  // bytes in UTF-8.
  const QString long_name = QStringLiteral("  ") + QString(200, QChar(u'é')) + QStringLiteral("\t");
  struct Case {
    const char* what;
    std::function<void(BroadcastServerEntry&)> edit;
    // The form and the expected entry are changed separately, because the name is the one field
    // that may differ between what was typed and what is stored. The label is what the drop-down
    // then shows for the server.
    std::function<void(BroadcastServerEntry&)> want;
    QString label;
  } cases[] = {
      {"a name of 200 characters", [&](BroadcastServerEntry& f) { f.name = long_name.toStdString(); },
       [](BroadcastServerEntry& e) { e.name = std::string(QString(128, QChar(u'é')).toStdString()); },
       QString(128, QChar(u'é'))},
      {"a name with control characters", [](BroadcastServerEntry& f) { f.name = " Studio\x01 B\n"; },
       [](BroadcastServerEntry& e) { e.name = "Studio B"; }, "Studio B"},
      {"a blank name", [](BroadcastServerEntry& f) { f.name = " \t "; }, [](BroadcastServerEntry& e) { e.name = ""; },
       "127.0.0.1"},
      {"a blank name and no host", [](BroadcastServerEntry& f) {
         // With neither a name nor a host, the label is made from the id: "Server 5" for the
         // server with id 5, although it is the second in the list.
         f.name = "";
         f.server = "";
       },
       [](BroadcastServerEntry& e) {
         e.name = "";
         e.server = "";
       },
       "Server 5"},
      {"port 0", [](BroadcastServerEntry& f) { f.port = 0; }, [](BroadcastServerEntry& e) { e.port = 0; }, "Studio"},
      {"port 70000", [](BroadcastServerEntry& f) { f.port = 70000; }, [](BroadcastServerEntry& e) { e.port = 70000; },
       "Studio"},
      {"fields untrimmed and unchecked",
       [](BroadcastServerEntry& f) {
         f.server = " radio.example ";
         f.mount = "no slash ";
         f.username = "dj:1";
         f.password = " pw ";
         f.tls = true;
         f.bitrate = 3;
       },
       [](BroadcastServerEntry& e) {
         e.server = " radio.example ";
         e.mount = "no slash ";
         e.username = "dj:1";
         e.password = " pw ";
         e.tls = true;
         e.bitrate = 3;
       },
       "Studio"},
  };
  for (const auto& c : cases) {
    // The edited server is the second one, so a save that went to the first entry by mistake would
    // be noticed.
    Rig rig({valid_server(2, "Other"), valid_server(5, "Studio")});
    rig.window.invoke_select_broadcast_server(1);
    // A message left from an earlier failed connect, there so that the check below can see the
    // save clear it.
    rig.window.set_server_message("Studio: Enter a mountpoint beginning with /, for example /live.");
    BroadcastServerEntry form = editor_of(rig.window);
    c.edit(form);
    save_server(*rig.ui, rig.window, form);
    EXPECT_EQ(editor_of(rig.window), form) << c.what << ": the editor shows the form as typed";
    BroadcastServerEntry want = valid_server(5, "Studio");
    c.want(want);
    // The port is compared as typed, so 70000 has to stay 70000. Cut down to 16 bits it would
    // become 4464.
    EXPECT_EQ(rig.settings->current.broadcast_servers[1], want) << c.what;
    EXPECT_EQ(rig.settings->current.broadcast_servers[0], valid_server(2, "Other")) << c.what;
    EXPECT_EQ(labels_of(rig), (std::vector<QString>{"Other", c.label})) << c.what;
    EXPECT_EQ(rig.message(), "") << c.what << ": every save clears the message";
    // The sync that runs on each tick must not put the name as typed, which the editor still
    // shows, back over the cleaned one in the settings.
    sync_settings_with_window(*rig.settings, rig.window);
    EXPECT_EQ(rig.settings->current.broadcast_servers[1], want) << c.what << ", after a tick";
  }
}

// A host typed into an empty list makes server 1, named as "Add server"
// names it, and says so once: never a server without a name that the
// presenter did not hear made. Later keys keep the name.
TEST(ServerEditor, AHostTypedIntoAnEmptyListMakesTheFirstServerAndSaysItsName) {
  for (auto [spanish, name, said] : {std::tuple{false, "New server 1", "Server added: New server 1."},
                                     {true, "Nuevo servidor 1", "Servidor añadido: Nuevo servidor 1."}}) {
    Rig rig;
    if (spanish) rig.spanish();
    BroadcastServerEntry form;
    // A single space counts as a blank host, so this save creates no server and says nothing.
    form.server = " ";
    save_server(*rig.ui, rig.window, form);
    EXPECT_EQ(rig.window.server_count(), 0) << "a blank host creates nothing";
    EXPECT_EQ(rig.spoken(), "");
    form.server.clear();
    std::vector<std::string> spoken;
    // The form is saved after each letter, as "r", "ra", "rad", "radi" and "radio". The first save
    // creates the server, and the other four have to find it and store into it.
    for (char key : std::string("radio")) {
      form.server += key;
      // Taken back from the window because the first save gave the server its name. Sent with the
      // form's old empty name, the second save would wipe it.
      form.name = rig.window.server_name().toStdString();  // as the page holds it after the mirror
      save_server(*rig.ui, rig.window, form);
      spoken.push_back(rig.spoken());
      sync_settings_with_window(*rig.settings, rig.window);
    }
    // One entry for each of the five letters. Just the first may speak, or the presenter would
    // hear the announcement again at every key.
    EXPECT_EQ(spoken, (std::vector<std::string>{said, "", "", "", ""}));
    EXPECT_EQ(rig.window.status_text().toStdString(), said) << "the status line's newest result";
    ASSERT_EQ(ids_of(rig), std::vector<std::uint64_t>{1});
    const BroadcastServerEntry& first = rig.settings->current.broadcast_servers[0];
    EXPECT_EQ(first.name, name);
    EXPECT_EQ(first.server, "radio");
    EXPECT_EQ(first.mount, "/live");
    EXPECT_EQ(first.port, 8005);
    EXPECT_EQ(labels_of(rig), std::vector<QString>{QString::fromUtf8(name)});
    EXPECT_EQ(rig.window.server_name(), QString::fromUtf8(name));
    EXPECT_EQ(rig.window.selected_server(), 0);
    EXPECT_EQ(rig.window.server_count(), 1);
  }
}

TEST(ServerEditor, AddSavesTheEditorThenAppendsTheNextIdWithTheDefaults) {
  Rig rig;
  rig.spanish();
  rig.window.invoke_add_broadcast_server();
  ASSERT_EQ(ids_of(rig), std::vector<std::uint64_t>{1});
  // A default entry with just the id and the name filled in, so a new server is expected to carry
  // the entry type's own defaults in its other fields.
  BroadcastServerEntry fresh;
  fresh.id = 1;
  fresh.name = "Nuevo servidor 1";
  EXPECT_EQ(rig.settings->current.broadcast_servers[0], fresh);
  EXPECT_EQ(editor_of(rig.window), without_id(fresh)) << "\"/live\", 8005, bitrate 1, TLS off";
  EXPECT_EQ(rig.window.selected_server(), 0);
  EXPECT_EQ(labels_of(rig), std::vector<QString>{"Nuevo servidor 1"});

  // The pending edit lands in the old server before the new one is selected.
  rig.window.set_server_host("radio.example");
  rig.window.invoke_add_broadcast_server();
  EXPECT_EQ(rig.settings->current.broadcast_servers[0].server, "radio.example");
  EXPECT_EQ(rig.window.selected_server(), 1);
  EXPECT_EQ(rig.window.server_name(), "Nuevo servidor 2");
  EXPECT_EQ(rig.window.server_host(), "");

  // The new id is the highest in use plus one, not the first free one: with 3 and 7 saved it is 8,
  // and the name takes the same number.
  Rig gap({valid_server(3, "A"), valid_server(7, "B")});
  gap.window.invoke_add_broadcast_server();
  EXPECT_EQ(ids_of(gap), (std::vector<std::uint64_t>{3, 7, 8}));
  EXPECT_EQ(labels_of(gap).back(), "New server 8");
  gap.window.invoke_select_broadcast_server(2);
  gap.window.invoke_remove_broadcast_server();
  gap.window.invoke_select_broadcast_server(1);
  gap.window.invoke_remove_broadcast_server();
  // Servers 8 and 7 are gone, so the highest id left is 3 and the next one is 4. An id can
  // therefore come back after its server was removed.
  gap.window.invoke_add_broadcast_server();
  EXPECT_EQ(ids_of(gap), (std::vector<std::uint64_t>{3, 4}));

  // Compared as unsigned 64-bit numbers; the highest id leaves no room.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // The highest possible id stands first and not last, so the whole list has to be searched for
  // it. One more would wrap round to 0, so nothing is added and the selection stays where it was.
  Rig full({valid_server(top, "Last"), valid_server(2, "Two")});
  full.window.invoke_select_broadcast_server(1);
  full.window.invoke_add_broadcast_server();
  EXPECT_EQ(ids_of(full), (std::vector<std::uint64_t>{top, 2}));
  EXPECT_EQ(full.window.selected_server(), 1);
  EXPECT_EQ(full.window.server_count(), 2);
  // One below the limit there is still room for exactly one server, which takes the highest id.
  Rig below({valid_server(top - 1, "Almost")});
  below.window.invoke_add_broadcast_server();
  EXPECT_EQ(ids_of(below), (std::vector<std::uint64_t>{top - 1, top}));
}

TEST(ServerEditor, RemoveSelectsTheServerThatTookItsPlace) {
  struct Case {
    int servers, remove;
    std::vector<std::uint64_t> left;
    // The index stays where it was and is pulled back to the new last row if needed. Removing row
    // 2 of 3 leaves rows 0 and 1, so 2 becomes 1; removing the only server gives -1.
    int selected;
  } cases[] = {
      {3, 1, {1, 3}, 1},  // the one that followed
      {3, 2, {1, 2}, 1},  // the new last
      {3, 0, {2, 3}, 0},
      {1, 0, {}, -1},
  };
  for (const auto& c : cases) {
    std::vector<BroadcastServerEntry> servers;
    for (int i = 1; i <= c.servers; ++i) servers.push_back(valid_server(i, "S" + std::to_string(i)));
    Rig rig(servers);
    rig.window.invoke_select_broadcast_server(c.remove);
    rig.window.invoke_remove_broadcast_server();
    EXPECT_EQ(ids_of(rig), c.left) << c.servers << " servers, removing " << c.remove;
    EXPECT_EQ(rig.window.selected_server(), c.selected) << c.servers << " servers, removing " << c.remove;
    EXPECT_EQ(rig.window.server_count(), static_cast<int>(c.left.size()));
    EXPECT_EQ(rig.window.server_names().rowCount(), static_cast<int>(c.left.size()));
    // With no server left the editor goes back to the default form. Otherwise it has to show the
    // entry now selected, not the removed one.
    const BroadcastServerEntry shown = c.left.empty() ? BroadcastServerEntry{}
                                                      : without_id(rig.settings->current.broadcast_servers[c.selected]);
    EXPECT_EQ(editor_of(rig.window), shown) << c.servers << " servers, removing " << c.remove;
  }

  // No valid selection: nothing is removed.
  for (int selected : {-1, 3}) {
    Rig rig({valid_server(1, "A"), valid_server(2, "B"), valid_server(3, "C")});
    // Set directly on the window, because invoke_select_broadcast_server ignores an index outside
    // the list. The value 3 is the first one past the end.
    rig.window.set_selected_server(selected);
    rig.window.invoke_remove_broadcast_server();
    EXPECT_EQ(ids_of(rig), (std::vector<std::uint64_t>{1, 2, 3})) << selected;
  }
}

TEST(ServerEditor, SelectingFillsTheEditorAndAnIndexOutsideTheListChangesNothing) {
  Rig rig({valid_server(1, "A"), valid_server(2, "B"), valid_server(3, "C")});
  rig.window.invoke_select_broadcast_server(2);
  EXPECT_EQ(rig.window.selected_server(), 2);
  EXPECT_EQ(editor_of(rig.window), without_id(valid_server(3, "C")));
  // Selecting does not save the editor first.
  rig.window.set_server_host("unsaved");
  rig.window.invoke_select_broadcast_server(0);
  EXPECT_EQ(rig.settings->current.broadcast_servers[2].server, "127.0.0.1");
  // 3 is the first index past the end, and the negative ones would turn into huge numbers if
  // converted to an unsigned index without a check. The selection and the editor both have to stay
  // on the first server.
  for (int index : {5, 3, -1, std::numeric_limits<int>::min()}) {
    rig.window.invoke_select_broadcast_server(index);
    EXPECT_EQ(rig.window.selected_server(), 0) << index;
    EXPECT_EQ(editor_of(rig.window), without_id(valid_server(1, "A"))) << index;
  }
}

// The list is locked while a broadcast runs: save, add and remove all return without effect.
// Selecting changes no saved data, so it still works.
TEST(ServerEditor, WhileBroadcastingOnlySelectingWorks) {
  Rig rig({valid_server(1, "A"), valid_server(2, "B")});
  const auto saved = rig.settings->current.broadcast_servers;
  rig.window.set_broadcast_active(true);
  // A save off air clears the message, so finding "kept" afterwards shows that the refused one
  // stopped before doing anything.
  rig.window.set_server_message("kept");
  // Two routes lead to a save: a form handed to save_server, and the window's own request, which
  // takes the editor's fields. Both have to be refused on air.
  save_server(*rig.ui, rig.window, without_id(valid_server(1, "Renamed")));
  rig.window.set_server_name("Renamed");
  rig.window.invoke_save_broadcast_server();
  rig.window.invoke_add_broadcast_server();
  rig.window.invoke_remove_broadcast_server();
  EXPECT_EQ(rig.settings->current.broadcast_servers, saved);
  EXPECT_EQ(labels_of(rig), (std::vector<QString>{"A", "B"}));
  EXPECT_EQ(rig.window.selected_server(), 0);
  EXPECT_EQ(rig.message(), "kept");
  // Selecting fills the editor from the saved entry, which also drops the name typed above that
  // could not be saved.
  rig.window.invoke_select_broadcast_server(1);
  EXPECT_EQ(rig.window.selected_server(), 1);
  EXPECT_EQ(editor_of(rig.window), without_id(valid_server(2, "B")));
  EXPECT_TRUE(rig.sent().empty());
}

// Whatever writes the editor saves it too: after each way in, the selected
// server holds what the editor shows (its name as kept), and with no server
// the editor is the reset form. So no tick has to copy the editor into the list.
TEST(ServerEditor, EveryWayThatWritesTheEditorLeavesItSaved) {
  BroadcastServerEntry saved_form = without_id(valid_server(9, ""));
  saved_form.server = "saved.example";
  // The name carries a leading space and a trailing tab, so the stored name differs from the one
  // in the editor and the comparison has to allow for that.
  BroadcastServerEntry typed = without_id(valid_server(2, " Renamed\t"));
  typed.port = 9000;
  struct Case {
    const char* what;
    std::vector<BroadcastServerEntry> servers;
    // Points to the form declared above, or is null when nothing is put into the editor before the
    // installation.
    const BroadcastServerEntry* saved_form;
    std::function<void(Rig&)> act;
  } cases[] = {
      {"start-up on a list", {valid_server(4, "A"), valid_server(5, "B")}, &saved_form, [](Rig&) {}},
      {"start-up on a saved form alone", {}, &saved_form, [](Rig&) {}},
      {"start-up on nothing", {}, nullptr, [](Rig&) {}},
      {"selecting", {valid_server(1, "A"), valid_server(2, "B")}, nullptr,
       [](Rig& r) { r.window.invoke_select_broadcast_server(1); }},
      {"adding", {valid_server(1, "A")}, nullptr, [](Rig& r) { r.window.invoke_add_broadcast_server(); }},
      {"adding to an empty list", {}, nullptr, [](Rig& r) { r.window.invoke_add_broadcast_server(); }},
      {"removing one of two", {valid_server(1, "A"), valid_server(2, "B")}, nullptr,
       [](Rig& r) { r.window.invoke_remove_broadcast_server(); }},
      {"removing the last", {valid_server(1, "A")}, nullptr, [](Rig& r) { r.window.invoke_remove_broadcast_server(); }},
      {"a form saved", {valid_server(1, "A"), valid_server(2, "B")}, nullptr,
       [&](Rig& r) {
         r.window.invoke_select_broadcast_server(1);
         save_server(*r.ui, r.window, typed);
       }},
      {"a form typed into an empty list", {}, nullptr, [&](Rig& r) { save_server(*r.ui, r.window, typed); }},
      {"a form saved on air", {valid_server(1, "A")}, nullptr,
       [&](Rig& r) {
         // The save is refused here, so the editor must not take over the typed form either: it
         // would then show something the list does not hold.
         r.window.set_broadcast_active(true);
         save_server(*r.ui, r.window, typed);
       }},
      {"connecting", {valid_server(1, "A")}, nullptr, [](Rig& r) { r.window.invoke_connect_broadcast(); }},
  };
  for (const Case& c : cases) {
    Rig rig(c.servers, c.saved_form);
    c.act(rig);
    const auto& servers = rig.settings->current.broadcast_servers;
    BroadcastServerEntry shown = editor_of(rig.window);
    const int selected = rig.window.selected_server();
    if (servers.empty()) {
      EXPECT_EQ(shown, BroadcastServerEntry{}) << c.what;
      EXPECT_EQ(selected, -1) << c.what;
      continue;
    }
    // Assertions, because the index is used on the list right after them.
    ASSERT_GE(selected, 0) << c.what;
    ASSERT_LT(static_cast<std::size_t>(selected), servers.size()) << c.what;
    // The editor keeps the name as typed while the list holds it cleaned, so the shown name goes
    // through the same cleaning before the comparison. The other fields have to match as they are.
    shown.name = clean_server_name(shown.name);
    EXPECT_EQ(without_id(servers[static_cast<std::size_t>(selected)]), shown) << c.what;
  }
}

// The drop-down keeps its model and its row while a name is typed: a rename
// is one changed row, never a reset.
TEST(ServerEditor, ARenameChangesOneRowInPlace) {
  Rig rig({valid_server(1, "A"), valid_server(2, "B"), valid_server(3, "C")});
  rig.window.invoke_select_broadcast_server(1);
  // The address is kept so that the end of the test can check that the window still has the same
  // model object, not a new one with the same rows.
  StringListModel& names = rig.window.server_names();
  QSignalSpy changed(&names, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&names, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&names, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&names, &QAbstractItemModel::modelReset);
  QSignalSpy count(&rig.window, &MainWindow::server_count_changed);
  QSignalSpy selected(&rig.window, &MainWindow::selected_server_changed);
  BroadcastServerEntry form = without_id(valid_server(2, "Bee"));
  save_server(*rig.ui, rig.window, form);
  ASSERT_EQ(changed.count(), 1);
  // The two arguments of dataChanged are the first and last cell changed. Both being in row 1
  // means that this row alone was reported.
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
  // The counts are added up because each of them has to be 0. A reset or a changed selection would
  // make the drop-down lose its place while the presenter is typing.
  EXPECT_EQ(inserted.count() + removed.count() + reset.count() + count.count() + selected.count(), 0);
  EXPECT_EQ(labels_of(rig), (std::vector<QString>{"A", "Bee", "C"}));
  EXPECT_EQ(&rig.window.server_names(), &names);
  EXPECT_EQ(rig.window.selected_server(), 1);
  // An unchanged save touches no row, also on the main window's own save.
  save_server(*rig.ui, rig.window, form);
  rig.window.invoke_save_broadcast_server();
  // Still the one change from the rename: the two saves after it carried the same name and touched
  // nothing.
  EXPECT_EQ(changed.count(), 1);
}

// A removal asked for one server is withdrawn by a change of server on any
// route, and survives the field edits.
TEST(ServerEditor, APendingRemovalIsWithdrawnByAnotherServerOrList) {
  Rig rig({valid_server(1, "A"), valid_server(2, "B")});
  // The pending flag is set again before each step, because the step before it has withdrawn it.
  rig.window.set_server_removal_pending(true);
  rig.window.set_server_name("A2");
  rig.window.invoke_save_broadcast_server();
  EXPECT_TRUE(rig.window.server_removal_pending()) << "a keystroke keeps it";
  rig.window.invoke_select_broadcast_server(1);
  EXPECT_FALSE(rig.window.server_removal_pending()) << "another server picked";
  rig.window.set_server_removal_pending(true);
  rig.window.invoke_add_broadcast_server();
  EXPECT_FALSE(rig.window.server_removal_pending()) << "a server added";
  rig.window.set_server_removal_pending(true);
  rig.window.invoke_remove_broadcast_server();
  EXPECT_FALSE(rig.window.server_removal_pending()) << "the server removed";
  // The added server got id 3 and was selected, so it is the one that was removed and the first
  // two are left.
  EXPECT_EQ(ids_of(rig), (std::vector<std::uint64_t>{1, 2}));
}

TEST(Metadata, DeckAndManualChoicesClearTheNoticeAndTellTheEngine) {
  Rig rig;
  // An old notice is put there first, so that its disappearance can be seen.
  rig.window.set_current_broadcast_title("old notice");
  rig.window.invoke_metadata_deck_selected(1);
  EXPECT_EQ(rig.only<UseDeckMetadata>().deck, 1u);
  EXPECT_EQ(rig.window.current_broadcast_title(), "");
  rig.window.invoke_metadata_deck_selected(-1);
  // The deck arrives as a signed int and is widened to 64 bits, so -1 becomes the highest unsigned
  // value and not deck 0.
  EXPECT_EQ(rig.only<UseDeckMetadata>().deck, ~std::uint64_t{0}) << "sign-extended, so the engine ignores it";

  rig.window.set_current_broadcast_title("old notice");
  rig.window.invoke_manual_metadata_toggled(true);
  // The command states the opposite of the checkbox: manual on means automatic off.
  EXPECT_FALSE(rig.only<SetAutomaticMetadata>().automatic);
  EXPECT_EQ(rig.window.current_broadcast_title(), "");
  rig.window.invoke_manual_metadata_toggled(false);
  EXPECT_TRUE(rig.only<SetAutomaticMetadata>().automatic);
}

// The tick shows the engine's manual flag only from a status that has
// applied the newest toggle or send: an older one would untick the box (and
// disable the field being typed in) for a tick.
TEST(Metadata, TheManualFlagComesBackOnlyFromAStatusWithTheNewestChoice) {
  Rig rig;
  // Builds a status that says two things: the engine's manual flag, and the newest sequence number
  // of the manual metadata group that the engine had applied when it wrote the status.
  auto status = [](bool manual, SettingSequence applied) {
    EngineStatus s;
    s.manual_metadata = manual;
    s.applied_settings[index_of(SettingGroup::ManualMetadata)] = applied;
    return s;
  };
  // The box is ticked by hand because the callback below reports the toggle but is not what ticks
  // the box.
  rig.window.set_manual_metadata_enabled(true);
  rig.window.invoke_manual_metadata_toggled(true);
  const SettingSequence toggled = rig.only<SetAutomaticMetadata>().seq;
  EXPECT_GT(toggled, 0u);
  // One below the toggle's number, so this status was written before the engine saw the toggle,
  // and its false must not reach the box.
  refresh_status_panel(*rig.ui, rig.window, status(false, toggled - 1), "en");
  EXPECT_TRUE(rig.window.manual_metadata_enabled()) << "a status from before the toggle";
  refresh_status_panel(*rig.ui, rig.window, status(true, toggled), "en");
  EXPECT_TRUE(rig.window.manual_metadata_enabled());

  rig.window.set_manual_metadata_title("Morning show");
  rig.window.invoke_send_manual_metadata();
  const SettingSequence sent = rig.only<SendManualMetadata>().seq;
  EXPECT_GT(sent, toggled);
  // The same number was new enough before the send. The send has taken a higher one from the same
  // group, so this status now counts as old.
  refresh_status_panel(*rig.ui, rig.window, status(false, toggled), "en");
  EXPECT_TRUE(rig.window.manual_metadata_enabled()) << "the send is not in it yet";
  // The engine's word once it has everything: a deck choice turned it off.
  refresh_status_panel(*rig.ui, rig.window, status(false, sent), "en");
  EXPECT_FALSE(rig.window.manual_metadata_enabled());
}

TEST(Metadata, AManualSendNeedsATitle) {
  Rig rig;
  // A title made of blanks and control characters counts as empty, and an artist alone is not
  // enough to send.
  for (const char* title : {"", "   ", "\x01\t\x7f"}) {
    rig.window.set_manual_metadata_artist("Artist only");
    rig.window.set_manual_metadata_title(title);
    rig.window.invoke_send_manual_metadata();
    EXPECT_EQ(rig.window.current_broadcast_title(), "Enter a title or program before sending metadata.");
    EXPECT_TRUE(rig.sent().empty());
  }
  rig.spanish();
  // The English notice is removed first, so the Spanish text can come from the next send alone.
  rig.window.set_current_broadcast_title("");
  rig.window.invoke_send_manual_metadata();
  EXPECT_EQ(rig.window.current_broadcast_title(), "Escribe un título o programa antes de enviar los metadatos.");

  rig.window.set_manual_metadata_artist(" The Band ");
  rig.window.set_manual_metadata_title(" Morning show\t");
  rig.window.invoke_send_manual_metadata();
  const auto send = rig.only<SendManualMetadata>();
  EXPECT_EQ(send.artist, " The Band ") << "sent as typed: the engine cleans it";
  EXPECT_EQ(send.title, " Morning show\t");
  EXPECT_EQ(rig.window.current_broadcast_title(), "");
}

// What a server's line says when a connection fails names no kind of
// server (the line already names the server), and each text has its Spanish.
TEST(BroadcastTexts, FailuresNameNoKindOfServerAndHaveTheirSpanish) {
  // Starts with the one text that does not belong to a failure kind. The loop below adds the
  // others.
  std::vector<std::string> texts = {kTextMetadataUnconfirmed};
  // Walks the failure kinds by their numeric value from Resolve to Lost, both included. A kind
  // placed outside that range would not be checked here.
  for (int k = static_cast<int>(SourceFailureKind::Resolve); k <= static_cast<int>(SourceFailureKind::Lost); ++k)
    texts.push_back(source_failure_text({static_cast<SourceFailureKind>(k), {}}));
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("Harbor"), std::string::npos) << text;
    EXPECT_EQ(text.find("Icecast"), std::string::npos) << text;
    const std::string es = localize("es", text);
    // A translation equal to the original is taken to mean that the message table has no Spanish
    // for it.
    EXPECT_NE(es, text) << "no Spanish for " << text;
    EXPECT_EQ(es.find("Harbor"), std::string::npos) << es;
  }
  // The checks above look just for unwanted words, so one text is compared in full.
  EXPECT_EQ(source_failure_text({SourceFailureKind::Connect, {}}),
            "Could not connect to the server. Check the hostname, port and network.");
}

}  // namespace
}  // namespace tarvik::broadcast_ui_test
