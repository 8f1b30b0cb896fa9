// The window language: one translator for the texts of the windows (qsTr in
// QML, the facades' tr texts), English being the source. Run-time texts
// (status lines, rows) come from the program's message table instead and are
// rebuilt by the program when the language changes.
//
//   select_ui_language("es");   // Spanish; anything else ("en", "") English
//
// After the switch every facade re-announces the texts it has not been given
// by the program, and each view retranslates its qsTr texts, all before this
// returns. Toolkit texts (file dialogs, message-box buttons) follow from Qt's
// own Spanish catalogue (qtbase_es.qm of the system's Qt translations) where
// it is installed. User-interface thread only;
// needs a Q(Gui)Application.
#pragma once

#include <QObject>
#include <QString>
#include <string_view>

namespace tarvik {

// False when the Spanish translation cannot be loaded (English then stays).
bool select_ui_language(const QString& code);

// "es" or "en".
QString ui_language();

// The one mapping between a window language (MainWindow.language, the
// Language codes) and the language code of the settings and the message
// table: Spanish is "es", everything else English ("en").
const char* language_code(int window_language);
int window_language(std::string_view code);

// Announces a switch to the facades and views (they connect to it).
class UiLanguage : public QObject {
  Q_OBJECT
 public:
  static UiLanguage& instance();

 Q_SIGNALS:
  void changed();
};

}  // namespace tarvik
