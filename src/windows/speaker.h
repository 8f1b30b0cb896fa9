// The one voice of the program's windows: every spoken result passes here.
//
// A result is a text and the source it came from (a facade text such as the
// status line, or none for a one-off outcome). The speaker keeps the notice
// waiting to be said, says each result once ("one action, one notice": a
// text rewritten in words that sound the same is no new result, a new action
// in the last one's words is), gathers the sentences of one event-loop pass
// into one notice, waits for the reader to present the window or the control
// the focus moved to, and hands the notice to the window the presenter is in
// (its focused control's description). A notice that is no longer true is
// taken back before it is said, or off the control that holds it.
//
// Its waits are requests of a request machine (20 ms steps), counted from the
// focus events on the reader's clock; tests give it a clock of their own and
// step the machine themselves.
//
// The program has one: the main window owns it and the settings window
// speaks through it (SettingsWindow::speak_through), its status line a
// source said only in its own window.
//
//   Speaker speaker(&window);
//   speaker.set_presenter([&] { return Speaker::Place{quick_window, true, true}; });
//   speaker.say(QStringLiteral("Deck A loaded."));          // said in the next pass
//   speaker.say_from(status, {text, Action::next(Action::CartShortcut)});  // a new action, same words
//   speaker.withdraw(QStringLiteral("Studio: Could not …")); // no longer true
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "windows/kit/request_machine.h"

class QQuickWindow;

namespace tarvik {

// What the presenter did that a result comes from: its kind and which time
// (a queue edit's serial, a device choice's count, or next() for a key or a
// click handled now). Kind None: no action, a state the program reports.
struct Action {
  enum Kind : std::uint8_t { None, QueueAdd, Playlist, DeviceChoice, CartShortcut, CartLoad, ShortcutEdit, ServerEdit };
  Kind kind = None;
  std::uint64_t serial = 0;
  bool operator==(const Action&) const = default;
  // An action of `kind` no result came from before.
  static Action next(Kind kind);
};

// A result as the controllers hand it over: its words and their cause. The
// same action's result written again is no new result; another action's is,
// even in the last one's words (the same key refused again).
struct ActionResult {
  QString text;
  Action action;
};

class Speaker : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;
  // How long a reader takes to catch up with a window that took the focus
  // (one that closed, one that opened), and to present a control the focus
  // moved to within a window (Tab, a list or a menu closing): a sentence
  // written on the control before then is said with the control and again
  // as its change.
  static constexpr std::chrono::milliseconds kAfterWindowFocus{1500};
  static constexpr std::chrono::milliseconds kAfterControlFocus{800};

  // The window the presenter is in: none (nothing shown: said at once), or
  // one that is shown and active or not (a notice waits for its activation).
  struct Place {
    QQuickWindow* window = nullptr;
    bool visible = false;
    bool active = false;
  };
  // The reader's clock: now, and when the reader was last told of a focus
  // within a window (accessible_events).
  struct ReaderClock {
    std::function<Clock::time_point()> now;
    std::function<Clock::time_point()> last_control_focus;
  };

  explicit Speaker(QObject* parent = nullptr);

  // Where notices go and how they are handed over: `deliver` puts the
  // notice on the focused control of the window (false: none had the focus).
  // The defaults: no window; describe_focused_control.
  void set_presenter(std::function<Place()> where);
  void set_delivery(std::function<bool(QQuickWindow*, const QString&)> deliver);
  void set_reader_clock(ReaderClock clock);
  // Whether the focused control of the window shows the notice in its own
  // text (the queue's status field holds the queue's notice). The default
  // reads the control's accessible text.
  void set_focused_shows(std::function<bool(QQuickWindow*, const QString&)> shows);
  // Tests: the machine's timer never starts, step() is its only clock.
  void set_manual(bool manual) { requests_.set_manual(manual); }
  void step() { requests_.tick(); }
  bool waiting() const { return requests_.running(1); }
  bool settling() const { return requests_.running(2); }

  // Results are said from now on (what start-up shows is no result).
  void open() { open_ = true; }
  bool is_open() const { return open_; }

