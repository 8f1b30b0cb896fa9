// The program metadata and encoder pages in the real settings window, with
// the real controllers behind them (main window facade, broadcast
// controller, settings handlers, a command channel and a settings file):
// what the presenter's clicks, keys and a screen reader's actions reach, what
// the tick shows back, the pages' geometry and their accessible names.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QRectF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "controllers/audio_command.h"
#include "controllers/broadcast_ui.h"
#include "controllers/settings_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/settings_pages.h"
#include "windows/settings_window.h"
#include "windows/ui_language.h"

namespace tarvik::metadata_encoder_pages_test {
namespace {

BroadcastServerEntry server(std::uint64_t id, std::string name, int bitrate) {
  BroadcastServerEntry e;
  e.id = id;
  e.name = std::move(name);
  e.server = "127.0.0.1";
  e.port = 8000;
  e.mount = "/live-" + std::to_string(id);
  e.bitrate = bitrate;
  return e;
}

EngineStatus metadata_status(bool manual, SettingSequence applied) {
  EngineStatus s;
  s.manual_metadata = manual;
  s.applied_settings[index_of(SettingGroup::ManualMetadata)] = applied;
  return s;
}

class Pages : public test::SettingsPages {
 protected:
  void SetUp() override {
    test::qt_app();
    select_ui_language("en");
    ASSERT_TRUE(dir.isValid());
    settings_path = std::filesystem::path(dir.path().toStdString()) / "settings.json";
  }
  void TearDown() override {
    settings_ui().window.reset();
    if (ui && ui->dialog) ui->dialog->hide();
    if (settings) (void)stop_settings_saver(*settings);
    select_ui_language("en");
  }

  // The controllers as the program installs them, the settings window open on `section`.
  void start(std::vector<BroadcastServerEntry> servers, int section) {
    settings = std::make_shared<SettingsStore>(load_settings(settings_path, false, std::chrono::milliseconds(0)));
    settings->current.broadcast_servers = std::move(servers);
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    engine = std::make_unique<EngineCommandReceiver>(std::move(rx));
    auto installed = install_broadcast_ui(mw, std::move(tx), settings, sequences);
    ASSERT_TRUE(installed) << installed.error();
    ui = std::move(*installed);
    ASSERT_NO_FATAL_FAILURE(install_settings(mw, settings, {.save_server = save_server_handler(ui)}));
    ASSERT_NO_FATAL_FAILURE(open_settings(section));
  }

