// The cart controller on a window facade without a view: the rows it builds
// (captions, labels, state words, names from files), the ten handlers with
// the commands they send and what they keep in the settings, refusals that
// leave the settings as they were, and refreshes that write only what changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "controllers/cart_ui.h"
#include "settings/settings_file.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::cart_ui_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string text(const QString& s) { return s.toStdString(); }

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

PadSettings pad(std::string name, std::uint64_t shortcut) {
  PadSettings p;
  p.name = std::move(name);
  p.shortcut = shortcut;
  return p;
}

CartPadStatus state(bool has_audio, bool loading, bool playing, bool prelistening, std::string error = {}) {
  return CartPadStatus{std::move(error), has_audio, loading, playing, prelistening};
}

// The caption is the key and the whole name (the pad wraps it); the label
// adds the state, and after a failed load the reason; the status line under
// the caption shows what differs from a pad at rest.
TEST(CartRows, CaptionsLabelsStateWordsAndStatusLines) {
  const std::string jingle = "Station identification jingle";
  const std::string stalled = "Cart audio decoding stalled";
  struct Case {
    std::size_t slot;
    PadSettings pad;
    CartPadStatus state;
    const char* language;
    const char* caption;
    const char* label;
    const char* status;
  } cases[] = {
      {10, pad("", 0), {}, "en", "Liner 3", "Liner 3 · Empty", ""},
      {10, pad("", 14), {}, "en", "3 Liner 3", "3 · Liner 3 · Empty", ""},
      {0, pad("", 1), {}, "en", "F1 Effect 1", "F1 · Effect 1 · Empty", ""},
      {15, pad("", 0), {}, "es", "Pisador 8", "Pisador 8 · Vacío", ""},
      {15, pad("", 19), {}, "es", "8 Pisador 8", "8 · Pisador 8 · Vacío", ""},
      {7, pad("", 0), {}, "es", "Efecto 8", "Efecto 8 · Vacío", ""},
      {2, pad("Station ID", 1), state(true, false, false, false), "en", "F1 Station ID", "F1 · Station ID · Ready", ""},
      {2, pad(jingle, 11), state(true, false, true, false), "en", "F11 Station identification jingle",
       "F11 · Station identification jingle · Playing", "Playing"},
      // Precedence: loading, error, prelistening, playing, loaded.
      {3, pad("Bell", 0), state(true, true, true, true, stalled), "en", "Bell", "Bell · Loading…", "Loading…"},
      {3, pad("Bell", 0), state(false, false, true, true, stalled), "en", "Bell",
       "Bell · Could not load: Cart audio decoding stalled", "Could not load: Cart audio decoding stalled"},
      {3, pad("Bell", 0), state(true, false, true, true), "en", "Bell", "Bell · Prelistening", "Prelistening"},
      {3, pad("Bell", 0), state(true, false, true, true), "es", "Bell", "Bell · En preescucha", "En preescucha"},
      {3, pad("Bell", 0), state(true, true, false, false), "es", "Bell", "Bell · Cargando…", "Cargando…"},
      {3, pad("Bell", 0), state(false, false, false, false, "Cart audio exceeds the 32 MiB limit"), "es", "Bell",
       "Bell · No se pudo cargar: El sonido del botón supera el límite de 32 MiB",
       "No se pudo cargar: El sonido del botón supera el límite de 32 MiB"},
      {3, pad("Bell", 0), state(true, false, true, false), "es", "Bell", "Bell · Reproduciendo", "Reproduciendo"},
      {3, pad("Bell", 0), state(true, false, false, false), "es", "Bell", "Bell · Listo", ""},
      {4, pad("Ñandú añejo", 0), {}, "en", "Ñandú añejo", "Ñandú añejo · Empty", ""},
  };
  for (const auto& c : cases) {
    const CartPadRow row = cart_pad_row(c.slot, c.pad, c.state, c.language);
    EXPECT_EQ(text(row.caption), c.caption) << c.label;
    EXPECT_EQ(text(row.label), c.label);
    EXPECT_EQ(text(row.status), c.status) << c.label;
    EXPECT_EQ(text(row.name), c.pad.name) << "the saved name, not the display name";
  }
}

