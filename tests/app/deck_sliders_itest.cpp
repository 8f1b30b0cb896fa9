// A held arrow key on the main window's sliders in the whole program, on a
// private PulseAudio, while both decks play a four-minute track with "Live
// position and levels" on: the position, the levels and the tick rewrite the
// deck rows all the time, and a slider must still count each of 40 presses
// 30 ms apart (a key's repeat). Judged by the final values only: the slider
// right after the last press and 2 s later, and the deck row the engine's
// confirmation wrote, which must agree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>

#include "app/program.h"
#include "controllers/deck_rows.h"
#include "tests/support/program_on_pulse.h"
#include "tests/support/ui/program_run.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "tests/support/wav_writer.h"
#include "windows/main_window.h"

namespace tarvik::deck_sliders_itest {
namespace {

constexpr int kLimitMs = 20000;

class DeckSlidersOnPulse : public test::ProgramOnPulse {
 protected:
  void SetUp() override {
    ProgramOnPulse::SetUp();
    if (HasFatalFailure()) return;
    // Four minutes of a quiet 220 Hz tone.
    test::write_pcm16_wav(root / "track.wav", 240 * 48000, [](std::uint32_t i) {
      return static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 220.0 * i / 48000.0));
    });
  }
};

struct SliderCase {
  const char* panel;   // the deck panel holding it, or nullptr for the main window's own
  const char* slider;  // its object name
  double top;          // End takes it here
  double after;        // 40 Left presses from the top
  std::function<double(MainWindow&)> confirmed;  // what the engine's status put in the window
};

TEST_F(DeckSlidersOnPulse, FortyHeldPressesCountOnEverySliderWhileBothDecksPlayWithLiveLevels) {
  test::qt_app();
  ScriptedDialogs dialogs;
  dialogs.answer_open({root / "track.wav"});
  dialogs.answer_open({root / "track.wav"});

  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    w.window()->resize(1280, 1024);
    test::show_until_audio(w, kLimitMs);
    for (int deck : {0, 1}) {
      w.invoke_load_local_track(deck);
      QCoreApplication::sendPostedEvents();  // the dialog opens after the press
      EXPECT_TRUE(QTest::qWaitFor([&] { return deck_row(w, deck).loaded; }, kLimitMs)) << "deck " << deck;
      w.invoke_play_pause_deck(deck);
      EXPECT_TRUE(QTest::qWaitFor([&] { return deck_row(w, deck).playing; }, kLimitMs)) << "deck " << deck;
    }
    w.set_live_levels(true);  // as "Live position and levels" on the Language and display page

    const SliderCase cases[] = {
        {"deck_panel_a", "deck_volume_slider", 100, 60, [](MainWindow& m) { return double(m.deck_row_a().volume); }},
        {"deck_panel_a", "deck_tempo_slider", 8, 4, [](MainWindow& m) { return double(m.deck_row_a().tempo); }},
        {"deck_panel_b", "deck_volume_slider", 100, 60, [](MainWindow& m) { return double(m.deck_row_b().volume); }},
        {"deck_panel_b", "deck_tempo_slider", 8, 4, [](MainWindow& m) { return double(m.deck_row_b().tempo); }},
        {nullptr, "master_volume_slider", 100, 60, [](MainWindow& m) { return double(m.master_volume()); }},
        {nullptr, "microphone_volume_slider", 100, 60, [](MainWindow& m) { return double(m.microphone_volume()); }},
        {nullptr, "crossfader_slider", 100, 60, [](MainWindow& m) { return double(m.crossfader()); }},
    };
    for (const SliderCase& c : cases) {
      SCOPED_TRACE(std::string(c.panel ? c.panel : "main") + " " + c.slider);
      QQuickItem* panel = c.panel ? test::required_item(w.window(), c.panel) : nullptr;
      QQuickItem* s = !c.panel ? test::required_item(w.window(), c.slider)
                      : panel  ? panel->findChild<QQuickItem*>(QString::fromLatin1(c.slider))
                               : nullptr;
      EXPECT_TRUE(s);
      if (!s) continue;
      auto value = [s] { return s->property("value").toDouble(); };
      s->forceActiveFocus(Qt::TabFocusReason);
      test::settle(w.window());
      QTest::keyClick(w.window(), Qt::Key_End);
      EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(c.confirmed(w) - c.top) < 1e-3; }, kLimitMs));
      EXPECT_NEAR(value(), c.top, 1e-3);

      for (int i = 0; i < 40; ++i) {
        QTest::keyClick(w.window(), Qt::Key_Left);
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 30) QTest::qWait(5);
      }
      EXPECT_NEAR(value(), c.after, 1e-3) << "right after the presses";
      QTest::qWait(2000);
      EXPECT_NEAR(value(), c.after, 1e-3) << "2 s later";
      EXPECT_NEAR(c.confirmed(w), c.after, 1e-3) << "the engine's confirmation";
    }
    EXPECT_TRUE(deck_row(w, 0).playing && deck_row(w, 1).playing) << "a deck stopped during the presses";
    return {};
  };

  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
}

}  // namespace
}  // namespace tarvik::deck_sliders_itest
