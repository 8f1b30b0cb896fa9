// MainWindow: the main window's interface to the program. The program (the
// tick, the controllers) writes its properties and installs one handler per
// user action; the QML view (ui/Main.qml) binds to the same properties under
// the same names and calls the invoke_ functions. Nothing outside this class
// touches QML internals.
//
//   auto window = MainWindow::create();           // loads ui/Main.qml, or the error text
//   if (!window) { report(window.error()); return 1; }
//   (*window)->on_play_cart([](int slot, bool prelisten) { ... });
//   (*window)->set_audio_ready(true);              // compares first, emits audio_ready_changed()
//   (*window)->window()->show();
//
// The lists of properties, texts, models and callbacks live in
// main_window_properties.h (how to add one is told there); the members come
// from the window kit (windows/kit/facade.h). Beside them this class holds
// the public functions that toggle views, move focus and scroll, the root key
// routing, and four 20 ms requests (initial focus, carts focus, view action,
// fixed-target focus) of one request machine: plain state with a step each,
// run by a QTimer only while its request is pending. Tests call the steps
// directly (set_manual_timers(true) keeps the real timers off).
//
// A facade built with the plain constructor has no view: everything works
// except what needs the window (focus moves and scrolling do nothing).
// User-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"
#include "util/secret_text.h"
#include "windows/callback.h"
#include "windows/kit/facade.h"
#include "windows/kit/request_machine.h"
#include "windows/kit/weak_handle.h"
#include "windows/speaker.h"
#include "windows/list_models.h"
#include "windows/main_window_properties.h"
#include "windows/queue_rows_model.h"
#include "windows/rows.h"
#include "windows/scroll_band.h"
#include "windows/window_codes.h"

class QQuickItem;
#include <QQuickWindow>


