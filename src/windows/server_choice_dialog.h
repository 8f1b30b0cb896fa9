// ServerChoiceDialog: the window in which the presenter ticks the streaming
// servers a broadcast goes to, then connects them or cancels. The program
// fills its rows and status line and installs one handler per action; the
// QML view (ui/ServerChoiceDialog.qml, context property `dialog`) binds to
// the same names and calls the invoke_ functions.
//
//   auto dialog = ServerChoiceDialog::create();         // hidden; or the error text
//   (*dialog)->on_connect_selected_servers([] { ... });
//   (*dialog)->server_choices().set_rows({{"1", "Studio", false, true, "example.org/live"}});
//   (*dialog)->set_status_text("");
//   if (auto shown = (*dialog)->show(); !shown) report(shown.error());
//
// Each showing puts the focus on the first server that can be ticked (with
// none, on "Connect selected servers"); Tab goes round the rows, the status
// field and the two buttons. A row's check box writes only that row's
// `selected` back into the model (set_choice_selected). Escape, whatever modifiers are held, asks to cancel;
// every other key the focused control leaves goes to shortcut_key_pressed.
// Closing the window from its title bar only hides it: no callback runs, the
// rows and the status line stay until the program replaces them.
//
// A facade built with the plain constructor has no window: show() fails.
// User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "util/expected.h"
#include "windows/callback.h"
#include "windows/kit/facade.h"
#include "windows/list_models.h"
#include "windows/rows.h"

namespace tarvik {

// One saved server as a row of the dialog.
struct BroadcastServerChoice {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(bool active MEMBER active)
  Q_PROPERTY(bool selected MEMBER selected)
  Q_PROPERTY(QString address MEMBER address)

 public:
  QString id;     // the saved server's id in decimal; never shown
  QString label;  // the server's display label
  bool active = false;    // already part of the running broadcast
  bool selected = false;  // ticked
  QString address;        // where it streams to, host and mount ("example.org/live"); shown beside the label

  bool operator==(const BroadcastServerChoice&) const = default;
};

// The dialog's interface as tables (the window kit's rows, windows/kit/facade.h).
// clang-format off
#define TARVIK_SERVER_CHOICE_VALUES(X) \
  X(QString, status_text, QString())
#define TARVIK_SERVER_CHOICE_MODELS(X) \
  X(tarvik::ListModel<tarvik::BroadcastServerChoice>, server_choices)
#define TARVIK_SERVER_CHOICE_CALLBACKS(X) \
  X(void, connect_selected_servers, (), ()) \
  X(void, cancel_requested, (), ()) \
  X(bool, shortcut_key_pressed, (tarvik::KeyEvent event), (event))
// clang-format on

class ServerChoiceDialog : public WindowFacade {
  Q_OBJECT
  TARVIK_SERVER_CHOICE_VALUES(TARVIK_KIT_VALUE_PROPERTY)
  TARVIK_SERVER_CHOICE_MODELS(TARVIK_KIT_MODEL_PROPERTY)

 public:
  ServerChoiceDialog();
  ~ServerChoiceDialog() override;

  // Builds the facade and its hidden window from `view`. A QML error, or a
  // root object that is no window, is returned as the error text.
  static expected<std::unique_ptr<ServerChoiceDialog>, QString> create(const QUrl& view = view_url()) {
    return create_facade<ServerChoiceDialog>(view);
  }
  static QUrl view_url();

  TARVIK_SERVER_CHOICE_VALUES(TARVIK_KIT_VALUE_ACCESSORS)
  TARVIK_SERVER_CHOICE_MODELS(TARVIK_KIT_MODEL_ACCESSORS)
  TARVIK_SERVER_CHOICE_CALLBACKS(TARVIK_KIT_CALLBACK_FUNCTIONS)

  // The row's tick, as its check box reports a toggle; the other fields stay.
  Q_INVOKABLE void set_choice_selected(int row, bool selected);
  // The key scope's routing; true when the key is taken.
  Q_INVOKABLE bool route_key(int key, int modifiers, bool repeat);

  // The window (window(), set_owner() above the main window, show(), hide(),
  // showing()) comes with the kit.

 Q_SIGNALS:
  TARVIK_SERVER_CHOICE_VALUES(TARVIK_KIT_SIGNAL)

 private:
  TARVIK_SERVER_CHOICE_VALUES(TARVIK_KIT_VALUE_MEMBER)
  TARVIK_SERVER_CHOICE_MODELS(TARVIK_KIT_MODEL_MEMBER)
  TARVIK_SERVER_CHOICE_CALLBACKS(TARVIK_KIT_CALLBACK_MEMBER)
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::BroadcastServerChoice)
