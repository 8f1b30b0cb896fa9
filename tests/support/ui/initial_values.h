// A facade's table of initial values, checked in both languages: every
// property of the facade itself (except those `skip` names) has a row, and
// each row's property reads its English value, or in Spanish its Spanish one.
//
//   const test::InitialValue table[] = {{"status_text", "Starting audio…", "Iniciando audio…"}};
//   test::expect_initial_values(window, table, skip_models);
//
// Leaves the language English. User-interface thread only.
#pragma once

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QObject>
#include <QVariant>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "windows/ui_language.h"

namespace tarvik::test {

struct InitialValue {
  const char* name;
  QVariant english;
  QVariant spanish;  // invalid: the same as English
};

inline void expect_initial_values(const QObject& facade, std::span<const InitialValue> table,
                                  const std::function<bool(const QMetaProperty&)>& skip) {
  std::set<std::string> listed;
  for (const auto& row : table) listed.insert(row.name);
  const QMetaObject* mo = facade.metaObject();
  for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
    if (skip(mo->property(i))) continue;
    EXPECT_TRUE(listed.count(mo->property(i).name())) << mo->property(i).name() << " has no initial value in the table";
  }
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    for (const auto& row : table) {
      const QVariant want = (QByteArray(language) == "es" && row.spanish.isValid()) ? row.spanish : row.english;
      const QVariant got = facade.property(row.name);
      ASSERT_TRUE(got.isValid()) << row.name;
      if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString(), want.toString()) << row.name << " (" << language << ")";
      } else {
        EXPECT_EQ(got, want) << row.name << " (" << language << ")";
      }
    }
  }
  select_ui_language("en");
}

}  // namespace tarvik::test