// The presenter tells the unnamed pads apart by their captions, in both languages.
TEST(CartRows, UnnamedPadsOfABankNeverShareACaption) {
  for (const char* language : {"en", "es"}) {
    std::set<QString> captions;
    for (std::size_t slot = 0; slot < 16; ++slot) captions.insert(cart_pad_row(slot, pad("", 0), {}, language).caption);
    EXPECT_EQ(captions.size(), 16u) << language;
  }
}

TEST(CartRows, FieldsCarryThePadAndItsState) {
  PadSettings p = pad("Horn", 5);
  p.volume = 0.25f;
  p.duck = true;
  const CartPadRow row =
      cart_pad_row(9, p, state(true, false, true, false, "Cart audio exceeds the 32 MiB limit"), "es");
  EXPECT_EQ(text(row.error), "El sonido del botón supera el límite de 32 MiB");
  EXPECT_EQ(row.shortcut, 5);
  EXPECT_FLOAT_EQ(row.volume, 25.0f);
  EXPECT_TRUE(row.duck);
  EXPECT_TRUE(row.loaded);
  EXPECT_FALSE(row.loading);
  EXPECT_TRUE(row.playing);
  EXPECT_FALSE(row.prelistening);
}

TEST(CartRows, NamesFromSoundFiles) {
  struct Case {
    std::string path;
    std::string name;
  } cases[] = {
      {"/music/.hidden", ".hidden"},
      {"/music/intro.final.wav", "intro.final"},
      {"/music/jin\tgle\n.wav", "jingle"},       // a Linux name may hold control characters
      {"/music/ \x1b[31mred .mp3", "[31mred"},   // ESC dropped, white space trimmed
      {"/music/bad\xff.wav", "bad\xef\xbf\xbd"},  // invalid bytes become U+FFFD
      {"/music/", ""},
      {"/music/" + std::string(200, 'a') + ".wav", std::string(128, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(cart_name_from_file(c.path), c.name) << c.path;
}

class CartController : public ::testing::Test {
 protected:
  CartController() {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    engine = std::move(rx);
    settings->current = default_settings();
    carts = install_cart_ui(window, std::move(tx), settings, std::make_shared<FileDialogs>(dialogs, "/start"));
  }

  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Fills the command channel so the next send is refused.
  void fill_channel() {
    for (std::size_t i = 0; i < ENGINE_COMMAND_CAPACITY; ++i)
      ASSERT_TRUE(carts.controller->commands.try_send(StopAllCarts{}));
  }
  PadSettings& saved(std::size_t slot) { return settings->current.carts.pads[slot]; }
  // The engine's status after it took every sound command sent: `slot` in
  // state `s`, the other pads clear.
  void engine_reports(std::size_t slot, CartPadStatus s, std::optional<SettingSequence> applied = std::nullopt) {
    std::vector<CartPadStatus> states(16);
    states[slot] = std::move(s);
    refresh_cart_pads_if_changed(carts, states, applied.value_or(carts.controller->sounds_sent));
  }
  const CartPadRow& row(std::size_t slot) {
    return slot < 8 ? window.effect_pads().row(static_cast<int>(slot)) : window.liner_pads().row(static_cast<int>(slot - 8));
  }

  QApplication& app = test::qt_app();
  MainWindow window;
  EngineCommandReceiver engine;
  SharedSettings settings = std::make_shared<SettingsStore>();
  // The sound dialogs shown and the answers they give, in order; none left
  // is a cancel.
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  CartPanelState carts;
};

TEST_F(CartController, InstallFillsTheFiveModels) {
  ASSERT_EQ(window.effect_pads().count(), 8);
  ASSERT_EQ(window.liner_pads().count(), 8);
  ASSERT_EQ(window.effect_slot_names().count(), 8);
  ASSERT_EQ(window.liner_slot_names().count(), 8);
  ASSERT_EQ(window.cart_shortcut_choices().count(), 20);
  EXPECT_EQ(text(row(0).caption), "F1 Effect 1");
  EXPECT_EQ(text(row(15).label), "8 · Liner 8 · Empty");
  EXPECT_TRUE(row(15).duck);
  EXPECT_FLOAT_EQ(row(15).volume, 100.0f);
  EXPECT_EQ(text(window.effect_slot_names().row(2)), "Effect 3");
  EXPECT_EQ(text(window.liner_slot_names().row(0)), "Liner 1");
  EXPECT_EQ(text(window.cart_shortcut_choices().row(0)), "None");
  EXPECT_EQ(text(window.cart_shortcut_choices().row(11)), "F11");
  EXPECT_EQ(text(window.cart_shortcut_choices().row(19)), "8");
  EXPECT_FLOAT_EQ(window.cart_duck_db(), -12.0f);

  settings->current.language = "es";
  refresh_cart_pads(*carts.controller);
  EXPECT_EQ(text(window.cart_shortcut_choices().row(0)), "Sin atajo");
  EXPECT_EQ(text(window.effect_slot_names().row(2)), "Efecto 3");
  EXPECT_EQ(text(row(8).caption), "1 Pisador 1");
}

TEST_F(CartController, FiringStoppingAndPadKeys) {
  window.invoke_play_cart(5, false);
  window.invoke_play_cart(13, true);
  window.invoke_play_cart(16, false);
  window.invoke_play_cart(-1, false);
  window.invoke_stop_all_carts();
  auto out = sent();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(std::get<TriggerCart>(out[0]).slot, 5u);
  EXPECT_FALSE(std::get<TriggerCart>(out[0]).prelisten);
  EXPECT_EQ(std::get<TriggerCart>(out[1]).slot, 13u);
  EXPECT_TRUE(std::get<TriggerCart>(out[1]).prelisten);
  EXPECT_TRUE(std::holds_alternative<StopAllCarts>(out[2]));

  // F3 is pad 2's by default; a second pad on F3 never fires before the lowest.
  EXPECT_TRUE(window.invoke_cart_key_pressed("F3", true));
  EXPECT_TRUE(sent().empty()) << "a held key fires nothing";
  EXPECT_TRUE(window.invoke_cart_key_pressed("F3", false));
  out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<TriggerCart>(out[0]).slot, 2u);
  EXPECT_FALSE(std::get<TriggerCart>(out[0]).prelisten);
  EXPECT_TRUE(window.invoke_cart_key_pressed("3", false));
  EXPECT_EQ(std::get<TriggerCart>(sent().at(0)).slot, 10u);
  EXPECT_FALSE(window.invoke_cart_key_pressed("9", false));
  EXPECT_FALSE(window.invoke_cart_key_pressed("F12", false));
  EXPECT_TRUE(sent().empty());

  // A key is taken even when its command cannot be sent.
  fill_channel();
  EXPECT_TRUE(window.invoke_cart_key_pressed("F1", false));
  EXPECT_EQ(text(window.status_text()), "Audio command could not be sent: sending on a full channel");
}

TEST_F(CartController, VolumeIsClampedAndSentOnlyWhenItChanges) {
  struct Case {
    float percent;
    float stored;
  } cases[] = {{37.5f, 0.375f}, {250.0f, 1.0f}, {-5.0f, 0.0f}};
  for (const auto& c : cases) {
    window.invoke_set_cart_volume(4, c.percent);
    EXPECT_FLOAT_EQ(saved(4).volume, c.stored) << c.percent;
    auto out = sent();
    ASSERT_EQ(out.size(), 1u) << c.percent;
    const auto& update = std::get<UpdateCartPad>(out[0]);
    EXPECT_EQ(update.slot, 4u);
    EXPECT_FLOAT_EQ(update.volume, c.stored);
    EXPECT_FALSE(update.duck);
    EXPECT_FLOAT_EQ(row(4).volume, c.stored * 100.0f);
  }
  // The volume it already has: no command, the pad is still stored.
  settings->current.carts.pads[4].name = "changed behind the controller";
  window.invoke_set_cart_volume(4, 0.0f);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(text(row(4).name), "changed behind the controller") << "the rows were rebuilt";

  window.invoke_set_cart_volume(4, 60.0f);
  sent();
  for (float bad : {kNaN, kInf, -kInf}) window.invoke_set_cart_volume(4, bad);
  EXPECT_TRUE(sent().empty());
  EXPECT_FLOAT_EQ(saved(4).volume, 0.6f);
}

TEST_F(CartController, DuckOnlyOnLinersAndOnlyWhenItChanges) {
  window.invoke_set_cart_duck(3, true);
  EXPECT_FALSE(saved(3).duck);
  EXPECT_TRUE(sent().empty());

  window.invoke_set_cart_duck(11, false);
  EXPECT_FALSE(saved(11).duck);
  EXPECT_FALSE(row(11).duck);
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  const auto& update = std::get<UpdateCartPad>(out[0]);
  EXPECT_EQ(update.slot, 11u);
  EXPECT_FLOAT_EQ(update.volume, 1.0f);
  EXPECT_FALSE(update.duck);
}

TEST_F(CartController, NamesAreCleanedAndNeedNoCommand) {
  struct Case {
    QString typed;
    std::string stored;
    std::string display;
  } cases[] = {
      {"  Morning  jingle \t", "Morning  jingle", "Morning  jingle"},
      {"\t\n\x1b  ", "", "Liner 3"},
      {QString(200, QChar(u'ñ')), repeated("ñ", 128), repeated("ñ", 128)},
  };
  for (const auto& c : cases) {
    window.invoke_set_cart_name(10, c.typed);
    EXPECT_EQ(saved(10).name, c.stored);
    EXPECT_EQ(text(window.liner_slot_names().row(2)), c.display);
  }
  window.invoke_set_cart_name(16, "nowhere");
  window.invoke_set_cart_name(-3, "nowhere");
  EXPECT_TRUE(sent().empty());
}

TEST_F(CartController, LoadingASoundNamesAnUnnamedPad) {
  dialogs->answer_open({"/music/intro.final.wav"});
  window.invoke_load_cart_sound(9);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->shown()[0].title, QString()) << "no title of its own";
  EXPECT_EQ(text(dialogs->shown()[0].text), "Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.aiff *.aif)");
  auto out = sent();
  ASSERT_EQ(out.size(), 1u) << "volume and duck did not change";
  EXPECT_EQ(std::get<SetCartSound>(out[0]).path, std::filesystem::path("/music/intro.final.wav"));
  EXPECT_EQ(std::get<SetCartSound>(out[0]).slot, 9u);
  // Kept once the engine has the sound, not before.
  EXPECT_EQ(saved(9).path, std::nullopt);
  engine_reports(9, state(false, true, false, false));
  EXPECT_EQ(saved(9).path, std::nullopt);
  EXPECT_EQ(text(row(9).label), "2 · Liner 2 · Loading…");
  engine_reports(9, state(true, false, false, false));
  EXPECT_EQ(saved(9).path, std::filesystem::path("/music/intro.final.wav"));
  EXPECT_EQ(saved(9).name, "intro.final");
  EXPECT_EQ(text(row(9).caption), "2 intro.final");
  EXPECT_EQ(text(row(9).label), "2 · intro.final · Ready");

  // A named pad keeps its name; a cancelled dialog changes nothing.
  dialogs->answer_open({"/music/other.wav"});
  window.invoke_load_cart_sound(9);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  engine_reports(9, state(true, false, false, false));
  EXPECT_EQ(saved(9).name, "intro.final");
  EXPECT_EQ(saved(9).path, std::filesystem::path("/music/other.wav"));
  sent();
  dialogs->answer_cancel();
  window.invoke_load_cart_sound(9);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  window.invoke_load_cart_sound(16);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(dialogs->shown().size(), 3u) << "no dialog for a slot that does not exist";
}

// A sound that fails to load leaves the pad's name and sound as they were,
// whether the status shows it loading first or not; a status from before the
// command (the old sound still ready) settles nothing.
TEST_F(CartController, AFailedLoadKeepsThePadsNameAndSound) {
  const std::string bad = "Unsupported audio file: the file is damaged or is not audio";
  struct Case {
    std::size_t slot;
    std::optional<std::filesystem::path> path;
    std::string name;
    bool seen_loading;
    const char* label;
  } cases[] = {
      {3, std::nullopt, "", true, "F4 · Effect 4 · Could not load: " },
      {3, std::nullopt, "", false, "F4 · Effect 4 · Could not load: "},
      {10, "/music/bed.flac", "bed", false, "3 · bed · Could not load: "},
      {11, "/music/horn.wav", "Horn", true, "4 · Horn · Could not load: "},
  };
  for (const Case& c : cases) {
    saved(c.slot).path = c.path;
    saved(c.slot).name = c.name;
    dialogs->answer_open({"/music/corrupt-cart.wav"});
    window.invoke_load_cart_sound(static_cast<int>(c.slot));
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    const SettingSequence seq = std::get<SetCartSound>(sent().at(0)).seq;
    engine_reports(c.slot, state(c.path.has_value(), false, false, false), seq - 1);
    if (c.seen_loading) engine_reports(c.slot, state(false, true, false, false));
    engine_reports(c.slot, state(false, false, false, false, bad));
    EXPECT_EQ(saved(c.slot).path, c.path) << c.slot;
    EXPECT_EQ(saved(c.slot).name, c.name) << c.slot;
    EXPECT_EQ(text(row(c.slot).label), c.label + bad) << c.slot;
    // Nothing is left waiting: a later status (the slot cleared behind the
    // controller's back, say) does not bring the failed file back.
    engine_reports(c.slot, state(true, false, false, false));
    EXPECT_EQ(saved(c.slot).path, c.path) << c.slot;
  }
}

// Clear slot takes the name a sound gave its pad with the sound; a name the
// presenter typed stays, also one the file would have given, once typed.
TEST_F(CartController, ClearingDropsOnlyTheNameTheSoundGave) {
  dialogs->answer_open({"/music/station id.wav"});
  window.invoke_load_cart_sound(3);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  engine_reports(3, state(true, false, false, false));
  ASSERT_EQ(saved(3).name, "station id");
  window.invoke_clear_cart_slot(3);
  EXPECT_EQ(saved(3).path, std::nullopt);
  EXPECT_EQ(saved(3).name, "");
  engine_reports(3, state(false, false, false, false));
  EXPECT_EQ(text(row(3).label), "F4 · Effect 4 · Empty");

  // Saved by an older run: the same rule.
  saved(5).path = "/music/corrupt-cart.wav";
  saved(5).name = "corrupt-cart";
  window.invoke_clear_cart_slot(5);
  EXPECT_EQ(saved(5).name, "");

  saved(6).path = "/music/news bed.wav";
  saved(6).name = "News";
  window.invoke_clear_cart_slot(6);
  EXPECT_EQ(saved(6).name, "News");

  // A load under way when the slot is cleared is given up.
  dialogs->answer_open({"/music/late.wav"});
  window.invoke_load_cart_sound(7);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  window.invoke_clear_cart_slot(7);
  engine_reports(7, state(true, false, false, false));
  EXPECT_EQ(saved(7).path, std::nullopt);
  EXPECT_EQ(saved(7).name, "");
}

// Each load's and each refusal's outcome is spoken, also in the last one's
// words: a sound that replaced another between two statuses (the pad has a
// sound before and after, and no status showed it loading) is heard loaded
// once a status has taken its command, and the same key refused twice is
// heard twice. A load is the status line's newest result, in place of an
// older message there.
TEST_F(CartController, EachLoadAndEachRefusalIsSpokenAlsoInTheSameWords) {
  QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
  window.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();
  engine_reports(9, state(true, false, false, false));
  for (int load : {1, 2}) {
    SCOPED_TRACE(load);
    window.set_status_text(QStringLiteral("Load a sound into this cart slot first."));
    QCoreApplication::sendPostedEvents();
    spoken.clear();
    dialogs->answer_open({"/music/intro.wav"});
    window.invoke_load_cart_sound(9);
    QCoreApplication::sendPostedEvents();
    engine_reports(9, state(true, false, false, false));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(spoken.count(), 1);
    EXPECT_EQ(window.spoken_notice(), "Loaded intro");
    EXPECT_EQ(window.status_text(), "Loaded intro");
  }
  spoken.clear();
  for (int refusal : {1, 2}) {
    window.invoke_set_cart_shortcut(4, 2);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(spoken.count(), refusal);
    EXPECT_EQ(window.spoken_notice(), "Shortcut already assigned. Choose another key.");
  }
}

TEST_F(CartController, ClearingKeepsEverythingButTheSound) {
  PadSettings& p = saved(12);
  p.path = "/music/bed.flac";
  p.name = "Bed";
  p.volume = 0.5f;
  p.shortcut = 0;
  p.duck = false;
  window.invoke_clear_cart_slot(12);
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<SetCartSound>(out[0]).path, std::nullopt);
  EXPECT_EQ(std::get<SetCartSound>(out[0]).slot, 12u);
  EXPECT_EQ(saved(12).path, std::nullopt);
  EXPECT_EQ(saved(12).name, "Bed");
  EXPECT_FLOAT_EQ(saved(12).volume, 0.5f);
  EXPECT_EQ(saved(12).shortcut, 0u);
  EXPECT_FALSE(saved(12).duck);

  // The next load reuses the name.
  dialogs->answer_open({"/music/new bed.flac"});
  window.invoke_load_cart_sound(12);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  engine_reports(12, state(true, false, false, false));
  EXPECT_EQ(saved(12).path, std::filesystem::path("/music/new bed.flac"));
  EXPECT_EQ(saved(12).name, "Bed");
}

