#include "windows/accessible_page_controls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QByteArrayView>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvik {

namespace {

bool is_section_entry(const QObject* object) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    if (QByteArrayView(mo->className()).startsWith("SectionEntry_QMLTYPE")) return true;
  }
  return false;
}

QObject* attached_of(const QObject* item) {
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickAccessibleAttached")) return child;
  }
  return nullptr;
}

// A wrapper of ui/controls by its QML type (or a component built on it).
bool is_wrapper(const QObject* object, QByteArrayView type) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    const QByteArrayView name(mo->className());
    if (name.startsWith(type) && name.sliced(type.size()).startsWith("_QMLTYPE")) return true;
  }
  return false;
}

bool is_section_list(const QObject* object) {
  const QObject* attached = attached_of(object);
  return attached && attached->property("role").toInt() == QAccessible::PageTabList;
}

void collect_entries(QQuickItem* item, std::vector<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (is_section_entry(child)) out.push_back(child);
    else collect_entries(child, out);
  }
}

class PageItem : public QAccessibleObject {
 public:
  explicit PageItem(QQuickItem* item) : QAccessibleObject(item) {}
  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QWindow* window() const override { return item()->window(); }
  QRect rect() const override {
    QQuickItem* it = item();
    QQuickWindow* w = it->window();
    if (!w) return {};
    const QRectF scene = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QAccessibleInterface* parent() const override {
    QQuickItem* it = item();
    QQuickWindow* w = it->window();
    QQuickItem* content = w ? w->contentItem() : nullptr;
    for (QQuickItem* p = it->parentItem(); p; p = p->parentItem()) {
      if (p == content) break;
      if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p)) return iface;
    }
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // A leaf unless it says otherwise.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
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
    return type == QAccessible::Name ? item()->property("label").toString() : QString();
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
    std::stable_sort(out.begin(), out.end(), [](const QQuickItem* a, const QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
  }
};

// The name a wrapper's Accessible.name gives it.
QString accessible_name(const QQuickItem* item) {
  const QObject* attached = attached_of(item);
  return attached ? attached->property("name").toString() : QString();
}

QAccessible::State control_state(const QQuickItem* it) {
  QAccessible::State s;
  s.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
  s.disabled = !it->isEnabled();
  s.focusable = it->activeFocusOnTab();
  s.focused = it->hasActiveFocus();
  return s;
}

// UserComboBox: the label as its name, the chosen text as its value, the
// expandable and expanded states; press opens the list.
class ComboBoxAccessible : public PageItem, public QAccessibleActionInterface {
 public:
  using PageItem::PageItem;
  QAccessible::Role role() const override { return QAccessible::ComboBox; }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Name) return accessible_name(item());
    if (type == QAccessible::Value) return item()->property("displayText").toString();
    return {};
  }
  QAccessible::State state() const override {
    QAccessible::State s = control_state(item());
    s.expandable = true;
    s.expanded = popup() && popup()->property("visible").toBool();
    s.collapsed = !s.expanded;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    if (name == setFocusAction()) item()->forceActiveFocus(Qt::OtherFocusReason);
    if (name == pressAction() && item()->isEnabled() && popup()) QMetaObject::invokeMethod(popup(), "open");
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QObject* popup() const { return item()->property("popup").value<QObject*>(); }
};

// UserSpinBox: its value and range; a value set from outside its range is
// refused, one inside it counts as the user's change.
class SpinBoxAccessible : public PageItem, public QAccessibleValueInterface {
 public:
  using PageItem::PageItem;
  QAccessible::Role role() const override { return QAccessible::SpinBox; }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Name) return accessible_name(item());
    if (type == QAccessible::Value) return QString::number(item()->property("value").toInt());
    return {};
  }
  QAccessible::State state() const override { return control_state(item()); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
  }
  QVariant currentValue() const override { return item()->property("value"); }
  QVariant maximumValue() const override { return item()->property("to"); }
  QVariant minimumValue() const override { return item()->property("from"); }
  QVariant minimumStepSize() const override { return item()->property("stepSize"); }
  void setCurrentValue(const QVariant& value) override {
    QQuickItem* it = item();
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    const int low = it->property("from").toInt(), high = it->property("to").toInt();
    if (!ok || !it->isEnabled() || wanted != std::floor(wanted) || wanted < std::min(low, high) ||
        wanted > std::max(low, high)) {
      return;
    }
    if (static_cast<int>(wanted) == it->property("value").toInt()) return;
    it->setProperty("value", static_cast<int>(wanted));
    QMetaObject::invokeMethod(it, "valueModified");
  }
};

QAccessibleInterface* page_controls_factory(const QString&, QObject* object) {
  if (!object || !object->isQuickItemType()) return nullptr;
  auto* item = static_cast<QQuickItem*>(object);
  if (is_section_entry(object)) return new SectionEntryAccessible(item);
  if (is_section_list(object)) return new SectionListAccessible(item);
  if (!attached_of(object)) return nullptr;
  if (is_wrapper(object, "UserComboBox")) return new ComboBoxAccessible(item);
  if (is_wrapper(object, "UserSpinBox")) return new SpinBoxAccessible(item);
  return nullptr;
}

}  // namespace

void install_page_controls() {
  QAccessible::removeFactory(page_controls_factory);
  QAccessible::installFactory(page_controls_factory);
}

}  // namespace tarvik
