#include "windows/kit/facade.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

#include "windows/accessible_controls.h"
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

void WindowFacade::close_view() { destroy_window_view(window_.data(), engine_); }

QString WindowFacade::load_view(const QUrl& view) {
  register_window_codes();
  register_view_types();
  install_accessible_controls();
  auto loaded = load_window_view(view, QString::fromLatin1(names_.context_name), this);
  if (!loaded) return loaded.error();
  engine_ = std::move(loaded->engine);
  window_ = loaded->window;
  view_loaded();
  return {};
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
  window_->show();
  if (!window_->isVisible()) return unexpected(QStringLiteral("the window system did not show the window"));
  window_->raise();
  window_->requestActivate();
  return {};
}

void WindowFacade::hide() {
  if (window_) window_->hide();
}

bool WindowFacade::showing() const { return window_ && window_->isVisible(); }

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
