// The window kit: what every window facade shares. A facade is one QObject
// per window holding the window's interface (values, translated texts, list
// models, callbacks); its QML view binds to the same names. The kit gives
// the members from tables, the view (load, show, hide, theme, teardown), the
// weak handle (weak_handle.h) and the deferred requests (request_machine.h).
//
// How a new window is made, step by step:
//   1. The tables, in src/windows/<window>_properties.h, one X-macro per kind:
//        <WINDOW>_VALUES(X)     X(type, name, initial value)
//        <WINDOW>_TEXTS(X)      X(name, QT_TRANSLATE_NOOP("<Context>", "English source"))
//        <WINDOW>_MODELS(X)     X(model type, name)
//        <WINDOW>_CALLBACKS(X)  X(result, name, (parameters), (arguments))
//        <WINDOW>_EDITS(X)      X(type, name, callback): one user edit (step 4)
//      The initial values come from the one constant that names them
//      (util/engine_constants.h), never a second literal.
//   2. The class derives from WindowFacade and expands the tables with the
//      kit's macros (main_window.h is the model):
//        class SettingsWindow : public WindowFacade {
//          Q_OBJECT
//          SETTINGS_VALUES(TARVIK_KIT_VALUE_PROPERTY)   ... TEXT_ / MODEL_PROPERTY
//         public:
//          SETTINGS_VALUES(TARVIK_KIT_VALUE_ACCESSORS)  ... TEXT_ / MODEL_ACCESSORS,
//          SETTINGS_CALLBACKS(TARVIK_KIT_CALLBACK_FUNCTIONS)
//          SETTINGS_EDITS(TARVIK_KIT_EDIT_FUNCTION)
//          TARVIK_KIT_TEXTS_ANNOUNCER(SETTINGS_TEXTS)
//         Q_SIGNALS:
//          SETTINGS_VALUES(TARVIK_KIT_SIGNAL)  SETTINGS_TEXTS(TARVIK_KIT_TEXT_SIGNAL)
//         private:
//          SETTINGS_VALUES(TARVIK_KIT_VALUE_MEMBER) ... TEXT_ / MODEL_ / CALLBACK_MEMBER
//        };
//      The constructor passes the window's names to the kit:
//        SettingsWindow() : WindowFacade({"SettingsWindow", "settingsWindow", "the settings have no window"}) {}
//      and the destructor calls close_view() first, so the view goes before
//      the models it shows.
//   3. Rules with more than one term are values the facade derives: a
//      Q_PROPERTY with a NOTIFY, computed by one function, re-checked by
//      derive() whenever an input's notify fires (compare, then notify, so an
//      unchanged pass notifies nobody). QML's `enabled:`, the menus and the
//      shortcut table read the flag, never the formula.
//   4. A user edit is one call: edit_<name>(v) sets the value, then invokes
//      the callback given in the edit's row. QML calls only edit_<name>.
//   5. Codes the view shows or passes (sections, actions, states) are enums
//      (Q_ENUM in the facade or in window_codes.h), visible in QML as
//      <Class>.<Name>; no bare number crosses the view.
//   6. Deferred steps (focus moves, view actions) are requests of a
//      RequestMachine member, added in the constructor, updated from the
//      notify signals of their conditions.
//   7. create(): `create_facade<SettingsWindow>(view_url)` loads the view
//      (ui/<Window>.qml, registered in ui/CMakeLists.txt) with the facade as
//      its one context object; the QML file names no other (check-layers).
//      A window that start-up need not show uses create_facade_later: the
//      facade works at once, its view is made when it is first shown
//      (view_made() then fires). show(), hide(), showing(), set_owner() and
//      the theme colours come with the kit.
//   8. Tests: the initial-value table (tests/windows), the view test with its
//      EN/ES accessibility table (tests/support/ui/accessible_table.h) and the
//      callback recorder (tests/support/ui/call_log.h).
//
// A facade built with the plain constructor has no view: everything works
// except what needs the window. User-interface thread only.
#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/expected.h"
#include "windows/callback.h"
#include "windows/list_models.h"

class QQmlEngine;
class QQuickItem;

