/*
 * Makes the window codes and the empty rows importable in QML as TarvikDJ.Windows 1.0. The
 * registrations run inside the initialiser of a function-local static, so the first call does the
 * work and later calls do nothing. A struct of codes is visible to QML only through its own line
 * here.
 */
#include "windows/window_codes.h"

#include <QQmlEngine>

#include "windows/empty_rows.h"

namespace tarvik {

void register_window_codes() {
  static const bool registered = [] {
    const char* uri = "TarvikDJ.Windows";
    const QString why = QStringLiteral("codes only");
    // Uncreatable: QML can read the enum values, while an attempt to create the type fails with
    // the text in `why`.
    qmlRegisterUncreatableMetaObject(SettingsSection::staticMetaObject, uri, 1, 0, "SettingsSection", why);
    qmlRegisterUncreatableMetaObject(ShortcutAction::staticMetaObject, uri, 1, 0, "ShortcutAction", why);
    qmlRegisterUncreatableMetaObject(BpmState::staticMetaObject, uri, 1, 0, "BpmState", why);
    qmlRegisterUncreatableMetaObject(TempoMatchResult::staticMetaObject, uri, 1, 0, "TempoMatchResult", why);
    qmlRegisterUncreatableMetaObject(BpmCorrectionAction::staticMetaObject, uri, 1, 0, "BpmCorrectionAction", why);
    qmlRegisterUncreatableMetaObject(Language::staticMetaObject, uri, 1, 0, "Language", why);
    qmlRegisterUncreatableMetaObject(VoiceFilter::staticMetaObject, uri, 1, 0, "VoiceFilter", why);
    qmlRegisterUncreatableMetaObject(FocusTarget::staticMetaObject, uri, 1, 0, "FocusTarget", why);
    qmlRegisterUncreatableMetaObject(CartsFocus::staticMetaObject, uri, 1, 0, "CartsFocus", why);
    qmlRegisterUncreatableMetaObject(FocusStep::staticMetaObject, uri, 1, 0, "FocusStep", why);
    qmlRegisterUncreatableMetaObject(ViewAction::staticMetaObject, uri, 1, 0, "ViewAction", why);
    qmlRegisterUncreatableMetaObject(ShortcutCapture::staticMetaObject, uri, 1, 0, "ShortcutCapture", why);
    // The callback runs when an engine first needs the singleton, so each engine gets and owns its
    // own EmptyRows.
    qmlRegisterSingletonType<EmptyRows>(uri, 1, 0, "EmptyRows",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new EmptyRows; });
    return true;
  }();
  (void)registered;
}

}  // namespace tarvik
