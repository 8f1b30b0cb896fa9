// An item of a view that a screen reader meets as one element with no
// children of its own: its window, its place on the screen and its parent as
// Qt finds them for its own items. The elements this program answers itself
// (the settings window's section entries, the captions) build on it.
//
//   class SectionEntryAccessible : public AccessibleLeaf { … role(), text() … };
#pragma once

#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include "windows/accessible_controls.h"

namespace tarvik {

class AccessibleLeaf : public QAccessibleObject {
 public:
  explicit AccessibleLeaf(QQuickItem* item) : QAccessibleObject(item) {}
  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QWindow* window() const override { return item()->window(); }
  QRect rect() const override { return screen_rect(item()); }
  QAccessibleInterface* parent() const override { return accessible_parent(item()); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

}  // namespace tarvik