// "Clear slot" says the pad's new label once the engine has let the sound
// go (the pad says it is empty), in the window's language.
TEST_F(CartController, ClearingSaysThePadIsEmptyOnceTheEngineShowsIt) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    settings->current.language = language;
    saved(0).path = "/music/jingle.wav";
    engine_reports(0, state(true, false, false, false));
    QCoreApplication::sendPostedEvents();
    QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
    window.invoke_clear_cart_slot(0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spoken.count(), 0) << "said before the engine let the sound go";
    engine_reports(0, {});
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(spoken.count(), 1);
    EXPECT_EQ(window.spoken_notice(), row(0).label);
    EXPECT_TRUE(text(row(0).label).ends_with(std::string_view(language) == "es" ? " · Vacío" : " · Empty"))
        << text(row(0).label);
  }
}

// A pad's own key says the pad's label once it plays or stops, and at once
// when the pad has nothing to play.
TEST_F(CartController, APadKeySaysThePadsNewState) {
  saved(0).path = "/music/jingle.wav";
  engine_reports(0, state(true, false, false, false));
  QCoreApplication::sendPostedEvents();
  QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
  EXPECT_TRUE(window.invoke_cart_key_pressed("F1", false));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(spoken.count(), 0);
  engine_reports(0, state(true, false, true, false));
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 1);
  EXPECT_EQ(text(window.spoken_notice()), "F1 · Effect 1 · Playing");
  EXPECT_TRUE(window.invoke_cart_key_pressed("F1", false));
  engine_reports(0, state(true, false, false, false));
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 2);
  EXPECT_EQ(text(window.spoken_notice()), "F1 · Effect 1 · Ready");
  // Pad 2 (F2) has no sound.
  EXPECT_TRUE(window.invoke_cart_key_pressed("F2", false));
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 3);
  EXPECT_EQ(text(window.spoken_notice()), "F2 · Effect 2 · Empty");
}

