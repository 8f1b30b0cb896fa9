// SettingsWindow: the settings window's interface to the program. A list of
// twelve sections beside the page of the current one, a read-only status
// line and "Close". The controllers create it once, install its handlers and
// copy the main window's settings state into it (the mirror table); the QML
// view (ui/SettingsWindow.qml, context property `settingsWindow`) binds to the
// same names and calls the invoke_ functions.
//
//   auto sw = SettingsWindow::create();                 // hidden; or the error text
//   auto later = SettingsWindow::create_later();        // its view made at the first show()
//   (*sw)->on_close_requested([] { ... });
//   (*sw)->set_current_section(SettingsSection::Servers);
//   if (auto shown = (*sw)->show(); !shown) report(shown.error());
//   (*sw)->set_focus_section_list(true);                // the entry gets the focus 10 ms later
//
// The tables live in settings_window_properties.h. Keys: an event filter on
// the window runs the shortcut capture before any control sees a key
// (capture_key, capture_release); what the focused control leaves goes to
// route_key (global shortcuts, Escape closes, plain keys to the cart pads).
// A capture ends, cancelled, when the window hides or leaves the keyboard
// shortcuts section. The focus request is a 10 ms request of a request
// machine; tests drive it with tick().
//
// A facade built with the plain constructor has no view: show() fails.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "util/expected.h"
#include "util/secret_text.h"
#include "windows/callback.h"
#include "windows/kit/facade.h"
#include "windows/kit/request_machine.h"
#include "windows/kit/weak_handle.h"
#include "windows/list_models.h"
#include "windows/password_mask.h"
#include "windows/rows.h"
#include "windows/settings_window_properties.h"
#include "windows/speaker.h"
#include "windows/window_codes.h"

class QEvent;

namespace tarvik {

// The mirror's rows as the kit's members, under the settings window's names.
#define TARVIK_SETTINGS_V_PROPERTY(T, main, name, init) TARVIK_KIT_VALUE_PROPERTY(T, name, init)
#define TARVIK_SETTINGS_T_PROPERTY(main, name, source) TARVIK_KIT_TEXT_PROPERTY(name, source)
#define TARVIK_SETTINGS_M_PROPERTY(M, main, name) TARVIK_KIT_SHARED_MODEL_PROPERTY(M, name)
#define TARVIK_SETTINGS_V_ACCESSORS(T, main, name, init) TARVIK_KIT_VALUE_ACCESSORS(T, name, init)
#define TARVIK_SETTINGS_T_ACCESSORS(main, name, source) TARVIK_KIT_TEXT_ACCESSORS(name, source)
#define TARVIK_SETTINGS_M_ACCESSORS(M, main, name) TARVIK_KIT_SHARED_MODEL_ACCESSORS(M, name)
#define TARVIK_SETTINGS_V_SIGNAL(T, main, name, init) void name##_changed();
#define TARVIK_SETTINGS_T_SIGNAL(main, name, source) void name##_changed();
#define TARVIK_SETTINGS_M_SIGNAL(M, main, name) void name##_changed();
#define TARVIK_SETTINGS_V_MEMBER(T, main, name, init) TARVIK_KIT_VALUE_MEMBER(T, name, init)
#define TARVIK_SETTINGS_T_MEMBER(main, name, source) TARVIK_KIT_TEXT_MEMBER(name, source)
#define TARVIK_SETTINGS_M_MEMBER(M, main, name) TARVIK_KIT_SHARED_MODEL_MEMBER(M, name)
#define TARVIK_SETTINGS_V_NONE(T, main, name, init)
#define TARVIK_SETTINGS_M_NONE(M, main, name)
#define TARVIK_SETTINGS_RULES(X)   \
  X(QString, window_title)           \
  X(bool, microphone_choice_allowed)
// A page's edit of one value of a group: set it, then report the whole group.
#define TARVIK_SETTINGS_GROUP_EDIT(T, name, group) \
  Q_INVOKABLE void edit_##name(T value) {        \
    set_##name(std::move(value));                \
    report_##group();                            \
  }

