// The shared wrapper controls against the Qt 6.4 controls they wrap: each
// trap of the plain control is shown first, then the wrapper's answer to it.
// The offscreen platform has no accessibility bridge of its own, so a control
// is an accessible element only with an explicit Accessible.role (the
// wrappers set theirs; the plain controls here get one too).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <vector>

#include "tests/support/ui/view_harness.h"
#include "windows/accessible_events.h"

namespace tarvik::controls_test {
namespace {

using test::QmlSnippet;

// Counters and last values live as properties on the window, so a test can read what a handler
// reported without hooking any signal. Each test loads its own copy, so every count starts at 0.
// Only the wrapped slider is bound to source, so it opens at 25 while the plain one opens at 50.
// lastMove starts at -1, outside the 0..100 range, so it can't be mistaken for a reported
// position.
const QByteArray kControls = R"(
import QtQuick
import QtQuick.Controls
import TarvikDJ

Window {
    width: 400; height: 400
    property real source: 25
    property int moves: 0
    property real lastMove: -1
    property int plainMoves: 0
    property int activations: 0
    property int plainClicks: 0
    property int toggles: 0
    property int plainToggles: 0
    property bool lastToggle: false
    Column {
        Slider { objectName: "plain_slider"; from: 0; to: 100; value: 50; onMoved: plainMoves++
                 Accessible.role: Accessible.Slider }
        UserSlider { objectName: "slider"; from: 0; to: 100; programValue: source
                     onUserMoved: (v) => { moves++; lastMove = v } }
        Button { objectName: "plain_button"; text: "Plain"; onClicked: plainClicks++
                 Accessible.role: Accessible.Button }
        UserButton { objectName: "button"; text: "Wrapped"; onActivated: activations++ }
        CheckBox { objectName: "plain_check"; text: "Plain"; onToggled: plainToggles++
                   Accessible.role: Accessible.CheckBox }
        UserCheckBox { objectName: "check"; text: "Wrapped"
                       onUserToggled: (c) => { toggles++; lastToggle = c } }
    }
}
)";

// The name must match a property declared in the loaded QML: Qt answers an unknown name with an
// invalid variant, which toInt turns into 0, the same as a counter that has not moved.
int counter(const QmlSnippet& s, const char* name) { return s.window()->property(name).toInt(); }

// Uses ADD_FAILURE because gtest's ASSERT macros return from the function with no value, which a
// function returning a pointer can't do. A missing element is thus logged by object name and null
// still goes back to the caller. Qt keeps ownership of the interface, so callers must not delete
// it.
QAccessibleInterface* accessible(QQuickItem* item) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
  if (!iface) ADD_FAILURE() << "no accessible element for " << item->objectName().toStdString();
  return iface;
}

// Focus is forced before each press because the window sends a key to whichever item has active
// focus. The settle afterwards lets the press take effect before the caller reads the result.
void key(QmlSnippet& s, QQuickItem* item, int k) {
  item->forceActiveFocus();
  QTest::keyClick(s.window(), static_cast<Qt::Key>(k));
  test::settle(s.window());
}

TEST(UserSlider, StepsByOneWhereThePlainSliderStepsByNothing) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* plain = s.item("plain_slider");
  key(s, plain, Qt::Key_Right);
  // Qt's stepSize is 0: a key press moves a 0..100 slider by a tenth of a unit.
  EXPECT_NEAR(plain->property("value").toReal(), 50.1, 1e-9);

  QQuickItem* slider = s.item("slider");
  // The wrapped slider starts from source, not from the middle: 25 plus one step is 26, End goes
  // to 100, Page Down takes ten off to 90, and Home goes to 0. That makes four changes of value
  // and so four reports.
  key(s, slider, Qt::Key_Right);
  EXPECT_EQ(slider->property("value").toReal(), 26);
  key(s, slider, Qt::Key_End);
  EXPECT_EQ(slider->property("value").toReal(), 100);
  key(s, slider, Qt::Key_PageDown);
  EXPECT_EQ(slider->property("value").toReal(), 90);
  key(s, slider, Qt::Key_Home);
  EXPECT_EQ(slider->property("value").toReal(), 0);
  EXPECT_EQ(counter(s, "moves"), 4);
  key(s, slider, Qt::Key_Home);  // already there: no change, no report
  EXPECT_EQ(counter(s, "moves"), 4);
}

