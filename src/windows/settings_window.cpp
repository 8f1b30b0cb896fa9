#include "windows/settings_window.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "windows/accessible_controls.h"
#include "windows/key_text.h"
#include "windows/scroll_band.h"
#include "windows/settings/shortcut_list_state.h"
#include "windows/theme.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

// How long a screen reader takes to present a control the program gave the focus to.

constexpr std::array<const char*, SettingsSection::kCount> kSectionNames = {
    QT_TRANSLATE_NOOP("SettingsWindow", "Input device"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Main output"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Headphones"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Voice processing"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Music ducking"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Effects center"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Liners center"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Broadcast servers"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Encoder"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Language and display"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Program metadata"),
    QT_TRANSLATE_NOOP("SettingsWindow", "Keyboard shortcuts"),
};

const char* const kCaptured =
    QT_TRANSLATE_NOOP("SettingsWindow", "Shortcut captured. Press Enter to confirm or Escape to cancel.");
const char* const kCancelled = QT_TRANSLATE_NOOP("SettingsWindow", "Shortcut editing cancelled.");
const char* const kPressKeys = QT_TRANSLATE_NOOP(
    "SettingsWindow", "Press the new key combination. Press Enter to confirm or Escape to cancel.");
// Spoken after the captured combination, as the Edit button then reads.
const char* const kConfirmWithEnter = QT_TRANSLATE_NOOP("SettingsWindow", "Confirm with Enter.");

// A modifier pressed alone, on either side, or a lock key: a capture waits
// for the key it goes with.
bool is_modifier_key(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// Runs `step` with the window system's title suffix (the program's name)
// switched off: the settings title begins with the name already.
template <class Step>
void without_name_suffix(const QString& title, Step step) {
  const QString name = QGuiApplication::applicationDisplayName();
  if (name.isEmpty() || !title.startsWith(name)) {
    step();
    return;
  }
  QGuiApplication::setApplicationDisplayName(title);
  step();
  QGuiApplication::setApplicationDisplayName(name);
}

}  // namespace

PageCell page_cell(float visible_height, float preferred, float minimum) {
  const float column = std::max(visible_height, minimum + 16.0f);
  return {column, std::max(minimum, std::min(preferred, column - 16.0f))};
}

SettingsWindow::SettingsWindow() : WindowFacade({"SettingsWindow", "settingsWindow", "the settings have no window"}) {
  qRegisterMetaType<CartPadRow>();
  // Alone (no program gave it its speaker), it speaks through one of its own.
  own_speaker_ = std::make_unique<Speaker>();
  own_speaker_->set_presenter([this] {
    QQuickWindow* w = window();
    return Speaker::Place{w, w && w->isVisible(), w && w->isActive()};
  });
  use_speaker(*own_speaker_);
  requests_.add([this] { return focus_section_list(); }, [this] { focus_request_tick(); });
  connect(this, &SettingsWindow::focus_section_list_changed, this, [this] { requests_.update(); });
  // The servers page's request to put the focus in the name field: the page
  // takes it on the step, when the new server's values are in its fields.
  requests_.add([this] { return focus_server_name(); }, [this] {
    set_focus_server_name(false);
    Q_EMIT server_name_focus_requested();
  });
  connect(this, &SettingsWindow::focus_server_name_changed, this, [this] { requests_.update(); });
  // A pending removal was asked for one server: another selection or another
  // list, by whatever page or handler, must never let Confirm remove a server
  // the presenter did not choose. Leaving the page or hiding keeps it.
  for (auto changed : {&SettingsWindow::selected_server_changed, &SettingsWindow::server_count_changed})
    connect(this, changed, this, [this] { set_server_removal_pending(false); });
  connect(this, &SettingsWindow::current_section_changed, this, [this] {
    derive();
    if (current_section() != SettingsSection::KeyboardShortcuts) end_capture();
    else clear_shortcut_status();
    if (status_page_ >= 0 && status_page_ != current_section() && !status_left_) {
      status_left_ = true;
      Q_EMIT settings_status_line_changed();
    }
  });
  connect(&section_names_, &QAbstractItemModel::dataChanged, this, &SettingsWindow::derive);
  connect(&section_names_, &ListModelBase::count_changed, this, &SettingsWindow::derive);
  for (auto changed : {&SettingsWindow::audio_ready_changed, &SettingsWindow::microphone_opening_changed,
                       &SettingsWindow::refreshing_microphones_changed})
    connect(this, changed, this, &SettingsWindow::derive);
  // A status that comes while a page is shown is that page's result; one
  // that came with the window hidden (or none yet) belongs to no page.
  connect(this, &SettingsWindow::status_message_changed, this, [this] {
    status_left_ = false;
    status_page_ = window() && window()->isVisible() ? current_section() : -1;
    Q_EMIT settings_status_line_changed();
  });
  connect(this, &SettingsWindow::settings_save_status_changed, this, &SettingsWindow::settings_status_line_changed);
  connect(this, &SettingsWindow::window_title_changed, this, &SettingsWindow::apply_title);
  connect(&UiLanguage::instance(), &UiLanguage::changed, this, &SettingsWindow::fill_section_names);
  // The shortcut page's outcome reads in the new language too (in the next
  // pass: the settings' language follows the switch).
  connect(&UiLanguage::instance(), &UiLanguage::changed, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (status_source_ && !shortcut_status_text().isEmpty()) set_shortcut_status_text(status_source_());
        },
        Qt::QueuedConnection);
  });
  fill_section_names();
  derive();
  requests_.update();
}