// Where the page of the current section lies in the page column, by the
// column's visible height and the page's preferred and minimum heights (at
// the page width): the column is at least the page's minimum plus its 8 px
// margins, the page at y 8 takes its preferred height or what the column
// leaves inside the margins, never less than its minimum.
struct PageCell {
  float content_height = 0;
  float page_height = 0;
};
PageCell page_cell(float visible_height, float preferred, float minimum);

class SettingsWindow : public WindowFacade {
  Q_OBJECT
  TARVIK_SETTINGS_MIRROR(TARVIK_SETTINGS_V_PROPERTY, TARVIK_SETTINGS_T_PROPERTY, TARVIK_SETTINGS_M_PROPERTY)
  TARVIK_SETTINGS_VALUES(TARVIK_KIT_VALUE_PROPERTY)
  TARVIK_SETTINGS_TEXTS(TARVIK_KIT_TEXT_PROPERTY)
  TARVIK_SETTINGS_MODELS(TARVIK_KIT_MODEL_PROPERTY)
  TARVIK_SETTINGS_RULES(TARVIK_KIT_RULE_PROPERTY)
  // The status line: the status, one space, the save status (never trimmed).
  Q_PROPERTY(QString settings_status_line READ settings_status_line NOTIFY settings_status_line_changed)
  // The text colour on the current entry's fixed light fill: the light scheme's in both.
  Q_PROPERTY(QColor fill_foreground READ fill_foreground CONSTANT)
  // The combination a capture holds while it waits for Enter, else empty:
  // the edited row shows it before it is confirmed.
  Q_PROPERTY(QString captured_shortcut READ captured_shortcut NOTIFY capture_state_changed)
  // The capture's step as the page shows it (a ShortcutCapture::Step): one
  // value, so that the Edit button's text and name change once per step.
  Q_PROPERTY(int capture_step READ capture_step NOTIFY capture_state_changed)
  // The server form's password as the page's field holds it: stand-ins of
  // its length, none of the password (windows/password_mask.h).
  Q_PROPERTY(QString server_password READ shown_server_password NOTIFY server_password_changed)

 public:
  SettingsWindow();
  ~SettingsWindow() override;

  static expected<std::unique_ptr<SettingsWindow>, QString> create(const QUrl& view = view_url()) {
    return create_facade<SettingsWindow>(view);
  }
  // The facade; its view is made when the window is first shown.
  static std::unique_ptr<SettingsWindow> create_later(const QUrl& view = view_url()) {
    return create_facade_later<SettingsWindow>(view);
  }
  static QUrl view_url();

  TARVIK_SETTINGS_MIRROR(TARVIK_SETTINGS_V_ACCESSORS, TARVIK_SETTINGS_T_ACCESSORS, TARVIK_SETTINGS_M_ACCESSORS)
  TARVIK_SETTINGS_VALUES(TARVIK_KIT_VALUE_ACCESSORS)
  TARVIK_SETTINGS_TEXTS(TARVIK_KIT_TEXT_ACCESSORS)
  TARVIK_SETTINGS_MODELS(TARVIK_KIT_MODEL_ACCESSORS)
  TARVIK_SETTINGS_FORWARDED(TARVIK_KIT_CALLBACK_FUNCTIONS)
  TARVIK_SETTINGS_CALLBACKS(TARVIK_KIT_CALLBACK_FUNCTIONS)
  TARVIK_SETTINGS_EDITS(TARVIK_KIT_EDIT_FUNCTION)
  TARVIK_SETTINGS_GROUP_EDITS(TARVIK_SETTINGS_GROUP_EDIT)
  // The groups' callbacks with every current value of the group.
  void report_voice_processing() { invoke_voice_processing_changed(voice_filter(), voice_compression()); }
  void report_ducking() {
    invoke_ducking_changed(ducking_enabled(), ducking_threshold(), ducking_reduction(), ducking_attack(),
                           ducking_recovery());
  }
  TARVIK_SETTINGS_RULES(TARVIK_KIT_RULE_ACCESSOR)
  // The server form's password, kept out of crash dumps and wiped
  // (util/secret_text.h). The program writes it (the mirror); the field's
  // edit writes the field's text (edit_server_password), its stand-ins and
  // what was typed among them.
  const SecretText& server_password() const { return server_password_; }
  void set_server_password(const SecretText& value);
  void set_server_password(const QString& typed);
  QString shown_server_password() const;
  // The program's status is the result of what the presenter did on a page:
  // once that page is left it is no longer shown, until a newer one comes.
  // The save status concerns the whole window and stays.
  QString settings_status_line() const {
    return (status_left_ ? QString() : status_message()) + QLatin1Char(' ') + settings_save_status();
  }
  QColor fill_foreground() const;

