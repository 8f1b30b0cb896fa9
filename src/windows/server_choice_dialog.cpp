/*
 * Connects the dialog's QML view to its row model and handlers: a ticked box is written back into
 * its row, and key presses become a cancel request or a shortcut call.
 */
#include "windows/server_choice_dialog.h"

#include "windows/key_text.h"

namespace tarvik {

ServerChoiceDialog::ServerChoiceDialog()
    : WindowFacade({"ServerChoiceDialog", "dialog", "the server selection has no window"}) {
  qRegisterMetaType<BroadcastServerChoice>();
}

// Closed here because the models and values declared in this class are gone by the time the base
// destructor runs.
ServerChoiceDialog::~ServerChoiceDialog() { close_view(); }

QUrl ServerChoiceDialog::view_url() { return QUrl(QStringLiteral("qrc:/qt/qml/TarvikDJ/ServerChoiceDialog.qml")); }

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
  // A key that key_event() gives nothing for is left untaken without calling the handler;
  // otherwise the handler's answer decides.
  return event && invoke_shortcut_key_pressed(*event);
}

}  // namespace tarvik
