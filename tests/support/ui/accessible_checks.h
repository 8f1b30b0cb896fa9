// Checks on a walk of an accessible tree (accessible_table.h) that several
// views share: that found elements come in tree order, and that every
// control under one item has a name.
//
//   const auto found = test::expect_accessible_table(table, es, ...);
//   test::expect_tree_order(walk, found, table);
//   EXPECT_EQ(test::expect_named_controls(walk, page), 7);
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tests/support/ui/accessible_table.h"

namespace tarvik::test {

// `found` (as expect_accessible_table returned it for `table`) stands in the walk in that order.
inline void expect_tree_order(const AccessibleWalk& walk, const std::vector<QAccessibleInterface*>& found,
                              std::span<const AccessibleElement> table) {
  for (std::size_t i = 1; i < found.size() && i < table.size(); ++i) {
    const auto before = std::find(walk.all.begin(), walk.all.end(), found[i - 1]);
    const auto after = std::find(walk.all.begin(), walk.all.end(), found[i]);
    EXPECT_LT(before, after) << table[i].name << " is out of order";
  }
}

// Every control of the walk under `root` (every one when null) has a name;
// returns how many there are.
inline int expect_named_controls(const AccessibleWalk& walk, const QQuickItem* root = nullptr) {
  int controls = 0;
  for (QAccessibleInterface* iface : walk.all) {
    if (!interactive_role(iface->role())) continue;
    auto* item = qobject_cast<QQuickItem*>(iface->object());
    if (root && (!item || !root->isAncestorOf(item))) continue;
    ++controls;
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
        << "unnamed control " << (iface->object() ? iface->object()->objectName().toStdString() : std::string());
  }
  return controls;
}

}  // namespace tarvik::test