TEST_F(CartController, ShortcutsTakenByAPadOrAPlainGlobalKeyAreRefused) {
  // Slot 9 holds F1 (slot 0 gave it up first).
  window.invoke_set_cart_shortcut(0, 0);
  window.invoke_set_cart_shortcut(9, 1);
  ASSERT_EQ(saved(9).shortcut, 1u);
  ASSERT_EQ(saved(0).shortcut, 0u);

  QSignalSpy effect_rows(&window.effect_pads(), &QAbstractItemModel::dataChanged);
  window.invoke_set_cart_shortcut(4, 1);
  EXPECT_EQ(saved(4).shortcut, 5u) << "slot 4 keeps F5";
  EXPECT_EQ(text(window.status_text()), "Shortcut already assigned. Choose another key.");
  ASSERT_EQ(effect_rows.count(), 1) << "the unchanged row is rewritten so the combo box goes back";
  EXPECT_EQ(effect_rows[0][0].toModelIndex().row(), 4);
  EXPECT_EQ(row(4).shortcut, 5);

  settings->current.language = "es";
  window.invoke_set_cart_shortcut(4, 1);
  EXPECT_EQ(text(window.status_text()), "Ese atajo ya está asignado. Elige otra tecla.");
  settings->current.language = "en";

  // A plain global F6 blocks choice F6 for every pad; Ctrl+F7 does not block F7.
  window.invoke_set_cart_shortcut(5, 0);
  window.invoke_set_cart_shortcut(6, 0);
  settings->current.shortcuts[2] = "F6";
  settings->current.shortcuts[20] = "Ctrl+F7";
  window.invoke_set_cart_shortcut(12, 6);
  EXPECT_EQ(saved(12).shortcut, 16u);
  window.invoke_set_cart_shortcut(12, 7);
  EXPECT_EQ(saved(12).shortcut, 7u);
  EXPECT_EQ(text(row(12).caption), "F7 Liner 5");

  // None always; out of range never.
  window.invoke_set_cart_shortcut(9, 0);
  EXPECT_EQ(saved(9).shortcut, 0u);
  const std::pair<int, int> out_of_range[] = {{3, 20}, {3, -1}, {16, 1}, {-1, 1}};
  for (auto [slot, choice] : out_of_range) window.invoke_set_cart_shortcut(slot, choice);
  EXPECT_EQ(saved(3).shortcut, 4u);
  EXPECT_TRUE(sent().empty()) << "shortcuts are not the engine's";
}

