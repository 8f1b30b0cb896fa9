/*
 * Picks the windows' fixed colours from a dark flag; desktop_is_dark() reads the palette afresh on
 * each call.
 */
#include "windows/theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace tarvik {

bool desktop_is_dark() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app && app->palette().color(QPalette::Window).lightness() < 128;
}

QColor theme_background(bool dark) { return dark ? QColor(0xff1c1c1c) : QColor(0xfffafafa); }

// QColor(QRgb) ignores the alpha byte, so fromRgba is what keeps 0xe6 (230 of 255).
QColor theme_foreground(bool dark) { return dark ? QColor::fromRgba(0xffffffff) : QColor::fromRgba(0xe6000000); }

QColor theme_accent() { return QColor(0xffd47800); }

QColor theme_accent_foreground(bool dark) { return dark ? QColor(0xff000000) : QColor(0xffffffff); }

}  // namespace tarvik
