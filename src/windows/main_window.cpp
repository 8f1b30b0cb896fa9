#include "windows/main_window.h"

#include "windows/cart_pad_view.h"
#include "windows/deck_panel_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"
#include "windows/accessible_menus.h"
#include "windows/key_text.h"
#include "windows/queue_focus_sequence.h"
#include "util/engine_constants.h"

namespace tarvik {

MainWindow::MainWindow()
    : WindowFacade({"MainWindow", "mainWindow", "The main window has no view to show"}) {
  qRegisterMetaType<DeckRow>();
  qRegisterMetaType<CartPadRow>();
  qRegisterMetaType<DeckControls>();
  // The four requests, timers 1-4; each follows its running condition.
  requests_.add([this] { return initial_focus_pending(); }, [this] { initial_focus_tick(); });
  requests_.add([this] { return focus_request_kind() != CartsFocus::NoRequest; }, [this] { carts_focus_tick(); });
  requests_.add([this] { return pending_view_action() != ViewAction::NoAction; }, [this] { view_action_tick(); });
  requests_.add([this] { return focus_request_state() != FocusStep::Idle; }, [this] { focus_request_tick(); });
  connect(this, &MainWindow::initial_focus_pending_changed, this, &MainWindow::update_timers);
  connect(this, &MainWindow::focus_request_kind_changed, this, &MainWindow::update_timers);
  connect(this, &MainWindow::pending_view_action_changed, this, &MainWindow::update_timers);
  connect(this, &MainWindow::focus_request_state_changed, this, &MainWindow::update_timers);
  // The rules are derived again whenever one of their inputs changes.
  derive();
  for (auto changed : {&MainWindow::audio_ready_changed, &MainWindow::broadcast_active_changed,
                       &MainWindow::connected_server_count_changed, &MainWindow::server_count_changed,
                       &MainWindow::microphone_starting_changed, &MainWindow::microphones_refreshing_changed,
                       &MainWindow::queue_active_changed, &MainWindow::queue_paused_changed,
                       &MainWindow::queue_crossfading_changed, &MainWindow::queue_has_current_changed,
                       &MainWindow::queue_count_changed, &MainWindow::stop_after_current_changed,
                       &MainWindow::deck_row_a_changed, &MainWindow::deck_row_b_changed,
                       &MainWindow::headphone_ready_changed, &MainWindow::focus_request_kind_changed,
                       &MainWindow::overlay_mode_changed}) {
    connect(this, changed, this, &MainWindow::derive);
  }
  // A pending removal was asked for one server: another selection or another
  // list, by whatever page or handler, must never let Confirm remove a server
  // the presenter did not choose. Leaving the page or hiding keeps it.
  for (auto changed : {&MainWindow::selected_server_changed, &MainWindow::server_count_changed})
    connect(this, changed, this, [this] { set_server_removal_pending(false); });
  // The text is re-read whenever one of its parts changes.
  for (auto changed : {&MainWindow::status_text_changed, &MainWindow::settings_status_changed,
                       &MainWindow::server_message_changed, &MainWindow::show_diagnostics_changed,
                       &MainWindow::diagnostics_text_changed}) {
    connect(this, changed, this, &MainWindow::engine_status_line_changed);
  }
  // Every result goes through the speaker, to the window the presenter is in.
  speaker_.set_presenter([this] {
    QQuickWindow* w = presenter_window();
    return Speaker::Place{w, w && w->isVisible(), w && w->isActive()};
  });
  connect(&speaker_, &Speaker::saying, this, [this](const QString& notice) {
    spoken_notice_ = notice;
    emit spoken_notice_changed();
  });
  connect(&speaker_, &Speaker::spoken, this, [this](const QString&, QQuickWindow* where, bool delivered) {
    if (!delivered && where == window()) emit notice_without_focus();
  });
  // Results are spoken from the pass after audio became ready on.
  connect(this, &MainWindow::audio_ready_changed, this, [this] {
    if (audio_ready() && !speaker_.is_open())
      QMetaObject::invokeMethod(this, [this] { speaker_.open(); }, Qt::QueuedConnection);
  });
  // A notice held back while another window had the focus goes out once it is back.
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
      if (awaited_window_ && QGuiApplication::focusWindow() == awaited_window_) awaited_window_.clear();
      speaker_.window_focus_changed();
      if (first_focus_waiting_ && window() && window()->isActive()) {
        first_focus_waiting_ = false;
        // In the next pass: the reader hears the window's activation first.
        QMetaObject::invokeMethod(this, &MainWindow::focus_first_control, Qt::QueuedConnection);
      }
    });
  }
  // A key's outcome that the window is still to show.
  for (auto changed : {&MainWindow::deck_row_a_changed, &MainWindow::deck_row_b_changed,
                       &MainWindow::monitoring_changed})
    connect(this, changed, this, &MainWindow::check_awaited_outcome);
  for (ListModelBase* pads : {static_cast<ListModelBase*>(&effect_pads()), static_cast<ListModelBase*>(&liner_pads())})
    connect(pads, &QAbstractItemModel::dataChanged, this, &MainWindow::check_awaited_outcome);
  status_source_ = announce_changes_of(&MainWindow::status_text_changed, &MainWindow::status_text);
  announce_changes_of(&MainWindow::queue_notice_changed, &MainWindow::queue_notice);
  announce_changes_of(&MainWindow::broadcast_state_changed, &MainWindow::broadcast_state);
  announce_changes_of(&MainWindow::microphone_status_changed, &MainWindow::microphone_status);
  // A text the switch left as it was (the same in both languages) is in the
  // new language too once the program has rewritten the others (its tick).
  // The wait starts once the switch has relabelled the windows: that can
  // take longer than the wait itself on a busy machine, and the tick's
  // rewrites after it would then count as results.
  connect(this, &MainWindow::language_changed, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          speaker_.language_switched([this] {
            for (const auto& written_in : notice_languages_) *written_in = language();
          });
        },
        Qt::QueuedConnection);
  });
  update_timers();
}

