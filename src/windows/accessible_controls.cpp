#include "windows/accessible_controls.h"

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
#include <optional>

namespace tarvik {

namespace {

enum class Kind { Button, CheckBox, Slider };

// A component made from a QML file has the file's name as its class name
// ("UserButton_QMLTYPE_5"); one built on a wrapper has the wrapper among its
// super classes.
std::optional<Kind> wrapper_kind(const QObject* object) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    const QByteArrayView name(mo->className());
    if (name.startsWith("UserButton_QMLTYPE")) return Kind::Button;
    if (name.startsWith("UserCheckBox_QMLTYPE")) return Kind::CheckBox;
    if (name.startsWith("UserSlider_QMLTYPE")) return Kind::Slider;
  }
  return std::nullopt;
}

// The item's Accessible attached object: a child of the item once any
// Accessible property of it is set (every wrapper sets its role).
QObject* accessible_attached(const QObject* item) {
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickAccessibleAttached")) return child;
  }
  return nullptr;
}

constexpr double kMinimumChange = 0.000001;

class AccessibleControl : public QAccessibleObject,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface {
 public:
  AccessibleControl(QQuickItem* item, Kind kind) : QAccessibleObject(item), kind_(kind) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

  QWindow* window() const override { return item()->window(); }

  QRect rect() const override {
    QQuickItem* it = item();
    QQuickWindow* w = it->window();
    if (!w) return {};
    const QRectF scene = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }

  // The nearest accessible ancestor, as Qt finds it for its own items: the
  // window for an item directly under its content.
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
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QAccessible::Role role() const override {
    switch (kind_) {
      case Kind::Button: return QAccessible::Button;
      case Kind::CheckBox: return QAccessible::CheckBox;
      case Kind::Slider: return QAccessible::Slider;
    }
    return QAccessible::NoRole;
  }

  QString text(QAccessible::Text type) const override {
    const QObject* attached = accessible_attached(item());
    switch (type) {
      case QAccessible::Name: {
        QString name = attached ? attached->property("name").toString() : QString();
        if (name.isEmpty() && kind_ != Kind::Slider) name = item()->property("text").toString();
        return name;
      }
      case QAccessible::Description:
        return attached ? attached->property("description").toString() : QString();
      default:
        return {};
    }
  }

  QAccessible::State state() const override {
    QQuickItem* it = item();
    QAccessible::State state;
    state.disabled = !it->isEnabled();
    state.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
    state.focusable = it->activeFocusOnTab();
    state.focused = it->hasActiveFocus();
    if (kind_ != Kind::Slider) {
      state.checkable = kind_ == Kind::CheckBox || it->property("checkable").toBool();
      state.checked = state.checkable && it->property("checked").toBool();
      state.pressed = it->property("pressed").toBool();
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && kind_ == Kind::Slider) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  // ---- actions ----
  QStringList actionNames() const override {
    switch (kind_) {
      case Kind::Button: return {pressAction(), setFocusAction()};
      case Kind::CheckBox: return {toggleAction(), pressAction(), setFocusAction()};
      case Kind::Slider: return {increaseAction(), decreaseAction(), setFocusAction()};
    }
    return {};
  }

  void doAction(const QString& name) override {
    QQuickItem* it = item();
    if (name == setFocusAction()) {
      it->forceActiveFocus(Qt::OtherFocusReason);
      return;
    }
    // The wrapper's own handlers of Accessible.pressAction, toggleAction,
    // increaseAction and decreaseAction do what a click or an arrow key does;
    // a disabled control takes none of them.
    const char* signal = nullptr;
    if (kind_ == Kind::Slider) {
      if (name == increaseAction()) signal = "increaseAction";
      if (name == decreaseAction()) signal = "decreaseAction";
    } else {
      if (name == pressAction()) signal = "pressAction";
      if (kind_ == Kind::CheckBox && name == toggleAction()) signal = "toggleAction";
    }
    QObject* attached = accessible_attached(it);
    if (!signal || !attached || !it->isEnabled()) return;
    QMetaObject::invokeMethod(attached, signal);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // ---- value (sliders) ----
  QVariant currentValue() const override { return item()->property("value"); }
  QVariant maximumValue() const override { return item()->property("to"); }
  QVariant minimumValue() const override { return item()->property("from"); }
  QVariant minimumStepSize() const override { return item()->property("stepSize"); }

  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok) apply(number);
  }

 private:
  // Stores a new slider value the way a user's change is stored: clamped to
  // the range, and only when it moves the slider; the wrapper then reports it.
  void apply(double wanted) {
    QQuickItem* it = item();
    if (!std::isfinite(wanted) || !it->isEnabled()) return;
    const double low = it->property("from").toDouble();
    const double high = it->property("to").toDouble();
    const double next = std::clamp(wanted, std::min(low, high), std::max(low, high));
    if (std::abs(next - it->property("value").toDouble()) < kMinimumChange) return;
    it->setProperty("value", next);
  }

  Kind kind_;
};

QAccessibleInterface* wrapper_factory(const QString&, QObject* object) {
  if (!object || !object->isQuickItemType()) return nullptr;
  const auto kind = wrapper_kind(object);
  if (!kind || !accessible_attached(object)) return nullptr;
  return new AccessibleControl(static_cast<QQuickItem*>(object), *kind);
}

}  // namespace

void install_accessible_controls() {
  // The factory installed last is asked first.
  QAccessible::removeFactory(wrapper_factory);
  QAccessible::installFactory(wrapper_factory);
  install_page_controls();
}

}  // namespace tarvik