// Up and Down step a horizontal slider as Right and Left do, once each; a
// vertical one keeps Qt's own Up and Down.
TEST(UserSlider, UpAndDownStepAHorizontalSliderAsRightAndLeftDo) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* slider = s.item("slider");
  key(s, slider, Qt::Key_Up);
  EXPECT_EQ(slider->property("value").toReal(), 26);
  // Two presses bring 26 to 25 and then 24. Together with the Up before them that is three
  // reports, so a key handled twice, once by the wrapper and once by the control beneath it, would
  // show both in the value and in the count.
  key(s, slider, Qt::Key_Down);
  key(s, slider, Qt::Key_Down);
  EXPECT_EQ(slider->property("value").toReal(), 24);
  EXPECT_EQ(counter(s, "moves"), 3);
  EXPECT_EQ(s.window()->property("lastMove").toReal(), 24);

  // The upright slider has its own small scene with a range of 0 to 10, starting at 5. Up must
  // raise it to 6 and Down bring it back to 5, which fails if the handling for horizontal sliders
  // doubles or reverses Qt's own.
  QmlSnippet upright(R"(
import QtQuick
import TarvikDJ
Window {
    width: 100; height: 300
    UserSlider { objectName: "slider"; orientation: Qt.Vertical; from: 0; to: 10; programValue: 5 }
}
)");
  ASSERT_TRUE(upright.ok()) << upright.error().toStdString();
  QQuickItem* vertical = upright.item("slider");
  key(upright, vertical, Qt::Key_Up);
  EXPECT_EQ(vertical->property("value").toReal(), 6);
  key(upright, vertical, Qt::Key_Down);
  EXPECT_EQ(vertical->property("value").toReal(), 5);
}

TEST(UserSlider, ReportsAccessibilityChangesThatThePlainSliderDoesNot) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QAccessibleValueInterface* plain = accessible(s.item("plain_slider"))->valueInterface();
  ASSERT_TRUE(plain);
  // Setting the value through the value interface is how assistive technology moves a slider. The
  // value does change to 70 here, so the zero count below shows a change that went unreported, not
  // a request that was ignored.
  plain->setCurrentValue(70.0);
  EXPECT_EQ(s.item("plain_slider")->property("value").toReal(), 70);
  EXPECT_EQ(counter(s, "plainMoves"), 0);  // Qt emits no `moved` for it
  EXPECT_FALSE(plain->maximumValue().isValid());  // and offers no range

  QAccessibleInterface* iface = accessible(s.item("slider"));
  QAccessibleValueInterface* value = iface->valueInterface();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->minimumValue().toDouble(), 0);
  EXPECT_EQ(value->maximumValue().toDouble(), 100);
  value->setCurrentValue(70.0);
  EXPECT_EQ(counter(s, "moves"), 1);
  EXPECT_EQ(s.window()->property("lastMove").toReal(), 70);
  ASSERT_TRUE(iface->actionInterface());
  // The increase action moves by the same single unit as an arrow key, from the 70 just set to 71,
  // and is reported as a user move of its own.
  iface->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(counter(s, "moves"), 2);
  EXPECT_EQ(s.window()->property("lastMove").toReal(), 71);
}

TEST(UserSlider, ProgramWritesReportNothingAndTheBindingSurvivesTheUser) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* slider = s.item("slider");
  EXPECT_EQ(slider->property("value").toReal(), 25);
  // The value travels from source through programValue to the slider. Bindings are re-evaluated
  // inside setProperty, so the result can be read on the next line without settling.
  s.window()->setProperty("source", 40.0);
  EXPECT_EQ(slider->property("value").toReal(), 40);
  EXPECT_EQ(counter(s, "moves"), 0);
  key(s, slider, Qt::Key_Right);
  EXPECT_EQ(counter(s, "moves"), 1);
  // The key press has just taken the slider to 41, away from source. This second program write
  // must still arrive, which shows that a user's move does not cut the binding, and the count must
  // stay at the one move the user made.
  s.window()->setProperty("source", 60.0);
  EXPECT_EQ(slider->property("value").toReal(), 60);
  EXPECT_EQ(counter(s, "moves"), 1);
}