int MainWindow::announce_changes_of(void (MainWindow::*changed)(), QString (MainWindow::*text)() const) {
  // The language the text was last written in: a text that changes with the
  // language is the same result in other words.
  auto written_in = std::make_shared<int>(language());
  notice_languages_.push_back(written_in);
  const int source = speaker_.add_source();
  connect(this, changed, this, [this, text, written_in, source] {
    const bool same_language = *written_in == language();
    *written_in = language();
    if (speaker_.is_open() && same_language)
      speaker_.say_from(source, (this->*text)());
    else
      speaker_.forget(source);
  });
  return source;
}

void MainWindow::announce(const QString& sentence) { speaker_.say(sentence); }

void MainWindow::await_outcome(Outcome outcome) {
  awaited_outcome_ = nullptr;
  if (!outcome) return;
  if (auto text = outcome(*this)) {
    if (!text->isEmpty()) announce(*text);
    return;
  }
  awaited_outcome_ = std::move(outcome);
  awaited_until_ = std::chrono::steady_clock::now() + kOutcomeWait;
}

void MainWindow::check_awaited_outcome() {
  if (!awaited_outcome_) return;
  // A change after the wait is no longer heard as that key's result.
  if (std::chrono::steady_clock::now() > awaited_until_) {
    awaited_outcome_ = nullptr;
    return;
  }
  const auto text = awaited_outcome_(*this);
  if (!text) return;
  awaited_outcome_ = nullptr;
  if (!text->isEmpty()) announce(*text);
}

bool MainWindow::focus_is_on(SpeakingControl control, int index) const {
  QQuickWindow* w = window();
  if (!w || QGuiApplication::focusWindow() != w) return false;
  const char* name = nullptr;
  const char* within = nullptr;
  const char* panel = index == 0 ? "deck_panel_a" : "deck_panel_b";
  QByteArray pad;
  switch (control) {
    case SpeakingControl::MonitoringCheck: name = "monitoring_check"; break;
    case SpeakingControl::DeckPlayButton: name = "deck_play_button", within = panel; break;
    case SpeakingControl::DeckTempoSlider: name = "deck_tempo_slider", within = panel; break;
    case SpeakingControl::StopAllCarts: name = "stop_all_carts_button"; break;
    case SpeakingControl::CartPad:
      // The pad's name as the cart area gives it ("effects_pad_0").
      pad = (index < static_cast<int>(kEffectsPadCount) ? QByteArrayLiteral("effects_pad_")
                                                         : QByteArrayLiteral("liners_pad_")) +
            QByteArray::number(index % static_cast<int>(kEffectsPadCount));
      name = pad.constData();
      break;
  }
  const QQuickItem* item = w->activeFocusItem();
  while (item && item->objectName() != QLatin1String(name)) item = item->parentItem();
  if (!item || !within) return item != nullptr;
  while (item && item->objectName() != QLatin1String(within)) item = item->parentItem();
  return item != nullptr;
}

