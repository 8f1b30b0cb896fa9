// The window's menus as screen readers meet them, where Qt 6.4's own answers
// are wrong (part of the accessibility factory, accessible_controls.h):
//
// - an open menu's popup reads as a popup menu named by its menu's title
//   without the "&" of the access letter, a child of its window with its
//   entries as children;
// - a menu that opens is reported as a new child of its window once per
//   opening, and takes the focus before its first entry, so a reader says
//   "File popup menu", then the entry.
//
// User-interface thread only.
#pragma once

#include <QString>

class QAccessibleInterface;
class QQuickItem;
class QQuickWindow;

namespace tarvik {

// A menu text without its access letter marks: "E&xit" reads "Exit", "&&" "&".
QString without_access_marks(const QString& text);

// The item of an open menu's popup: the menu's own object owns it.
bool is_menu_popup(const QQuickItem* item);

// The interface of an open menu's popup item, nullptr for any other item;
// every popup item is named without access marks from then on.
QAccessibleInterface* menu_popup_interface(QQuickItem* item);

// The open menu of an entry taking the focus, when its opening was not seen.
void report_open_popup(QQuickItem* entry);

// Watches the window's menus (once each) for their openings.
void watch_menu_openings(QQuickWindow* window);

}  // namespace tarvik