  QAccessibleInterface* acc(const char* name) { return QAccessible::queryAccessibleInterface(item(name)); }
  bool enabled(const char* name) { return item(name)->isEnabled(); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  QString shown(const char* name) { return item(name)->property("displayText").toString(); }

  // One tick: a status into the main window, the mirror into the settings window.
  void tick(const EngineStatus& s) {
    refresh_status_panel(*ui, mw, s, language_code(mw));
    sync_settings_properties(mw, sw());
    settle();
  }
  // Letters as a keyboard types them into the focused control.
  void type(const char* letters) {
    for (const char* c = letters; *c; ++c) QTest::keyClick(window(), *c);
    settle();
  }
  void act(const char* name, const QString& action) {
    acc(name)->actionInterface()->doAction(action);
    settle();
  }
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // The automatic flags of the SetAutomaticMetadata commands sent since the last call.
  std::vector<bool> automatic_sent() {
    std::vector<bool> out;
    for (const auto& c : sent())
      if (const auto* a = std::get_if<SetAutomaticMetadata>(&c)) out.push_back(a->automatic);
    return out;
  }
  // The rows' heights together, once each is seen to stand 8 px below the
  // one before (the first 8 px from the page's top) at the page's inner width.
  double stacked_height(QQuickItem* page, std::span<const char* const> rows) {
    double sum = 0, y = 8;
    for (const char* name : rows) {
      const QRectF r = test::window_rect(item(name)).translated(-test::window_rect(page).topLeft());
      EXPECT_NEAR(r.y(), y, 0.5) << name;
      EXPECT_NEAR(r.x(), 8, 0.5) << name;
      EXPECT_NEAR(r.width(), page->width() - 16, 0.5) << name;
      sum += item(name)->height();
      y += item(name)->height() + 8;
    }
    return sum;
  }
  void empty_title_round(bool es);
  void accessibility_round(bool es);
  void spanish() {
    mw.set_language(1);
    settings->current.language = "es";
    ASSERT_TRUE(select_ui_language("es"));
    settle();
  }

  QTemporaryDir dir;
  std::filesystem::path settings_path;
  MainWindow mw;
  SharedSettings settings;
  SharedSequences sequences = std::make_shared<SettingSequences>();
  std::unique_ptr<EngineCommandReceiver> engine;
  SharedBroadcastUi ui;
};

constexpr const char* kArtist = "manual_artist_field";
constexpr const char* kTitle = "manual_title_field";
constexpr const char* kSend = "send_manual_metadata_button";
constexpr const char* kSwitch = "manual_metadata_switch";
constexpr const char* kStatus = "metadata_status_field";

TEST_F(Pages, TheMainWindowOpensTheMetadataPage) {
  start({}, 0);
  sw().hide();
  mw.open_metadata_settings();
  settle();
  EXPECT_EQ(sw().current_section(), SettingsSection::ProgramMetadata);
  EXPECT_EQ(sw().current_section(), 10);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_NE(test::find_item(window(), "page_10"), nullptr);
}

// Manual off: the fields and Send refuse, keep their texts and say so; the
// deck buttons work.
TEST_F(Pages, ManualOffDisablesTheFieldsAndSendButKeepsTheTexts) {
  mw.set_manual_metadata_artist("The Band");
  mw.set_manual_metadata_title("Morning show");
  start({}, 10);
  for (const char* name : {kArtist, kTitle, kSend}) {
    EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(acc(name)->state().disabled) << name;
  }
  EXPECT_EQ(text(kArtist), "The Band");
  EXPECT_EQ(text(kTitle), "Morning show");
  EXPECT_TRUE(enabled("deck_a_metadata_button"));
  click(kSend);
  EXPECT_TRUE(sent().empty());
  click("deck_a_metadata_button");
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<UseDeckMetadata>(commands[0]).deck, 0u);
  EXPECT_FALSE(sw().manual_metadata_enabled()) << "a deck button leaves the switch to the engine";
}

// A click, Space and the screen reader's toggle each give one toggle: the
// flag reaches the main window and the engine hears "manual" once; a value
// the program writes raises nothing.
TEST_F(Pages, EveryWayOfTickingTheSwitchIsOneToggle) {
  start({}, 10);
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"click", [&] { click(kSwitch); }},
      {"space", [&] {
         focus(kSwitch);
         press(Qt::Key_Space);
       }},
      {"action", [&] { act(kSwitch, QAccessibleActionInterface::toggleAction()); }},
  };
  for (const auto& [way, tick_it] : ways) {
    tick_it();
    EXPECT_TRUE(sw().manual_metadata_enabled()) << way;
    EXPECT_TRUE(mw.manual_metadata_enabled()) << way;
    EXPECT_EQ(automatic_sent(), std::vector<bool>{false}) << way;
    EXPECT_TRUE(enabled(kArtist)) << way;
    EXPECT_TRUE(enabled(kSend)) << way;
    // The engine's answer unticks it again, quietly.
    tick(metadata_status(false, sequences->newest(SettingGroup::ManualMetadata)));
    EXPECT_FALSE(item(kSwitch)->property("checked").toBool()) << way;
    EXPECT_TRUE(automatic_sent().empty()) << way;
  }
}

// Each keystroke is one edit carried to the main window; Enter and a value
// the program writes are none.
TEST_F(Pages, TypingATitleEditsOncePerLetter) {
  mw.set_manual_metadata_enabled(true);
  start({}, 10);
  QSignalSpy edits(&mw, &MainWindow::manual_metadata_title_changed);
  focus(kTitle);
  type("Morning show");
  EXPECT_EQ(edits.count(), 12);
  EXPECT_EQ(mw.manual_metadata_title(), "Morning show");
  EXPECT_EQ(sw().manual_title(), "Morning show");
  press(Qt::Key_Return);
  EXPECT_EQ(edits.count(), 12);
  EXPECT_TRUE(sent().empty()) << "Enter sends nothing";
  sw().set_manual_title("Written by the program");
  settle();
  EXPECT_EQ(text(kTitle), "Written by the program");
  EXPECT_EQ(mw.manual_metadata_title(), "Morning show");

  // A screen reader's set-value is one edit too.
  QSignalSpy artist(&mw, &MainWindow::manual_metadata_artist_changed);
  acc(kArtist)->setText(QAccessible::Value, QStringLiteral("The Band"));
  settle();
  EXPECT_EQ(artist.count(), 1);
  EXPECT_EQ(mw.manual_metadata_artist(), "The Band");
}

