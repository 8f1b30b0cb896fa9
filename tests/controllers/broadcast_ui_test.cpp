// The broadcast controller against a real command channel and a real
// (offscreen) server choice dialog: which servers a connect goes to, what the
// presenter is told when it cannot, the dialog's rows and confirm, stopping,
// and the metadata choices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "controllers/settings_sync.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik {
namespace {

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

struct Rig {
  explicit Rig(std::vector<BroadcastServerEntry> servers = {}) {
    settings->current.broadcast_servers = std::move(servers);
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    engine = std::make_unique<EngineCommandReceiver>(std::move(rx));
    window.on_open_settings([this](int page) { pages.push_back(page); });
    auto installed = install_broadcast_ui(window, std::move(tx), settings);
    if (!installed) ADD_FAILURE() << installed.error();
    else ui = std::move(*installed);
  }
  ~Rig() {
    if (ui && ui->dialog) ui->dialog->hide();
    select_ui_language("en");
  }

  void spanish() {
    window.set_language(1);
    settings->current.language = "es";
  }
  void on_air(std::vector<QString> ids) { window.active_server_ids().set_rows(std::move(ids)); }

  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  template <class C>
  C only() {
    auto all = sent();
    if (all.size() != 1 || !std::holds_alternative<C>(all[0])) {
      ADD_FAILURE() << "not the one command expected (" << all.size() << " sent)";
      return C{};
    }
    return std::get<C>(all[0]);
  }
  std::vector<std::uint64_t> started_ids() {
    std::vector<std::uint64_t> ids;
    for (const auto& d : only<StartBroadcast>().destinations) ids.push_back(d.id);
    return ids;
  }
  ServerChoiceDialog& dialog() { return **server_choice_dialog(*ui); }
  std::string message() const { return window.server_message().toStdString(); }

  QApplication& app = test::qt_app();
  MainWindow window;
  SharedSettings settings = std::make_shared<SettingsStore>();
  std::unique_ptr<EngineCommandReceiver> engine;
  SharedBroadcastUi ui;
  std::vector<int> pages;
};

TEST(ConnectBroadcast, NoSavedServerSendsThePresenterToTheServerPage) {
  for (auto [spanish, text] : {std::pair{false, "No broadcast server has been configured."},
                               {true, "No hay ningún servidor de emisión configurado."}}) {
    Rig rig;
    if (spanish) rig.spanish();
    rig.window.invoke_connect_broadcast();
    EXPECT_EQ(rig.message(), text);
    EXPECT_EQ(rig.pages, std::vector<int>{7});
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.dialog().showing());
  }
}

TEST(ConnectBroadcast, OneSavedServerStartsAtOnceUnlessOnAir) {
  Rig rig({valid_server(7, "Studio")});
  rig.on_air({"17", "70"});  // other servers' ids that merely contain 7
  rig.window.invoke_connect_broadcast();
  const auto start = rig.only<StartBroadcast>();
  ASSERT_EQ(start.destinations.size(), 1u);
  EXPECT_EQ(start.destinations[0].id, 7u);
  EXPECT_EQ(start.destinations[0].name, "Studio");
  EXPECT_EQ(start.destinations[0].target.mount, "/live-7");
  EXPECT_EQ(start.destinations[0].target.bitrate_kbps, 192u);
  EXPECT_FALSE(rig.dialog().showing());

  rig.on_air({"7"});
  rig.window.invoke_connect_broadcast();
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_FALSE(rig.dialog().showing());
  EXPECT_TRUE(rig.pages.empty());
  EXPECT_EQ(rig.message(), "");
}