// The closed box's arrows, Home and End go on past the keys other pads or
// actions hold (the defaults: Effects 1-8 on F1-F8, Liners 1-8 on 1-8) to the
// next free key; with none that way the step is refused as a choice is.
TEST_F(CartController, AStepOfTheClosedBoxGoesOnToTheNextFreeKey) {
  struct Case {
    const char* what;
    int slot;
    int to;                  // the choice the step reached
    std::uint64_t saved;     // the pad's key after it
    bool refused;
  };
  const Case cases[] = {
      {"Down from F1 past F2-F8", 0, 2, 9, false},
      {"Down again, F10 is free", 0, 10, 10, false},
      {"Up from F10 past F8-F2", 0, 9, 9, false},
      {"Up from F9 past F8-F2 to F1", 0, 8, 1, false},
      {"Up to None", 0, 0, 0, false},
      {"Down from None to F1", 0, 1, 1, false},
      {"End past 8-1 to F11", 0, 19, 11, false},
      {"Home to None", 1, 0, 0, false},
      {"Down from Liner 1's key, every key after it held", 8, 13, 12, true},  // last: the status stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.invoke_step_cart_shortcut(c.slot, c.to);
    EXPECT_EQ(saved(static_cast<std::size_t>(c.slot)).shortcut, c.saved);
    EXPECT_EQ(row(c.slot).shortcut, static_cast<int>(c.saved));
    EXPECT_EQ(text(window.status_text()) == "Shortcut already assigned. Choose another key.", c.refused);
  }
  // A choice in the open list is still refused when held (F3: Effects 3).
  window.invoke_set_cart_shortcut(0, 3);
  EXPECT_EQ(saved(0).shortcut, 11u);
  EXPECT_EQ(text(window.status_text()), "Shortcut already assigned. Choose another key.");
}