TEST(UserButton, AnAccessibilityPressActivatesOnceAndOnlyWhileEnabled) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QAccessibleActionInterface* plain = accessible(s.item("plain_button"))->actionInterface();
  ASSERT_TRUE(plain);
  plain->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(counter(s, "plainClicks"), 0);  // Qt 6.4 runs no click for it

  QQuickItem* button = s.item("button");
  // The action interface is fetched once while the button is enabled and used again after it is
  // disabled, so the last check covers the state at the time of the press, not at the time of the
  // lookup.
  QAccessibleActionInterface* action = accessible(button)->actionInterface();
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(counter(s, "activations"), 1);
  s.item("button")->forceActiveFocus();
  // The keyboard must end in the same activated signal as the accessibility press, and add exactly
  // one to it.
  QTest::keyClick(s.window(), Qt::Key_Space);
  EXPECT_EQ(counter(s, "activations"), 2);
  button->setEnabled(false);
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(counter(s, "activations"), 2);
}

TEST(UserCheckBox, AnAccessibilityToggleFlipsAndReportsOnceOnlyWhileEnabled) {
  QmlSnippet s(kControls);
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* plain = s.item("plain_check");
  accessible(plain)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  // Qt 6.4 flips the box but emits no `toggled`: a handler would miss it.
  EXPECT_TRUE(plain->property("checked").toBool());
  EXPECT_EQ(counter(s, "plainToggles"), 0);

  QQuickItem* check = s.item("check");
  QAccessibleActionInterface* action = accessible(check)->actionInterface();
  // The box starts unchecked, so one toggle leaves it checked. lastToggle must hold the new state,
  // true, not the one before the toggle.
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(check->property("checked").toBool());
  EXPECT_EQ(counter(s, "toggles"), 1);
  EXPECT_TRUE(s.window()->property("lastToggle").toBool());
  // Press and toggle are separate accessibility actions, and both must flip the box. This one
  // takes it back to unchecked and brings the count to 2.
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(check->property("checked").toBool());
  EXPECT_EQ(counter(s, "toggles"), 2);
  check->setEnabled(false);
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(check->property("checked").toBool());
  EXPECT_EQ(counter(s, "toggles"), 2);
  // Enabling comes first because a disabled item takes no key input. The Space press then shows
  // that the refused toggle left the box usable: the count goes from 2 to 3.
  check->setEnabled(true);
  check->forceActiveFocus();
  QTest::keyClick(s.window(), Qt::Key_Space);
  EXPECT_EQ(counter(s, "toggles"), 3);
}

// A status longer than its field shows its first words, whether the field
// has the focus or not, and again after a short text.
TEST(StatusField, ALongStatusShowsFromItsStart) {
  // Two cases share the scene: one field starts short and is changed by the test, the other is too
  // long for its 120 pixels from the moment it is created, so it never sees a change of text.
  QmlSnippet s(R"(
import QtQuick
import TarvikDJ
Window {
    width: 200; height: 60
    property string status: "Ready"
    StatusField { objectName: "status"; width: 120; statusText: status }
    StatusField {
        objectName: "at_start"; y: 30; width: 120
        statusText: "Could not list microphones: the sound server is not running"
    }
}
)");
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* field = s.item("status");
  const QString long_text = QStringLiteral("Could not open the main output: the device was unplugged while playing");
  // Gives the left edge of the first character in the field's own coordinates. A text scrolled to
  // show its end has its first character left of the field, at a negative x. The method is invoked
  // by name because the text item's C++ class is not part of Qt's public API.
  auto first_letter_x = [&] {
    QRectF at;
    QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, 0));
    return at.x();
  };
  // Long from its creation on.
  QQuickItem* at_start = s.item("at_start");
  EXPECT_EQ(at_start->property("cursorPosition").toInt(), 0);
  QRectF first;
  QMetaObject::invokeMethod(at_start, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
  EXPECT_GE(first.x(), 0.0);
  // The unfocused pass has to come first, since nothing takes the focus away again once the second
  // pass has given it.
  for (bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    if (focused) field->forceActiveFocus();
    // Going back to the short text makes the long one a real change in both passes; writing the
    // same long text again would change no property and test nothing. Settling in between lets the
    // field take in the short text first.
    s.window()->setProperty("status", "Ready");
    test::settle(s.window());
    s.window()->setProperty("status", long_text);
    test::settle(s.window());
    EXPECT_EQ(field->property("text").toString(), long_text);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 0);
    EXPECT_GE(first_letter_x(), 0.0);
  }
}