// An empty title is refused with the notice over the status, in the
// window's language; a deck choice clears it and the status comes back.
void Pages::empty_title_round(bool es) {
  mw.set_manual_metadata_enabled(true);
  start({}, 10);
  if (es) spanish();
  tick(metadata_status(true, 0));
  const QString waiting = es ? "Metadatos preparados; conecta la emisión para enviarlos"
                             : "Metadata prepared; connect broadcast to send";
  EXPECT_EQ(text(kStatus), waiting);
  click(kSend);
  mirror();
  EXPECT_EQ(text(kStatus), es ? "Escribe un título o programa antes de enviar los metadatos."
                              : "Enter a title or program before sending metadata.");
  EXPECT_TRUE(sent().empty());
  click("deck_b_metadata_button");
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<UseDeckMetadata>(commands[0]).deck, 1u);
  mirror();
  EXPECT_EQ(sw().current_broadcast_title(), "");
  EXPECT_EQ(text(kStatus), waiting);
}
TEST_F(Pages, AnEmptyTitleIsRefusedWithANoticeUntilTheNextChoice) { empty_title_round(false); }
TEST_F(Pages, AnEmptyTitleIsRefusedInSpanish) { empty_title_round(true); }

// The current title is the engine's now-playing text; both fields stay
// read-only for a screen reader.
TEST_F(Pages, TheCurrentTitleShowsWhatIsOnAir) {
  start({}, 10);
  EngineStatus s = metadata_status(false, 0);
  s.now_playing = "Artist - Song";
  tick(s);
  EXPECT_EQ(text("current_broadcast_title_field"), "Artist - Song");
  for (const char* name : {"current_broadcast_title_field", kStatus}) EXPECT_TRUE(acc(name)->state().readOnly) << name;
}

TEST_F(Pages, ARevisitShowsTheSameFlagArtistAndTitle) {
  mw.set_manual_metadata_enabled(true);
  start({}, 10);
  focus(kArtist);
  type("Band");
  focus(kTitle);
  type("Show");
  sw().set_current_section(9);
  settle();
  EXPECT_EQ(test::find_item(window(), kArtist), nullptr);
  sw().set_current_section(10);
  settle();
  EXPECT_TRUE(item(kSwitch)->property("checked").toBool());
  EXPECT_EQ(text(kArtist), "Band");
  EXPECT_EQ(text(kTitle), "Show");
  EXPECT_TRUE(enabled(kArtist));
}

// A status from before the tick would untick the switch and take the field
// being typed in away; it waits for the status that has the toggle.
TEST_F(Pages, AStatusFromBeforeTheToggleLeavesTheFieldBeingTypedIn) {
  start({}, 10);
  tick(metadata_status(false, 0));
  click(kSwitch);
  EXPECT_EQ(automatic_sent(), std::vector<bool>{false});
  press(Qt::Key_Tab);
  ASSERT_EQ(window()->activeFocusItem(), item(kArtist));
  tick(metadata_status(false, 0));  // held back: the engine has not applied the toggle yet
  EXPECT_TRUE(item(kSwitch)->property("checked").toBool());
  EXPECT_TRUE(enabled(kArtist));
  EXPECT_FALSE(item(kArtist)->property("readOnly").toBool());
  EXPECT_EQ(window()->activeFocusItem(), item(kArtist));
  type("DJ");
  EXPECT_EQ(mw.manual_metadata_artist(), "DJ");
  tick(metadata_status(true, sequences->newest(SettingGroup::ManualMetadata)));
  EXPECT_TRUE(enabled(kArtist));
}