void MainWindow::withdraw(const QString& sentence) { speaker_.withdraw(sentence); }

void MainWindow::set_status_result(const ActionResult& result, std::string english) {
  set_status_result(result);
  result_english_ = std::move(english);
  result_shown_ = result.text;
}

void MainWindow::set_own_result(const ActionResult& result, std::string english) {
  // Until audio is ready the status line's changes are not said.
  if (!speaker_.is_open()) announce(result.text);
  set_status_result(result, std::move(english));
}

void MainWindow::show_status_result_again(const QString& text) {
  result_shown_ = text;
  set_status_text(text);
}

void MainWindow::set_status_result(const ActionResult& result) {
  result_english_.clear();
  if (result.text != status_text()) {
    // Said as the line's change, unless another text says it already.
    speaker_.new_action(status_source_, result.action);
    set_status_text(result.text);
    return;
  }
  if (speaker_.is_open()) speaker_.say_from(status_source_, result);
}

QQuickWindow* MainWindow::presenter_window() const {
  // A result goes where the presenter is: the program's window that has the
  // focus (the settings window, the server choice), else this one; or the
  // one the presenter is on the way to.
  auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
  if (awaited_window_ && awaited_window_->isVisible() && awaited_window_ != focused) return awaited_window_;
  return focused && focused->isVisible() ? focused : window();
}

void MainWindow::expect_presenter_in(QQuickWindow* window) {
  awaited_window_ = window;
  // The move made the focus window's wait begin anew (not for that
  // window's own results, which come of its keys once it has the focus).
  speaker_.window_focus_changed();
}

void MainWindow::expect_focus_moved() { speaker_.focus_moved(); }

MainWindow::~MainWindow() { close_view(); }

QUrl MainWindow::main_view_url() { return QUrl(QStringLiteral("qrc:/qt/qml/TarvikDJ/Main.qml")); }

void MainWindow::register_view_types() {
  // State objects that the views own, one per component instance.
  qmlRegisterType<QueueFocusSequence>("TarvikDJ.Windows", 1, 0, "QueueFocusSequence");
  qmlRegisterType<DeckPanelState>("TarvikDJ.Windows", 1, 0, "DeckPanelState");
  qmlRegisterType<CartPadView>("TarvikDJ.Windows", 1, 0, "CartPadView");
}

void MainWindow::view_loaded() {
  connect(window(), &QQuickWindow::activeFocusItemChanged, this, &MainWindow::active_focus_changed);
}

// ---- rules ----

void MainWindow::derive() { TARVIK_MAIN_WINDOW_RULES(TARVIK_KIT_DERIVE_RULE) }

// "Connect broadcast" (button, menu entry, shortcut): the engine runs, and no
// broadcast runs or some configured server is not connected yet.
bool MainWindow::rule_connect_allowed() const {
  return audio_ready() && (!broadcast_active() || connected_server_count() < server_count());
}

// The microphone on/off button, toggle_microphone() and its shortcut: the
// engine runs and the microphone is neither opening nor being listed again.
bool MainWindow::rule_microphone_toggle_allowed() const {
  return audio_ready() && !microphone_starting() && !microphones_refreshing();
}

// The microphone button itself: available while the microphone opens too,
// when its text says it is starting (and it takes no press).
bool MainWindow::rule_microphone_button_available() const { return audio_ready() && !microphones_refreshing(); }

// The queue's list and its edits (buttons and shortcuts): tracks are waiting.
bool MainWindow::rule_queue_has_upcoming() const { return queue_count() > 0; }

