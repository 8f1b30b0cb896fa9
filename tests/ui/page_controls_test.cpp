// The pages' drop-down, spin box and text field as screen readers meet them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>

#include "tests/support/ui/view_harness.h"

namespace tarvik::page_controls_test {
namespace {

// Each test builds its own window from this page, so the three records start empty in every test.
// They are properties of the window and are written only by the controls' user-action handlers,
// which lets a test tell a user's change from a write by the program.
const QByteArray kPage = R"(
import QtQuick
import TarvikDJ

Window {
    width: 400; height: 300
    property int choices: 0
    property int modified: 0
    property var edits: []
    property var rows: ["System default", "USB headset", "Studio desk"]
    UserComboBox {
        objectName: "combo"
        y: 10
        model: rows
        textRole: ""
        programIndex: 1
        Accessible.name: "Main output"
        onUserActivated: choices++
    }
    UserSpinBox {
        objectName: "spin"
        y: 120
        from: 1; to: 65535
        programValue: 8005
        Accessible.name: "Port"
        // A page writes the user's value into its facade, which comes back.
        onUserModified: (v) => { modified++; programValue = v }
    }
    UserTextField {
        objectName: "field"
        y: 200
        text: "icecast.local"
        Accessible.name: "Server address"
        onEdited: (t) => edits = edits.concat([t])
    }
}
)";

TEST(PageControls, DropDownReadsItsChoiceAndOpensOnPress) {
  test::QmlSnippet s(kPage);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(s.item("combo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->role(), QAccessible::ComboBox);
  EXPECT_EQ(combo->text(QAccessible::Name), "Main output");
  // programIndex counts from 0, so 1 names the second row, "USB headset".
  EXPECT_EQ(combo->text(QAccessible::Value), "USB headset");
  EXPECT_TRUE(combo->state().expandable);
  EXPECT_FALSE(combo->state().expanded);
  ASSERT_NE(combo->actionInterface(), nullptr);
  // Opening the list is not yet a choice: the state turns to expanded while choices stays 0.
  combo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  test::settle(s.window());
  EXPECT_TRUE(combo->state().expanded);
  EXPECT_EQ(s.window()->property("choices").toInt(), 0);
  // A list that became shorter than the choice shows its last row.
  s.item("combo")->setProperty("programIndex", 2);
  // The choice was moved to index 2 while three rows still existed. With one row left that index
  // is past the end, so both the index and the spoken value must fall back to row 0.
  s.window()->setProperty("rows", QStringList{"System default"});
  test::settle(s.window());
  EXPECT_EQ(s.item("combo")->property("currentIndex").toInt(), 0);
  EXPECT_EQ(combo->text(QAccessible::Value), "System default");
}

TEST(PageControls, SpinBoxRefusesAValueOutsideItsRange) {
  test::QmlSnippet s(kPage);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(s.item("spin"));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->role(), QAccessible::SpinBox);
  EXPECT_EQ(spin->text(QAccessible::Name), "Port");
  QAccessibleValueInterface* value = spin->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 1);
  EXPECT_EQ(value->maximumValue().toInt(), 65535);
  // 0 and 65536 lie one step outside the range at either end. A box that clamped would show 1 or
  // 65535, so an unchanged 8005 tells refusal from clamping.
  for (double refused : {70000.0, 0.0, 65536.0}) {
    value->setCurrentValue(refused);
    EXPECT_EQ(value->currentValue().toInt(), 8005) << refused;
  }
  EXPECT_EQ(s.window()->property("modified").toInt(), 0);
  // The page's handler writes 8010 back into programValue; a count of exactly 1 shows that this
  // write does not raise a second user change.
  value->setCurrentValue(8010);
  EXPECT_EQ(value->currentValue().toInt(), 8010);
  EXPECT_EQ(s.window()->property("modified").toInt(), 1);
  EXPECT_EQ(spin->text(QAccessible::Value), "8010");
}

// A client's change is one edit of the user, by a set-value or by the
// editable-text calls AT-SPI's SetTextContents and InsertText arrive as;
// a field that takes no typing takes none of them.
TEST(PageControls, TextFieldTakesAClientsChangeAsOneEditUnlessItTakesNoTyping) {
  test::QmlSnippet s(kPage);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* field = s.item("field");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
  ASSERT_NE(editable, nullptr);
  // Reads the property afresh on each call, because the page replaces the whole array with every
  // edit.
  const auto edits = [&] { return s.window()->property("edits").toStringList(); };

  iface->setText(QAccessible::Value, "studio.local");
  EXPECT_EQ(edits(), QStringList{"studio.local"});
  EXPECT_EQ(field->property("text").toString(), "studio.local");
  // The range covers the whole text. If the replacement were reported as a deletion and then an
  // insertion, an extra entry would stand between "studio.local" and "radio.local" in the list
  // below.
  editable->replaceText(0, iface->textInterface()->characterCount(), "radio.local");
  editable->insertText(0, "a.");
  EXPECT_EQ(edits(), (QStringList{"studio.local", "radio.local", "a.radio.local"}));
  iface->setText(QAccessible::Value, "a.radio.local");  // no change, no edit
  EXPECT_EQ(edits().size(), 3);

  struct Case {
    const char* name;
    const char* property;
    QVariant value;
  };
  // Each case sets one property that blocks typing, leaving the other two as they were.
  for (const Case& c : {Case{"disabled", "enabled", false}, Case{"read-only", "readOnly", true},
                        Case{"unavailable", "available", false}}) {
    QQuickItem* f = s.item("field");
    const QVariant before = f->property(c.property);
    f->setProperty(c.property, c.value);
    // Both interfaces were fetched while the field still took typing, so the refusal has to happen
    // at the time of each call.
    iface->setText(QAccessible::Value, "refused");
    // Positions 0 to 2 hold "a.", so a replacement or deletion that got through would change the
    // text compared below.
    editable->replaceText(0, 2, "refused");
    editable->deleteText(0, 2);
    EXPECT_EQ(edits().size(), 3) << c.name;
    EXPECT_EQ(f->property("text").toString(), "a.radio.local") << c.name;
    // Put back before the next case, which would otherwise pass because of this block and not its
    // own.
    f->setProperty(c.property, before);
  }
}

}  // namespace
}  // namespace tarvik::page_controls_test