// The rows stand from the top with 8 px between them; the minimum is the
// rows plus 72, and the fields keep 160 px on the narrowest window.
TEST_F(Pages, TheMetadataRowsStackAndTheFieldsKeepTheirWidth) {
  start({}, 10);
  const char* rows[] = {kSwitch, "manual_metadata_fields", kSend, "metadata_deck_buttons", "metadata_hint",
                        "current_title_caption", "current_broadcast_title_field", kStatus};
  double hint_heights[2] = {0, 0};
  int round = 0;
  for (const QSize size : {QSize(760, 620), QSize(650, 520)}) {
    window()->resize(size);
    settle();
    QQuickItem* page = item("page_10");
    const double sum = stacked_height(page, rows);
    QQuickItem* column = item("page_column");
    EXPECT_NEAR(column->property("pagePreferred").toReal(), sum + 72, 0.5);
    EXPECT_NEAR(column->property("pageMinimum").toReal(), sum + 72, 0.5);
    EXPECT_NEAR(page->width(), column->width() - 16, 0.01);
    for (const char* name : {kArtist, kTitle, "current_broadcast_title_field", kStatus})
      EXPECT_GE(item(name)->width(), 160) << name << " at " << size.width();
    EXPECT_NEAR(item(kArtist)->width(), item(kTitle)->width(), 0.5) << "the spare width is shared";
    hint_heights[round++] = item("metadata_hint")->height();
  }
  EXPECT_GT(hint_heights[1], hint_heights[0]) << "a narrower page wraps the hint onto more lines";
}

// Artist and title share a line while it holds both fields at 160, and the
// deck buttons while both show their whole texts; on the narrowest window
// the title goes under the artist and deck B under deck A instead of past
// the page or cut to the same words.
TEST_F(Pages, NarrowRowsStackInsteadOfCuttingTheirControls) {
  start({}, 10);
  const struct {
    const char* language;
    int width;
    bool fields_stacked, decks_stacked;
  } cases[] = {{"en", 1100, false, false}, {"en", 650, true, false},
               {"es", 1100, false, false}, {"es", 650, true, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(select_ui_language(c.language));
    window()->resize(c.width, 620);
    settle();
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.width));
    const QRectF page = test::window_rect(item("page_10"));
    for (const auto& [first, second, stacked] :
         {std::tuple{kArtist, kTitle, c.fields_stacked},
          std::tuple{"deck_a_metadata_button", "deck_b_metadata_button", c.decks_stacked}}) {
      const QRectF a = test::window_rect(item(first));
      const QRectF b = test::window_rect(item(second));
      if (stacked) {
        EXPECT_NEAR(b.x(), a.x(), 0.5) << second << " (the labels share a column)";
        EXPECT_NEAR(b.y(), a.bottom() + 8, 0.5) << second;
      } else {
        EXPECT_NEAR(b.y(), a.y(), 0.01) << second;
        EXPECT_GT(b.x(), a.right()) << second;
      }
      EXPECT_LE(b.right(), page.right() - 16 + 0.5) << second;  // the layout rounds to whole pixels
    }
    EXPECT_GE(item(kTitle)->width(), 160);
    for (const char* deck : {"deck_a_metadata_button", "deck_b_metadata_button"})
      EXPECT_GE(item(deck)->width() + 0.5, item(deck)->implicitWidth()) << deck << " shows its whole text";
  }
}

// ---- the encoder page ----

// Six rows from the top, 8 px apart, at the page's inner width; the page is
// as tall as they are plus 56.
TEST_F(Pages, TheEncoderRowsStack) {
  start({server(1, "Studio", 1)}, 8);
  const char* rows[] = {"encoder_intro", "encoder_server_choice", "encoder_format",
                        "encoder_bitrate_label", "encoder_bitrate_choice", "encoder_broadcast_state"};
  const double sum = stacked_height(item("page_8"), rows);
  for (const char* name : {"encoder_server_choice", "encoder_bitrate_choice"}) EXPECT_GE(item(name)->height(), 32);
  EXPECT_NEAR(item("page_column")->property("pagePreferred").toReal(), sum + 56, 0.5);
  EXPECT_NEAR(item("page_column")->property("pageMinimum").toReal(), sum + 56, 0.5);
}