  // Shows the window (the kit's show(); fails without a view). The title bar
  // names the program once: the title already begins with it.
  expected<void, QString> show();

  // ---- keys ----
  // The capture pass, before the focused control; true when the key is used up.
  Q_INVOKABLE bool capture_key(int key, int modifiers, bool repeat);
  // A key release (auto-repeat releases are not passed): ends the quiet
  // period after a capture. True when used up.
  bool capture_release();
  // Whether a capture owns every key now (capturing, waiting, just ended).
  bool capturing() const {
    return capturing_keys() || capture_state() == ShortcutCapture::JustEnded ||
           capture_state() == ShortcutCapture::AwaitingEnter;
  }
  // Whether keys are being captured for an action (0-64) now.
  bool capturing_keys() const {
    return capture_state() == ShortcutCapture::Capturing && pending_action() >= 0 &&
           pending_action() < ShortcutAction::kCount;
  }
  int capture_step() const {
    if (capture_state() == ShortcutCapture::Capturing) return ShortcutCapture::Waiting;
    return capture_state() == ShortcutCapture::AwaitingEnter ? ShortcutCapture::Captured : ShortcutCapture::NoCapture;
  }
  // The bubbling pass of a key no control used: the global shortcuts, then
  // Escape closes, then a plain key goes to the cart pads.
  Q_INVOKABLE bool route_key(int key, int modifiers, bool repeat);
  // Whether the user bound the key to a global shortcut (the root accepts its
  // shortcut override). Asks the handler installed here; none: false.
  Q_INVOKABLE bool key_is_bound(int key, int modifiers);
  void on_shortcut_key_bound(std::function<bool(KeyEvent event)> handler);

  // ---- the keyboard shortcuts page ----
  // Edit/Add: a pending removal is dropped and a capture starts for the
  // selected action, with its prompt in the status line.
  Q_INVOKABLE void edit_selected_shortcut();
  // Restore: the capture and a pending removal end silently, then the
  // handler puts the default table back.
  Q_INVOKABLE void restore_shortcuts();
  // Confirm: the pending action's key goes (an empty key to the assign
  // handler), then nothing is pending.
  Q_INVOKABLE void confirm_shortcut_removal();
  // The page's status line (the handlers' outcomes too), also spoken: the
  // focused control, the Edit button during a capture, takes `spoken` (empty:
  // the text) as its description after the pass, once its new name is out.
  void show_shortcut_status(const QString& text, const QString& spoken = {});
  // The same for a text written again in the new language after a switch
  // (`text` gives it in the language of the moment).
  void show_shortcut_status(std::function<QString()> text);
  // The program's one speaker (the main window's), which then says this
  // window's status line too, while the presenter is in this window; until
  // it is given, a speaker of this window's own.
  void speak_through(Speaker& speaker);

