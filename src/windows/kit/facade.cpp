#include "windows/kit/facade.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"
#include "windows/kit/view_loader.h"
#include "windows/rows.h"
#include "windows/theme.h"
#include "windows/ui_language.h"
#include "windows/window_codes.h"

namespace tarvik {

WindowFacade::WindowFacade(Names names) : names_(names) {
  qRegisterMetaType<KeyEvent>();
  dark_theme_ = desktop_is_dark();
  connect(&UiLanguage::instance(), &UiLanguage::changed, this, &WindowFacade::language_switched);
}

WindowFacade::~WindowFacade() { close_view(); }

void WindowFacade::close_view() {
  stop_input_watch();
  destroy_window_view(window_.data(), engine_);
}

void WindowFacade::stop_input_watch() {
  if (!input_watch_) return;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(input_watch_);
  input_watch_->deleteLater();
  input_watch_.clear();
}

QString WindowFacade::load_view(const QUrl& view) {
  register_window_codes();
  register_view_types();
  install_accessible_controls();
  auto loaded = load_window_view(view, QString::fromLatin1(names_.context_name), this);
  if (!loaded) return loaded.error();
  engine_ = std::move(loaded->engine);
  window_ = loaded->window;
  // However the window goes (its facade, the title bar's close, Escape) or
  // comes back.
  connect(window_, &QWindow::visibleChanged, this, &WindowFacade::tell_showing);
  watch_for_completion();
  view_loaded();
  return {};
}

namespace {

// How long a shown window that draws no frame (minimised at start) waits
// for the rest of its view.
constexpr std::chrono::milliseconds kCompleteAfterShow{1000};

// Calls `arrived` once, at the first input event the program receives
// (before it is delivered), and then no more.
class FirstInputWatch : public QObject {
 public:
  explicit FirstInputWatch(std::function<void()> arrived) : arrived_(std::move(arrived)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::InputMethod:
      case QEvent::ContextMenu:
        if (auto arrived = std::exchange(arrived_, nullptr)) arrived();
        break;
      default: break;
    }
    return false;
  }

 private:
  std::function<void()> arrived_;
};

}  // namespace

void WindowFacade::watch_for_completion() {
  if (view_complete_) {
    view_complete_ = false;
    emit view_complete_changed();
  }
  // After the frame, never inside it: building items while the frame is
  // drawn would change the scene under the renderer.
  connect(
      window_, &QQuickWindow::frameSwapped, this,
      [this] { QMetaObject::invokeMethod(this, &WindowFacade::complete_view, Qt::QueuedConnection); },
      Qt::SingleShotConnection);
  connect(
      window_, &QWindow::visibleChanged, this,
      [this](bool shown) {
        if (shown) QTimer::singleShot(kCompleteAfterShow, this, &WindowFacade::complete_view);
      },
      Qt::SingleShotConnection);
  stop_input_watch();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    auto* watch = new FirstInputWatch([this] { complete_view(); });
    app->installEventFilter(watch);
    input_watch_ = watch;
  }
}

void WindowFacade::complete_view() {
  stop_input_watch();
  if (view_complete_ || !window_) return;
  view_complete_ = true;
  emit view_complete_changed();
}

QQuickItem* WindowFacade::item(const char* object_name) const {
  if (!window_) return nullptr;
  return window_->findChild<QQuickItem*>(QLatin1String(object_name));
}

void WindowFacade::set_owner(QWindow* owner) {
  owner_ = owner;
  if (window_) window_->setTransientParent(owner);
}

expected<void, QString> WindowFacade::make_view() {
  if (window_ || later_view_.isEmpty()) return {};
  if (QString error = load_view(later_view_); !error.isEmpty()) return unexpected(error);
  later_view_.clear();
  if (owner_) window_->setTransientParent(owner_);
  emit view_made();
  return {};
}

expected<void, QString> WindowFacade::show() {
  if (auto made = make_view(); !made) return made;
  if (!window_) return unexpected(QString::fromUtf8(names_.no_view_text));
  if (!window_->isVisible()) {
    if (owner_) window_->setTransientParent(owner_);
    QWindow* over = owner_ ? owner_.data() : anchor_.data();
    place_window(*window_, over && over->isVisible() ? over : nullptr, !placed_);
    placed_ = true;
  }
  window_->show();
  if (!window_->isVisible()) return unexpected(QStringLiteral("the window system did not show the window"));
  window_->raise();
  window_->requestActivate();
  return {};
}