SettingsWindow::~SettingsWindow() {
  // The window sends events while it is destroyed; none may reach the filter.
  if (QQuickWindow* w = window()) w->removeEventFilter(this);
  close_view();
}

void SettingsWindow::speak_through(Speaker& speaker) {
  use_speaker(speaker);
  own_speaker_.reset();
}

void SettingsWindow::use_speaker(Speaker& speaker) {
  speaker_ = &speaker;
  // The status line speaks in this window, when it is the active one.
  status_voice_ = speaker.add_source([self = QPointer<SettingsWindow>(this)] { return self ? self->window() : nullptr; });
}

void SettingsWindow::set_server_password(const SecretText& value) {
  if (server_password_ == value) return;
  server_password_ = value;
  password_mask_.show(server_password_);
  Q_EMIT server_password_changed();  // a shown field takes the new stand-ins
}

void SettingsWindow::set_server_password(const QString& typed) {
  SecretText secret = password_mask_.take(typed);
  if (server_password_ == secret) return;
  server_password_ = std::move(secret);
  Q_EMIT server_password_changed();  // the field reads back the text it holds
}

QString SettingsWindow::shown_server_password() const { return password_mask_.text(); }

QUrl SettingsWindow::view_url() { return QUrl(QStringLiteral("qrc:/qt/qml/TarvikDJ/SettingsWindow.qml")); }

void SettingsWindow::announce_texts() {
#define TARVIK_SETTINGS_T_ANNOUNCE(main, name, source) TARVIK_KIT_ANNOUNCE_TEXT(name, source)
  TARVIK_SETTINGS_MIRROR(TARVIK_SETTINGS_V_NONE, TARVIK_SETTINGS_T_ANNOUNCE, TARVIK_SETTINGS_M_NONE)
#undef TARVIK_SETTINGS_T_ANNOUNCE
  TARVIK_SETTINGS_TEXTS(TARVIK_KIT_ANNOUNCE_TEXT)
  if (!status_message_.written) Q_EMIT settings_status_line_changed();
}

void SettingsWindow::fill_section_names() {
  std::vector<QString> names;
  names.reserve(kSectionNames.size());
  for (const char* source : kSectionNames) names.push_back(translated(source));
  section_names_.set_rows(std::move(names));
}

