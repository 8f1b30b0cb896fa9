// ServerChoiceDialog: the window in which the presenter ticks the streaming
// servers a broadcast goes to, then connects them or cancels. The program
// fills its rows and status line and installs one handler per action; the
// QML view (ui/ServerChoiceDialog.qml, context property `dialog`) binds to
// the same names and calls the invoke_ functions.
//
//   auto dialog = ServerChoiceDialog::create();         // hidden; or the error text
//   (*dialog)->on_connect_selected_servers([] { ... });
//   (*dialog)->server_choices().set_rows({{"1", "Studio", false, true}});
//   (*dialog)->set_status_text("");
//   if (auto shown = (*dialog)->show(); !shown) report(shown.error());
//
// A row's check box writes only that row's `selected` back into the model
// (set_choice_selected). Escape, whatever modifiers are held, asks to cancel;
// every other key the focused control leaves goes to shortcut_key_pressed.
// Closing the window from its title bar only hides it: no callback runs, the
// rows and the status line stay until the program replaces them.
//
// A facade built with the plain constructor has no window: show() fails.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "util/expected.h"
#include "windows/callback.h"
#include "windows/list_models.h"
#include "windows/rows.h"

class QQmlEngine;

namespace tarvik {

// One saved server as a row of the dialog.
struct BroadcastServerChoice {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(bool active MEMBER active)
  Q_PROPERTY(bool selected MEMBER selected)

 public:
  QString id;     // the saved server's id in decimal; never shown
  QString label;  // the server's display label
  bool active = false;    // already part of the running broadcast
  bool selected = false;  // ticked

  bool operator==(const BroadcastServerChoice&) const = default;
};

class ServerChoiceDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(tarvik::ListModelBase* server_choices READ server_choices_model CONSTANT)
  Q_PROPERTY(QString status_text READ status_text WRITE set_status_text NOTIFY status_text_changed)
  Q_PROPERTY(QColor theme_background READ theme_background CONSTANT)
  Q_PROPERTY(QColor theme_foreground READ theme_foreground CONSTANT)

 public:
  ServerChoiceDialog();
  ~ServerChoiceDialog() override;

  // Builds the facade and its hidden window from `view`. A QML error, or a
  // root object that is no window, is returned as the error text.
  static expected<std::unique_ptr<ServerChoiceDialog>, QString> create(const QUrl& view = view_url());
  static QUrl view_url();

  ListModel<BroadcastServerChoice>& server_choices() { return server_choices_; }
  ListModelBase* server_choices_model() { return &server_choices_; }
  QString status_text() const { return status_text_; }
  void set_status_text(QString text);
  QColor theme_background() const;
  QColor theme_foreground() const;

  void on_connect_selected_servers(std::function<void()> handler) { connect_cb_.install(std::move(handler)); }
  void on_cancel_requested(std::function<void()> handler) { cancel_cb_.install(std::move(handler)); }
  void on_shortcut_key_pressed(std::function<bool(KeyEvent)> handler) { key_cb_.install(std::move(handler)); }
  Q_INVOKABLE void invoke_connect_selected_servers() { connect_cb_.invoke(); }
  Q_INVOKABLE void invoke_cancel_requested() { cancel_cb_.invoke(); }
  Q_INVOKABLE bool invoke_shortcut_key_pressed(tarvik::KeyEvent event) { return key_cb_.invoke(event); }

  // The row's tick, as its check box reports a toggle; the other fields stay.
  Q_INVOKABLE void set_choice_selected(int row, bool selected);
  // The key scope's routing; true when the key is taken.
  Q_INVOKABLE bool route_key(int key, int modifiers, bool repeat);

  // ---- the window ----
  QQuickWindow* window() const { return window_; }
  // Keeps the dialog above `owner` (the main window).
  void set_owner(QWindow* owner);
  expected<void, QString> show();
  void hide();
  bool showing() const;

 Q_SIGNALS:
  void status_text_changed();

 private:
  QString load_view(const QUrl& view);

  ListModel<BroadcastServerChoice> server_choices_;
  QString status_text_;
  bool dark_theme_ = false;
  Callback<void()> connect_cb_;
  Callback<void()> cancel_cb_;
  Callback<bool(KeyEvent)> key_cb_;
  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::BroadcastServerChoice)