namespace tarvik {

class MainWindow;

// The handle the main window's handlers keep (windows/kit/weak_handle.h).
using MainWindowHandle = WeakHandle<MainWindow>;

class MainWindow : public WindowFacade {
  Q_OBJECT
  TARVIK_MAIN_WINDOW_VALUES(TARVIK_KIT_VALUE_PROPERTY)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_KIT_TEXT_PROPERTY)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_KIT_MODEL_PROPERTY)
  // The results a screen reader speaks once (see announce()).
  Q_PROPERTY(QString spoken_notice READ spoken_notice NOTIFY spoken_notice_changed)
  // The queue list's accessible description: always the selected track's text.
  Q_PROPERTY(QString queue_list_description READ selected_track_text NOTIFY selected_track_text_changed)
  // Rules derived from the properties above: the view, the menus and the
  // shortcut table read these flags (main_window.cpp says each rule).
  TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_RULE_PROPERTY)
  // A text composed of the properties above.
  Q_PROPERTY(QString engine_status_line READ engine_status_line NOTIFY engine_status_line_changed)

 public:
  // A facade without a view (tests of the interface, and the first step of create()).
  MainWindow();
  ~MainWindow() override;

  // Builds the facade and its window from `view` (ui/Main.qml unless a test
  // gives another file), in the Fusion style. A QML error, or a root object
  // that is no window, is returned as the error text; nothing aborts.
  static expected<std::unique_ptr<MainWindow>, QString> create(const QUrl& view = main_view_url()) {
    return create_facade<MainWindow>(view);
  }
  static QUrl main_view_url();

  TARVIK_MAIN_WINDOW_VALUES(TARVIK_KIT_VALUE_ACCESSORS)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_KIT_TEXT_ACCESSORS)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_KIT_MODEL_ACCESSORS)
  TARVIK_MAIN_WINDOW_CALLBACKS(TARVIK_KIT_CALLBACK_FUNCTIONS)
  TARVIK_MAIN_WINDOW_EDITS(TARVIK_KIT_EDIT_FUNCTION)
  // The server form's password: kept out of crash dumps and wiped
  // (util/secret_text.h); no view of this window shows it, so it is no property.
  const SecretText& server_password() const { return server_password_; }
  void set_server_password(const SecretText& value) {
    if (server_password_ != value) server_password_ = value;
  }
  // The presenter's choice in the upcoming-tracks list: the row and its text,
  // then select_queue_track(row).
  Q_INVOKABLE void choose_queue_row(int row, QString text);

  TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_RULE_ACCESSOR)
  const DeckControls& deck_controls(int deck) const { return deck == 0 ? deck_controls_a_ : deck_controls_b_; }
  // The audio engine status field: status_text, settings_status and
  // server_message, each after one space even when empty, then the
  // diagnostics while they are shown.
  QString engine_status_line() const;

  // The focus reporter: a control of the scrolled content that gains the
  // keyboard focus reports its window y and height here. The program's
  // handler scrolls with scroll_into_view(y - 64, height + 128).
  void on_focus_rect_changed(std::function<void(float y, float height)> handler);
  void invoke_focus_rect_changed(float y, float height) { focus_rect_changed_cb_.invoke(y, height); }

  // ---- public functions ----
  void toggle_monitoring();        // only while audio_ready
  void toggle_microphone();        // only while ready, not starting, not refreshing; never writes microphone_enabled
  void toggle_microphone_mute();   // only while audio_ready
  void toggle_queue();
  void toggle_carts();
  void focus_queue();
  void focus_queue_and_announce();
  void refocus();              // focus to "Refresh position and levels", the resting place
  void focus_first_control();  // focus to the monitoring check box
  // Keeps the band y..y+height (window coordinates) visible in the main scroll
  // view; at start-up, until the queue has taken the focus, nothing moves.
  Q_INVOKABLE void scroll_into_view(float y, float height);
  void open_server_settings() { invoke_open_settings(SettingsSection::Servers); }
  void open_metadata_settings() { invoke_open_settings(SettingsSection::ProgramMetadata); }
  // Starts each request timer while its request is pending and stops it otherwise.
  void update_timers();

  // The root key scope's routing: the shortcut table first, then (no modifier
  // held) the cart keys. True when the key is taken.
  Q_INVOKABLE bool route_key(int key, int modifiers, bool repeat);
  // A key pressed in the queue panel's upcoming-tracks list, offered to the
  // shortcut table before the list sees it (the queue edits run only from
  // there). True when a shortcut took it.
  Q_INVOKABLE bool route_queue_list_key(int key, int modifiers, bool repeat);
  // Whether the user bound the key to a global shortcut: the root key scope
  // accepts its shortcut override, so the key reaches the routing above
  // before a menu mnemonic takes it. Asks the handler installed here; none
  // installed, or a key without a name: false.
  Q_INVOKABLE bool key_is_bound(int key, int modifiers);
  void on_shortcut_key_bound(std::function<bool(KeyEvent event)> handler);

  // ---- the four request machines (timers 1-4) ----
  void initial_focus_tick();
  void carts_focus_tick();
  void view_action_tick();
  void focus_request_tick();
  bool timer_running(int timer) const { return requests_.running(timer); }
  // One 20 ms interval: each timer that runs now ticks once, in order 1-4.
  void tick_timers() { requests_.tick(); }
  // Tests drive the ticks themselves: the real timers then never start.
  void set_manual_timers(bool manual) { requests_.set_manual(manual); }

  // Results spoken once: a deck loaded, tracks added, the microphone, the
  // broadcast state, an error. The sentences of one event-loop pass go out
  // together, each once, as the description of the control that has the
  // focus (describe_focused_control), which a screen reader speaks for the
  // control it is on; with no control focused, as a notification (Main.qml). The facade announces
  // the changes of status_text, queue_notice, broadcast_state and
  // microphone_status itself, from the pass after audio became ready on
  // (what start-up shows is no result) and not when the language changed.
  void announce(const QString& sentence);
  // The status line shows the outcome of an action: spoken like any change
  // of it, and also when its words are the ones it shows already if the
  // action is another than the last result's (the same device opened again,
  // the same key refused again). A rewrite by set_status_text() in the same
  // words is no new result, nor is the same action's result handed again.
  void set_status_result(const ActionResult& result);
  // The same for a result whose English words are known: a language switch
  // then shows it in the new language (status_result_english), not the
  // engine's older line.
  void set_status_result(const ActionResult& result, std::string english);
  // A result of the presenter's own action that needs no engine (a server
  // added or removed): the same, and said also before audio is ready.
  void set_own_result(const ActionResult& result, std::string english);
  const std::string& status_result_english() const { return result_english_; }
  // The status line still shows that result.
  bool status_shows_result() const { return !result_english_.empty() && status_text() == result_shown_; }
  // That result in another language's words: shown, not said.
  void show_status_result_again(const QString& text);
  QString spoken_notice() const { return spoken_notice_; }
  // A result that no longer holds (a server's failure that has ended): not
  // said if it still waits, and off the control it was said on.
  void withdraw(const QString& sentence);
  // The speaker every result of the program's windows passes.
  Speaker& speaker() { return speaker_; }

  // Controls that say a result themselves while they have the focus (the
  // monitoring check box says "checked"): a key's outcome is not said again.
  enum class SpeakingControl { MonitoringCheck, DeckPlayButton, DeckTempoSlider, StopAllCarts, CartPad };
  // The main window has the focus, on that control (of deck 0/1, of pad
  // slot 0-15 by `index`).
  bool focus_is_on(SpeakingControl control, int index = 0) const;
  // An outcome the window will show: said as soon as it has words (now, or
  // at one of the window's next changes of its decks, pads or monitoring),
  // given up kOutcomeWait on. A newer one replaces an older one still waiting.
  using Outcome = std::function<std::optional<QString>(const MainWindow&)>;
  static constexpr std::chrono::milliseconds kOutcomeWait{5000};
  void await_outcome(Outcome outcome);
  // The presenter is being sent to `window` (shown, not yet active): the
  // results of this pass and after wait for it to have the focus and are
  // spoken there, not in the window the presenter leaves.
  void expect_presenter_in(QQuickWindow* window);
  // The program moved the focus within the presenter's window (a removed
  // control's successor): the results of this pass and after wait as they
  // do after a window change, so the reader takes in the new control first
  // and speaks the result once.
  void expect_focus_moved();

  // A weak handle that remembers the calling thread.
  MainWindowHandle weak_handle() { return MainWindowHandle(this); }

  // Shows the window, runs the event loop until it ends (the window closed
  // or a quit was asked for) and hides the window again. The first failure
  // is returned: no window to show, or a loop that ended with a nonzero code
  // (the window is then left shown).
  expected<void, QString> run();

 Q_SIGNALS:
  TARVIK_MAIN_WINDOW_VALUES(TARVIK_KIT_SIGNAL)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_KIT_TEXT_SIGNAL)
  TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_RULE_SIGNAL)
  void engine_status_line_changed();
  // Every time a notice appears, also one with the same words as the last.
  void spoken_notice_changed();
  // After spoken_notice_changed, when no control had the focus to speak it.
  void notice_without_focus();

 private:
  TARVIK_KIT_TEXTS_ANNOUNCER(TARVIK_MAIN_WINDOW_TEXTS)
  TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_RULE_FUNCTION)
  DeckControls deck_rule(const DeckRow& row, const DeckRow& other) const;
  void derive();
  int announce_changes_of(void (MainWindow::*changed)(), QString (MainWindow::*text)() const);
  QQuickWindow* presenter_window() const;
  void register_view_types() override;
  void view_loaded() override;
  void focus_item(QQuickItem* target);
  bool menu_has_focus() const;
  void scroll_to_band_of(QQuickItem* target, QQuickItem* band);
  void set_scroll_offset(double y);
  void active_focus_changed();
  void hand_off_focus_from(QQuickItem* disabled);
  QQuickItem* scroll_flickable() const;
  // The titled group (an item with a `caption`) around a control of the scrolled content, or null.
  QQuickItem* group_of(const QQuickItem* control) const;
  QQuickItem* focus_target_control() const;
  QQuickItem* focus_target_band() const;

  TARVIK_MAIN_WINDOW_VALUES(TARVIK_KIT_VALUE_MEMBER)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_KIT_TEXT_MEMBER)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_KIT_MODEL_MEMBER)
  TARVIK_MAIN_WINDOW_CALLBACKS(TARVIK_KIT_CALLBACK_MEMBER)
  TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_RULE_MEMBER)
  Callback<void(float, float)> focus_rect_changed_cb_;
  Callback<bool(KeyEvent)> shortcut_key_bound_cb_;
  SecretText server_password_;

  RequestMachine requests_{std::chrono::milliseconds(20)};

  void check_awaited_outcome();
  Speaker speaker_;
  Outcome awaited_outcome_;
  std::chrono::steady_clock::time_point awaited_until_{};
  QString spoken_notice_;
  std::string result_english_;  // the status line's newest result in English (empty: none known)
  QString result_shown_;        // that result as shown
  std::vector<std::shared_ptr<int>> notice_languages_;  // the language each announced text was last written in
  bool start_status_said_ = false;  // the engine's first status, said after the start-up focus
  int status_source_ = -1;          // status_text's number among the speaker's sources

  // The last control that had the focus (a Tab stop): where focus left from
  // when it falls back to a scope.
  QPointer<QQuickItem> last_control_;
  // From the start-up focus step until the focus lands: the queue takes the
  // focus where it is and the window stays at its top, with the decks.
  bool keep_start_view_ = false;
  // The engine became ready before the window's activation: the first
  // control takes the focus once the window is active.
  bool first_focus_waiting_ = false;
  // The engine became ready while a menu had the focus: the first control
  // takes it once the menu closes, if no control has it then.
  bool first_focus_after_menu_ = false;
  // The window the presenter is sent to, until it has the focus.
  QPointer<QQuickWindow> awaited_window_;
};

}  // namespace tarvik
