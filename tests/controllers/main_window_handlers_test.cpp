// The main window's mixer, deck, microphone and device handlers against a
// real command channel: the command each action sends, what the settings
// keep (only after an accepted send, clamped), the arguments that send
// nothing, and what a full or gone engine leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "controllers/main_window_ui.h"
#include "engine/engine_loop.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::main_window_handlers_test {
namespace {

// Calls the window's actions as its view would, then reads what reached the command channel, the
// settings and the refresh flag. The rig holds these cells by shared pointer together with the
// installed handlers, so a test can change a list or a setting between two actions. Handlers send
// on the calling thread, which is why the channel is read without waiting. A test has to drain the
// channel after one action before it checks the next, because the usual check expects exactly one
// command. The two constants here feed the cases where a value must be refused.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A window with the handlers installed, its own command channel and cells.
struct Rig {
  Rig() {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    // Both ends are kept as members, so the channel stays open after the constructor returns;
    // replacing the receiver later is how a test closes it.
    commands = std::move(tx);
    engine = std::move(rx);
    *main_outputs = {{"System default output", std::nullopt, true}, {"Main", "main", true}};
    *headphone_outputs = {{"Off", std::nullopt, true}, {"Phones", "phones", true}};
    *microphones = {{"System default microphone", std::nullopt, true},
                    {"USB (unavailable)", "usb", false},
                    {"Desk", "desk", true}};
    // The handlers get the same cells the tests hold, so rows replaced after this call are the
    // rows the next action looks up.
    install_main_window_handlers(window, MainWindowCells{commands, settings, main_outputs, headphone_outputs,
                                                         microphones, levels_requested, new_shared_counter(),
                                                         sequences, nullptr});
    install_language_changed(window);
  }
  // The chosen language is kept outside the window, so it is put back to English for whatever runs
  // next.
  ~Rig() { select_ui_language("en"); }

  // Empties the channel without waiting. A second call returns just what was sent since the first.
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Drains the channel and returns its single command. With none, several or another kind it
  // records a failure and returns a default C, so the caller's field checks still run where
  // std::get would throw.
  template <class C>
  C only() {
    auto all = sent();
    EXPECT_EQ(all.size(), 1u);
    if (all.size() != 1 || !std::holds_alternative<C>(all[0])) {
      ADD_FAILURE() << "not the one command expected";
      return C{};
    }
    return std::get<C>(all[0]);
  }

