#include "windows/accessible_events.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <utility>

namespace tarvik {

namespace {

// The connection Qt's AT-SPI bridge opens to the accessibility bus, by the
// name it gives it; signals about the bridge's objects must come from it.
constexpr char kBridgeConnection[] = "a11y";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kObjectPrefix[] = "/org/a11y/atspi/accessible/";

QAccessible::UpdateHandler previous_handler = nullptr;
void filter_event(QAccessibleEvent* event);

void forward(QAccessibleEvent* event) {
  if (previous_handler) {
    previous_handler(event);
    return;
  }
  // Without a handler of ours in the way, Qt hands the event to the bridge.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(filter_event);
}

QString object_path(QAccessibleInterface* iface) {
  return iface->role() == QAccessible::Application
             ? QString::fromLatin1(kRootPath)
             : QString::fromLatin1(kObjectPrefix) + QString::number(QAccessible::uniqueId(iface));
}

// An object on the bus as AT-SPI names it: the bus name and the path.
QDBusArgument object_reference(const QDBusConnection& bus, const QString& path) {
  QDBusArgument reference;
  reference.beginStructure();
  reference << bus.baseService() << QDBusObjectPath(path);
  reference.endStructure();
  return reference;
}

// object:property-change:accessible-name (or -description, -parent) with the
// new text (or parent) as its data; false when the bridge is not connected (no
// reader, or offscreen).
bool send_property_change(QAccessibleInterface* iface, const char* property, const QVariant& data) {
  QDBusConnection bus(QString::fromLatin1(kBridgeConnection));
  if (!bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(object_path(iface), QStringLiteral("org.a11y.atspi.Event.Object"),
                                                   QStringLiteral("PropertyChange"));
  signal << QString::fromLatin1(property) << 0 << 0 << QVariant::fromValue(QDBusVariant(data))
         << QVariant::fromValue(object_reference(bus, QString::fromLatin1(kRootPath)));
  return bus.send(signal);
}

struct Sent {
  QAccessible::Id focus = 0;
  std::chrono::steady_clock::time_point focus_at{};
  QPointer<QQuickItem> focus_scope;
  QHash<QAccessible::Id, QVariant> values;
  QHash<QAccessible::Id, int> carets;
};

std::function<void(QAccessibleEvent*)>& unsent_observer() {
  static std::function<void(QAccessibleEvent*)> observer;
  return observer;
}

Sent& sent() {
  static Sent s;
  return s;
}

void filter_event(QAccessibleEvent* event) {
  if (accessible_event_passes(event)) forward(event);
}

bool inside_combo_box(const QObject* object) {
  const auto* item = qobject_cast<const QQuickItem*>(object);
  for (const QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
    if (p->inherits("QQuickComboBox")) return true;
  return false;
}

}  // namespace

bool send_parent_change(QAccessibleInterface* iface) {
  QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
  if (!parent) return false;
  QDBusConnection bus(QString::fromLatin1(kBridgeConnection));
  return send_property_change(iface, "accessible-parent", QVariant::fromValue(object_reference(bus, object_path(parent))));
}

bool send_focus_lost(QAccessibleInterface* iface) {
  if (!iface) return false;
  QDBusConnection bus(QString::fromLatin1(kBridgeConnection));
  if (!bus.isConnected()) return false;
  const QString path = object_path(iface);
  QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                   QStringLiteral("StateChanged"));
  signal << QStringLiteral("focused") << 0 << 0
         << QVariant::fromValue(QDBusVariant(QVariant::fromValue(object_reference(bus, path))))
         << QVariant::fromValue(object_reference(bus, QString::fromLatin1(kRootPath)));
  return bus.send(signal);
}

void hold_focus_within(QQuickItem* scope) {
  if (!sent().focus_scope) QTimer::singleShot(0, [] { sent().focus_scope = nullptr; });
  sent().focus_scope = scope;
}

std::chrono::steady_clock::time_point last_focus_report() { return sent().focus_at; }

bool accessible_event_passes(QAccessibleEvent* event) {
  QAccessibleInterface* iface = event->accessibleInterface();
  if (!iface || !iface->isValid()) return true;
  Sent& s = sent();
  const QAccessible::Id id = QAccessible::uniqueId(iface);
  switch (event->type()) {
    case QAccessible::Focus:
      if (s.focus_scope && event->object() != s.focus_scope) {
        const auto* item = qobject_cast<const QQuickItem*>(event->object());
        if (!item || !s.focus_scope->isAncestorOf(item)) return false;
      }
      // A repeat within the same pass of the event loop is the same change.
      if (s.focus == id) return false;
      if (s.focus == 0) QTimer::singleShot(0, [] { sent().focus = 0; });
      s.focus = id;
      s.focus_at = std::chrono::steady_clock::now();
      return true;
    case QAccessible::ValueChanged: {
      QAccessibleValueInterface* value = iface->valueInterface();
      if (!value) return true;
      const QVariant now = value->currentValue();
      const auto last = s.values.constFind(id);
      if (last != s.values.constEnd() && *last == now) return false;
      s.values.insert(id, now);
      return true;
    }
    case QAccessible::TextCaretMoved: {
      // A field the program fills just before it focuses it: a reader that
      // takes the caret event once the focus is there counts the field as
      // focused already and passes over the focus event in silence.
      if (const auto* item = qobject_cast<const QQuickItem*>(event->object()); item && !item->hasActiveFocus())
        return false;
      const int caret = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
      const auto last = s.carets.constFind(id);
      if (last != s.carets.constEnd() && *last == caret) return false;
      s.carets.insert(id, caret);
      return true;
    }
    case QAccessible::NameChanged:
      return !send_property_change(iface, "accessible-name", iface->text(QAccessible::Name));
    case QAccessible::DescriptionChanged:
      return !send_property_change(iface, "accessible-description", iface->text(QAccessible::Description));
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
      // A password input's edits carry its clear text: none leaves the program.
      // A combo box's inner text field is no part of what a reader is shown
      // (the box reads its chosen text itself): its changes would come from
      // an unnamed text while the presenter types in another field.
      return !iface->state().passwordEdit && !inside_combo_box(event->object());
    case QAccessible::ObjectDestroyed:
      s.values.remove(id);
      s.carets.remove(id);
      if (s.focus == id) s.focus = 0;
      return true;
    default:
      return true;
  }
}

void install_accessible_event_filter() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  previous_handler = QAccessible::installUpdateHandler(filter_event);
}

void send_accessible_event(QAccessibleEvent* event) {
  if (QAccessible::isActive()) {
    QAccessible::updateAccessibility(event);
  } else if (unsent_observer()) {
    unsent_observer()(event);
  }
}

void observe_unsent_accessible_events(std::function<void(QAccessibleEvent*)> observer) {
  unsent_observer() = std::move(observer);
}

void watch_property(QObject* object, const char* property, std::function<void()> changed) {
  const QMetaObject* mo = object->metaObject();
  const int index = mo->indexOfProperty(property);
  if (index < 0 || !mo->property(index).hasNotifySignal()) return;
  auto* watch = new detail::PropertyWatch(object, std::move(changed));
  const QMetaMethod fire = watch->metaObject()->method(watch->metaObject()->indexOfSlot("fire()"));
  QObject::connect(object, mo->property(index).notifySignal(), watch, fire);
}

void watch_signal(QObject* object, const char* signature, std::function<void()> emitted) {
  const QMetaObject* mo = object->metaObject();
  const int index = mo->indexOfSignal(signature);
  if (index < 0) return;
  auto* watch = new detail::PropertyWatch(object, std::move(emitted));
  const QMetaMethod fire = watch->metaObject()->method(watch->metaObject()->indexOfSlot("fire()"));
  QObject::connect(object, mo->method(index), watch, fire);
}

}  // namespace tarvik