TEST_F(CartController, DuckDepthIsClampedAndFollowsAtTheNextRefresh) {
  window.invoke_set_cart_duck_depth(-40.0f);
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(std::get<SetCartDuckDb>(out[0]).duck_db, -30.0f);
  EXPECT_FLOAT_EQ(settings->current.carts.duck_db, -30.0f);
  window.invoke_set_cart_duck_depth(-6.25f);
  EXPECT_FLOAT_EQ(std::get<SetCartDuckDb>(sent().at(0)).duck_db, -6.25f);
  for (float bad : {kNaN, kInf, -kInf}) window.invoke_set_cart_duck_depth(bad);
  EXPECT_TRUE(sent().empty());
  EXPECT_FLOAT_EQ(settings->current.carts.duck_db, -6.25f);
  EXPECT_FLOAT_EQ(window.cart_duck_db(), -12.0f);
  refresh_cart_pads_if_changed(carts, std::vector<CartPadStatus>(16), 0);
  EXPECT_FLOAT_EQ(window.cart_duck_db(), -6.25f);
}

TEST_F(CartController, RefusedSendsLeaveTheSettingsAlone) {
  const CartSettings before = settings->current.carts;
  fill_channel();
  dialogs->answer_open({"/music/a.wav"});
  window.invoke_load_cart_sound(1);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  window.invoke_clear_cart_slot(1);
  window.invoke_set_cart_volume(1, 20.0f);
  window.invoke_set_cart_duck(9, false);
  window.invoke_set_cart_duck_depth(-20.0f);
  EXPECT_TRUE(cart_banks_equal(settings->current.carts, before));
  EXPECT_EQ(text(window.status_text()), "Audio command could not be sent: sending on a full channel");
  window.set_language(1);  // a failed send speaks the window's language
  window.invoke_stop_all_carts();
  EXPECT_EQ(text(window.status_text()), "No se pudo enviar el comando de audio: sending on a full channel");
}

