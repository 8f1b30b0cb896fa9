// Handlers' engine commands: a full channel or a gone engine drops the
// command without waiting and says so on the window's status line (in its
// language); off the window's thread nothing is shown. The tempo and BPM
// handlers send exactly what the deck panels ask for, and nothing for
// arguments out of range.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <thread>
#include <variant>

#include "controllers/audio_command.h"
#include "controllers/deck_tempo_ui.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::audio_command_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Handlers : public ::testing::Test {
 protected:
  Handlers() {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    commands = std::move(tx);
    engine = std::move(rx);
  }
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  void fill_channel() {
    for (std::size_t i = 0; i < ENGINE_COMMAND_CAPACITY; ++i) ASSERT_TRUE(commands.try_send(StopAllCarts{}));
  }
  QApplication& app = test::qt_app();
  MainWindow window;
  EngineCommandSender commands;
  EngineCommandReceiver engine;
};

TEST_F(Handlers, FailedSendsBecomeTheStatusLineInTheWindowsLanguage) {
  struct Case {
    bool close_engine;
    int language;
    const char* status;
  } cases[] = {
      {false, 0, "Audio command could not be sent: sending on a full channel"},
      {false, 1, "No se pudo enviar el comando de audio: sending on a full channel"},
      {true, 0, "Audio command could not be sent: sending on a closed channel"},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    commands = std::move(tx);
    engine = std::move(rx);
    window.set_language(c.language);
    window.set_status_text("before");
    if (c.close_engine) {
      engine = EngineCommandReceiver();
    } else {
      fill_channel();
    }
    EXPECT_FALSE(send_audio_command(commands, SetMonitoring{true}, window.weak_handle()));
    EXPECT_EQ(window.status_text().toStdString(), c.status);
    if (!c.close_engine) {
      EXPECT_EQ(sent().size(), ENGINE_COMMAND_CAPACITY) << "the 33rd command was dropped";
    }
  }
}

TEST_F(Handlers, OffTheWindowThreadOrAfterTheWindowAFailureShowsNothing) {
  fill_channel();
  window.set_status_text("before");
  const MainWindowHandle handle = window.weak_handle();
  bool result = true;
  std::thread([&] { result = send_audio_command(commands, SetMonitoring{true}, handle); }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(window.status_text(), "before");

  MainWindowHandle dead;
  {
    MainWindow gone;
    dead = gone.weak_handle();
  }
  EXPECT_EQ(dead.get(), nullptr);
  EXPECT_FALSE(send_audio_command(commands, SetMonitoring{true}, dead));
}

TEST_F(Handlers, TempoAndMatchSendOnlyForDecksZeroAndOneAndFinitePercents) {
  install_deck_tempo_handlers(window, commands);
  struct Case {
    int deck;
    float percent;
    bool sends;
  } cases[] = {{-1, 5.0f, false}, {2, 5.0f, false}, {0, kNaN, false}, {0, kInf, false},
               {0, -kInf, false}, {1, 12.0f, true},  {0, -3.5f, true}};
  for (const auto& c : cases) {
    window.invoke_deck_tempo_changed(c.deck, c.percent);
    auto got = sent();
    ASSERT_EQ(got.size(), c.sends ? 1u : 0u) << c.deck << " " << c.percent;
    if (c.sends) {
      const auto& t = std::get<SetDeckTempo>(got[0]);
      EXPECT_EQ(t.deck, static_cast<std::uint64_t>(c.deck));
      EXPECT_EQ(t.percent, c.percent) << "sent unchanged; the engine clamps";
    }
  }
  window.invoke_match_deck_tempo(-1);
  window.invoke_match_deck_tempo(2);
  EXPECT_TRUE(sent().empty());
  window.invoke_match_deck_tempo(1);
  auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<MatchDeckTempo>(got[0]).deck, 1u);
}