TEST(ConnectBroadcast, OneServerFailingItsCheckIsNamedOnTheServerPage) {
  struct Case {
    const char* what;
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
  struct Case {
    int saved;
    bool allowed_on_air;
  } cases[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& c : cases) {
    std::vector<BroadcastServerEntry> servers;
    for (int i = 1; i <= c.saved; ++i) servers.push_back(valid_server(i, "Server " + std::to_string(i)));
    Rig rig(servers);
    EXPECT_EQ(rig.window.server_count(), c.saved);
    EXPECT_EQ(rig.window.server_names().rowCount(), c.saved);
    rig.window.set_audio_ready(true);
    EXPECT_TRUE(rig.window.connect_allowed()) << c.saved << " saved, no broadcast";

    EngineStatus on_air;
    on_air.audio_ready = on_air.broadcast_active = on_air.broadcast_connected = true;
    on_air.servers = {ServerStatus{"Server 1", "Broadcasting", "", true, true, 1}};
    if (c.saved == 2)
      on_air.servers.push_back(ServerStatus{"Server 2", "Harbor did not accept the source connection.", "", false,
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
  ASSERT_FALSE(rig.window.connect_allowed());
  rig.settings->current.broadcast_servers.push_back(valid_server(2, "Two"));
  sync_settings_with_window(*rig.settings, rig.window);
  EXPECT_EQ(rig.window.server_count(), 2);
  EXPECT_TRUE(rig.window.connect_allowed());
}

TEST(ServerChoice, SeveralServersOpenTheDialogWithTheOnesOnAirUntickedAndConfirmStartsTheRest) {
  Rig rig({valid_server(1, "One"), valid_server(2, ""), valid_server(3, "Three")});
  rig.settings->current.broadcast_servers[1].server = "backup.example.org";
  rig.on_air({"2"});
  rig.window.invoke_connect_broadcast();
  ASSERT_TRUE(rig.dialog().showing());
  EXPECT_TRUE(rig.sent().empty());
  const auto& rows = rig.dialog().server_choices().rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (BroadcastServerChoice{"1", "One", false, true, "127.0.0.1/live-1"}));
  EXPECT_EQ(rows[1], (BroadcastServerChoice{"2", "backup.example.org", true, false, "backup.example.org/live-2"}));
  EXPECT_EQ(rows[2], (BroadcastServerChoice{"3", "Three", false, true, "127.0.0.1/live-3"}));

  rig.dialog().invoke_connect_selected_servers();
  EXPECT_EQ(rig.started_ids(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_FALSE(rig.dialog().showing());
}

TEST(ServerChoice, ConnectWhileOpenRebuildsTheRowsAndClearsTheStatus) {
  Rig rig({valid_server(1, "One"), valid_server(2, "Two")});
  rig.window.invoke_connect_broadcast();
  rig.dialog().set_choice_selected(0, false);
  rig.dialog().set_choice_selected(1, false);
  rig.dialog().invoke_connect_selected_servers();
  EXPECT_EQ(rig.dialog().status_text(), "Select at least one server.");
  rig.settings->current.broadcast_servers.push_back(valid_server(5, "Five"));
  rig.window.invoke_connect_broadcast();
  EXPECT_TRUE(rig.dialog().showing());
  EXPECT_EQ(rig.dialog().status_text(), "");
  ASSERT_EQ(rig.dialog().server_choices().rowCount(), 3);
  for (const auto& row : rig.dialog().server_choices().rows()) EXPECT_TRUE(row.selected) << row.label.toStdString();
}

TEST(ServerChoice, ConfirmRefusalsLeaveTheDialogOpenAndSendNothing) {
  struct Case {
    const char* what;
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
  EXPECT_TRUE(failure.startsWith("No se pudo enviar el comando de audio: ")) << failure.toStdString();
  EXPECT_EQ(rig.window.status_text(), failure);
  EXPECT_TRUE(rig.dialog().showing());
}

TEST(ServerChoice, ADialogThatCannotShowIsReportedInTheStatusLine) {
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  QApplication& app = test::qt_app();
  (void)app;
  MainWindow window;
  auto settings = std::make_shared<SettingsStore>();
  settings->current.broadcast_servers = {valid_server(1, "One"), valid_server(2, "Two")};
  // A facade without a window cannot be shown.
  auto ui = install_broadcast_ui(window, tx, settings, [] { return std::make_unique<ServerChoiceDialog>(); });
  ASSERT_TRUE(ui);
  window.invoke_connect_broadcast();
  EXPECT_TRUE(window.status_text().startsWith("Could not open server selection: ")) << window.status_text().toStdString();
  EXPECT_FALSE(rx.try_recv());

  // The dialog is made at the first connect that needs it: a failure then is
  // reported there, and the start does not wait for it.
  int made = 0;
  auto failed = install_broadcast_ui(window, tx, settings,
                                     [&made]() -> expected<std::unique_ptr<ServerChoiceDialog>, QString> {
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
  rig.only<StopBroadcast>();
  EXPECT_EQ(rig.dialog().server_choices().rowCount(), 2) << "hiding keeps the rows";
}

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
  EXPECT_EQ(seen[0].first, (KeyEvent{"F9", false, true, false, false, false}));
  EXPECT_FALSE(seen[0].second);
  EXPECT_TRUE(seen[1].first.repeat);
}

TEST(Metadata, DeckAndManualChoicesClearTheNoticeAndTellTheEngine) {
  Rig rig;
  rig.window.set_current_broadcast_title("old notice");
  rig.window.invoke_metadata_deck_selected(1);
  EXPECT_EQ(rig.only<UseDeckMetadata>().deck, 1u);
  EXPECT_EQ(rig.window.current_broadcast_title(), "");
  rig.window.invoke_metadata_deck_selected(-1);
  EXPECT_EQ(rig.only<UseDeckMetadata>().deck, ~std::uint64_t{0}) << "sign-extended, so the engine ignores it";

  rig.window.set_current_broadcast_title("old notice");
  rig.window.invoke_manual_metadata_toggled(true);
  EXPECT_FALSE(rig.only<SetAutomaticMetadata>().automatic);
  EXPECT_EQ(rig.window.current_broadcast_title(), "");
  rig.window.invoke_manual_metadata_toggled(false);
  EXPECT_TRUE(rig.only<SetAutomaticMetadata>().automatic);
}

TEST(Metadata, AManualSendNeedsATitle) {
  Rig rig;
  for (const char* title : {"", "   ", "\x01\t\x7f"}) {
    rig.window.set_manual_metadata_artist("Artist only");
    rig.window.set_manual_metadata_title(title);
    rig.window.invoke_send_manual_metadata();
    EXPECT_EQ(rig.window.current_broadcast_title(), "Enter a title or program before sending metadata.");
    EXPECT_TRUE(rig.sent().empty());
  }
  rig.spanish();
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

}  // namespace
}  // namespace tarvik
