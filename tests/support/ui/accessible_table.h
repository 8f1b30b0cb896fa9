// What a screen reader must find in a view: one row per control, with its
// objectName, role and name in both languages, and the walk of a window's
// accessible tree.
//
//   const test::AccessibleElement table[] = {
//       {"connect_button", QAccessible::Button, "Connect broadcast", "Conectar emisión"},
//   };
//   test::expect_accessible_table(table, spanish, [&](const char* name) { return acc(item(name)); });
//
// A null Spanish name is the English one. User-interface thread only.
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tarvik::test {

struct AccessibleElement {
  const char* name;  // objectName
  QAccessible::Role role;
  const char* english;
  const char* spanish;  // null: the same as English
};

// Each row's element (found by `find`; none is a failure) has the row's role
// and its name in the language; `expand` rewrites an expected name first (a
// deck's name in it). Returns the elements found, in the table's order.
std::vector<QAccessibleInterface*> expect_accessible_table(
    std::span<const AccessibleElement> table, bool spanish,
    const std::function<QAccessibleInterface*(const char* name)>& find,
    const std::function<std::string(const std::string&)>& expand = nullptr);

// The accessible tree under `root` in tree order, and the first element of
// each objectName.
struct AccessibleWalk {
  std::map<QString, QAccessibleInterface*> by_object;
  std::vector<QAccessibleInterface*> all;
  QAccessibleInterface* find(const char* name) const;
};
AccessibleWalk walk_accessible(QAccessibleInterface* root);

// Whether a role is one of a control the presenter works (and so must be named).
bool interactive_role(QAccessible::Role role);

}  // namespace tarvik::test
