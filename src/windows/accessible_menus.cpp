#include "windows/accessible_menus.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <vector>

#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"

namespace tarvik {

QString without_access_marks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The popup item belongs to its menu's own object.
bool is_menu_popup(const QQuickItem* item) {
  return item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickMenu");
}

namespace {

constexpr char kPopupReported[] = "_tarvik_reported_open";
constexpr char kMenuWatched[] = "_tarvik_menu_watched";

// An open menu, reported as a new child of its window once per opening: Qt
// 6.4 reports no popup that shows, so a reader keeps the menu as it met it
// (closed, without a parent) and takes it for a dead object. The mark goes
// each time the menu closes (the watch dies with the popup).
bool report_popup_once(QQuickItem* popup) {
  const QVariant reported = popup->property(kPopupReported);
  if (reported.toBool()) return false;
  if (!reported.isValid()) {
    watch_property(popup, "visible", [popup] {
      if (!popup->isVisible()) popup->setProperty(kPopupReported, false);
    });
  }
  popup->setProperty(kPopupReported, true);
  QAccessibleEvent event(popup, QAccessible::ObjectCreated);
  send_accessible_event(&event);
  // A reader that met the menu closed, without a window, keeps it parentless.
  send_parent_change(QAccessible::queryAccessibleInterface(popup));
  return true;
}

// An open menu: a popup menu named by its title without the "&" of the
// access letter, a child of its window with the entries as its children.
// Qt 6.4's own answer depends on whether a reader ran when the menu was
// made, and a reader that cannot place the menu among its window's children
// leaves it out when it says where an entry is.
class AccessibleMenuPopup : public QAccessibleObject {
 public:
  explicit AccessibleMenuPopup(QQuickItem* item) : QAccessibleObject(item) {}
  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

  QWindow* window() const override { return item()->window(); }
  QRect rect() const override { return screen_rect(item()); }
  QAccessibleInterface* parent() const override {
    QQuickWindow* w = item()->window();
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  }
  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override { return child_in(children(), index); }
  int indexOfChild(const QAccessibleInterface* child) const override { return index_in(children(), child); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override {
    for (QQuickItem* entry : children()) {
      if (entry->hasActiveFocus()) return QAccessible::queryAccessibleInterface(entry);
    }
    return nullptr;
  }
  QAccessible::Role role() const override { return QAccessible::PopupMenu; }
  QString text(QAccessible::Text type) const override {
    const QObject* menu = item()->parent();
    return type == QAccessible::Name && menu ? without_access_marks(menu->property("title").toString()) : QString();
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !item()->isVisible();
    return state;
  }

 private:
  std::vector<QQuickItem*> children() const {
    std::vector<QQuickItem*> out;
    accessible_children(item(), out);
    return out;
  }
};

// An open menu's popup reads by its menu's title without the "&" of the
// access letter (Qt 6.4 passes the mark on, or leaves the name empty when the
// reader came after the menu was made); also after a language switch.
void name_popup_without_access_marks(QQuickItem* item) {
  QObject* attached = accessible_attached(item);
  if (!attached) return;
  QPointer<QObject> guard(attached);
  // The popup item belongs to its popup.
  QPointer<QObject> menu(item->parent() && item->parent()->inherits("QQuickMenu") ? item->parent() : nullptr);
  auto rename = [guard, menu] {
    if (!guard) return;
    const QString name = guard->property("name").toString();
    const QString plain = without_access_marks(menu ? menu->property("title").toString() : name);
    if (plain != name) guard->setProperty("name", plain);
  };
  rename();
  watch_property(attached, "name", rename);
  if (menu) watch_property(menu, "title", rename);
}

}  // namespace

void report_open_popup(QQuickItem* entry) {
  QQuickItem* popup = entry->parentItem();
  while (popup && !popup->inherits("QQuickPopupItem")) popup = popup->parentItem();
  if (popup) report_popup_once(popup);
}

// A menu opening takes the focus itself before its first entry does: Orca 43
// names the menu of an entry only for an ancestor of the role "menu", which
// Qt 6.4's bridge gives to nothing, so the menu's name ("File popup menu")
// is spoken only as a focus of its own. Orca skips a focus event when a newer
// one of another object is already queued, which the entry's is; after the
// entry's, the menu is said to have lost the focus, so that the newest is a
// loss and both are spoken, the menu first; the focus reports Qt sends on
// the way in that pass (the menu bar) are held back.
void watch_menu_openings(QQuickWindow* window) {
  for (QObject* menu : window->findChildren<QObject*>()) {
    if (!menu->inherits("QQuickMenu") || menu->property(kMenuWatched).isValid()) continue;
    menu->setProperty(kMenuWatched, true);
    QPointer<QObject> guard(menu);
    watch_property(menu, "visible", [guard] {
      if (!guard || !guard->property("visible").toBool()) return;
      QQuickItem* popup = nullptr;
      for (QObject* child : guard->children()) {
        if (child->inherits("QQuickPopupItem")) popup = static_cast<QQuickItem*>(child);
      }
      if (!popup || !report_popup_once(popup)) return;
      QAccessibleEvent focus(popup, QAccessible::Focus);
      send_accessible_event(&focus);
      hold_focus_within(popup);
      QPointer<QQuickItem> item(popup);
      QTimer::singleShot(0, item, [item] {
        if (item && item->isVisible()) send_focus_lost(QAccessible::queryAccessibleInterface(item));
      });
    });
  }
}

QAccessibleInterface* menu_popup_interface(QQuickItem* item) {
  if (item->inherits("QQuickPopupItem")) name_popup_without_access_marks(item);
  return is_menu_popup(item) ? new AccessibleMenuPopup(item) : nullptr;
}

}  // namespace tarvik
