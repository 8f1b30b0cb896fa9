#include "windows/kit/view_loader.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickItem>
#include <QStringList>

namespace tarvik {

expected<LoadedView, QString> load_window_view(const QUrl& view, const QString& context_name, QObject* facade) {
  if (QQuickStyle::name() != QLatin1String("Fusion")) QQuickStyle::setStyle(QStringLiteral("Fusion"));
  // Painted in software: a tick repaints and sends to the display only what
  // changed (a level text, not the whole window), and no graphics driver is
  // loaded or compiles its shaders before the first frame; without a
  // graphics card no emulated one rasterises every frame. QT_QUICK_BACKEND
  // still chooses. Chosen once, before the first window: after it the scene
  // graph refuses (and warns), and graphicsApi() does not report the
  // software backend as chosen.
  static const bool software_chosen = [] {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
  }();
  (void)software_chosen;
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

namespace {

// Every item's own visible flag off, parents before children: the change
// reaches each item once, while the whole tree is still whole; the items'
// unparenting in the destructors then changes nothing.
void hide_items(QQuickItem* item) {
  item->setVisible(false);
  const auto children = item->childItems();
  for (QQuickItem* child : children) hide_items(child);
}

}  // namespace

void destroy_window_view(QQuickWindow* window, std::unique_ptr<QQmlEngine>& engine) {
  if (window) {
    window->hide();
    // The scene's root, under the content: it also holds the menu bar and the
    // popups' layer. Items outside it (a closed popup's) are the window's
    // children in the object tree.
    QQuickItem* content = window->contentItem();
    if (QQuickItem* root = content ? content->parentItem() : nullptr) hide_items(root);
    else if (content) hide_items(content);
    const auto owned = window->findChildren<QQuickItem*>();
    for (QQuickItem* item : owned) item->setVisible(false);
    delete window;
  }
  engine.reset();
}

}  // namespace tarvik