  // ---- the section list ----
  // Keyboard focus to entry `index` (0-10; anything else the last entry);
  // the current section stays.
  Q_INVOKABLE void focus_entry(int index);
  // The entry that has the keyboard focus, or -1 (the focus is elsewhere, or no view).
  int focused_entry() const;
  // The page cell (page_cell) for the view.
  Q_INVOKABLE double page_content_height(double visible_height, double preferred, double minimum) const {
    return page_cell(float(visible_height), float(preferred), float(minimum)).content_height;
  }
  Q_INVOKABLE double page_height(double visible_height, double preferred, double minimum) const {
    return page_cell(float(visible_height), float(preferred), float(minimum)).page_height;
  }

  // ---- the focus request (10 ms) ----
  void focus_request_tick();
  bool timer_running() const { return requests_.running(1); }
  bool server_name_timer_running() const { return requests_.running(2); }
  void tick() { requests_.tick(); }
  void set_manual_timers(bool manual) { requests_.set_manual(manual); }

  WeakHandle<SettingsWindow> weak_handle() { return WeakHandle<SettingsWindow>(this); }

 Q_SIGNALS:
  TARVIK_SETTINGS_MIRROR(TARVIK_SETTINGS_V_SIGNAL, TARVIK_SETTINGS_T_SIGNAL, TARVIK_SETTINGS_M_SIGNAL)
  TARVIK_SETTINGS_VALUES(TARVIK_KIT_SIGNAL)
  TARVIK_SETTINGS_TEXTS(TARVIK_KIT_TEXT_SIGNAL)
  TARVIK_SETTINGS_RULES(TARVIK_KIT_RULE_SIGNAL)
  void settings_status_line_changed();
  void server_password_changed();
  // The step of the focus_server_name request: the servers page focuses its name field.
  void server_name_focus_requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void announce_texts() override;
  TARVIK_SETTINGS_RULES(TARVIK_KIT_RULE_FUNCTION)
  void derive();
  void fill_section_names();
  void end_capture();
  void clear_shortcut_status();
  QString captured_combination() const;
  QString captured_shortcut() const;
  void apply_title();
  void register_view_types() override;
  void view_loaded() override;
  // A control that took the focus from a key comes into the page's view.
  void active_focus_changed();

  TARVIK_SETTINGS_MIRROR(TARVIK_SETTINGS_V_MEMBER, TARVIK_SETTINGS_T_MEMBER, TARVIK_SETTINGS_M_MEMBER)
  TARVIK_SETTINGS_VALUES(TARVIK_KIT_VALUE_MEMBER)
  TARVIK_SETTINGS_TEXTS(TARVIK_KIT_TEXT_MEMBER)
  TARVIK_SETTINGS_MODELS(TARVIK_KIT_MODEL_MEMBER)
  TARVIK_SETTINGS_FORWARDED(TARVIK_KIT_CALLBACK_MEMBER)
  TARVIK_SETTINGS_CALLBACKS(TARVIK_KIT_CALLBACK_MEMBER)
  TARVIK_SETTINGS_RULES(TARVIK_KIT_RULE_MEMBER)
  Callback<bool(KeyEvent)> shortcut_key_bound_cb_;
  SecretText server_password_;
  PasswordMask password_mask_;  // what the field holds in the password's place
  QString spoken_status_;
  std::function<QString()> status_source_;  // the shown status in the language of the moment; none: as it is
  void show_own_status(const char* source, const QString& spoken = {});
  bool status_after_focus_ = false;  // the next status waits for a focus the program moved
  void use_speaker(Speaker& speaker);
  std::unique_ptr<Speaker> own_speaker_;  // none once the program's is given
  QPointer<Speaker> speaker_;
  int status_voice_ = -1;  // the status line's number among the speaker's sources
  // The section the status came on (-1: none), and whether it was left since.
  int status_page_ = -1;
  bool status_left_ = false;
  // A key press is being handled: a focus change now is the keyboard's.
  bool key_in_hand_ = false;

  RequestMachine requests_{std::chrono::milliseconds(10)};
};

}  // namespace tarvik