void SettingsWindow::derive() { TARVIK_SETTINGS_RULES(TARVIK_KIT_DERIVE_RULE) }

// "Tarvik DJ — " and the current section's name; nothing after the dash for
// a section outside the list.
QString SettingsWindow::rule_window_title() const {
  QString title = QStringLiteral("Tarvik DJ \u2014 ");
  const int section = current_section();
  if (section >= 0 && section < section_names_.rowCount()) title += section_names_.row(section);
  return title;
}

// The microphone drop-down: the engine runs and the microphone is neither
// starting nor being listed again (the main window's microphone toggle too).
bool SettingsWindow::rule_microphone_choice_allowed() const {
  return audio_ready() && !microphone_opening() && !refreshing_microphones();
}

QColor SettingsWindow::fill_foreground() const { return tarvik::theme_foreground(false); }

expected<void, QString> SettingsWindow::show() {
  expected<void, QString> shown;
  without_name_suffix(window_title(), [&] { shown = WindowFacade::show(); });
  return shown;
}

void SettingsWindow::apply_title() {
  if (QQuickWindow* w = window()) without_name_suffix(window_title(), [&] { w->setTitle(window_title()); });
}

void SettingsWindow::register_view_types() {
  // The pages' state objects, one per page instance.
  qmlRegisterType<ShortcutListState>("TarvikDJ.Windows", 1, 0, "ShortcutListState");
}

void SettingsWindow::view_loaded() {
  window()->installEventFilter(this);
  // The section entries, for the focus that Tab brings them (eventFilter).
  std::vector<QQuickItem*> items{window()->contentItem()};
  while (!items.empty()) {
    QQuickItem* i = items.back();
    items.pop_back();
    if (i->objectName().startsWith(QLatin1String("section_entry_"))) i->installEventFilter(this);
    for (QQuickItem* child : i->childItems()) items.push_back(child);
  }
  connect(window(), &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) end_capture();
    else if (current_section() == SettingsSection::KeyboardShortcuts) clear_shortcut_status();
  });
  apply_title();
  connect(window(), &QQuickWindow::activeFocusItemChanged, this, &SettingsWindow::active_focus_changed);
}

void SettingsWindow::active_focus_changed() {
  // A click or the program placing the focus scrolls nothing.
  if (!key_in_hand_ || !window()) return;
  QQuickItem* scroll = item("page_scroll_view");
  auto* flick = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
  QQuickItem* focused = window()->activeFocusItem();
  if (!flick || !focused || !flick->isAncestorOf(focused)) return;
  // The Tab stop is what shows (a spin box, not its inner text).
  QQuickItem* shown = focused;
  while (shown && !shown->activeFocusOnTab() && flick->isAncestorOf(shown->parentItem())) shown = shown->parentItem();
  if (!shown || !shown->activeFocusOnTab()) shown = focused;
  // 4 px around it, so its focus frame shows too.
  constexpr double kAround = 4;
  const double top = shown->mapToScene(QPointF(0, 0)).y() - kAround;
  const double content_y = flick->property("contentY").toReal();
  const double target = scroll_offset_for_band(top, shown->height() + 2 * kAround, flick->mapToScene(QPointF(0, 0)).y(),
                                               flick->height(), content_y, flick->property("contentHeight").toReal());
  if (target != content_y) flick->setProperty("contentY", target);
}

// ---- keys ----

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key events are looked at: the window also sends events while it is
  // destroyed, when it is no longer a Quick window.
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusIn) {
    // Tab into the list brings the entry it lands on into view, as a scroll
    // view does; the program's focus and a click leave the list where it is.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && watched != window() && window())
      QMetaObject::invokeMethod(window(), "showEntry", Q_ARG(QVariant, QVariant::fromValue(watched)));
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  if (watched != window()) return false;
  switch (type) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Until the press has been delivered (a queued call runs after it).
      if (!key_in_hand_) {
        key_in_hand_ = true;
        QMetaObject::invokeMethod(this, [this] { key_in_hand_ = false; }, Qt::QueuedConnection);
      }
      return capture_key(key->key(), static_cast<int>(key->modifiers()), key->isAutoRepeat());
    }
    case QEvent::KeyRelease:
      return !static_cast<QKeyEvent*>(event)->isAutoRepeat() && capture_release();
    case QEvent::ShortcutOverride:
      if (!capturing()) return false;
      event->accept();
      return true;
    default:
      return false;
  }
}