QRect placed_geometry(QSize size, QSize minimum, QPoint at, const QScreen& screen, QMargins frame,
                      const QWindow* over, bool centre) {
  const QRect area = screen.availableGeometry();
  const int free_width = area.width() - frame.left() - frame.right();
  const int free_height = area.height() - frame.top() - frame.bottom();
  size = QSize(std::max(minimum.width(), std::min(size.width(), free_width)),
               std::max(minimum.height(), std::min(size.height(), free_height)));
  if (centre) {
    const QPoint middle = over ? over->geometry().center() : area.center();
    at = QPoint(middle.x() - size.width() / 2, middle.y() - size.height() / 2);
  }
  const int left = area.left() + frame.left();
  const int top = area.top() + frame.top();
  at.setX(std::clamp(at.x(), left, std::max(left, area.right() + 1 - frame.right() - size.width())));
  at.setY(std::clamp(at.y(), top, std::max(top, area.bottom() + 1 - frame.bottom() - size.height())));
  return QRect(at, size);
}

void place_window(QWindow& window, const QWindow* over, bool centre) {
  const QScreen* screen = over ? over->screen() : window.screen();
  if (!screen) return;
  // The window manager's frame is not known before the first show: the
  // anchor's frame stands for it (the same window manager draws both).
  const QMargins frame = over ? over->frameMargins() : window.frameMargins();
  const QRect placed = placed_geometry(window.size(), window.minimumSize(), window.position(), *screen, frame, over,
                                       centre);
  if (placed.size() != window.size()) window.resize(placed.size());
  window.setPosition(placed.topLeft());
}

void WindowFacade::hide() {
  if (!window_) return;
  const bool had_focus = window_->isActive();
  window_->hide();
  // Qt counts a window as active while the window it stays above is: a
  // hidden one would go on telling a screen reader so. Set again on show().
  if (owner_) window_->setTransientParent(nullptr);
  if (!had_focus) return;
  // Qt's bridge reports a window's deactivation only when the window system
  // moves the focus, which on a busy machine comes late, or reports the
  // hidden window active once more first. A hidden window reads inactive
  // (accessible_controls.cpp), so the reader is told as it goes; Qt's own
  // reports that follow say the same. (Asking for the focus back here would
  // make the window it goes to lose it once more, which shuts an open menu.)
  QAccessible::State changed;
  changed.active = true;
  QAccessibleStateChangeEvent event(window_.data(), changed);
  send_accessible_event(&event);
}

bool WindowFacade::showing() const { return window_ && window_->isVisible(); }

// Qt's bridge says nothing when a window is hidden or shown again: a screen
// reader that keeps the states it was told counted a closed window as one
// still on screen ("frame 1 unfocused dialog" on every settings window).
void WindowFacade::tell_showing(bool shown) {
  if (!window_) return;
  QAccessibleEvent event(window_.data(), shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
  send_accessible_event(&event);
}

void WindowFacade::set_dark_theme(bool dark) {
  if (dark == dark_theme_) return;
  dark_theme_ = dark;
  emit dark_theme_changed();
}

QColor WindowFacade::theme_background() const { return tarvik::theme_background(dark_theme_); }
QColor WindowFacade::theme_foreground() const { return tarvik::theme_foreground(dark_theme_); }
QColor WindowFacade::theme_accent() const { return tarvik::theme_accent(); }
QColor WindowFacade::theme_accent_foreground() const { return tarvik::theme_accent_foreground(dark_theme_); }

QString WindowFacade::translated(const char* source) const {
  return QCoreApplication::translate(names_.text_context, source);
}

bool WindowFacade::write_text(TranslatedText& text, const char* source, QString value) {
  const QString before = text_of(text, source);
  text.value = std::move(value);
  text.written = true;
  return before != text.value;
}

void WindowFacade::language_switched() {
  announce_texts();
  if (engine_) engine_->retranslate();
}

void WindowFacade::note_install(std::string_view name) {
  if (install_observer_) install_observer_(name);
}

}  // namespace tarvik