  // Members are built in the order they are declared, so this line has to stay above the window:
  // the application must exist first.
  QApplication& app = test::qt_app();
  MainWindow window;
  EngineCommandSender commands;
  EngineCommandReceiver engine;
  // Some tests count on a fresh store having both deck volumes and the microphone volume at 1.0.
  SharedSettings settings = std::make_shared<SettingsStore>();
  SharedSequences sequences = std::make_shared<SettingSequences>();
  SharedDeviceList main_outputs = std::make_shared<std::vector<DeviceEntry>>();
  SharedDeviceList headphone_outputs = std::make_shared<std::vector<DeviceEntry>>();
  SharedDeviceList microphones = std::make_shared<std::vector<DeviceEntry>>();
  // Raised by a step seek that was sent, to ask the next tick for the real position; an absolute
  // seek leaves it false.
  SharedRequest levels_requested = std::make_shared<bool>(false);
};

// Inheriting from the rig gives the test bodies direct use of its members, and the framework
// builds a new one for each test.
class MainWindowHandlers : public ::testing::Test, protected Rig {};

TEST_F(MainWindowHandlers, VolumesAreSentAsGivenAndStoredClamped) {
  struct Case {
    float percent, sent, stored;
  };
  // The percent is divided by 100 and sent without a limit, while the stored value is held between
  // 0 and 1: 150 goes out as 1.5 and is kept as 1.0, -5 goes out as -0.05 and is kept as 0.
  const Case cases[] = {{150, 1.5f, 1.0f}, {-5, -0.05f, 0.0f}, {42, 0.42f, 0.42f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    window.invoke_master_volume_changed(c.percent);
    EXPECT_FLOAT_EQ(only<SetMasterVolume>().volume, c.sent);
    EXPECT_FLOAT_EQ(settings->current.master_volume, c.stored);
    window.invoke_microphone_volume_changed(c.percent);
    EXPECT_FLOAT_EQ(only<SetMicrophoneVolume>().volume, c.sent);
    EXPECT_FLOAT_EQ(settings->current.microphone_volume, c.stored);
    window.invoke_deck_volume_changed(1, c.percent);
    // Kept in a local because reading the command empties the channel; a second call for the
    // volume would find nothing.
    const auto deck = only<SetDeckVolume>();
    EXPECT_EQ(deck.deck, 1u);
    EXPECT_FLOAT_EQ(deck.volume, c.sent);
    EXPECT_FLOAT_EQ(settings->current.deck_volumes[1], c.stored);
    window.invoke_headphone_volume_changed(c.percent);
    EXPECT_FLOAT_EQ(only<SetHeadphoneVolume>().volume, c.sent);
    window.invoke_crossfader_moved(c.percent);
    EXPECT_FLOAT_EQ(only<SetCrossfader>().position, c.sent);
  }
  EXPECT_FLOAT_EQ(settings->current.deck_volumes[0], 1.0f);  // deck A untouched
}

TEST_F(MainWindowHandlers, DecksOtherThanAAndBAndValuesThatAreNotNumbersSendNothing) {
  // Neither 0, 1 nor the default, so a bad value clamped to a limit and stored would show at the
  // end.
  settings->current.master_volume = 0.3f;
  // The nearest numbers on either side of the two valid decks, 0 and 1.
  for (int deck : {-1, 2}) {
    SCOPED_TRACE(deck);
    window.invoke_play_pause_deck(deck);
    window.invoke_stop_deck(deck);
    window.invoke_prelisten_deck(deck);
    window.invoke_seek_deck(deck, 10);
    window.invoke_seek_deck_by(deck, 1);
    window.invoke_deck_volume_changed(deck, 50);
  }
  for (float bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    window.invoke_master_volume_changed(bad);
    window.invoke_microphone_volume_changed(bad);
    window.invoke_headphone_volume_changed(bad);
    window.invoke_deck_volume_changed(0, bad);
    window.invoke_crossfader_moved(bad);
    window.invoke_seek_deck(0, bad);
    window.invoke_seek_deck_by(0, bad);
    // The bad number stands first in the threshold and then in the release: one bad value has to
    // stop the whole command.
    window.invoke_ducking_changed(true, bad, -12, 80, 900);
    window.invoke_ducking_changed(true, -42, -12, 80, bad);
  }
  // One drain covers all the calls above, so a single stray command fails the test.
  EXPECT_TRUE(sent().empty());
  EXPECT_FLOAT_EQ(settings->current.master_volume, 0.3f);
  EXPECT_EQ(settings->current.deck_volumes, (std::array<float, 2>{1.0f, 1.0f}));
  // The step seeks above were refused, so they must not ask for a refresh either.
  EXPECT_FALSE(*levels_requested);
}

TEST_F(MainWindowHandlers, TransportAndSeeksReachTheirDeck) {
  window.invoke_play_pause_deck(1);
  EXPECT_EQ(only<PlayPauseDeck>().deck, 1u);
  window.invoke_stop_deck(0);
  EXPECT_EQ(only<StopDeck>().deck, 0u);
  // Prelisten has its own command, apart from the play toggle of the deck.
  window.invoke_prelisten_deck(1);
  EXPECT_EQ(only<CuePlayPauseDeck>().deck, 1u);
  window.invoke_seek_deck(0, 12.5f);
  const auto seek = only<SeekDeck>();
  EXPECT_EQ(seek.deck, 0u);
  EXPECT_DOUBLE_EQ(seek.seconds, 12.5);
  EXPECT_FALSE(*levels_requested);  // an absolute seek leaves the refresh to the pace of the tick

  // A step goes to the engine as a step, and asks the next tick for the
  // position the deck really has.
  window.invoke_seek_deck_by(1, -1.0f);
  const auto step = only<SeekDeckBy>();
  EXPECT_EQ(step.deck, 1u);
  EXPECT_DOUBLE_EQ(step.seconds, -1.0);
  EXPECT_TRUE(*levels_requested);
}

TEST_F(MainWindowHandlers, VoiceProcessingDuckingAndToggles) {
  struct Voice {
    int filter, compression;
    std::uint32_t hz;
    std::uint8_t compressor;
  };
  // Filter choices 1, 2 and 4 give 70, 80 and 120 Hz, and 0 gives no filter. Compression 0 to 2 is
  // passed on. Numbers outside the lists become 0 and the command still goes out: {7, 5} sends 0
  // and 0, unlike a wrong deck number, which sends nothing.
  const Voice voices[] = {{2, 1, 80, 1}, {7, 5, 0, 0}, {0, 2, 0, 2}, {4, 0, 120, 0}, {-1, -1, 0, 0}, {1, 2, 70, 2}};
  for (const auto& v : voices) {
    SCOPED_TRACE(v.filter);
    window.invoke_voice_processing_changed(v.filter, v.compression);
    const auto c = only<SetVoiceProcessing>();
    EXPECT_EQ(c.highpass_hz, v.hz);
    EXPECT_EQ(c.compressor, v.compressor);
  }
  // The four levels differ from one another, so two swapped arguments would show, and they are
  // sent even with ducking off.
  window.invoke_ducking_changed(false, -40, -10, 50, 700);
  const auto d = only<SetDucking>();
  EXPECT_FALSE(d.enabled);
  EXPECT_FLOAT_EQ(d.threshold_db, -40);
  EXPECT_FLOAT_EQ(d.duck_db, -10);
  EXPECT_FLOAT_EQ(d.attack_ms, 50);
  EXPECT_FLOAT_EQ(d.release_ms, 700);
  window.invoke_monitoring_toggled(true);
  EXPECT_TRUE(only<SetMonitoring>().on);
  window.invoke_microphone_toggled(true);
  EXPECT_TRUE(only<SetMicrophoneEnabled>().on);
  window.invoke_microphone_mute_toggled(true);
  EXPECT_TRUE(only<SetMicrophoneMuted>().muted);
  window.invoke_refresh_outputs();
  // The result is dropped: the call itself checks that one command of this kind was sent.
  only<RefreshOutputDevices>();
  window.invoke_refresh_microphones();
  only<RefreshInputDevices>();
}

TEST_F(MainWindowHandlers, DevicesFromTheListsTheTickKeeps) {
  // Both lists have two rows, so -1, 2 and 5 name no row.
  window.invoke_main_output_selected(-1);
  window.invoke_main_output_selected(2);
  window.invoke_headphone_output_selected(5);
  EXPECT_TRUE(sent().empty());
  window.invoke_main_output_selected(0);
  EXPECT_EQ(only<SetMainOutput>().device_name, std::nullopt);
  window.invoke_main_output_selected(1);
  // The command carries the row's device name, not the label shown: Main is sent as main.
  EXPECT_EQ(only<SetMainOutput>().device_name, "main");
  window.invoke_headphone_output_selected(0);
  EXPECT_EQ(only<SetHeadphoneOutput>().device_name, std::nullopt);  // headphones off
  window.invoke_headphone_output_selected(1);
  EXPECT_EQ(only<SetHeadphoneOutput>().device_name, "phones");

  // An unavailable microphone sends nothing and keeps the saved one.
  settings->current.microphone = "old";
  window.invoke_microphone_selected(1);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(settings->current.microphone, "old");
  window.invoke_microphone_selected(2);
  // The engine gets the bare name, while the setting gets it with the pulse: prefix that
  // parse_saved_device takes off again.
  EXPECT_EQ(only<SetMicrophone>().device_name, "desk");
  EXPECT_EQ(settings->current.microphone, "pulse:desk") << "the form the engine reads at the next start";
  EXPECT_EQ(parse_saved_device(settings->current.microphone), "desk");
  window.invoke_microphone_selected(0);
  EXPECT_EQ(only<SetMicrophone>().device_name, std::nullopt);
  // The default row clears the saved name instead of storing its label.
  EXPECT_EQ(settings->current.microphone, std::nullopt);

  // The tick replaces the rows: the handlers see the new list.
  *main_outputs = {{"System default output", std::nullopt, true}};
  window.invoke_main_output_selected(1);
  EXPECT_TRUE(sent().empty());
}

TEST_F(MainWindowHandlers, LanguageIndexOneIsSpanishEverythingElseEnglish) {
  window.invoke_language_changed(1);
  EXPECT_EQ(ui_language(), "es");
  window.invoke_language_changed(0);
  EXPECT_EQ(ui_language(), "en");
  window.invoke_language_changed(1);
  // Spanish is chosen just before, so English afterwards must come from index 7 and is not left
  // over.
  window.invoke_language_changed(7);
  EXPECT_EQ(ui_language(), "en");
}

TEST_F(MainWindowHandlers, AFullOrGoneEngineShowsTheFailureAndKeepsTheSettings) {
  struct Case {
    bool gone;
    int language;
    const char* status;
  };
  const Case cases[] = {
      {false, 0, "Audio command could not be sent: sending on a full channel"},
      {false, 1, "No se pudo enviar el comando de audio: sending on a full channel"},
      {true, 0, "Audio command could not be sent: sending on a closed channel"},
      {true, 1, "No se pudo enviar el comando de audio: sending on a closed channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Rig fresh;  // its own channel
    // The first half of the message follows the window's language; the reason given by the channel
    // stays in English.
    fresh.window.set_language(c.language);
    fresh.settings->current.master_volume = 0.25f;
    fresh.settings->current.microphone = "old";
    // Dropping the receiver closes the channel. In the other case nobody reads, so filling it to
    // capacity makes the next send fail as full.
    if (c.gone)
      fresh.engine = EngineCommandReceiver();
    else
      for (std::size_t i = 0; i < ENGINE_COMMAND_CAPACITY; ++i) ASSERT_TRUE(fresh.commands.try_send(StopAllCarts{}));
    fresh.window.invoke_master_volume_changed(90);
    EXPECT_EQ(fresh.window.status_text().toStdString(), c.status);
    fresh.window.invoke_deck_volume_changed(0, 10);
    fresh.window.invoke_microphone_volume_changed(10);
    fresh.window.invoke_microphone_selected(2);
    fresh.window.invoke_seek_deck_by(0, 1);
    // Still 0.25 and not 0.9: the refused send came first, and the setting is written after a send
    // that succeeds.
    EXPECT_FLOAT_EQ(fresh.settings->current.master_volume, 0.25f);
    EXPECT_FLOAT_EQ(fresh.settings->current.deck_volumes[0], 1.0f);
    EXPECT_FLOAT_EQ(fresh.settings->current.microphone_volume, 1.0f);
    EXPECT_EQ(fresh.settings->current.microphone, "old");
    // A step that was not sent moved nothing, so no new position is asked for.
    EXPECT_FALSE(*fresh.levels_requested);
  }
}

}  // namespace
}  // namespace tarvik::main_window_handlers_test
