// The cart pads in the whole program with the real engine on a private
// PulseAudio, the window offscreen: a sound picked in the open dialog goes
// through loading to ready, its pad becomes usable in place and a click on it
// plays the sound into the main sink; a sound too long for a pad is refused
// with its reason. Each step waits for the window to show it, with generous
// limits: the program runs its own 50 ms tick.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/program_on_pulse.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui/program_run.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "tests/support/wav_writer.h"
#include "windows/main_window.h"

namespace tarvik::carts_itest {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kCartFrameLimit = 4'194'304;

class CartsOnPulse : public test::ProgramOnPulse {
 protected:
  void SetUp() override {
    ProgramOnPulse::SetUp();
    if (HasFatalFailure()) return;
    // One second of a 440 Hz tone at half scale, and one frame too many of silence for a pad.
    test::write_pcm16_wav(root / "jingle.wav", 48000, [](std::uint32_t i) {
      return static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    });
    test::write_pcm16_wav(root / "too long.wav", kCartFrameLimit + 1, [](std::uint32_t) { return std::int16_t{0}; });
  }
};

// The labels one pad row showed, in order, each once.
struct LabelLog {
  LabelLog(ListModel<CartPadRow>& model, int row) {
    auto note = [&model, row, this] {
      const QString label = model.row(row).label;
      if (labels.empty() || labels.back() != label) labels.push_back(label);
    };
    note();
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, note);
  }
  std::vector<QString> labels;
};

using test::peak;

TEST_F(CartsOnPulse, ALoadedSoundGoesFromLoadingToReadyAndItsPadPlaysIntoTheSink) {
  test::qt_app();
  ScriptedDialogs dialogs;
  // Eight over-long sounds for the Liners pads first: the one loader takes
  // them in turn, so the jingle waits its turn and is seen loading.
  for (int i = 0; i < 8; ++i) dialogs.answer_open({root / "too long.wav"});
  dialogs.answer_open({root / "jingle.wav"});

  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    w.window()->resize(1280, 1024);
    w.window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    test::settle(w.window());
    LabelLog effect_log(w.effect_pads(), 0);
    LabelLog liner_log(w.liner_pads(), 7);
    EXPECT_EQ(w.effect_pads().row(0).label.toStdString(), "F1 · Effect 1 · Empty");

    for (int slot = 8; slot < 16; ++slot) w.invoke_load_cart_sound(slot);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    w.invoke_load_cart_sound(0);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.effect_pads().row(0).label.endsWith(QStringLiteral("Ready")); }, 20000))
        << w.effect_pads().row(0).label.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.liner_pads().row(7).error.isEmpty(); }, 60000));
    test::settle(w.window());

    // The pad took the file's name with the sound; it was shown loading
    // before it was ready.
    const CartPadRow ready = w.effect_pads().row(0);
    EXPECT_EQ(ready.caption.toStdString(), "F1 jingle");
    EXPECT_TRUE(ready.loaded);
    EXPECT_FALSE(ready.loading);
    // The engine reports every 50 ms: a load that ends between two reports is
    // never seen loading, so "Loading…" may be missing but never out of order.
    std::vector<QString> seen = effect_log.labels;
    std::erase(seen, QStringLiteral("F1 · Effect 1 · Loading…"));
    const std::vector<QString> expected_labels = {"F1 · Effect 1 · Empty", "F1 · jingle · Ready"};
    EXPECT_EQ(seen, expected_labels);
    const auto loading = std::ranges::find(effect_log.labels, QStringLiteral("F1 · Effect 1 · Loading…"));
    EXPECT_TRUE(loading == effect_log.labels.end() ||
                std::ranges::find(effect_log.labels.begin(), loading, QStringLiteral("F1 · jingle · Ready")) == loading);

    // A refused sound names no pad.
    const CartPadRow refused = w.liner_pads().row(7);
    EXPECT_EQ(refused.caption.toStdString(), "8 Liner 8");
    EXPECT_EQ(refused.error.toStdString(), "Cart audio exceeds the 32 MiB limit");
    EXPECT_TRUE(refused.label.endsWith(QStringLiteral("Could not load: Cart audio exceeds the 32 MiB limit")))
        << refused.label.toStdString();
    EXPECT_FALSE(refused.loaded);
    // Refused, it was never ready (whether a report caught it loading depends on the 50 ms reports).
    EXPECT_TRUE(std::ranges::none_of(liner_log.labels, [](const QString& l) { return l.endsWith(QStringLiteral("Ready")); }));

    QQuickItem* pad = test::find_item(w.window(), "effects_pad_0");
    QQuickItem* refused_pad = test::find_item(w.window(), "liners_pad_7");
    EXPECT_TRUE(pad && refused_pad);
    if (!pad || !refused_pad) return {};
    EXPECT_TRUE(pad->isEnabled());
    EXPECT_FALSE(refused_pad->isEnabled());
    EXPECT_EQ(pad->property("text").toString().toStdString(), "F1 jingle");

    // With monitoring on (off, the main output gets silence), a click on the
    // pad plays the tone into the main sink.
    w.invoke_monitoring_toggled(true);
    auto recording = daemon_->record_monitor("main");
    EXPECT_TRUE(recording) << recording.error();
    if (!recording) return {};
    const QRectF r = test::window_rect(pad);
    EXPECT_TRUE(QRectF(QPointF(0, 0), w.window()->size()).contains(r.center())) << "the pad is off the window";
    QTest::mouseClick(w.window(), Qt::LeftButton, Qt::NoModifier, r.center().toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.effect_pads().row(0).playing; }, 10000));
    QTest::qWait(1500);
    const float loudest = peak((*recording)->stop());
    EXPECT_GT(loudest, 0.05f) << "the tone did not reach the sink";
    return {};
  };

  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
  // The open dialog: no title of its own, the audio filter.
  ASSERT_EQ(dialogs.shown().size(), 9u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::OpenFile);
  EXPECT_TRUE(dialogs.shown()[0].title.isEmpty());
  EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("Audio"))) << dialogs.shown()[0].text.toStdString();
}

// A pad's load failure stays in the main window's status line only while it
// holds: once the same pad has a good sound it is gone.
TEST_F(CartsOnPulse, APadsLoadFailureLeavesTheStatusLineOnceThePadLoads) {
  test::qt_app();
  { std::ofstream{root / "empty.wav"}; }
  ScriptedDialogs dialogs;
  dialogs.answer_open({root / "empty.wav"});
  dialogs.answer_open({root / "jingle.wav"});

  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    test::show_until_audio(w);
    const QString failure = QStringLiteral("Could not load cart 3: ");
    w.invoke_load_cart_sound(2);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.engine_status_line().startsWith(failure); }, 20000))
        << w.engine_status_line().toStdString();
    EXPECT_FALSE(w.effect_pads().row(2).error.isEmpty());
    EXPECT_EQ(w.effect_pads().row(2).caption.toStdString(), "F3 Effect 3") << "the damaged file named the pad";
    w.invoke_load_cart_sound(2);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.effect_pads().row(2).label.endsWith(QStringLiteral("Ready")); }, 20000))
        << w.effect_pads().row(2).label.toStdString();
    // The status that showed the pad ready is the one the line reads.
    EXPECT_FALSE(w.engine_status_line().contains(failure)) << w.engine_status_line().toStdString();
    return {};
  };

  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
  EXPECT_EQ(dialogs.shown().size(), 2u);
}

}  // namespace
}  // namespace tarvik::carts_itest