namespace tarvik {

namespace detail {
template <class T>
bool same_value(const T& a, const T& b) {
  return a == b;  // floats by value: a NaN never equals, so writing one always counts
}
template <class C, class R, class V>
void call_then(C& c, R (C::*then)(), const V&) {
  (c.*then)();
}
template <class C, class R, class A, class V>
void call_then(C& c, R (C::*then)(A), const V& value) {
  (c.*then)(value);
}
}  // namespace detail

// ---- the members a table row gives ----
#define TARVIK_KIT_VALUE_PROPERTY(T, name, init) Q_PROPERTY(T name READ name WRITE set_##name NOTIFY name##_changed)
#define TARVIK_KIT_TEXT_PROPERTY(name, source) Q_PROPERTY(QString name READ name WRITE set_##name NOTIFY name##_changed)
#define TARVIK_KIT_MODEL_PROPERTY(M, name) Q_PROPERTY(tarvik::ListModelBase* name READ name##_model CONSTANT)

#define TARVIK_KIT_VALUE_ACCESSORS(T, name, init)   \
  T name() const { return name##_; }                \
  void set_##name(T value) {                        \
    if (detail::same_value(name##_, value)) return; \
    name##_ = std::move(value);                     \
    Q_EMIT name##_changed();                        \
  }
#define TARVIK_KIT_TEXT_ACCESSORS(name, source)                       \
  QString name() const { return text_of(name##_, source); }          \
  void set_##name(QString value) {                                    \
    if (write_text(name##_, source, std::move(value))) Q_EMIT name##_changed(); \
  }
#define TARVIK_KIT_MODEL_ACCESSORS(M, name) \
  M& name() { return name##_; }             \
  const M& name() const { return name##_; } \
  ListModelBase* name##_model() { return &name##_; }
#define TARVIK_KIT_CALLBACK_FUNCTIONS(R, name, params, args) \
  void on_##name(std::function<R params> handler) {          \
    note_install(#name);                                     \
    name##_cb_.install(std::move(handler));                  \
  }                                                          \
  Q_INVOKABLE R invoke_##name params { return name##_cb_.invoke args; }
// One user edit: the value first, then its callback with the new value (a
// callback without parameters is called without it).
#define TARVIK_KIT_EDIT_FUNCTION(T, name, then)                                                   \
  Q_INVOKABLE void edit_##name(T value) {                                                         \
    set_##name(std::move(value));                                                                 \
    detail::call_then(*this, &std::remove_reference_t<decltype(*this)>::invoke_##then, name());   \
  }

// A list model another facade owns, shared by reference (the settings
// window shows the main window's lists): no model until the first write.
#define TARVIK_KIT_SHARED_MODEL_PROPERTY(M, name) \
  Q_PROPERTY(tarvik::ListModelBase* name READ name##_model NOTIFY name##_changed)
#define TARVIK_KIT_SHARED_MODEL_ACCESSORS(M, name)       \
  M* name() const { return name##_.data(); }             \
  ListModelBase* name##_model() const { return name##_.data(); } \
  void set_##name(M* model) {                            \
    if (name##_.data() == model) return;                 \
    name##_ = model;                                     \
    Q_EMIT name##_changed();                             \
  }
#define TARVIK_KIT_SHARED_MODEL_SIGNAL(M, name) void name##_changed();
#define TARVIK_KIT_SHARED_MODEL_MEMBER(M, name) QPointer<M> name##_;

#define TARVIK_KIT_SIGNAL(T, name, init) void name##_changed();
#define TARVIK_KIT_TEXT_SIGNAL(name, source) void name##_changed();
#define TARVIK_KIT_VALUE_MEMBER(T, name, init) T name##_ = init;
#define TARVIK_KIT_TEXT_MEMBER(name, source) TranslatedText name##_;
#define TARVIK_KIT_MODEL_MEMBER(M, name) M name##_;
#define TARVIK_KIT_CALLBACK_MEMBER(R, name, params, args) Callback<R params> name##_cb_;

// A rule: a value the facade derives (rule_<name>() computes it). derive()
// recomputes every rule and announces only the ones that differ.
#define TARVIK_KIT_RULE_PROPERTY(T, name) Q_PROPERTY(T name READ name NOTIFY name##_changed)
#define TARVIK_KIT_RULE_ACCESSOR(T, name) \
  T name() const { return name##_; }
#define TARVIK_KIT_RULE_SIGNAL(T, name) void name##_changed();
#define TARVIK_KIT_RULE_MEMBER(T, name) T name##_{};
#define TARVIK_KIT_DERIVE_RULE(T, name)          \
  {                                              \
    T value = rule_##name();                     \
    if (!detail::same_value(name##_, value)) {   \
      name##_ = std::move(value);                \
      Q_EMIT name##_changed();                   \
    }                                            \
  }
#define TARVIK_KIT_RULE_FUNCTION(T, name) T rule_##name() const;

// The texts the program has not written follow a language switch.
#define TARVIK_KIT_ANNOUNCE_TEXT(name, source) \
  if (!name##_.written) Q_EMIT name##_changed();
#define TARVIK_KIT_TEXTS_ANNOUNCER(TEXTS) \
  void announce_texts() override { TEXTS(TARVIK_KIT_ANNOUNCE_TEXT) }

class WindowFacade : public QObject {
  Q_OBJECT
  // The window's colours by the dark flag (the palette's window colour is dark).
  Q_PROPERTY(bool dark_theme READ dark_theme WRITE set_dark_theme NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_background READ theme_background NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_foreground READ theme_foreground NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_accent READ theme_accent NOTIFY dark_theme_changed)
  Q_PROPERTY(QColor theme_accent_foreground READ theme_accent_foreground NOTIFY dark_theme_changed)
  // The parts of a view that its first frame need not show (the main
  // window's cart area, below the fold) are built once this is true: after
  // the window's first frame, or at the first input the program receives if
  // that comes sooner (so no key or click meets a part not built yet), or a
  // moment after the window is first shown if it shows no frame.
  Q_PROPERTY(bool view_complete READ view_complete NOTIFY view_complete_changed)

 public:
  // The names a window gives the kit.
  struct Names {
    const char* text_context;  // the translations' context of the window's texts
    const char* context_name;  // the view's one context object ("mainWindow")
    const char* no_view_text;  // show() without a view
  };

  ~WindowFacade() override;

  // The window (null for a facade without a view); always the same one.
  QQuickWindow* window() const { return window_; }
  // An item of the view by objectName, or null.
  QQuickItem* item(const char* object_name) const;
  // Keeps the window above `owner`; it opens centred over it.
  void set_owner(QWindow* owner);
  // Opens centred over `anchor` (the owner when there is one), without
  // being kept above it.
  void set_anchor(QWindow* anchor) { anchor_ = anchor; }
  // Shows, raises and activates the window, making a deferred view first;
  // fails without a view or when the window system shows nothing.
  expected<void, QString> show();
  // Makes a deferred view now (nothing when there is none or it exists); the
  // QML error when it cannot be made.
  expected<void, QString> make_view();
  void hide();
  bool showing() const;

  bool view_complete() const { return view_complete_; }
  // Builds the parts still waiting now (nothing when they are built).
  void complete_view();

  bool dark_theme() const { return dark_theme_; }
  void set_dark_theme(bool dark);
  QColor theme_background() const;
  QColor theme_foreground() const;
  QColor theme_accent() const;
  QColor theme_accent_foreground() const;

  // Called with each installer's callback name, in order (start-up tests).
  void set_install_observer(std::function<void(std::string_view)> observer) { install_observer_ = std::move(observer); }

 Q_SIGNALS:
  void dark_theme_changed();
  void view_complete_changed();
  // A deferred view was made (window() is no longer null).
  void view_made();

 protected:
  explicit WindowFacade(Names names);

  // Builds the facade and its window from `view`. A QML error, or a root
  // object that is no window, is returned as the error text; nothing aborts.
  template <class Facade>
  static expected<std::unique_ptr<Facade>, QString> create_facade(const QUrl& view) {
    auto facade = std::make_unique<Facade>();
    QString error = facade->load_view(view);
    if (!error.isEmpty()) return unexpected(error);
    return facade;
  }
  // The facade now, its view at the first show() or make_view().
  template <class Facade>
  static std::unique_ptr<Facade> create_facade_later(const QUrl& view) {
    auto facade = std::make_unique<Facade>();
    facade->later_view_ = view;
    return facade;
  }
  QString load_view(const QUrl& view);
  // Hides every item, deletes the window, then its QML engine (see
  // destroy_window_view); the derived destructor calls it
  // first, while the models the view shows still exist.
  void close_view();
  // Before the view is created (the view's own QML types), and after.
  virtual void register_view_types() {}
  virtual void view_loaded() {}

  struct TranslatedText {
    QString value;
    bool written = false;
  };
  QString translated(const char* source) const;
  QString text_of(const TranslatedText& text, const char* source) const {
    return text.written ? text.value : translated(source);
  }
  // True when the shown text changed.
  bool write_text(TranslatedText& text, const char* source, QString value);
  virtual void announce_texts() {}
  void note_install(std::string_view name);

 private:
  void language_switched();
  // A screen reader told that the window is on screen or gone.
  void tell_showing(bool shown);
  // From the loaded view on: completes it at its first frame or input.
  void watch_for_completion();
  void stop_input_watch();

  Names names_;
  std::function<void(std::string_view)> install_observer_;
  bool dark_theme_ = false;
  bool view_complete_ = false;
  QPointer<QObject> input_watch_;  // while the view waits to be completed
  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
  QUrl later_view_;  // a view not made yet
  QPointer<QWindow> owner_;
  QPointer<QWindow> anchor_;
  bool placed_ = false;  // the first show centred the window; later ones keep where it was put
};

// Moves the window, not shown yet, so that it opens fully on the screen of
// `over` (else its own), centred over `over` when it is given. A window
// larger than the screen's free area is made smaller, down to its minimum.
void place_window(QWindow& window, const QWindow* over, bool centre);
// The same for a window of `size` (at least `minimum`) now at `at`, on
// `screen`: its client area, the frame `frame` drawn around it.
QRect placed_geometry(QSize size, QSize minimum, QPoint at, const QScreen& screen, QMargins frame,
                      const QWindow* over, bool centre);

}  // namespace tarvik