TEST_F(Pages, TheBitrateShowsTheEditedServersValue) {
  start({server(1, "Studio", 1), server(2, "Backup", 3)}, 8);
  EXPECT_EQ(sw().server_bitrate(), 1);
  EXPECT_EQ(shown("encoder_bitrate_choice"), "192 kbps");
  EXPECT_EQ(shown("encoder_server_choice"), "Studio");
  EXPECT_EQ(text("encoder_format"), "Encoder format: MP3");
  EXPECT_TRUE(enabled("encoder_server_choice"));
  EXPECT_TRUE(enabled("encoder_bitrate_choice"));
}

TEST_F(Pages, WithoutAServerTheServerChoiceIsDisabled) {
  start({}, 8);
  EXPECT_EQ(sw().server_count(), 0);
  EXPECT_FALSE(enabled("encoder_server_choice"));
  EXPECT_TRUE(acc("encoder_server_choice")->state().disabled);
  EXPECT_TRUE(enabled("encoder_bitrate_choice"));
}

// While broadcasting the bitrate only shows; another server shows its own.
// Locked, the bitrate is still a Tab stop: it takes no choice and says why.
TEST_F(Pages, BroadcastingLocksTheBitrateButAServerPickShowsItsOwn) {
  start({server(1, "Studio", 1), server(2, "Backup", 3)}, 8);
  EngineStatus s;
  s.broadcast_active = true;
  tick(s);
  auto locked = [&](const char* reason) {
    focus("encoder_bitrate_choice");
    EXPECT_TRUE(item("encoder_bitrate_choice")->hasActiveFocus());
    const QString before = shown("encoder_bitrate_choice");
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    EXPECT_FALSE(item("encoder_bitrate_choice")->property("popup").value<QObject*>()->property("opened").toBool());
    EXPECT_EQ(shown("encoder_bitrate_choice"), before);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(item("encoder_bitrate_choice"))->text(QAccessible::Description),
              reason);
  };
  EXPECT_EQ(shown("encoder_bitrate_choice"), "192 kbps");
  locked("Disconnect before editing server settings.");
  EXPECT_EQ(sw().server_bitrate(), 1);
  focus("encoder_server_choice");
  press(Qt::Key_Down);
  EXPECT_EQ(sw().selected_server(), 1);
  EXPECT_EQ(shown("encoder_server_choice"), "Backup");
  EXPECT_EQ(shown("encoder_bitrate_choice"), "320 kbps");
  locked("Disconnect before editing server settings.");
  EXPECT_EQ(settings->current.broadcast_servers[0].bitrate, 1);
  EXPECT_EQ(settings->current.broadcast_servers[1].bitrate, 3);
  // Off air the box takes choices and says nothing of the lock.
  s.broadcast_active = false;
  tick(s);
  EXPECT_TRUE(enabled("encoder_bitrate_choice"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(item("encoder_bitrate_choice"))->text(QAccessible::Description), "");
}

// A pick on the bitrate saves the edited server, and the file has it.
TEST_F(Pages, ABitrateForTheSecondServerIsSaved) {
  start({server(1, "Studio", 1), server(2, "Backup", 1)}, 8);
  focus("encoder_server_choice");
  press(Qt::Key_Down);
  ASSERT_EQ(sw().selected_server(), 1);
  focus("encoder_bitrate_choice");
  press(Qt::Key_Down);
  EXPECT_EQ(shown("encoder_bitrate_choice"), "256 kbps");
  EXPECT_EQ(sw().server_bitrate(), 2);
  ASSERT_EQ(settings->current.broadcast_servers.size(), 2u);
  EXPECT_EQ(settings->current.broadcast_servers[1].bitrate, 2);
  EXPECT_EQ(settings->current.broadcast_servers[0].bitrate, 1);
  queue_settings_if_changed(*settings);
  ASSERT_TRUE(stop_settings_saver(*settings));
  std::ifstream file(settings_path);
  const auto json = nlohmann::json::parse(file);
  EXPECT_EQ(json["broadcast_servers"][1]["bitrate"], 2);
  EXPECT_EQ(json["broadcast_servers"][0]["bitrate"], 1);
}

TEST_F(Pages, TheEncoderPageInSpanishKeepsItsEntries) {
  start({server(1, "Studio", 2)}, 8);
  spanish();
  EXPECT_EQ(text("encoder_format"), "Formato de codificación: MP3");
  EXPECT_EQ(text("encoder_bitrate_label"), "Tasa de bits MP3");
  EXPECT_EQ(shown("encoder_bitrate_choice"), "256 kbps");
  QObject* bitrates = item("encoder_bitrate_choice");
  const QStringList entries = bitrates->property("model").toStringList();
  EXPECT_EQ(entries, (QStringList{"128 kbps", "192 kbps", "256 kbps", "320 kbps"}));
  EXPECT_EQ(acc("encoder_bitrate_choice")->text(QAccessible::Name), "Tasa de bits MP3 de emisión");
}

