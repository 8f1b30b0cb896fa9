/*
 * Gives a quick item that declares a `labelFor` property an accessibility interface of its own. Qt
 * passes each object to the factory, which declines whatever fails the caption test, so another
 * factory can answer for it. The interface keeps no copy of name, role or target: it reads them
 * from the item and its Accessible attached object on every call, so a changed caption is seen at
 * once. The text interface serves that same name as read-only text, with ranges worked out by the
 * shared text_range functions.
 */
#include "windows/accessible_captions.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <algorithm>

#include "windows/accessible_controls.h"
#include "windows/accessible_leaf.h"
#include "windows/accessible_text.h"

namespace tarvik {

namespace {

constexpr const char* kLabelFor = "labelFor";

bool is_caption(const QObject* object) {
  // The property only has to be declared; its value may still be null here. The quick item test is
  // also what makes the static_cast in the factory valid.
  if (!object || !object->isQuickItemType() || object->metaObject()->indexOfProperty(kLabelFor) < 0) return false;
  const QObject* attached = accessible_attached(object);
  return attached && !attached->property("ignored").toBool();
}

// Both ends are written without a check, so callers must pass valid pointers. The end is
// exclusive: for "Deck volume", a range of 0 to 4 gives "Deck".
QString answer(TextRange r, const QString& text, int* start, int* end) {
  *start = r.start;
  *end = r.end;
  return text.mid(r.start, r.end - r.start);
}

// A static text read as its accessible name (what a reader says of it),
// with a label relation to the control it names.
class AccessibleCaption : public AccessibleLeaf, public QAccessibleTextInterface {
 public:
  using AccessibleLeaf::AccessibleLeaf;

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
  }

  QAccessible::Role role() const override {
    const QObject* attached = accessible_attached(item());
    return attached ? static_cast<QAccessible::Role>(attached->property("role").toInt()) : QAccessible::StaticText;
  }
  QString text(QAccessible::Text type) const override {
    const QObject* attached = accessible_attached(item());
    if (!attached) return {};
    if (type == QAccessible::Name) return attached->property("name").toString();
    if (type == QAccessible::Description) return attached->property("description").toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::State state() const override {
    const QQuickItem* it = item();
    QAccessible::State state;
    // An item without a window counts as invisible, even if its own visible flag is set.
    state.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
    return state;
  }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> out;
    if (!(match & QAccessible::Labelled)) return out;
    auto* control = item()->property(kLabelFor).value<QQuickItem*>();
    // A null target, or one that has no interface, leaves the list empty.
    if (QAccessibleInterface* iface = control ? QAccessible::queryAccessibleInterface(control) : nullptr)
      out.append({iface, QAccessible::Labelled});
    return out;
  }

  // ---- text: the name, read only ----
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString all = text(QAccessible::Name);
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    // A negative end means the end of the name. Clamping to the already clamped start keeps the
    // bounds in order: for the 11 characters of "Deck volume", (5, -1) gives "volume" and (8, 3)
    // becomes the empty range at 8.
    end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(text(QAccessible::Name).size()); }
  QRect characterRect(int) const override { return rect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Reports one run without attributes over the whole name, whatever the offset.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    // The name is read once, so the range and the piece cut from it belong to the same string.
    const QString all = text(QAccessible::Name);
    return answer(text_range_before(all, offset, type), all, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = text(QAccessible::Name);
    return answer(text_range_after(all, offset, type), all, start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = text(QAccessible::Name);
    return answer(text_range_at(all, offset, type), all, start, end);
  }
};

QAccessibleInterface* captions_factory(const QString&, QObject* object) {
  return is_caption(object) ? new AccessibleCaption(static_cast<QQuickItem*>(object)) : nullptr;
}

}  // namespace

void install_accessible_captions() {
  // Removing first keeps a repeated call from registering the factory twice.
  QAccessible::removeFactory(captions_factory);
  QAccessible::installFactory(captions_factory);
}

}  // namespace tarvik