// "Play queue" / "Pause queue" / "Resume queue": the engine runs and the queue
// runs or has tracks.
bool MainWindow::rule_queue_play_allowed() const { return audio_ready() && (queue_active() || queue_count() > 0); }

// "Next track": a track plays (not paused, not crossfading, not the last one
// before a stop) and another waits. The queue runs only with the engine, so
// the engine's state adds nothing.
bool MainWindow::rule_next_track_allowed() const {
  return queue_active() && queue_has_current() && !queue_paused() && !queue_crossfading() && !stop_after_current() &&
         queue_count() > 0;
}

// "Save playlist…" (button, menu entry, shortcut): something to save.
bool MainWindow::rule_save_playlist_allowed() const { return queue_count() > 0 || queue_has_current(); }

// "Stop after current track": the queue runs or has tracks.
bool MainWindow::rule_stop_after_current_allowed() const { return queue_active() || queue_count() > 0; }

// The crossfader's step shortcuts: the engine runs and the queue does not
// drive the crossfader.
bool MainWindow::rule_crossfader_steps_allowed() const { return audio_ready() && !queue_active(); }

// The queue panel's focus sequence: no carts focus pending, no overlay open.
bool MainWindow::rule_queue_focus_allowed() const {
  return focus_request_kind() == CartsFocus::NoRequest && overlay_mode() == 0;
}

DeckControls MainWindow::deck_rule(const DeckRow& row, const DeckRow& other) const {
  DeckControls c;
  const bool queue_off = !queue_active();
  c.usable = row.loaded && !row.loading && queue_off;
  c.load_allowed = !row.loading && queue_off;
  c.file_load_allowed = audio_ready() && queue_off && !row.loading;
  c.stop_allowed = row.loaded && queue_off;
  c.prelisten_allowed = c.usable && headphone_ready();
  c.match_tempo_allowed = c.usable && other.loaded && !other.loading && row.bpm > 0 && other.bpm > 0;
  // Halving stays at 20 BPM or above, doubling at 400 or below.
  c.halve_allowed = c.usable && row.bpm >= 40;
  c.double_allowed = c.usable && row.bpm > 0 && row.bpm <= 200;
  c.detected_allowed = c.usable && row.bpm_manual && row.detected_bpm > 0;
  return c;
}

DeckControls MainWindow::rule_deck_controls_a() const { return deck_rule(deck_row_a(), deck_row_b()); }
DeckControls MainWindow::rule_deck_controls_b() const { return deck_rule(deck_row_b(), deck_row_a()); }

// ---- callbacks ----

void MainWindow::on_focus_rect_changed(std::function<void(float, float)> handler) {
  focus_rect_changed_cb_.install(std::move(handler));
}

// ---- public functions ----

void MainWindow::toggle_monitoring() {
  if (!audio_ready()) return;
  edit_monitoring(!monitoring());
}

void MainWindow::choose_queue_row(int row, QString text) {
  set_selected_queue_row(row);
  set_selected_track_text(std::move(text));
  invoke_select_queue_track(row);
}

QString MainWindow::engine_status_line() const {
  QString line = status_text() + QLatin1Char(' ') + settings_status() + QLatin1Char(' ') + server_message();
  if (show_diagnostics()) line += QLatin1Char(' ') + diagnostics_text();
  return line;
}

void MainWindow::toggle_microphone() {
  if (!microphone_toggle_allowed()) return;
  invoke_microphone_toggled(!microphone_enabled());
}

void MainWindow::toggle_microphone_mute() {
  if (!audio_ready()) return;
  edit_microphone_muted(!microphone_muted());
}

void MainWindow::toggle_queue() {
  if (show_queue()) refocus();
  set_show_queue(!show_queue());
  if (show_queue()) {
    focus_queue();
  } else {
    set_queue_list_has_focus(false);
    set_scroll_offset(0);
    refocus();
  }
}

void MainWindow::toggle_carts() {
  set_show_carts(!show_carts());
  if (show_carts()) {
    set_focus_request_kind(CartsFocus::ScrollToCarts);
  } else if (show_queue()) {
    focus_queue();
  } else {
    refocus();
  }
}