TEST_F(CartController, RefreshWritesOnlyWhatChanged) {
  std::vector<CartPadStatus> states(16);
  refresh_cart_pads_if_changed(carts, states, 0);
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (ListModelBase* m : {static_cast<ListModelBase*>(&window.effect_pads()), static_cast<ListModelBase*>(&window.liner_pads()),
                           static_cast<ListModelBase*>(&window.effect_slot_names()),
                           static_cast<ListModelBase*>(&window.liner_slot_names()),
                           static_cast<ListModelBase*>(&window.cart_shortcut_choices())})
    spies.push_back(std::make_unique<QSignalSpy>(m, &QAbstractItemModel::dataChanged));
  QSignalSpy depth(&window, &MainWindow::cart_duck_db_changed);

  refresh_cart_pads_if_changed(carts, states, 0);
  for (auto& s : spies) EXPECT_EQ(s->count(), 0) << "an idle refresh changes nothing";
  EXPECT_EQ(depth.count(), 0);

  // One pad starts loading, then fails: one row of one bank each time.
  states[13] = state(false, true, false, false, "Cart audio exceeds the 32 MiB limit");
  refresh_cart_pads_if_changed(carts, states, 0);
  EXPECT_EQ(text(row(13).label), "6 · Liner 6 · Loading…");
  states[13].loading = false;
  refresh_cart_pads_if_changed(carts, states, 0);
  EXPECT_EQ(text(row(13).label), "6 · Liner 6 · Could not load: Cart audio exceeds the 32 MiB limit");
  EXPECT_EQ(text(row(13).error), "Cart audio exceeds the 32 MiB limit");
  EXPECT_EQ(spies[0]->count(), 0);
  ASSERT_EQ(spies[1]->count(), 2);
  EXPECT_EQ((*spies[1])[1][0].toModelIndex().row(), 5);
  EXPECT_EQ((*spies[1])[1][1].toModelIndex().row(), 5);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(spies[i]->count(), 0);

  // A short list counts as clear pads for the slots it lacks.
  refresh_cart_pads_if_changed(carts, {state(true, false, false, false)}, 0);
  EXPECT_TRUE(row(0).loaded);
  EXPECT_FALSE(row(13).loading);
  EXPECT_EQ(text(row(13).error), "");

  // A volume that is not a number never compares equal: its row is written every time.
  settings->current.carts.pads[1].volume = kNaN;
  spies[0]->clear();
  refresh_cart_pads(*carts.controller);
  refresh_cart_pads(*carts.controller);
  EXPECT_EQ(spies[0]->count(), 2);
}

TEST_F(CartController, NothingHappensOffTheWindowThread) {
  QSignalSpy rows(&window.effect_pads(), &QAbstractItemModel::dataChanged);
  std::thread([&] {
    refresh_cart_pads_if_changed(carts, {state(true, false, false, false)}, 0);
    dialogs->answer_open({"/music/a.wav"});
    window.invoke_load_cart_sound(0);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  }).join();
  EXPECT_EQ(rows.count(), 0);
  EXPECT_TRUE(dialogs->shown().empty());
  EXPECT_EQ(saved(0).path, std::nullopt);
}

}  // namespace
}  // namespace tarvik::cart_ui_test
