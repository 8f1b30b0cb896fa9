// The speaker on a reader clock of the test's own, its request machine
// stepped by hand: what one pass says and how often, a result in two texts,
// a new result in old words, the waits for the reader after a window or a
// control took the focus, a window that is not active, a notice withdrawn,
// and a language switch settling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <chrono>
#include <string_view>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "windows/speaker.h"

namespace tarvik::speaker_test {
namespace {

using namespace std::chrono_literals;

struct Rig {
  Rig() {
    speaker.set_manual(true);
    speaker.set_reader_clock({[this] { return now; }, [this] { return control_focus; }});
    speaker.set_presenter([this] { return Speaker::Place{&window, visible, active}; });
    speaker.set_delivery([this](QQuickWindow*, const QString& notice) {
      said.push_back(notice);
      return true;
    });
    speaker.open();
  }
  // The next event-loop pass, then the machine's steps over `time`.
  void pass(std::chrono::milliseconds time = 0ms) {
    QCoreApplication::sendPostedEvents();
    for (auto left = time; left > 0ms; left -= 20ms) {
      now += 20ms;
      speaker.step();
    }
  }
  std::vector<QString> heard() { return std::exchange(said, {}); }

  QApplication& app = test::qt_app();
  QQuickWindow window;
  Speaker speaker;
  bool visible = true, active = true;
  Speaker::Clock::time_point now = Speaker::Clock::time_point{} + 1h;
  Speaker::Clock::time_point control_focus = Speaker::Clock::time_point{};
  std::vector<QString> said;
};

using V = std::vector<QString>;

// One pass's sentences go out together, each once; a text rewritten in the
// same words (case and full stop not heard) is no result; a new action in
// the same words is; a text's newer sentence replaces its older one still
// waiting; one result shown in two texts is said once.
TEST(Speaker, SaysEachResultOnce) {
  Rig r;
  const int status = r.speaker.add_source();
  const int device = r.speaker.add_source();
  r.speaker.say_from(status, QStringLiteral("Loading a.wav…"));
  r.speaker.say_from(status, QStringLiteral("Loaded a.wav"));
  r.speaker.say(QStringLiteral("Some servers are not connected"));
  r.speaker.say(QStringLiteral("Backup: Could not connect"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Loaded a.wav. Some servers are not connected. Backup: Could not connect."}));

  r.speaker.say_from(status, QStringLiteral("loaded a.wav."));
  r.pass();
  EXPECT_EQ(r.heard(), V{}) << "the same words again";
  r.speaker.say_from(status, {QStringLiteral("Loaded a.wav"), Action::next(Action::ShortcutEdit)});
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Loaded a.wav"})) << "a new action in the same words";

  r.speaker.say_from(status, QStringLiteral("Microphone active: Desk · 48000 Hz. Microphone muted."));
  r.speaker.say_from(device, QStringLiteral("Desk · 48000 Hz"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Microphone active: Desk · 48000 Hz. Microphone muted."}));
  r.speaker.say_from(device, QStringLiteral("Desk · 48000 Hz"));
  r.pass();
  EXPECT_EQ(r.heard(), V{}) << "the device field in a later pass, still the status line's words";

  r.speaker.forget(status);
  r.speaker.say_from(status, QStringLiteral("Loaded a.wav"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Loaded a.wav"})) << "after a rewrite in another language, the next text is new";
}

// The notice waits for the reader: 1.5 s after a window took the focus,
// 0.8 s after a control within one did, counted from those events on the
// reader's clock; in steps of the request machine, which stops once said.
TEST(Speaker, WaitsForTheReaderToPresentTheFocus) {
  struct Case {
    const char* what;
    bool window_focus;
    std::chrono::milliseconds control_focus_ago;
    std::chrono::milliseconds silent, said_by;
  } cases[] = {
      {"a window took the focus", true, 10s, 1440ms, 1520ms},
      {"a control took the focus", false, 0ms, 760ms, 840ms},
      {"a control half a second ago", false, 500ms, 260ms, 340ms},
      {"nothing moved", false, 10s, 0ms, 0ms},
      {"held", false, 10s, 2480ms, 2520ms},
  };
  for (const Case& c : cases) {
    Rig r;
    r.control_focus = r.now - c.control_focus_ago;
    if (c.window_focus) r.speaker.window_focus_changed();
    if (std::string_view(c.what) == "held") r.speaker.hold(2500ms);
    r.speaker.say(QStringLiteral("Deck A loaded."));
    r.pass(c.silent);
    if (c.silent > 0ms) {
      EXPECT_EQ(r.heard(), V{}) << c.what;
      EXPECT_TRUE(r.speaker.waiting()) << c.what;
    }
    r.pass(c.said_by - c.silent);
    EXPECT_EQ(r.heard(), (V{"Deck A loaded."})) << c.what;
    EXPECT_FALSE(r.speaker.waiting()) << c.what;
  }
}

// The action decides a repeat: another action's result in the words said
// last is said again, the same action's is not; the same action in other
// words is a change as any other.
TEST(Speaker, TheActionDecidesWhetherTheSameWordsAreANewResult) {
  Rig r;
  const int status = r.speaker.add_source();
  const Action add{Action::QueueAdd, 7};
  r.speaker.say_from(status, {QStringLiteral("Added 3 tracks to the queue."), add});
  r.pass();
  r.speaker.say_from(status, {QStringLiteral("Added 3 tracks to the queue."), add});
  r.pass();
  r.speaker.say_from(status, {QStringLiteral("Added 3 tracks to the queue."), {Action::QueueAdd, 8}});
  r.pass();
  r.speaker.say_from(status, {QStringLiteral("Added 3 tracks to the queue."), {Action::Playlist, 8}});
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Added 3 tracks to the queue.", "Added 3 tracks to the queue.",
                          "Added 3 tracks to the queue."}));
  r.speaker.say_from(status, {QStringLiteral("Se añadieron 3 pistas a la cola."), {Action::Playlist, 8}});
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Se añadieron 3 pistas a la cola."}));
  r.speaker.say_from(status, {QStringLiteral("Se añadieron 3 pistas a la cola."), {}});
  r.pass();
  EXPECT_EQ(r.heard(), V{}) << "no action: only a change is a result";
}

// A result that comes while the reader still presents the control the focus
// moved to, and that the control's own text shows (tracks added as the focus
// comes back to the queue's status field), is read with the control and not
// again as its description; one that comes later, or that the control does
// not show, is its description.
TEST(Speaker, AResultTheFocusedControlShowsIsReadWithIt) {
  struct Case {
    const char* what;
    std::chrono::milliseconds control_focus_ago;
    bool shown;
    bool described;
  } cases[] = {
      {"shown, the focus just came", 300ms, true, false},
      {"shown, the focus came long ago", 10s, true, true},
      {"not shown, the focus just came", 300ms, false, true},
  };
  for (const Case& c : cases) {
    Rig r;
    QString asked;
    r.speaker.set_focused_shows([&](QQuickWindow*, const QString& notice) {
      asked = notice;
      return c.shown;
    });
    QSignalSpy spoken(&r.speaker, &Speaker::spoken);
    r.control_focus = r.now - c.control_focus_ago;
    r.speaker.say(QStringLiteral("Added 3 tracks to the queue."));
    r.pass(1s);
    EXPECT_EQ(r.heard(), c.described ? V{"Added 3 tracks to the queue."} : V{}) << c.what;
    EXPECT_EQ(spoken.count(), 1) << c.what << ": said once either way";
    if (c.control_focus_ago < 1s) EXPECT_EQ(asked, "Added 3 tracks to the queue.") << c.what;
  }
}

// A window shown but not active keeps the notice until it has the focus,
// then says it after the wait for the window; a window of its own only
// (the settings window's status) drops it.
TEST(Speaker, AWindowNotActiveHoldsTheNoticeUntilItHasTheFocus) {
  Rig r;
  r.active = false;
  r.speaker.say(QStringLiteral("Loaded a.wav"));
  r.pass(3000ms);
  EXPECT_EQ(r.heard(), V{});
  EXPECT_FALSE(r.speaker.waiting()) << "no step runs while the window is not active";
  r.active = true;
  r.speaker.window_focus_changed();
  r.pass(1440ms);
  EXPECT_EQ(r.heard(), V{});
  r.pass(80ms);
  EXPECT_EQ(r.heard(), (V{"Loaded a.wav"}));

  Rig own;
  const int status = own.speaker.add_source([&own] { return &own.window; });
  own.active = false;
  own.speaker.say_from(status, {QStringLiteral("Shortcut assigned."), Action::next(Action::ShortcutEdit)});
  own.pass(100ms);
  own.active = true;
  own.speaker.window_focus_changed();
  own.pass(2000ms);
  EXPECT_EQ(own.heard(), V{});
}

// One speaker for both windows: the main window's results are said in the
// window the presenter is in, the settings window's status line only there
// and while it is active; with the presenter in the main window it is
// dropped, and the main window's result still goes out. Alone, the settings
// window's own result waits neither for its window nor for a control that
// took the focus; with another result, it waits as that one does.
TEST(Speaker, EachWindowsNoticeIsSaidWhereThePresenterIs) {
  Rig r;
  QQuickWindow settings;
  QQuickWindow* where = &settings;
  QQuickWindow* said_in = nullptr;
  r.speaker.set_presenter([&] { return Speaker::Place{where, true, true}; });
  r.speaker.set_delivery([&](QQuickWindow* w, const QString& notice) {
    said_in = w;
    r.said.push_back(notice);
    return true;
  });
  const int status = r.speaker.add_source();
  const int settings_status = r.speaker.add_source([&settings] { return &settings; });

  r.speaker.say_from(status, QStringLiteral("Deck A loaded"));
  r.speaker.say_from(settings_status, {QStringLiteral("Shortcut removed."), Action::next(Action::ShortcutEdit)});
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Deck A loaded. Shortcut removed."}));
  EXPECT_EQ(said_in, &settings);

  where = &r.window;
  r.speaker.say_from(settings_status, {QStringLiteral("Shortcut removed."), Action::next(Action::ShortcutEdit)});
  r.speaker.say_from(status, QStringLiteral("Deck B loaded"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Deck B loaded"}));
  EXPECT_EQ(said_in, &r.window);
  where = &settings;
  r.speaker.window_focus_changed();
  r.pass(2000ms);
  EXPECT_EQ(r.heard(), V{}) << "a result for the settings window is not kept for its return";

  r.control_focus = r.now;
  r.speaker.window_focus_changed();
  r.speaker.say_from(settings_status, {QStringLiteral("Shortcut editing cancelled."), Action::next(Action::ShortcutEdit)});
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Shortcut editing cancelled."})) << "its own result, on the control its key was on";
  r.speaker.say_from(settings_status, {QStringLiteral("Shortcut removed."), Action::next(Action::ShortcutEdit)});
  r.speaker.say_from(status, QStringLiteral("Deck A loaded"));
  r.pass(1440ms);
  EXPECT_EQ(r.heard(), V{}) << "with another result, both wait for the window that took the focus";
  r.pass(80ms);
  EXPECT_EQ(r.heard(), (V{"Shortcut removed. Deck A loaded."}));
}

// A result that no longer holds is not said while it waits, and its text is
// new again; the rest of the pass is said.
TEST(Speaker, AWithdrawnResultIsNotSaid) {
  Rig r;
  const int source = r.speaker.add_source();
  r.speaker.say(QStringLiteral("Studio: Could not connect"));
  r.speaker.say(QStringLiteral("Backup: Broadcasting"));
  r.speaker.withdraw(QStringLiteral("Studio: Could not connect."));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Backup: Broadcasting"}));

  r.speaker.say_from(source, QStringLiteral("Relay: Could not connect"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Relay: Could not connect"}));
  r.speaker.withdraw(QStringLiteral("Relay: Could not connect"));
  EXPECT_EQ(r.speaker.last_notice(), QString()) << "the notice said is taken back";
  r.speaker.say_from(source, QStringLiteral("Relay: Could not connect"));
  r.pass();
  EXPECT_EQ(r.heard(), (V{"Relay: Could not connect"})) << "said again once it fails again";
}

// A language switch settles a quarter second on, in the machine's steps.
TEST(Speaker, ALanguageSwitchSettlesInTheMachinesSteps) {
  Rig r;
  int settled = 0;
  r.speaker.language_switched([&] { ++settled; });
  EXPECT_TRUE(r.speaker.settling());
  r.pass(240ms);
  EXPECT_EQ(settled, 0);
  r.pass(20ms);
  EXPECT_EQ(settled, 1);
  EXPECT_FALSE(r.speaker.settling());
  r.pass(500ms);
  EXPECT_EQ(settled, 1);
}

}  // namespace
}  // namespace tarvik::speaker_test
