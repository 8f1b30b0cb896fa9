// Loads a window facade's QML view: a fresh QML engine that finds the
// program's modules, the facade as the view's context property, and the
// view's root object, which must be a window. The Fusion style and the
// software scene graph are chosen before the first view loads.
//
//   auto loaded = load_window_view(view, QStringLiteral("dialog"), this);
//   if (!loaded) return loaded.error();     // the QML errors, one per line
//   engine_ = std::move(loaded->engine);
//   window_ = loaded->window;               // hidden until shown
//
// The caller owns both and ends them with destroy_window_view(), which
// deletes the window before the engine. User-interface thread only.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <memory>

#include "util/expected.h"

namespace tarvik {

struct LoadedView {
  std::unique_ptr<QQmlEngine> engine;
  QQuickWindow* window = nullptr;
};

expected<LoadedView, QString> load_window_view(const QUrl& view, const QString& context_name, QObject* facade);

// Hides the window and every item it holds, then deletes the window and the
// engine. Hidden first, so that no item turns visible while it is being
// destroyed: an item whose parent goes away counts as shown again, and with a
// screen reader listening Qt then reports it (and reads it) halfway through
// its destructor, which ends the program with a crash.
void destroy_window_view(QQuickWindow* window, std::unique_ptr<QQmlEngine>& engine);

}  // namespace tarvik