bool SettingsWindow::capture_key(int key, int modifiers, bool repeat) {
  const int state = capture_state();
  if (state == ShortcutCapture::JustEnded) return true;
  const bool escape = key == Qt::Key_Escape;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (state == ShortcutCapture::AwaitingEnter) {
    if (repeat) return true;
    if (escape) {
      set_capture_state(ShortcutCapture::JustEnded);
      show_own_status(kCancelled);
    } else if (enter) {
      // A refused key (its reason is the status) leaves the capture taking the next one.
      const bool assigned = invoke_assign_global_shortcut(pending_key(), pending_action(), pending_control(),
                                                          pending_shift(), pending_alt(), pending_meta());
      set_capture_state(assigned ? ShortcutCapture::JustEnded : ShortcutCapture::Capturing);
    }
    return true;
  }
  if (!capturing_keys()) return false;
  if (repeat) return true;
  if (escape) {
    set_capture_state(ShortcutCapture::JustEnded);
    show_own_status(kCancelled);
    return true;
  }
  if (is_modifier_key(key)) return true;
  const auto held = Qt::KeyboardModifiers(modifiers);
  QString name = key_name(key);
  // A key without a name is kept as a text that names no key, so confirming
  // it is refused and never taken for a removal.
  if (name.isEmpty()) name = QStringLiteral("key 0x%1").arg(key, 0, 16);
  set_pending_key(name);
  set_pending_control(held.testFlag(Qt::ControlModifier));
  set_pending_shift(held.testFlag(Qt::ShiftModifier) || key == Qt::Key_Backtab);
  set_pending_alt(held.testFlag(Qt::AltModifier));
  set_pending_meta(held.testFlag(Qt::MetaModifier));
  set_capture_state(ShortcutCapture::AwaitingEnter);
  show_own_status(kCaptured, captured_combination() + QStringLiteral(". ") + translated(kConfirmWithEnter));
  return true;
}

bool SettingsWindow::capture_release() {
  if (capture_state() != ShortcutCapture::JustEnded) return false;
  set_capture_state(ShortcutCapture::Idle);
  return true;
}

// A capture never outlives its page: a capture or a waiting combination is
// cancelled; a capture that just ended waits for no release it will not see.
void SettingsWindow::clear_shortcut_status() {
  // The outcome of an action on the page, said when it came: coming back to
  // the page later it no longer holds.
  status_source_ = nullptr;
  set_shortcut_status_text(QString());
}

void SettingsWindow::end_capture() {
  const int state = capture_state();
  if (capturing_keys() || state == ShortcutCapture::AwaitingEnter) {
    set_capture_state(ShortcutCapture::Idle);
    show_own_status(kCancelled);
  } else if (state == ShortcutCapture::JustEnded) {
    set_capture_state(ShortcutCapture::Idle);
  }
}

