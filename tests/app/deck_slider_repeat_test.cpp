// A held arrow key on a deck's volume or tempo slider, in the real window
// with the real handlers, tick and engine: 40 presses 30 ms apart, as a
// key's repeat sends them, or 40 accessibility decreases. The engine runs
// after the tick in each 50 ms pass, so every status the tick takes lags
// behind the newest press, as the engine thread's does on a busy machine.
// The slider must end where the 40 steps lead, and the engine with it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>

#include "app/tick.h"
#include "controllers/deck_tempo_ui.h"
#include "controllers/main_window_ui.h"
#include "tests/app/tick_rig.h"
#include "tests/engine/engine_harness.h"
#include "tests/support/ui/view_harness.h"
#include "util/reclaim.h"

namespace tarvik::deck_slider_repeat_test {
namespace {

using test::MainWindowView;

DeckTrack tone(std::uint32_t seconds) {
  DeckTrack t;
  t.title = "Tone";
  t.sample_rate = 48000;
  t.frames.assign(static_cast<std::size_t>(seconds) * t.sample_rate, Frame{0.1f, 0.1f});
  return t;
}

class DeckSliderRepeat : public ::testing::Test {
 protected:
  void SetUp() override {
    v = MainWindowView::open();
    ASSERT_TRUE(v);
    MainWindow& w = v->facade();
    rig = std::make_unique<test::TickRig>(w);
    install_deck_volume_changed(w, rig->t.engine.commands, rig->t.settings, rig->t.sequences);
    install_deck_tempo_handlers(w, rig->t.engine.commands, rig->t.sequences);
    test::without_sound_server();
    EngineChannels own = make_engine_channels();
    engine = test::start_engine_without_group(own, {});
    for (std::uint64_t deck : {0u, 1u}) {
      dispatch_command(*engine, BeginDeckLoad{deck, deck + 1});
      dispatch_command(*engine, DeckLoadResult{tone(10), deck, deck + 1});
    }
    catch_up();
    ASSERT_TRUE(w.deck_controls(0).usable && w.deck_controls(1).usable);
    pass.callOnTimeout([this] { one_pass(); });
  }
  void TearDown() override {
    pass.stop();
    if (engine) engine_shutdown(*engine);
    engine.reset();
    reclaim_flush();
  }

  // The tick takes the newest status, then the engine handles what was sent
  // since the last pass and reports it (for the next tick).
  void one_pass() {
    ui_tick(rig->t);
    while (auto c = rig->commands.try_recv()) dispatch_command(*engine, std::move(*c));
    ASSERT_TRUE(rig->status.try_send(build_engine_status(*engine)));
  }
  // Passes until the engine has everything and the window has shown it.
  void catch_up() {
    for (int i = 0; i < 5; ++i) one_pass();
    ui_tick(rig->t);
    v->settle();
  }

  QQuickItem* slider(int deck, const char* name) const {
    QQuickItem* panel = v->item(deck == 0 ? "deck_panel_a" : "deck_panel_b");
    QQuickItem* found = panel ? panel->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    if (!found) ADD_FAILURE() << "no " << name << " on deck " << deck;
    return found;
  }

  // `step` 40 times, one every 30 ms, while the passes run every 50 ms.
  template <class Step>
  void forty_times(Step step) {
    pass.start(kTickInterval);
    for (int i = 0; i < 40; ++i) {
      step();
      QElapsedTimer gap;
      gap.start();
      while (gap.elapsed() < 30) QTest::qWait(5);
    }
    pass.stop();
    catch_up();
  }

  std::unique_ptr<MainWindowView> v;
  std::unique_ptr<test::TickRig> rig;
  std::unique_ptr<EngineState> engine;
  QTimer pass;
};

TEST_F(DeckSliderRepeat, FortyStepsAreFortyStepsOnBothDecksVolumeAndTempo) {
  struct Case {
    const char* slider;
    double top;
    double after;  // 40 steps down from the top
  };
  const Case cases[] = {{"deck_volume_slider", 100, 60}, {"deck_tempo_slider", 8, 4}};
  for (int deck : {0, 1}) {
    for (const Case& c : cases) {
      for (bool by_keys : {true, false}) {
        SCOPED_TRACE(std::string(c.slider) + (deck == 0 ? " A" : " B") + (by_keys ? " keys" : " accessibility"));
        QQuickItem* s = slider(deck, c.slider);
        ASSERT_TRUE(s);
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(s);
        ASSERT_TRUE(acc && acc->actionInterface() && acc->valueInterface());
        s->forceActiveFocus(Qt::TabFocusReason);
        v->settle();
        if (by_keys) {
          v->press(Qt::Key_End);
        } else {
          acc->valueInterface()->setCurrentValue(c.top);
        }
        catch_up();
        ASSERT_DOUBLE_EQ(s->property("value").toDouble(), c.top);

        forty_times([&] {
          if (by_keys)
            QTest::keyClick(v->window(), Qt::Key_Left);
          else
            acc->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        });
        EXPECT_NEAR(s->property("value").toDouble(), c.after, 1e-3);
        const Deck& on_air = engine->mixer.decks[static_cast<std::size_t>(deck)];
        if (std::string(c.slider) == "deck_volume_slider")
          EXPECT_NEAR(on_air.volume, c.after / 100.0, 1e-4);
        else
          EXPECT_NEAR(on_air.tempo_percent, c.after, 1e-3);
      }
    }
  }
}

}  // namespace
}  // namespace tarvik::deck_slider_repeat_test