void MainWindow::focus_queue() {
  keep_start_view_ = false;
  set_focus_request_kind(CartsFocus::NoRequest);
  set_show_queue(true);
  set_queue_focus_announce(false);
  if (queue_focus_serial() < INT_MAX) set_queue_focus_serial(queue_focus_serial() + 1);
}

void MainWindow::focus_queue_and_announce() {
  keep_start_view_ = false;
  set_focus_request_kind(CartsFocus::NoRequest);
  set_show_queue(true);
  set_queue_focus_announce(true);
  if (queue_focus_serial() < INT_MAX) set_queue_focus_serial(queue_focus_serial() + 1);
}

void MainWindow::refocus() { focus_item(item("refresh_button")); }

void MainWindow::focus_first_control() {
  // A screen reader passes over a focus given before the window is active
  // (and with it the window's title): the focus waits for the activation.
  if (const QQuickWindow* w = window(); w && w->isVisible() && !w->isActive()) {
    first_focus_waiting_ = true;
    return;
  }
  first_focus_waiting_ = false;
  // A menu the presenter opened before the engine was ready keeps the focus
  // (its arrows would reach the check box instead); the first control takes
  // it once the menu is closed, unless the menu's choice put it elsewhere.
  if (menu_has_focus()) {
    first_focus_after_menu_ = true;
    return;
  }
  first_focus_after_menu_ = false;
  // A focus the program places (the engine became ready) is no step of the
  // presenter's: the start-up view stays as it was.
  const bool keep = keep_start_view_;
  // As a Tab would give it: the style draws the focus frame only for a focus
  // that came from the keyboard, and at start-up the presenter must see where
  // the keys go.
  if (QQuickItem* first = item("monitoring_check")) first->forceActiveFocus(Qt::TabFocusReason);
  keep_start_view_ = keep;
  // The engine's first status ("Ready. …") came with this focus, before
  // results were spoken: it is said once, after the focus, as a result is.
  if (!start_status_said_) {
    start_status_said_ = true;
    speaker_.focus_moved();
    // A reader takes in a new window's flood of events first: the status
    // comes once it has said the first control, not with it.
    speaker_.hold(std::chrono::milliseconds(2500));
    QMetaObject::invokeMethod(this, [this] { announce(status_text()); }, Qt::QueuedConnection);
  }
}

void MainWindow::scroll_into_view(float y, float height) {
  QQuickItem* flick = scroll_flickable();
  if (!flick || keep_start_view_) return;
  const double top = flick->mapToScene(QPointF(0, 0)).y();
  const double content_y = flick->property("contentY").toReal();
  double band_y = y;
  double band_height = height;
  // A band around the focused control takes its group's title along while
  // both fit the view: a control without its deck's or group's name is a
  // control the presenter cannot place.
  const QQuickItem* focused = window() ? window()->activeFocusItem() : nullptr;
  if (const QQuickItem* group = group_of(focused)) {
    const double group_top = group->mapToScene(QPointF(0, 0)).y();
    const double control_top = focused->mapToScene(QPointF(0, 0)).y();
    const double bottom = band_y + band_height;
    const bool around = control_top >= band_y && control_top + focused->height() <= bottom;
    if (around && group_top < band_y && bottom - group_top <= flick->height()) {
      band_y = group_top;
      band_height = bottom - group_top;
    }
  }
  const double target = scroll_offset_for_band(band_y, band_height, top, flick->height(), content_y,
                                               flick->property("contentHeight").toReal());
  if (target != content_y) set_scroll_offset(target);
}

QQuickItem* MainWindow::group_of(const QQuickItem* control) const {
  QQuickItem* content = nullptr;
  if (QQuickItem* flick = scroll_flickable()) content = flick->property("contentItem").value<QQuickItem*>();
  for (QQuickItem* p = control ? control->parentItem() : nullptr; p && p != content; p = p->parentItem()) {
    if (p->property("caption").value<QQuickItem*>()) return p;
  }
  return nullptr;
}

// ---- key routing ----