// A tempo set away from the slider ("Reset tempo") says the tempo label once
// the deck shows the new tempo, in the window's language; already there, at once.
TEST_F(Handlers, AResetTempoSaysTheNewTempoOnceTheDeckShowsIt) {
  install_deck_tempo_handlers(window, commands);
  auto deck_at = [&](float tempo, const char* text) {
    DeckRow row;
    row.loaded = true;
    row.tempo = tempo;
    row.tempo_text = QString::fromUtf8(text);
    window.set_deck_row_a(row);
  };
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(select_ui_language(language));
    const QString label = std::string_view(language) == "es" ? "Tempo (%) · tono conservado: " : "Tempo (%) · tone preserved: ";
    deck_at(8.0f, "+8.0 %");
    QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
    window.invoke_deck_tempo_changed(0, 0.0f);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spoken.count(), 0) << "said before the deck showed it";
    deck_at(0.0f, "+0.0 %");
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(spoken.count(), 1);
    EXPECT_EQ(window.spoken_notice(), label + "+0.0 %");
    window.invoke_deck_tempo_changed(0, 0.0f);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spoken.count(), 2);
    sent();
  }
  ASSERT_TRUE(select_ui_language("en"));
}

TEST_F(Handlers, BpmButtonsSendTheirCorrectionKind) {
  install_bpm_handlers(window, commands);
  struct Case {
    int deck, action;
    int kind;  // -1: nothing sent
  } cases[] = {{0, 3, -1}, {0, -1, -1}, {2, 0, -1}, {-1, 1, -1}, {1, 0, 1}, {0, 1, 2}, {0, 2, 3}};
  for (const auto& c : cases) {
    window.invoke_adjust_deck_bpm(c.deck, c.action);
    auto got = sent();
    ASSERT_EQ(got.size(), c.kind < 0 ? 0u : 1u) << c.deck << " " << c.action;
    if (c.kind >= 0) {
      const auto& b = std::get<CorrectBpm>(got[0]);
      EXPECT_EQ(b.kind, static_cast<std::uint32_t>(c.kind));
      EXPECT_EQ(b.deck, static_cast<std::uint64_t>(c.deck));
      EXPECT_EQ(b.value, 0.0f);
    }
  }
}

TEST_F(Handlers, TypedBpmIsCheckedSentAndAnswered) {
  install_bpm_handlers(window, commands);
  DeckRow loaded;
  loaded.loaded = true;
  window.set_deck_row_a(loaded);
  window.set_deck_row_b(loaded);

  EXPECT_EQ(window.invoke_apply_bpm_entry(0, "128,5"), "");
  auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  const auto& b = std::get<CorrectBpm>(got[0]);
  EXPECT_EQ(b.kind, 0u);
  EXPECT_EQ(b.value, 128.5f);
  EXPECT_EQ(b.deck, 0u);

  EXPECT_EQ(window.invoke_apply_bpm_entry(1, "12"), "Enter a BPM value between 20 and 400.");
  window.set_language(1);
  EXPECT_EQ(window.invoke_apply_bpm_entry(1, "abc").toStdString(), "Introduce un valor de BPM entre 20 y 400.");
  window.set_language(0);
  EXPECT_TRUE(sent().empty());

  // Unavailable: the queue drives the decks, a deck out of range, empty or loading.
  window.set_queue_active(true);
  EXPECT_EQ(window.invoke_apply_bpm_entry(0, "120"), "BPM correction is unavailable.");
  window.set_queue_active(false);
  EXPECT_EQ(window.invoke_apply_bpm_entry(2, "120"), "BPM correction is unavailable.");
  DeckRow loading = loaded;
  loading.loading = true;
  window.set_deck_row_b(loading);
  EXPECT_EQ(window.invoke_apply_bpm_entry(1, "120"), "BPM correction is unavailable.");
  window.set_deck_row_b(DeckRow{});
  EXPECT_EQ(window.invoke_apply_bpm_entry(1, "120"), "BPM correction is unavailable.");
  EXPECT_TRUE(sent().empty());

  // The engine is gone: the answer and the status line both say so.
  engine = EngineCommandReceiver();
  EXPECT_EQ(window.invoke_apply_bpm_entry(0, "120"), "BPM correction could not be sent.");
  EXPECT_EQ(window.status_text(), "Audio command could not be sent: sending on a closed channel");

  // Off the window's thread: nothing, not even an answer.
  QString answer = "unset";
  std::thread([&] { answer = window.invoke_apply_bpm_entry(0, "120"); }).join();
  EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace tarvik::audio_command_test
