// The bare Qt Quick window that bench_start_window starts beside the program:
// an ApplicationWindow with a menu bar and six Controls, the program's style
// (Fusion) on the same software scene graph, and nothing else. It runs until
// it is killed.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

namespace {

constexpr char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    visible: true
    width: 1000
    height: 700
    title: "Bare window"
    menuBar: MenuBar {
        Menu { title: "File"; MenuItem { text: "Quit" } }
        Menu { title: "Help"; MenuItem { text: "About" } }
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        Button { text: "Play" }
        Slider { from: 0; to: 100; value: 50 }
        CheckBox { text: "Loop" }
        TextField { placeholderText: "Title" }
        ComboBox { model: ["One", "Two", "Three"] }
        SpinBox { from: 0; to: 10 }
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Fusion"));
  QQmlApplicationEngine engine;
  engine.loadData(QByteArray(kWindow), QUrl(QStringLiteral("bare_window.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  return app.exec();
}