// ---- what a screen reader finds ----

const test::AccessibleElement kMetadataTable[] = {
    {kSwitch, QAccessible::CheckBox, "Use manual broadcast metadata", "Usar metadatos manuales de emisión"},
    {"manual_artist_label", QAccessible::StaticText, "Artist", "Artista"},
    {kArtist, QAccessible::EditableText, "Manual broadcast artist", "Artista de la emisión"},
    {"manual_title_label", QAccessible::StaticText, "Title or program", "Título o programa"},
    {kTitle, QAccessible::EditableText, "Manual broadcast title or program", "Título o programa de la emisión"},
    {kSend, QAccessible::Button, "Send manual metadata", "Enviar metadatos manuales"},
    {"deck_a_metadata_button", QAccessible::Button, "Use metadata from deck A", "Usar metadatos del reproductor A"},
    {"deck_b_metadata_button", QAccessible::Button, "Use metadata from deck B", "Usar metadatos del reproductor B"},
    {"metadata_hint", QAccessible::StaticText,
     "Automatic queue metadata changes halfway through each crossfade. During a queue, deck selection applies when "
     "the queue releases the decks.",
     "Los metadatos automáticos de la cola cambian a mitad de cada fundido cruzado. Durante la cola, la selección "
     "del reproductor se aplica cuando la cola lo libera."},
    {"current_title_caption", QAccessible::StaticText, "Current broadcast title", "Título actual de la emisión"},
    {"current_broadcast_title_field", QAccessible::EditableText, "Current broadcast title",
     "Título actual de la emisión"},
    {kStatus, QAccessible::EditableText, "Broadcast metadata status", "Estado de los metadatos de emisión"},
};

const test::AccessibleElement kEncoderTable[] = {
    {"encoder_intro", QAccessible::StaticText, "Encoder settings apply to the selected server.",
     "Los ajustes del codificador se aplican al servidor seleccionado."},
    {"encoder_server_choice", QAccessible::ComboBox, "Server for encoder settings",
     "Servidor para los ajustes del codificador"},
    {"encoder_format", QAccessible::StaticText, "Encoder format: MP3", "Formato de codificación: MP3"},
    {"encoder_bitrate_label", QAccessible::StaticText, "MP3 bitrate", "Tasa de bits MP3"},
    {"encoder_bitrate_choice", QAccessible::ComboBox, "Broadcast MP3 bitrate", "Tasa de bits MP3 de emisión"},
    {"encoder_broadcast_state", QAccessible::StaticText, "Disconnected", "Desconectado"},
};

void Pages::accessibility_round(bool es) {
  struct Page {
    int section;
    std::span<const test::AccessibleElement> table;
  };
  start({server(1, "Studio", 1)}, 8);
  if (es) spanish();
  for (const Page& page : {Page{8, kEncoderTable}, Page{10, kMetadataTable}}) {
    sw().set_current_section(page.section);
    tick(EngineStatus{});
    const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
    test::expect_accessible_table(page.table, es, [&](const char* name) { return walk.find(name); });
    int unnamed = 0, controls = 0;
    for (QAccessibleInterface* iface : walk.all) {
      if (!test::interactive_role(iface->role())) continue;
      ++controls;
      if (iface->text(QAccessible::Name).isEmpty()) {
        ++unnamed;
        ADD_FAILURE() << "unnamed control " << (iface->object() ? iface->object()->objectName().toStdString() : "");
      }
    }
    EXPECT_EQ(unnamed, 0) << page.section;
    EXPECT_GT(controls, 2) << page.section;
  }
}
TEST_F(Pages, ScreenReadersFindEveryControlNamedInEnglish) { accessibility_round(false); }
TEST_F(Pages, ScreenReadersFindEveryControlNamedInSpanish) { accessibility_round(true); }

}  // namespace
}  // namespace tarvik::metadata_encoder_pages_test
