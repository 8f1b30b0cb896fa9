/*
 * Builds the shared application once, inside a static's initialiser, fixing the environment before
 * Qt starts and the style, font and language after.
 */
#include "qt_app.h"

#include <QAccessible>
#include <QFont>
#include <QQuickStyle>
#include <QQuickWindow>

#include "windows/ui_language.h"

namespace tarvik::test {

QApplication& qt_app() {
  static QApplication* app = [] {
    // TARVIK_TEST_QPA=xcb shows the windows on a real (X) display instead.
    const QByteArray platform = qEnvironmentVariable("TARVIK_TEST_QPA").toUtf8();
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // then.
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    qputenv("QT_QUICK_BACKEND", "software");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_STYLE_OVERRIDE");
    qunsetenv("QT_QUICK_CONTROLS_STYLE");
    // QApplication keeps a reference to argc and uses argv throughout its life, hence static
    // storage.
    static int argc = 1;
    static char name[] = "tarvikdj-test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QGuiApplication::setFont(font);
    QAccessible::setActive(true);
    select_ui_language(QStringLiteral("en"));
    return a;
  }();
  return *app;
}

}  // namespace tarvik::test