bool SettingsWindow::route_key(int key, int modifiers, bool repeat) {
  const auto event = key_event(key, Qt::KeyboardModifiers(modifiers), repeat);
  if (event && invoke_shortcut_key_pressed(*event)) return true;
  if (key == Qt::Key_Escape) {
    invoke_close_requested();
    return true;
  }
  const auto held = Qt::KeyboardModifiers(modifiers) &
                    (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
  if (held || !event || event->shift) return false;
  return invoke_cart_key_pressed(event->text, repeat);
}

bool SettingsWindow::key_is_bound(int key, int modifiers) {
  if (capturing()) return true;
  const auto event = key_event(key, Qt::KeyboardModifiers(modifiers), false);
  return event && shortcut_key_bound_cb_.invoke(*event);
}

void SettingsWindow::on_shortcut_key_bound(std::function<bool(KeyEvent)> handler) {
  shortcut_key_bound_cb_.install(std::move(handler));
}

// ---- the keyboard shortcuts page ----

void SettingsWindow::edit_selected_shortcut() {
  set_shortcut_removal_pending(-1);
  set_pending_action(selected_shortcut_action());
  set_capture_state(ShortcutCapture::Capturing);
  show_own_status(kPressKeys);
}

void SettingsWindow::show_own_status(const char* source, const QString& spoken) {
  show_shortcut_status(translated(source), spoken);
  status_source_ = [this, source] { return translated(source); };
}

void SettingsWindow::show_shortcut_status(std::function<QString()> text) {
  if (!text) return;
  show_shortcut_status(text());
  status_source_ = std::move(text);
}

void SettingsWindow::show_shortcut_status(const QString& text, const QString& spoken) {
  status_source_ = nullptr;
  set_shortcut_status_text(text);
  // Every outcome is spoken, also one equal to the last ("Shortcut removed."
  // twice); of several in one pass only the newest.
  spoken_status_ = spoken.isEmpty() ? text : spoken;
  const bool after_focus = std::exchange(status_after_focus_, false);
  if (!speaker_) return;
  if (after_focus) speaker_->focus_moved();
  speaker_->say_from(status_voice_, {spoken_status_, Action::next(Action::ShortcutEdit)});
}

// The combination waiting for Enter, as the list writes keys ("Ctrl+Shift+K").
QString SettingsWindow::captured_combination() const {
  QString out;
  if (pending_control()) out += QStringLiteral("Ctrl+");
  if (pending_alt()) out += QStringLiteral("Alt+");
  if (pending_shift()) out += QStringLiteral("Shift+");
  if (pending_meta()) out += QStringLiteral("Meta+");
  return out + pending_key();
}

QString SettingsWindow::captured_shortcut() const {
  // The flags are stored before the state turns AwaitingEnter, so its notifier finds them.
  return capture_state() == ShortcutCapture::AwaitingEnter ? captured_combination() : QString();
}

void SettingsWindow::restore_shortcuts() {
  set_capture_state(ShortcutCapture::Idle);
  set_shortcut_removal_pending(-1);
  invoke_restore_default_shortcuts();
}

void SettingsWindow::confirm_shortcut_removal() {
  const int action = shortcut_removal_pending();
  // The page hands the focus on as Confirm goes: the outcome waits for the
  // reader to take in the control the focus went to, so it is said once.
  status_after_focus_ = true;
  invoke_assign_global_shortcut(QString(), action, false, false, false, false);
  set_shortcut_removal_pending(-1);
}

// ---- the section list ----

void SettingsWindow::focus_entry(int index) {
  if (QQuickWindow* w = window()) QMetaObject::invokeMethod(w, "focusEntry", Q_ARG(QVariant, index));
}

int SettingsWindow::focused_entry() const {
  const QQuickWindow* w = window();
  const QQuickItem* focused = w ? w->activeFocusItem() : nullptr;
  if (!focused) return -1;
  static const QString kPrefix = QStringLiteral("section_entry_");
  const QString name = focused->objectName();
  if (!name.startsWith(kPrefix)) return -1;
  bool number = false;
  const int index = name.sliced(kPrefix.size()).toInt(&number);
  return number ? index : -1;
}

void SettingsWindow::focus_request_tick() {
  // A screen reader passes over a focus given before the window is active
  // and then names the window by its focused entry alone, without its title.
  if (const QQuickWindow* w = window(); w && w->isVisible() && !w->isActive()) return;
  set_focus_section_list(false);
  focus_entry(current_section());
}

}  // namespace tarvik