// An editable field reached by Tab or Shift+Tab selects its text, so typing
// replaces it; a click or the program's focus selects nothing, nor does a
// read-only field. A reader is told each edit from the focused field itself
// (Qt 6.4 tells none): the piece removed and the piece typed, and each
// change of the selection; the program's writes are not edits.
TEST(UserTextField, AKeyboardFocusSelectsItsTextAndEachEditIsToldFromTheField) {
  // The order in the Column is the Tab order that the key presses below rely on: before, field,
  // status, box. The field's text is bound to kept and each edit is written back to it, so an edit
  // and a program write meet in the same property.
  QmlSnippet s(R"(
import QtQuick
import TarvikDJ
Window {
    width: 300; height: 120
    property string kept: "radio"
    Column {
        UserTextField { objectName: "before"; width: 200; text: "Studio"; Accessible.name: "Before" }
        UserTextField { objectName: "field"; width: 200; text: kept; Accessible.name: "Field"
                        onEdited: (t) => kept = t }
        StatusField { objectName: "status"; width: 200; statusText: "Ready" }
        UserComboBox { objectName: "box"; width: 200; model: ["Studio", "Backup"]; Accessible.name: "Servers" }
    }
}
)");
  ASSERT_TRUE(s.ok()) << s.error().toStdString();
  QQuickItem* before = s.item("before");
  QQuickItem* field = s.item("field");
  QQuickItem* status = s.item("status");
  for (QQuickItem* f : {before, field, status}) ASSERT_NE(accessible(f), nullptr);
  // One shape holds three kinds of event. For an insert or a removal, at is the position and text
  // the piece concerned; for a selection, at is its start and text its end written as digits, so
  // selecting all of "radio" is 0 and "5".
  struct Told {
    QAccessible::Event type;
    QObject* from;
    int at;
    QString text;
    bool operator==(const Told&) const = default;
  };
  std::vector<Told> told;
  // The observer writes into told, a local, so it has to be taken off before the test ends. Other
  // event types are left out of the record, and the wanted list below holds only these three.
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->type() == QAccessible::TextInserted) {
      auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
      told.push_back({e->type(), e->object(), t->changePosition(), t->textInserted()});
    } else if (e->type() == QAccessible::TextRemoved) {
      auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
      told.push_back({e->type(), e->object(), t->changePosition(), t->textRemoved()});
    } else if (e->type() == QAccessible::TextSelectionChanged) {
      auto* t = static_cast<QAccessibleTextSelectionEvent*>(e);
      told.push_back({e->type(), e->object(), t->selectionStart(), QString::number(t->selectionEnd())});
    }
  });
  auto selected = [](QQuickItem* f) { return f->property("selectedText").toString(); };
  // Each character goes as the text of a key event with an unknown key code, since a text field
  // inserts what the event's text says. One press and release per character makes "ab" two
  // separate edits.
  auto keys = [&](const QString& text) {
    for (QChar c : text) {
      QTest::sendKeyEvent(QTest::Press, s.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, s.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    test::settle(s.window());
  };
  auto press = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) { test::press_key(s.window(), k, m); };

  // OtherFocusReason stands for focus given by the program. The selection depends on the reason
  // for the focus, so a Tab reason here would select the text.
  before->forceActiveFocus(Qt::OtherFocusReason);
  EXPECT_EQ(selected(before), "") << "the program's focus";
  press(Qt::Key_Tab);
  ASSERT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(selected(field), "radio");
  keys(QStringLiteral("x"));
  EXPECT_EQ(s.window()->property("kept").toString(), "x");
  press(Qt::Key_Backspace);
  keys(QStringLiteral("ab"));
  press(Qt::Key_Left);
  press(Qt::Key_Backspace);
  press(Qt::Key_A, Qt::ControlModifier);
  // Tab selects 0 to 5. Typing x removes "radio", inserts "x" at 0 and collapses the selection to
  // 1. Backspace removes "x", then "a" goes in at 0 and "b" at 1. Left moves the caret between
  // them without a selection event, Backspace removes "a", and Ctrl+A selects the one letter left,
  // 0 to 1.
  const std::vector<Told> want = {
      {QAccessible::TextSelectionChanged, field, 0, "5"},
      {QAccessible::TextRemoved, field, 0, "radio"},
      {QAccessible::TextInserted, field, 0, "x"},
      {QAccessible::TextSelectionChanged, field, 1, "1"},
      {QAccessible::TextRemoved, field, 0, "x"},
      {QAccessible::TextInserted, field, 0, "a"},
      {QAccessible::TextInserted, field, 1, "b"},
      {QAccessible::TextRemoved, field, 0, "a"},
      {QAccessible::TextSelectionChanged, field, 0, "1"},
  };
  EXPECT_EQ(told.size(), want.size());
  // Stops at the shorter list, so a missing or extra event still shows which entries differ
  // without reading past the end of either.
  for (std::size_t i = 0; i < std::min(told.size(), want.size()); ++i) {
    EXPECT_EQ(told[i].type, want[i].type) << i;
    EXPECT_EQ(told[i].from, want[i].from) << i;
    EXPECT_EQ(told[i].at, want[i].at) << i;
    EXPECT_EQ(told[i].text, want[i].text) << i;
  }
  // Nothing is typed after this point, so an insert found in told at the end can only come from a
  // program write.
  told.clear();
  s.window()->setProperty("kept", "program");
  test::settle(s.window());
  EXPECT_EQ(field->property("text").toString(), "program");
  press(Qt::Key_Tab);
  EXPECT_TRUE(status->hasActiveFocus());
  EXPECT_EQ(selected(status), "") << "read-only";
  press(Qt::Key_Backtab);
  EXPECT_EQ(selected(field), "program");
  press(Qt::Key_Backtab);
  EXPECT_EQ(selected(before), "Studio");
  // A click puts the caret where it is, selecting nothing.
  QTest::mouseClick(s.window(), Qt::LeftButton, Qt::NoModifier, field->mapToScene(QPointF(5, field->height() / 2)).toPoint());
  test::settle(s.window());
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(selected(field), "");
  for (const Told& t : told) EXPECT_NE(t.type, QAccessible::TextInserted) << "a program write is no edit";
  // An empty function takes the observer off while told still exists.
  observe_unsent_accessible_events({});
  // A combo box's inner text field is not in the tree a reader sees: its
  // text changes (the chosen row's text) go nowhere, a field's go on.
  auto* inner = s.item("box")->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(inner, nullptr);
  // The inner item must have an accessible interface of its own; otherwise the refusal below could
  // come from its absence and not from its place inside the combo box.
  ASSERT_NE(QAccessible::queryAccessibleInterface(inner), nullptr);
  // Both events are built by hand and given straight to the filter, so the answers do not depend
  // on when Qt would send them. They are of the same type and differ in item and text, so the
  // filter can't be refusing text updates as a whole.
  QAccessibleTextUpdateEvent in_box(inner, 0, QStringLiteral("Studio"), QStringLiteral("Backup"));
  EXPECT_FALSE(accessible_event_passes(&in_box));
  QAccessibleTextUpdateEvent in_field(field, 0, QStringLiteral("program"), QStringLiteral("x"));
  EXPECT_TRUE(accessible_event_passes(&in_field));
}

}  // namespace
}  // namespace tarvik::controls_test
