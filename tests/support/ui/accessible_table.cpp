/*
 * Checks table rows against live accessibility elements, and flattens an accessible tree into a
 * list plus an index by objectName. Mismatches are non-fatal test failures, so the remaining rows
 * are still checked. The walk only borrows the interface pointers it stores and deletes none of
 * them.
 */
#include "accessible_table.h"

#include <gtest/gtest.h>

#include <QObject>

namespace tarvik::test {

std::vector<QAccessibleInterface*> expect_accessible_table(
    std::span<const AccessibleElement> table, bool spanish,
    const std::function<QAccessibleInterface*(const char*)>& find,
    const std::function<std::string(const std::string&)>& expand) {
  std::vector<QAccessibleInterface*> found;
  for (const AccessibleElement& e : table) {
    SCOPED_TRACE(e.name);
    QAccessibleInterface* iface = find(e.name);
    if (!iface) {
      ADD_FAILURE() << e.name << " is not in the accessible tree";
      // A missing row leaves no gap: if the second of three rows is absent, found holds two
      // elements and index 1 is the table's third row.
      continue;
    }
    found.push_back(iface);
    EXPECT_EQ(iface->role(), e.role);
    std::string want = spanish && e.spanish ? e.spanish : e.english;
    if (expand) want = expand(want);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), want) << (spanish ? " (es)" : " (en)");
  }
  return found;
}

namespace {
void walk(QAccessibleInterface* iface, AccessibleWalk& out) {
  if (!iface) return;
  out.all.push_back(iface);
  // emplace keeps an existing key, so of two elements sharing an objectName the index holds the
  // one met first, parents before children.
  if (QObject* o = iface->object(); o && !o->objectName().isEmpty()) out.by_object.emplace(o->objectName(), iface);
  for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), out);
}
}  // namespace

AccessibleWalk walk_accessible(QAccessibleInterface* root) {
  AccessibleWalk w;
  walk(root, w);
  return w;
}

bool interactive_role(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
      return true;
    default:
      return false;
  }
}

QAccessibleInterface* AccessibleWalk::find(const char* name) const {
  auto it = by_object.find(QString::fromLatin1(name));
  return it == by_object.end() ? nullptr : it->second;
}

}  // namespace tarvik::test
