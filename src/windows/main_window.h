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
// main_window_properties.h (how to add one is told there). Beside them this
// class holds the public functions that toggle views, move focus and scroll,
// the root key routing, and the four 20 ms request machines (initial focus,
// carts focus, view action, fixed-target focus): plain state with a tick each,
// run by a QTimer only while its request is pending. Tests call the ticks
// directly (set_manual_timers(true) keeps the real timers off).
//
// A facade built with the plain constructor has no view: everything works
// except what needs the window (focus moves and scrolling do nothing).
// User-interface thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "util/expected.h"
#include "windows/callback.h"
#include "windows/list_models.h"
#include "windows/main_window_properties.h"
#include "windows/queue_rows_model.h"
#include "windows/rows.h"

class QQmlEngine;
class QQuickItem;
#include <QQuickWindow>


namespace tarvik {

class MainWindow;

// A handle on the main window that does not keep it alive and works only on
// the thread that made it. Handlers keep one; get() gives the window only on
// that thread and only while the window exists, and nothing otherwise, so a
// handler run on a worker thread or after the window is gone does nothing.
class MainWindowHandle {
 public:
  MainWindowHandle() = default;
  MainWindow* get() const;
  std::thread::id thread() const { return thread_; }

 private:
  friend class MainWindow;
  QPointer<MainWindow> window_;
  std::thread::id thread_;
};

// Where a band (window y, height) must bring the scroll view so that it is
// visible: the new content offset (positive when scrolled down), clamped to
// what the content allows. A band above the view comes to its top, one below
// (or taller than the view) to its bottom; a visible band moves nothing.
double scroll_offset_for_band(double y, double height, double view_top, double view_height, double content_y,
                              double content_height);

namespace detail {
template <class T>
bool same_value(const T& a, const T& b) {
  return a == b;  // floats by value: a NaN never equals, so writing one always counts
}
}  // namespace detail

#define TARVIK_MW_VALUE_PROPERTY(T, name, init) Q_PROPERTY(T name READ name WRITE set_##name NOTIFY name##_changed)
#define TARVIK_MW_TEXT_PROPERTY(name, source) Q_PROPERTY(QString name READ name WRITE set_##name NOTIFY name##_changed)
#define TARVIK_MW_MODEL_PROPERTY(M, name) Q_PROPERTY(tarvik::ListModelBase* name READ name##_model CONSTANT)

#define TARVIK_MW_VALUE_ACCESSORS(T, name, init)  \
  T name() const { return name##_; }              \
  void set_##name(T value) {                      \
    if (detail::same_value(name##_, value)) return; \
    name##_ = std::move(value);                   \
    Q_EMIT name##_changed();                        \
  }
#define TARVIK_MW_TEXT_ACCESSORS(name, source) \
  QString name() const { return name##_.written ? name##_.value : translated(source); } \
  void set_##name(QString value) { write_text(name##_, source, std::move(value), &MainWindow::name##_changed); }
#define TARVIK_MW_MODEL_ACCESSORS(M, name) \
  M& name() { return name##_; }            \
  const M& name() const { return name##_; } \
  ListModelBase* name##_model() { return &name##_; }
#define TARVIK_MW_CALLBACK_FUNCTIONS(R, name, params, args) \
  void on_##name(std::function<R params> handler) {         \
    note_install(#name);                                    \
    name##_cb_.install(std::move(handler));                 \
  }                                                         \
  Q_INVOKABLE R invoke_##name params { return name##_cb_.invoke args; }

#define TARVIK_MW_SIGNAL(T, name, init) void name##_changed();
#define TARVIK_MW_TEXT_SIGNAL(name, source) void name##_changed();
#define TARVIK_MW_VALUE_MEMBER(T, name, init) T name##_ = init;
#define TARVIK_MW_TEXT_MEMBER(name, source) TranslatedText name##_;
#define TARVIK_MW_MODEL_MEMBER(M, name) M name##_;
#define TARVIK_MW_CALLBACK_MEMBER(R, name, params, args) Callback<R params> name##_cb_;

class MainWindow : public QObject {
  Q_OBJECT
  TARVIK_MAIN_WINDOW_VALUES(TARVIK_MW_VALUE_PROPERTY)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_MW_TEXT_PROPERTY)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_MW_MODEL_PROPERTY)
  // The queue list's accessible description: always the selected track's text.
  Q_PROPERTY(QString queue_list_description READ selected_track_text NOTIFY selected_track_text_changed)
  // The window's colours by the dark flag (the palette's window colour is dark).
  Q_PROPERTY(bool dark_theme READ dark_theme WRITE set_dark_theme NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_background READ theme_background NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_foreground READ theme_foreground NOTIFY dark_theme_changed)
  // Rules and texts derived from the properties above, which the view shows
  // in more than one place (a button and its menu entry) or composes.
  Q_PROPERTY(bool connect_allowed READ connect_allowed NOTIFY connect_allowed_changed)
  Q_PROPERTY(bool microphone_toggle_allowed READ microphone_toggle_allowed NOTIFY microphone_toggle_allowed_changed)
  Q_PROPERTY(QString engine_status_line READ engine_status_line NOTIFY engine_status_line_changed)

 public:
  // A facade without a view (tests of the interface, and the first step of create()).
  MainWindow();
  ~MainWindow() override;

  // Builds the facade and its window from `view` (ui/Main.qml unless a test
  // gives another file), in the Fusion style. A QML error, or a root object
  // that is no window, is returned as the error text; nothing aborts.
  static expected<std::unique_ptr<MainWindow>, QString> create(const QUrl& view = main_view_url());
  static QUrl main_view_url();

  TARVIK_MAIN_WINDOW_VALUES(TARVIK_MW_VALUE_ACCESSORS)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_MW_TEXT_ACCESSORS)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_MW_MODEL_ACCESSORS)
  TARVIK_MAIN_WINDOW_CALLBACKS(TARVIK_MW_CALLBACK_FUNCTIONS)

  // Getters the settings synchronisation and the shortcut actions read.
  bool get_microphone_muted() const { return microphone_muted(); }
  bool get_monitoring() const { return monitoring(); }
  int get_language() const { return language(); }
  QString get_server_host() const { return server_host(); }
  int get_server_port() const { return server_port(); }
  QString get_server_mount() const { return server_mount(); }
  QString get_server_username() const { return server_username(); }
  QString get_server_password() const { return server_password(); }
  bool get_server_tls() const { return server_tls(); }
  int get_server_bitrate() const { return server_bitrate(); }

  // "Connect broadcast" (button and menu entry): the engine runs, and no
  // broadcast runs or some configured server is not connected yet.
  bool connect_allowed() const {
    return audio_ready() && (!broadcast_active() || connected_server_count() < server_count());
  }
  // The microphone on/off button and toggle_microphone(): the engine runs and
  // the microphone is neither opening nor being listed again.
  bool microphone_toggle_allowed() const {
    return audio_ready() && !microphone_starting() && !microphones_refreshing();
  }
  // The audio engine status field: status_text, settings_status and
  // server_message, each after one space even when empty, then the
  // diagnostics while they are shown.
  QString engine_status_line() const;

  bool dark_theme() const { return dark_theme_; }
  void set_dark_theme(bool dark);
  QColor theme_background() const;
  QColor theme_foreground() const;

  // The focus reporter: a control of the scrolled content that gains the
  // keyboard focus reports its window y and height here. The program's
  // handler scrolls with scroll_into_view(y - 64, height + 128).
  void on_focus_rect_changed(std::function<void(float y, float height)> handler);
  void invoke_focus_rect_changed(float y, float height) { focus_rect_changed_cb_.invoke(y, height); }

  // Called with each installer's callback name, in order (start-up tests).
  void set_install_observer(std::function<void(std::string_view)> observer) { install_observer_ = std::move(observer); }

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
  // Keeps the band y..y+height (window coordinates) visible in the main scroll view.
  Q_INVOKABLE void scroll_into_view(float y, float height);
  void open_server_settings() { invoke_open_settings(7); }
  void open_metadata_settings() { invoke_open_settings(10); }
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
  bool timer_running(int timer) const { return running_.at(static_cast<std::size_t>(timer - 1)); }
  // One 20 ms interval: each timer that runs now ticks once, in order 1-4.
  void tick_timers();
  // Tests drive the ticks themselves: the real timers then never start.
  void set_manual_timers(bool manual);

  // The window (null for a facade without a view) and its items by objectName.
  // Always the same window for one facade.
  QQuickWindow* window() const { return window_; }

  // A weak handle that remembers the calling thread.
  MainWindowHandle weak_handle();

  // Shows the window, runs the event loop until it ends (the window closed
  // or a quit was asked for) and hides the window again. The first failure
  // is returned: no window to show, or a loop that ended with a nonzero code
  // (the window is then left shown).
  expected<void, QString> run();
  QQuickItem* item(const char* object_name) const;

 Q_SIGNALS:
  TARVIK_MAIN_WINDOW_VALUES(TARVIK_MW_SIGNAL)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_MW_TEXT_SIGNAL)
  void dark_theme_changed();
  void connect_allowed_changed();
  void microphone_toggle_allowed_changed();
  void engine_status_line_changed();

 private:
  struct TranslatedText {
    QString value;
    bool written = false;
  };
  static QString translated(const char* source);
  void write_text(TranslatedText& text, const char* source, QString value, void (MainWindow::*changed)());
  void language_switched();
  void note_install(std::string_view name);
  void focus_item(QQuickItem* target);
  void scroll_to_band_of(QQuickItem* target, QQuickItem* band);
  void set_scroll_offset(double y);
  void active_focus_changed();
  void hand_off_focus_from(QQuickItem* disabled);
  QQuickItem* scroll_flickable() const;
  QQuickItem* focus_target_control() const;
  QQuickItem* focus_target_band() const;
  QString load_view(const QUrl& view);

  TARVIK_MAIN_WINDOW_VALUES(TARVIK_MW_VALUE_MEMBER)
  TARVIK_MAIN_WINDOW_TEXTS(TARVIK_MW_TEXT_MEMBER)
  TARVIK_MAIN_WINDOW_MODELS(TARVIK_MW_MODEL_MEMBER)
  TARVIK_MAIN_WINDOW_CALLBACKS(TARVIK_MW_CALLBACK_MEMBER)
  Callback<void(float, float)> focus_rect_changed_cb_;
  Callback<bool(KeyEvent)> shortcut_key_bound_cb_;
  std::function<void(std::string_view)> install_observer_;
  bool dark_theme_ = false;

  std::array<QTimer, 4> timers_;
  std::array<bool, 4> running_{};
  bool manual_timers_ = false;

  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
  // The last control that had the focus (a Tab stop): where focus left from
  // when it falls back to a scope.
  QPointer<QQuickItem> last_control_;
};

}  // namespace tarvik
