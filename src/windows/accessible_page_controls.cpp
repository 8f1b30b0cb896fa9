/*
 * Answers a screen reader's queries for two kinds of Qt Quick item: a list that declares the page
 * tab list role, and the section entries inside it. Qt hands the factory an object; the factory
 * tests the item and wraps it in the matching interface, or returns nullptr so that another
 * factory may answer. The interfaces keep no copy of the view: an answer reads the item's current
 * properties, and the list searches its item tree again whenever its entries are needed.
 */
#include "windows/accessible_page_controls.h"

#include "windows/accessible_controls.h"
#include "windows/accessible_leaf.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QByteArrayView>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvik {

namespace {

// The QML engine adds a generated suffix to a component's class name, so only the prefix is
// compared; the walk up the superclasses also finds types derived from the component.
bool is_section_entry(const QObject* object) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    if (QByteArrayView(mo->className()).startsWith("SectionEntry_QMLTYPE")) return true;
  }
  return false;
}

bool is_section_list(const QObject* object) {
  const QObject* attached = accessible_attached(object);
  return attached && attached->property("role").toInt() == QAccessible::PageTabList;
}

// An entry is taken whole and not searched further; any other child, such as a view's content
// item, is searched in its turn.
void collect_entries(QQuickItem* item, std::vector<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (is_section_entry(child)) out.push_back(child);
    else collect_entries(child, out);
  }
}

// A leaf unless it says otherwise.
class PageItem : public AccessibleLeaf {
 public:
  using AccessibleLeaf::AccessibleLeaf;
  QAccessible::State state() const override {
    QQuickItem* it = item();
    QAccessible::State state;
    state.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
    state.disabled = !it->isEnabled();
    return state;
  }
};

class SectionEntryAccessible : public PageItem {
 public:
  using PageItem::PageItem;
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Name) return item()->property("label").toString();
    // A result spoken on the section the presenter is sent to.
    const QObject* attached = accessible_attached(item());
    if (type == QAccessible::Description && attached) return attached->property("description").toString();
    return {};
  }
  QAccessible::State state() const override {
    QAccessible::State s = PageItem::state();
    s.focusable = true;
    s.focused = item()->hasActiveFocus();
    s.selectable = true;
    s.selected = item()->property("current").toBool();
    return s;
  }
};

class SectionListAccessible : public PageItem {
 public:
  using PageItem::PageItem;
  QAccessible::Role role() const override { return QAccessible::PageTabList; }
  QString text(QAccessible::Text) const override { return {}; }
  int childCount() const override { return static_cast<int>(entries().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto all = entries();
    if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)]);
  }
  // Matches by the underlying object, not by the interface pointer; an item that is no entry gets
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const auto all = entries();
    const auto at = std::find(all.begin(), all.end(), child->object());
    return at == all.end() ? -1 : static_cast<int>(at - all.begin());
  }

 private:
  // In section order, whatever order the items were made in.
  std::vector<QQuickItem*> entries() const {
    std::vector<QQuickItem*> out;
    collect_entries(item(), out);
    // Entries with equal indexes, or with none (which reads as 0), keep the order of the item
    // tree.
    std::stable_sort(out.begin(), out.end(), [](const QQuickItem* a, const QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
  }
};

QAccessibleInterface* page_controls_factory(const QString&, QObject* object) {
  // The cast below depends on this check, as Qt also asks factories about objects that are no
  // Quick items.
  if (!object || !object->isQuickItemType()) return nullptr;
  auto* item = static_cast<QQuickItem*>(object);
  if (is_section_entry(object)) return new SectionEntryAccessible(item);
  if (is_section_list(object)) return new SectionListAccessible(item);
  return nullptr;
}

}  // namespace

void install_page_controls() {
  // Qt asks the factory installed last before the others; removing this one first lets a repeated
  // call move it back to that place.
  QAccessible::removeFactory(page_controls_factory);
  QAccessible::installFactory(page_controls_factory);
}

}  // namespace tarvik
