#include "windows/kit/view_loader.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStringList>

namespace tarvik {

expected<LoadedView, QString> load_window_view(const QUrl& view, const QString& context_name, QObject* facade) {
  if (QQuickStyle::name() != QLatin1String("Fusion")) QQuickStyle::setStyle(QStringLiteral("Fusion"));
  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine->rootContext()->setContextProperty(context_name, facade);
  QQmlComponent component(engine.get(), view);
  QObject* root = component.isReady() ? component.create() : nullptr;
  if (!root) {
    QStringList lines;
    for (const auto& e : component.errors()) lines << e.toString();
    if (lines.isEmpty()) lines << QStringLiteral("The window could not be created from %1").arg(view.toString());
    return unexpected(lines.join(QLatin1Char('\n')));
  }
  auto* window = qobject_cast<QQuickWindow*>(root);
  if (!window) {
    delete root;
    return unexpected(QStringLiteral("The root of %1 is not a window").arg(view.toString()));
  }
  return LoadedView{std::move(engine), window};
}

}  // namespace tarvik
