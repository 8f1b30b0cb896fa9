// The password field's stand-ins: each edit a field can make to them reads
// back as the password it means, and the field is left holding none of it.
#include "windows/password_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tarvik::password_mask_test {
namespace {

bool holds_none_of(const QString& text, const QString& password) {
  return std::none_of(text.begin(), text.end(), [&](QChar c) { return password.contains(c); });
}

TEST(PasswordMask, EveryEditOfTheStandInsReadsBackAsThePasswordItMeans) {
  // An edit of the field's text, as TextInput makes it.
  struct Case {
    const char* name;
    std::function<QString(QString)> edit;
    const char* want;
  };
  const Case cases[] = {
      {"typed at the end", [](QString t) { return t + QStringLiteral("xy"); }, "señor-12xy"},
      {"typed in the middle", [](QString t) { return t.insert(3, QStringLiteral("Z")); }, "señZor-12"},
      {"one deleted in the middle", [](QString t) { return t.remove(2, 1); }, "seor-12"},
      {"a selection replaced", [](QString t) { return t.replace(1, 4, QStringLiteral("!")); }, "s!-12"},
      {"characters moved about", [](QString t) { return t.right(2) + t.left(6); }, "12señor-"},
      {"all replaced (a paste, a screen reader's value)", [](QString) { return QStringLiteral("ñandú"); }, "ñandú"},
      {"all deleted", [](QString) { return QString(); }, ""},
  };
  for (const Case& c : cases) {
    PasswordMask mask;
    const QString shown = mask.show(SecretText("señor-12"));
    EXPECT_EQ(shown.size(), 8) << c.name;
    EXPECT_TRUE(holds_none_of(shown, QStringLiteral("señor-12"))) << c.name;
    QString field = c.edit(shown);
    field.detach();  // the field's own buffer, as TextInput's edit makes it
    const SecretText meant = mask.take(field);
    EXPECT_EQ(meant.view(), c.want) << c.name;
    // What was typed became stand-ins in the field's own text.
    EXPECT_EQ(mask.text().constData(), field.constData()) << c.name;
    EXPECT_TRUE(holds_none_of(field, QString::fromUtf8(c.want))) << c.name;
  }
}

TEST(PasswordMask, AnUndoBringsBackWhatWasDeleted) {
  PasswordMask mask;
  const QString shown = mask.show(SecretText("abcdef"));
  QString deleted = shown;
  deleted.remove(1, 3);
  EXPECT_EQ(mask.take(deleted).view(), "aef");
  // The undo puts back the deleted stand-ins, which still stand for theirs.
  EXPECT_EQ(mask.take(shown).view(), "abcdef");
  // A literal (read-only) is read, not rewritten.
  EXPECT_EQ(mask.take(QStringLiteral("pw")).view(), "pw");
  EXPECT_TRUE(holds_none_of(mask.text(), QStringLiteral("pw")));
}

}  // namespace
}  // namespace tarvik::password_mask_test