bool MainWindow::route_key(int key, int modifiers, bool repeat) {
  auto event = key_event(key, Qt::KeyboardModifiers(modifiers), repeat);
  if (event && invoke_shortcut_key_pressed(*event, false)) return true;
  const auto held = Qt::KeyboardModifiers(modifiers) &
                    (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
  if (held || !event || event->shift) return false;
  return invoke_cart_key_pressed(event->text, repeat);
}

bool MainWindow::route_queue_list_key(int key, int modifiers, bool repeat) {
  auto event = key_event(key, Qt::KeyboardModifiers(modifiers), repeat);
  return event && invoke_shortcut_key_pressed(*event, true);
}

bool MainWindow::key_is_bound(int key, int modifiers) {
  auto event = key_event(key, Qt::KeyboardModifiers(modifiers), false);
  return event && shortcut_key_bound_cb_.invoke(*event);
}

void MainWindow::on_shortcut_key_bound(std::function<bool(KeyEvent)> handler) {
  shortcut_key_bound_cb_.install(std::move(handler));
}

// ---- request machines ----

void MainWindow::update_timers() { requests_.update(); }

void MainWindow::initial_focus_tick() {
  // A screen reader takes in a window as it becomes active and passes over a
  // focus given before: the start-up focus waits for it.
  if (const QQuickWindow* w = window(); w && w->isVisible() && !w->isActive()) return;
  // Nor does it take the focus from a menu the presenter opened.
  if (menu_has_focus()) return;
  set_initial_focus_pending(false);
  // An empty queue has no track to select, only its status field far below
  // the decks, out of view: the focus stays where the window starts, as with
  // the queue hidden.
  if (!show_queue() || queue_count() == 0) return;
  focus_queue();
  // The queue sits below the decks: scrolling to it at start-up would hide
  // what is on air.
  keep_start_view_ = true;
}

void MainWindow::carts_focus_tick() {
  if (!show_carts()) {
    set_focus_request_kind(CartsFocus::NoRequest);
    return;
  }
  if (focus_request_kind() == CartsFocus::ScrollToCarts) {
    scroll_to_band_of(item("stop_all_carts_button"), item("stop_all_carts_cell"));
    set_focus_request_kind(CartsFocus::FocusCarts);
  } else {
    set_focus_request_kind(CartsFocus::NoRequest);
    focus_item(item("stop_all_carts_button"));
  }
}

void MainWindow::view_action_tick() {
  switch (pending_view_action()) {
    case ViewAction::ToggleQueuePanel: toggle_queue(); break;
    case ViewAction::ToggleCartArea: toggle_carts(); break;
    case ViewAction::ToggleDiagnostics: set_show_diagnostics(!show_diagnostics()); break;
    default: break;
  }
  set_pending_view_action(ViewAction::NoAction);
}

void MainWindow::focus_request_tick() {
  if (focus_request_state() == FocusStep::ScrollToTarget) {
    scroll_to_band_of(focus_target_control(), focus_target_band());
    set_focus_request_state(FocusStep::FocusTargetControl);
  } else {
    set_focus_request_state(FocusStep::Idle);
    focus_item(focus_target_control());
  }
}

// ---- window handles and the event loop ----

expected<void, QString> MainWindow::run() {
  if (!window()) return unexpected(QStringLiteral("The main window has no view to show"));
  window()->show();
  const int code = QCoreApplication::exec();
  if (code != 0) return unexpected(QStringLiteral("The event loop ended with code %1").arg(code));
  if (window()) window()->hide();
  return {};
}

// ---- the view ----

void MainWindow::hand_off_focus_from(QQuickItem* disabled) {
  if (!window() || !disabled || disabled->isEnabled()) return;
  // Someone else placed the focus meanwhile: leave it there.
  QQuickItem* focused = window()->activeFocusItem();
  if (focused && !focused->isAncestorOf(disabled)) return;
  // The wrapper controls keep the focus when they become unavailable; any
  // other control rests it on the window's resting place, never on whichever
  // neighbour comes next.
  refocus();
}

QQuickItem* MainWindow::scroll_flickable() const {
  QQuickItem* scroll = item("main_scroll");
  return scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
}

QQuickItem* MainWindow::focus_target_control() const {
  auto in_panel = [this](const char* panel) -> QQuickItem* {
    QQuickItem* p = item(panel);
    return p ? p->findChild<QQuickItem*>(QStringLiteral("deck_volume_slider")) : nullptr;
  };
  switch (focus_target()) {
    case FocusTarget::DeckA: return in_panel("deck_panel_a");
    case FocusTarget::DeckB: return in_panel("deck_panel_b");
    case FocusTarget::Microphone: return item("microphone_volume_slider");
    default: return item("crossfader_slider");
  }
}

QQuickItem* MainWindow::focus_target_band() const {
  // A deck's band is its panel's top and the deck row's height.
  switch (focus_target()) {
    case FocusTarget::DeckA: return item("deck_panel_a");
    case FocusTarget::DeckB: return item("deck_panel_b");
    default: return focus_target_control();
  }
}

void MainWindow::scroll_to_band_of(QQuickItem* target, QQuickItem* band) {
  if (!band) band = target;
  if (!band) return;
  QQuickItem* height_of = band;
  if (band == item("deck_panel_a") || band == item("deck_panel_b")) {
    if (QQuickItem* row = item("deck_row")) height_of = row;
  }
  scroll_into_view(static_cast<float>(band->mapToScene(QPointF(0, 0)).y()), static_cast<float>(height_of->height()));
}

void MainWindow::set_scroll_offset(double y) {
  if (QQuickItem* flick = scroll_flickable()) flick->setProperty("contentY", y);
}

void MainWindow::focus_item(QQuickItem* target) {
  if (target) target->forceActiveFocus(Qt::OtherFocusReason);
}

// An open menu's entry, or the menu bar, has the keyboard focus.
bool MainWindow::menu_has_focus() const {
  const QQuickWindow* w = window();
  for (QQuickItem* p = w ? w->activeFocusItem() : nullptr; p; p = p->parentItem()) {
    if (is_menu_popup(p) || p->inherits("QQuickMenuBar")) return true;
  }
  return false;
}

void MainWindow::active_focus_changed() {
  if (!window()) return;
  QQuickItem* focused = window()->activeFocusItem();
  // A control disabled while it has the focus leaves it to its focus scope,
  // often the scroll view, where the presenter cannot see it. The focus goes
  // to the resting place instead, once the change that disabled it is over.
  // (Qt moves the focus before it disables the inner items of a control, so
  // whether the control was disabled is judged afterwards.)
  QQuickItem* left = last_control_;
  if (left && left != focused && (!focused || focused->isAncestorOf(left))) {
    QMetaObject::invokeMethod(this, [this, from = QPointer<QQuickItem>(left)] { hand_off_focus_from(from); },
                              Qt::QueuedConnection);
  }
  // A Tab stop, or the control whose inner field has the focus (a spin box's text).
  QQuickItem* stop = focused;
  while (stop && !stop->activeFocusOnTab()) stop = stop->parentItem();
  if (stop) last_control_ = stop;
  // The menu that held back the start-up focus has closed (the focus goes
  // back to where it was before in the same pass, hence the next one).
  if (first_focus_after_menu_ && !menu_has_focus()) {
    QMetaObject::invokeMethod(this, [this] {
      if (!first_focus_after_menu_ || menu_has_focus()) return;
      first_focus_after_menu_ = false;
      QQuickItem* at = window() ? window()->activeFocusItem() : nullptr;
      while (at && !at->activeFocusOnTab()) at = at->parentItem();
      if (!at) focus_first_control();
    }, Qt::QueuedConnection);
  }
  if (keep_start_view_ && focused) {
    // The start-up focus has landed in the queue (reported nowhere), or the
    // presenter put it on a control first; either way scrolling is back.
    QQuickItem* queue = item("queue_loader");
    const bool landed = queue && queue->isAncestorOf(focused);
    if (landed || focused->activeFocusOnTab()) keep_start_view_ = false;
    if (landed) return;
  }
  QQuickItem* flick = scroll_flickable();
  if (!focused || !flick) return;
  auto* content = flick->property("contentItem").value<QQuickItem*>();
  for (QQuickItem* p = focused->parentItem(); p; p = p->parentItem()) {
    if (p == content) {
      invoke_focus_rect_changed(static_cast<float>(focused->mapToScene(QPointF(0, 0)).y()),
                                static_cast<float>(focused->height()));
      return;
    }
  }
}

}  // namespace tarvik