  // A source of results (a facade text); its number for say_from().
  // `only_in`: a window's own results (the settings window's status line),
  // said only while the presenter is in that window and it is active, and
  // dropped, not kept, when it is not; alone they wait for no control the
  // focus moved to, nor for a window that took it (the window's own key
  // made them), only for a move the program asked for (focus_moved()).
  int add_source(std::function<QQuickWindow*()> only_in = {});
  // One-off outcome: said once, in the next pass, with the others of this pass.
  void say(const QString& sentence) { say_from(-1, sentence); }
  // A source's text changed: said unless it sounds as it did, or another
  // source still holds the same words (one result shown in two texts).
  void say_from(int source, const QString& sentence) { say_from(source, sentence, false); }
  // An action's result: as a change, and also in the words the source said
  // last when the action is a new one.
  void say_from(int source, const ActionResult& result) {
    say_from(source, result.text, new_action(source, result.action));
  }
  // The source shows the result of `action` (kept as its last one): true
  // when that is another action than the last one's (never for None).
  bool new_action(int source, Action action);
  // A source's text was rewritten in another language: no result, and its
  // next text is new.
  void forget(int source);
  // The sentence no longer holds: taken out of the waiting notice, or off
  // the control it was said on when nothing newer is on its way.
  void withdraw(const QString& sentence);

  // A window of the program took the focus, or the program moved the focus
  // within one: the waiting notice waits for the reader from now.
  void window_focus_changed();
  void focus_moved();
  // The notice waits at least `time` from now as well (the start-up status,
  // which a reader still busy with the new window would say with its first
  // control's focus).
  void hold(std::chrono::milliseconds time) { hold_until_ = clock_.now() + time; }
  // The window's language switched: once the program has rewritten its texts
  // (a few ticks after the relabelling), `settled` runs; until then a
  // rewrite is no result.
  void language_switched(std::function<void()> settled);
  static constexpr std::chrono::milliseconds kLanguageSettle{250};

  QString last_notice() const { return notice_; }
  QString pending_text() const;

 Q_SIGNALS:
  // Every time a notice is said, also one in the same words as the last:
  // `saying` just before it is handed to the window's control (a window's
  // own notification item follows it then, as before the control's
  // description), `spoken` after; `delivered`: a control of `window` had
  // the focus and holds it.
  void saying(const QString& notice);
  void spoken(const QString& notice, QQuickWindow* window, bool delivered);

 private:
  void say_from(int source, const QString& sentence, bool new_result);
  void speak();
  void request_pass();

  RequestMachine requests_{std::chrono::milliseconds(20)};
  std::function<Place()> where_;
  std::function<bool(QQuickWindow*, const QString&)> deliver_;
  std::function<bool(QQuickWindow*, const QString&)> shows_;
  // When the waiting notice's first sentence came.
  Clock::time_point queued_at_{};
  ReaderClock clock_;
  bool open_ = false;
  bool pass_queued_ = false;
  // Due: the next pass has begun and the notice waits only for the reader.
  bool due_ = false;
  Clock::time_point focus_back_at_{};  // a window took the focus, or the program moved it
  Clock::time_point moved_at_{};       // the program moved it
  Clock::time_point hold_until_{};
  std::optional<Clock::time_point> settle_at_;
  std::function<void()> settled_;
  // The sentences waiting, each with its source (-1: say()); a source's newer
  // sentence replaces its older one.
  QList<std::pair<int, QString>> pending_;
  struct Source {
    QString heard;                          // its text as last said, as it sounds
    std::function<QQuickWindow*()> only_in; // empty: said in any window
    Action action;                          // the action of its last result
  };
  bool said_only_in_its_window(int source) const;
  std::vector<Source> sources_;
  QString notice_;              // the last notice said
  QPointer<QQuickWindow> said_in_;
};

// Texts that sound the same: a full stop or the case is not heard.
QString as_heard(const QString& sentence);
// `whole` says `part` already: the same, or one of its sentences ending in it
// after a word's end ("Microphone active: Desk mic. Microphone muted" and
// "Desk mic").
bool says(const QString& whole, const QString& part);

}  // namespace tarvik
