#include "windows/server_choice_dialog.h"

#include <QQmlEngine>

#include "windows/key_text.h"
#include "windows/theme.h"
#include "windows/ui_language.h"
#include "windows/view_loader.h"

namespace tarvik {

ServerChoiceDialog::ServerChoiceDialog() {
  qRegisterMetaType<BroadcastServerChoice>();
  qRegisterMetaType<KeyEvent>();
  dark_theme_ = desktop_is_dark();
  connect(&UiLanguage::instance(), &UiLanguage::changed, this, [this] {
    if (engine_) engine_->retranslate();
  });
}

ServerChoiceDialog::~ServerChoiceDialog() {
  destroy_window_view(window_.data(), engine_);
}

QUrl ServerChoiceDialog::view_url() { return QUrl(QStringLiteral("qrc:/qt/qml/TarvikDJ/ServerChoiceDialog.qml")); }

expected<std::unique_ptr<ServerChoiceDialog>, QString> ServerChoiceDialog::create(const QUrl& view) {
  auto dialog = std::make_unique<ServerChoiceDialog>();
  QString error = dialog->load_view(view);
  if (!error.isEmpty()) return unexpected(error);
  return dialog;
}

QString ServerChoiceDialog::load_view(const QUrl& view) {
  auto loaded = load_window_view(view, QStringLiteral("dialog"), this);
  if (!loaded) return loaded.error();
  engine_ = std::move(loaded->engine);
  window_ = loaded->window;
  return {};
}

void ServerChoiceDialog::set_status_text(QString text) {
  if (text == status_text_) return;
  status_text_ = std::move(text);
  Q_EMIT status_text_changed();
}

QColor ServerChoiceDialog::theme_background() const { return tarvik::theme_background(dark_theme_); }
QColor ServerChoiceDialog::theme_foreground() const { return tarvik::theme_foreground(dark_theme_); }

void ServerChoiceDialog::set_choice_selected(int row, bool selected) {
  if (row < 0 || row >= server_choices_.rowCount()) return;
  BroadcastServerChoice choice = server_choices_.row(row);
  choice.selected = selected;
  server_choices_.set_row(row, std::move(choice));
}

bool ServerChoiceDialog::route_key(int key, int modifiers, bool repeat) {
  if (key == Qt::Key_Escape) {
    invoke_cancel_requested();
    return true;
  }
  auto event = key_event(key, Qt::KeyboardModifiers(modifiers), repeat);
  return event && invoke_shortcut_key_pressed(*event);
}

void ServerChoiceDialog::set_owner(QWindow* owner) {
  if (window_) window_->setTransientParent(owner);
}

expected<void, QString> ServerChoiceDialog::show() {
  if (!window_) return unexpected(QStringLiteral("the server selection has no window"));
  window_->show();
  if (!window_->isVisible()) return unexpected(QStringLiteral("the window system did not show the window"));
  window_->raise();
  window_->requestActivate();
  return {};
}

void ServerChoiceDialog::hide() {
  if (window_) window_->hide();
}

bool ServerChoiceDialog::showing() const { return window_ && window_->isVisible(); }

}  // namespace tarvik
