// The cart pads in the real main window and the cart slot editor on its own,
// offscreen: which slot each pad fires, when a pad can be used, what a screen
// reader finds in both languages, the layouts (relative to the controls' own
// sizes), and what the editor reports for the presenter's edits and never
// for the program's.
#include <gtest/gtest.h>

#include <QFont>

#include <QAccessible>
#include <QColor>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/cart_editor_table.h"
#include "tests/support/ui/view_harness.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::cart_view_test {
namespace {

using test::MainWindowView;

// A missing element is recorded as a failure but does not end the test, because ADD_FAILURE lets
// the code run on. The caller then holds null, which is why name_of tests the pointer before using
// it.
QAccessibleInterface* acc(QQuickItem* item) {
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!iface) ADD_FAILURE() << "no accessible element for " << (item ? item->objectName().toStdString() : "null");
  return iface;
}
// Falls back to an empty string when there is no element, so the comparison in the test fails as
// an ordinary mismatch on top of the failure acc has recorded.
std::string name_of(QQuickItem* item) {
  QAccessibleInterface* iface = acc(item);
  return iface ? iface->text(QAccessible::Name).toStdString() : std::string();
}
std::string text_of(QQuickItem* item) { return item->property("text").toString().toStdString(); }
// Reads the effective state: an item inside a disabled parent counts as disabled too, whatever its
// own setting.
bool enabled(QQuickItem* item) { return item->property("enabled").toBool(); }

// The caption is the text drawn on the pad and the label is what a screen reader hears. The tests
// give them different texts so that a mix-up shows. By default the row is a loaded pad that is not
// loading. Texts go through fromUtf8 because labels contain "·" and "…".
CartPadRow pad(const char* caption, const char* label, bool loaded = true, bool loading = false) {
  CartPadRow r;
  r.caption = QString::fromUtf8(caption);
  r.label = QString::fromUtf8(label);
  r.loaded = loaded;
  r.loading = loading;
  return r;
}

// Eight rows numbered from 1 while pads are indexed from 0: bank("Liner") gives index 7 the
// caption "Liner 8" and the label "Liner 8 · Ready".
std::vector<CartPadRow> bank(const char* word, bool loaded = true) {
  std::vector<CartPadRow> rows;
  for (int i = 0; i < 8; ++i) {
    const std::string caption = std::string(word) + " " + std::to_string(i + 1);
    rows.push_back(pad(caption.c_str(), (caption + " · Ready").c_str(), loaded));
  }
  return rows;
}

// ---- the pad area in the main window ----

class CartArea : public ::testing::Test {
 protected:
  // English is chosen before the window opens, so every test starts from the same texts. Both
  // banks are filled with loaded pads, and the play handler only notes what arrives in plays, so a
  // test compares the exact order of slots.
  void SetUp() override {
    select_ui_language("en");
    v = MainWindowView::open();
    ASSERT_TRUE(v);
    v->resize(980, 1400);  // the whole cart area in view, for the pointer
    v->facade().on_play_cart([this](int slot, bool prelisten) { plays.push_back({slot, prelisten}); });
    v->facade().effect_pads().set_rows(bank("Effect"));
    v->facade().liner_pads().set_rows(bank("Liner"));
    v->settle();
  }
  // The language is set through a free function and not held by the fixture, so a test that ends
  // in Spanish would otherwise hand it on to the next one.
  void TearDown() override { select_ui_language("en"); }

  QQuickItem* pad_item(const std::string& name) const { return v->item(name.c_str()); }
  // Takes the index within the bank, 0 to 7. The effects report that same number as their slot,
  // while the liners report it plus 8.
  QQuickItem* effect(int i) const { return pad_item("effects_pad_" + std::to_string(i)); }
  QQuickItem* liner(int i) const { return pad_item("liners_pad_" + std::to_string(i)); }
  // Null while the loader holds nothing, which is how the hiding test sees that the whole area is
  // gone.
  QQuickItem* area() const { return v->item("cart_area_loader")->property("item").value<QQuickItem*>(); }

  std::unique_ptr<MainWindowView> v;
  std::vector<std::pair<int, bool>> plays;
};

// The two banks share one run of slots: effects are 0 to 7 and liners 8 to 15, so index 5 reports
// 5 in one bank and 5 + 8 = 13 in the other. The second value is the prelisten flag, which stays
// false for presses in the main window.
TEST_F(CartArea, EachPadFiresItsOwnSlotByPointerKeyAndScreenReader) {
  v->click(effect(5));   // bottom row, second pad
  v->click(liner(5));
  v->click(liner(0));
  v->click(effect(0));
  const std::vector<std::pair<int, bool>> clicked = {{5, false}, {13, false}, {8, false}, {0, false}};
  EXPECT_EQ(plays, clicked);

  plays.clear();
  // Space and Return each fire the focused pad once, hence slot 7 + 8 = 15 twice. The screen
  // reader's press needs no focus: it reaches effect 3 while the last liner still has it.
  liner(7)->forceActiveFocus();
  v->press(Qt::Key_Space);
  v->press(Qt::Key_Return);
  acc(effect(3))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  const std::vector<std::pair<int, bool>> pressed = {{15, false}, {15, false}, {3, false}};
  EXPECT_EQ(plays, pressed);
}

// At the smallest window a playing pad stands out from an idle one by its
// fill and its bold caption, captions wrap instead of losing words, and a
// failed pad shows why under its caption.
TEST_F(CartArea, APlayingPadStandsOutCaptionsWrapAndAFailedPadSaysWhy) {
  v->resize(780, 640);
  // Three rows side by side: pad 0 plays, pad 1 has failed and pad 2 is idle with a long name. Pad
  // 2 is also the resting reference that the colour and weight checks compare pad 0 with.
  CartPadRow playing = pad("F1 Station ID", "F1 · Station ID · Playing");
  playing.playing = true;
  playing.status = "Playing";
  // A failed pad is a row that is not loaded and has its error set. The status is the line drawn
  // under the caption, and the label repeats the reason for the screen reader.
  CartPadRow failed = pad("F2 Bell", "F2 · Bell · Could not load: Unsupported audio file: the file is empty", false);
  failed.error = "Unsupported audio file: the file is empty";
  failed.status = "Could not load: Unsupported audio file: the file is empty";
  v->facade().effect_pads().set_row(0, playing);
  v->facade().effect_pads().set_row(1, failed);
  v->facade().effect_pads().set_row(2, pad("F3 Station identification jingle", "F3 · Station identification jingle · Ready"));
  v->settle();

  // Joins the pad's index and the part's suffix into an object name: part(1, "_status") looks up
  // "effects_pad_1_status".
  auto part = [&](int i, const char* which) { return v->item(("effects_pad_" + std::to_string(i) + which).c_str()); };
  // The fill covers the pad inside its frame, in a colour of its own.
  auto filled = [&](int i) { return part(i, "_fill")->isVisible(); };
  EXPECT_TRUE(filled(0)) << "a playing pad has a fill of its own";
  EXPECT_FALSE(filled(1));
  EXPECT_FALSE(filled(2));
  const QColor fill = part(0, "_fill")->property("color").value<QColor>();
  // Compared with the button colour in an idle pad's palette, so a fill that is visible but looks
  // like any other button would fail.
  EXPECT_NE(fill, effect(2)->property("palette").value<QObject*>()->property("button").value<QColor>());
  // The fill may be narrower than the pad by the frame on both sides, 4.5 in total: a pad 180 wide
  // needs a fill of at least 175.5.
  EXPECT_GE(part(0, "_fill")->width(), effect(0)->width() - 4.5);
  // A pad holds its caption twice, at rest and bold: the one shown.
  auto caption_of = [&](int i) {
    QQuickItem* bold = part(i, "_caption_bold");
    QQuickItem* resting = part(i, "_caption");
    // Unequal visibility means exactly one of the two is shown; both visible or both hidden fails.
    // The lambda then returns the visible one, so later checks measure what the presenter really
    // sees.
    EXPECT_NE(bold->isVisible(), resting->isVisible()) << "one caption of pad " << i << " is shown";
    return bold->isVisible() ? bold : resting;
  };
  EXPECT_EQ(caption_of(0), part(0, "_caption_bold"));
  EXPECT_NE(caption_of(0)->property("color").value<QColor>(), caption_of(2)->property("color").value<QColor>());
  EXPECT_EQ(caption_of(0)->property("font").value<QFont>().weight(), QFont::Bold);
  EXPECT_EQ(caption_of(2)->property("font").value<QFont>().weight(), QFont::Normal);

  for (int i : {0, 1, 2}) {
    QQuickItem* caption = caption_of(i);
    SCOPED_TRACE(text_of(caption));
    // Words can be lost in two ways, so there are two checks: truncated catches text that was cut
    // or elided, and the content width catches a long word that sticks out of the caption's box.
    EXPECT_FALSE(caption->property("truncated").toBool());
    EXPECT_LE(caption->property("contentWidth").toReal(), caption->width() + 0.5);
    // Inside its pad, which grows to hold it.
    EXPECT_GE(v->rect(caption).top(), v->rect(effect(i)).top());
    EXPECT_LE(v->rect(caption).bottom(), v->rect(effect(i)).bottom() + 0.5);
  }
  // Without this the checks above could pass simply because the window was wide enough for the
  // name to stay on one line.
  EXPECT_GT(caption_of(2)->property("lineCount").toInt(), 1) << "the long name wraps";

  EXPECT_FALSE(part(0, "_status")->property("text").toString().isEmpty());
  // pad() leaves the status unset, so an idle pad has nothing to say and its status line is
  // hidden.
  EXPECT_FALSE(part(2, "_status")->isVisible());
  QQuickItem* why = part(1, "_status");
  EXPECT_TRUE(why->isVisible());
  EXPECT_EQ(text_of(why), "Could not load: Unsupported audio file: the file is empty");
  EXPECT_LE(v->rect(why).bottom(), v->rect(effect(1)).bottom() + 0.5);
  // The screen reader hears the label alone, with the reason.
  EXPECT_EQ(name_of(effect(1)), "F2 · Bell · Could not load: Unsupported audio file: the file is empty");
  // The reason stays readable on a pad that cannot be pressed.
  EXPECT_FALSE(enabled(effect(1)));
}

// A pad is usable when loaded is true and loading is false. The table runs through the four
// combinations, including a loaded pad that is loading again, which must refuse presses.
TEST_F(CartArea, APadIsUsableOnlyWhileItHoldsAudioAndIsNotLoading) {
  struct Case {
    bool loaded, loading, usable;
  };
  for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false},
                       Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "loaded " << c.loaded << " loading " << c.loading);
    // The focus elsewhere: a pad made unusable under the focus keeps it,
    // enabled, while it refuses presses (the main window's focus tests).
    liner(7)->forceActiveFocus();
    // Caption and label are the same in each case, even the "Loading…", so only the two flags can
    // account for a difference in usability.
    v->facade().effect_pads().set_row(2, pad("F3 Jingle", "F3 · Jingle · Loading…", c.loaded, c.loading));
    v->settle();
    QQuickItem* p = effect(2);
    EXPECT_EQ(enabled(p), c.usable);
    // A pad that cannot be used still shows its text and keeps its label.
    EXPECT_EQ(text_of(p), "F3 Jingle");
    EXPECT_EQ(name_of(p), "F3 · Jingle · Loading…");
    // Cleared for each case, so the count after the click is that of this case alone: one for a
    // usable pad, none for the others.
    plays.clear();
    v->click(p);
    EXPECT_EQ(plays.size(), c.usable ? 1u : 0u);
  }

  // Loading, then loaded: the same button becomes usable, and Tab reaches it.
  v->facade().effect_pads().set_row(2, pad("F3 Jingle", "F3 · Jingle · Ready"));
  // Pad 1 is now loading while pad 2 is loaded again; the loop's last case had left pad 2
  // disabled. With that, Tab from pad 0 has one disabled pad to pass over before it stops at pad
  // 2.
  v->facade().effect_pads().set_row(1, pad("Bell", "Bell · Loading…", false, true));
  v->settle();
  // Kept to compare pointers later: a row change must update the existing button and not replace
  // it, or focus and a screen reader's position would be lost.
  QQuickItem* before = effect(1);
  effect(0)->forceActiveFocus();
  v->press(Qt::Key_Tab);
  EXPECT_EQ(v->focused(), effect(2)) << "Tab skips the disabled pad";
  v->facade().effect_pads().set_row(1, pad("Bell", "Bell · Ready"));
  v->settle();
  EXPECT_EQ(effect(1), before);
  EXPECT_TRUE(enabled(before));
  // The first Tab left the focus on pad 2, so it has to go back to pad 0 before the same step can
  // be tried again.
  effect(0)->forceActiveFocus();
  v->press(Qt::Key_Tab);
  EXPECT_EQ(v->focused(), before);
}

// The view has a fixed eight pads per bank whatever the model's length. Three effect rows leave
// pads 3 to 7 without a row, and ten liner rows leave two rows without a pad.
TEST_F(CartArea, MissingRowsAreBlankAndDisabledAndRowsPastEightAreUnused) {
  v->facade().effect_pads().set_rows({pad("One", "One · Ready"), pad("Two", "Two · Ready"), pad("", "Three · Ready")});
  std::vector<CartPadRow> ten = bank("Liner");
  ten.push_back(pad("Ninth", "Ninth · Ready"));
  ten.push_back(pad("Tenth", "Tenth · Ready"));
  v->facade().liner_pads().set_rows(ten);
  v->settle();
  // Usability depends on the row's flags and not on its text: this pad has no caption but is
  // loaded, so it can be pressed.
  EXPECT_TRUE(enabled(effect(2)));
  EXPECT_EQ(text_of(effect(2)), "");  // an empty caption: the label still names it
  EXPECT_EQ(name_of(effect(2)), "Three · Ready");
  for (int i = 3; i < 8; ++i) {
    EXPECT_FALSE(enabled(effect(i))) << i;
    EXPECT_EQ(text_of(effect(i)), "") << i;
  }
  EXPECT_EQ(text_of(liner(7)), "Liner 8");
  // Pads are named from 0, so "liners_pad_8" would be the ninth.
  EXPECT_EQ(test::find_item(v->window(), "liners_pad_8"), nullptr);
}

TEST_F(CartArea, HidingTheCartsRemovesEveryPadAndShowingRebuildsThemWithTheCurrentRows) {
  // Only the address is used later. The item is destroyed with the area, so it must not be
  // dereferenced after the carts are hidden.
  QQuickItem* old_pad = effect(4);
  v->facade().set_show_carts(false);
  v->settle();
  EXPECT_EQ(area(), nullptr);
  EXPECT_EQ(test::find_item(v->window(), "effects_pad_4"), nullptr);
  EXPECT_EQ(test::find_item(v->window(), "liners_pad_0"), nullptr);

  // Written while no pad exists to show it. The row lives in the model, so the pad built later
  // must pick it up.
  v->facade().effect_pads().set_row(4, pad("While hidden", "While hidden · Ready"));
  v->facade().set_show_carts(true);
  v->settle();
  ASSERT_NE(area(), nullptr);
  QQuickItem* fresh = effect(4);
  EXPECT_NE(fresh, old_pad);
  EXPECT_EQ(text_of(fresh), "While hidden");
  // The new pads must also be wired up again: liner 1 reports 1 + 8 = 9.
  v->click(liner(1));
  EXPECT_EQ(plays, (std::vector<std::pair<int, bool>>{{9, false}}));
}

// The window stays open while the language changes, so the group names and titles must follow on
// live items and not only in a freshly opened window.
TEST_F(CartArea, AScreenReaderFindsTwoNamedGroupsOfPlainButtonsInBothLanguages) {
  for (const char* lang : {"en", "es"}) {
    select_ui_language(lang);
    v->settle();
    const bool es = std::string(lang) == "es";
    QAccessibleInterface* effects = acc(v->item("effects_grid"));
    QAccessibleInterface* liners = acc(v->item("liners_grid"));
    EXPECT_EQ(effects->role(), QAccessible::Grouping);
    EXPECT_EQ(liners->role(), QAccessible::Grouping);
    EXPECT_EQ(effects->text(QAccessible::Name).toStdString(), es ? "Efectos" : "Effects");
    EXPECT_EQ(liners->text(QAccessible::Name).toStdString(), es ? "Pisadores" : "Liners");
    // The captions show the titles but are no elements of their own.
    for (const char* caption : {"effects_pad_caption", "liners_pad_caption"}) {
      QQuickItem* text = v->item(caption)->property("item").value<QQuickItem*>();
      ASSERT_TRUE(text);
      EXPECT_TRUE(text->property("Accessible.ignored").toBool() || !QAccessible::queryAccessibleInterface(text) ||
                  effects->indexOfChild(QAccessible::queryAccessibleInterface(text)) < 0);
    }
    EXPECT_EQ(text_of(v->item("effects_pad_caption")->property("item").value<QQuickItem*>()),
              es ? "Efectos" : "Effects");
  }
  // The captions' colour follows the dark flag at once.
  QQuickItem* caption = v->item("liners_pad_caption")->property("item").value<QQuickItem*>();
  // Colours are compared as alpha, red, green, blue: opaque white on dark, and on light black with
  // alpha 0xe6, which is 230 of 255 or about 90 %. Ending on false leaves the light theme for the
  // checks below.
  for (bool dark : {true, false}) {
    v->facade().set_dark_theme(dark);
    v->settle();
    EXPECT_EQ(caption->property("color").value<QColor>().rgba(), dark ? 0xffffffffu : 0xe6000000u);
  }
  for (int i = 0; i < 8; ++i) {
    for (QQuickItem* p : {effect(i), liner(i)}) {
      QAccessibleInterface* iface = acc(p);
      EXPECT_EQ(iface->role(), QAccessible::Button);
      // The pads must not look like toggles, even though one can be playing: a checkable button
      // would have the screen reader announce a checked state that the pad does not have.
      EXPECT_FALSE(iface->state().checkable);
      EXPECT_FALSE(iface->state().checked);
      EXPECT_EQ(iface->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    }
  }
  // The interface is Spanish at this point, yet the label is unchanged: pad labels come from the
  // rows and are not translated by the view.
  EXPECT_EQ(name_of(liner(2)), "Liner 3 · Ready");
}

// Checked at a comfortable width and at a very narrow one, where the same gaps must hold and the
// pads alone give way. Distances are taken from rectangles in window coordinates, so nesting does
// not matter.
TEST_F(CartArea, LayoutCaptionThenFramePadsOfEqualWidthPackedAtTheTop) {
  for (int width : {980, 300}) {
    SCOPED_TRACE(width);
    v->resize(width, 1400);
    for (const char* prefix : {"effects_pad_", "liners_pad_"}) {
      SCOPED_TRACE(prefix);
      const std::string p(prefix);
      const QRectF grid = v->rect(p == "effects_pad_" ? "effects_grid" : "liners_grid");
      // The caption's name belongs to a loader, so the text itself is reached through the loader's
      // item.
      const QRectF caption = v->rect(v->item((p + "caption").c_str())->property("item").value<QQuickItem*>());
      const QRectF frame = v->rect((p + "frame").c_str());
      EXPECT_NEAR(caption.y() - grid.y(), 16, 0.5);
      EXPECT_NEAR(frame.y() - caption.bottom(), 8, 0.5);
      EXPECT_NEAR(grid.bottom() - frame.bottom(), 8, 0.5);
      const QRectF first = v->rect(pad_item(p + "0"));
      EXPECT_NEAR(first.y() - frame.y(), 4, 0.5) << "rows at the top of the frame";
      EXPECT_NEAR(first.x() - frame.x(), 4, 0.5);
      // Pads run row by row, four to a row: row 1, column 3 is pad 4 * 1 + 3 = 7.
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
          const QRectF r = v->rect(pad_item(p + std::to_string(4 * row + col)));
          EXPECT_GE(r.height(), 32);
          EXPECT_GE(r.width(), 0);
          // The four widths share what is left after the margins and gaps. A frame 400 wide leaves
          // 400 - 2 * 4 - 3 * 8 = 368, or 92 each; when that does not divide evenly, rounding may
          // make pads differ by up to one pixel.
          EXPECT_NEAR(r.width(), first.width(), 1.0);  // whole pixels
          if (col > 0) EXPECT_NEAR(r.x() - v->rect(pad_item(p + std::to_string(4 * row + col - 1))).right(), 8, 0.5);
        }
        // With the first pad 4 from the left edge, this closes the row: the pads fill the frame
        // exactly and leave no spare space at the right.
        EXPECT_NEAR(v->rect(pad_item(p + std::to_string(4 * row + 3))).right(), frame.right() - 4, 0.5);
      }
      // Rows are 4 apart, half the gap between columns.
      EXPECT_NEAR(v->rect(pad_item(p + "4")).y() - first.bottom(), 4, 0.5);
    }
    // Effects left, Liners right, 8 around and between them.
    const QRectF area_rect = v->rect(area());
    const QRectF effects = v->rect("effects_grid");
    const QRectF liners = v->rect("liners_grid");
    EXPECT_NEAR(effects.x() - area_rect.x(), 8, 0.5);
    EXPECT_NEAR(liners.x() - effects.right(), 8, 0.5);
    EXPECT_NEAR(area_rect.right() - liners.right(), 8, 0.5);
    EXPECT_NEAR(effects.y() - area_rect.y(), 8, 0.5);
  }
}

// ---- the cart slot editor, hosted in a test window ----

constexpr char kEditorHost[] = R"(
import QtQuick
import TarvikDJ
Window {
    id: host
    width: 640
    height: 700
    property var pads: null
    property var names: null
    property var choices: null
    property bool phones: false
    property real depth: -12
    property bool liners: false
    CartSlotEditor {
        objectName: "editor"
        x: 8
        width: host.width - 16
        slot_names: host.names
        shortcut_choices: host.choices
        pad_rows: host.pads
        prelisten_available: host.phones
        duck_depth_db: host.depth
        ducking_allowed: host.liners
    }
}
)";

// The shortcut is an index into the list of choices and not a key. With the fixture's list, 0 is
// no shortcut, 1 to 11 are F1 to F11 and 12 to 19 are the digits 1 to 8, so 14 means the key 3.
// Caption and label stay unset because these tests read the name.
CartPadRow editor_row(const char* name, int shortcut, float volume, bool loaded, bool duck = true) {
  CartPadRow r;
  r.name = QString::fromUtf8(name);
  r.shortcut = shortcut;
  r.volume = volume;
  r.loaded = loaded;
  r.duck = duck;
  return r;
}

// Hosts the editor alone, with models that the fixture owns and no controller behind it. Edits
// come out as signals and nothing writes them back to the rows, so after an edit a row still holds
// its old value until the test changes it. Each test calls open() itself, since the bank and the
// presence of rows differ.
class SlotEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    std::vector<QString> names, choices = {QStringLiteral("No shortcut")};
    for (int i = 0; i < 8; ++i) names.push_back(QStringLiteral("Liner %1").arg(i + 1));
    for (int i = 1; i <= 11; ++i) choices.push_back(QStringLiteral("F%1").arg(i));
    for (int i = 1; i <= 8; ++i) choices.push_back(QString::number(i));
    slot_names.set_rows(names);
    shortcut_choices.set_rows(choices);
    std::vector<CartPadRow> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(editor_row("", 0, 100, false));
    // Slots 2 and 3 are the loaded ones and differ in name, shortcut, volume and ducking, so
    // moving between them must change each control. The other slots are empty pads at full volume.
    rows[2] = editor_row("Sweeper", 14, 80, true, false);
    rows[3] = editor_row("Drop", 0, 55.5f, true, true);
    pads.set_rows(rows);
  }
  void TearDown() override { select_ui_language("en"); }

  // The models are handed over before the spies are attached, and the spies are attached before
  // the window settles. A report that the editor makes on its own while settling is therefore
  // counted, and shows up in tests that expect none.
  void open(bool liners, bool with_rows = true) {
    host = std::make_unique<test::QmlSnippet>(kEditorHost);
    ASSERT_TRUE(host->ok()) << host->error().toStdString();
    QQuickWindow* w = host->window();
    w->setProperty("liners", liners);
    w->setProperty("names", QVariant::fromValue<QObject*>(&slot_names));
    w->setProperty("choices", QVariant::fromValue<QObject*>(&shortcut_choices));
    if (with_rows) w->setProperty("pads", QVariant::fromValue<QObject*>(&pads));
    editor = host->item("editor");
    ASSERT_TRUE(editor);
    spies.clear();
    // The order must match the enum below, which serves as the index into spies; a new signal goes
    // to the end of both. The signatures must match the editor's signals exactly, or the spy
    // connects to nothing and counts zero.
    for (const char* s : {SIGNAL(load_cart_sound(int)), SIGNAL(clear_cart_slot(int)), SIGNAL(play_cart(int, bool)),
                          SIGNAL(set_cart_name(int, QString)), SIGNAL(set_cart_shortcut(int, int)),
                          SIGNAL(set_cart_volume(int, double)), SIGNAL(set_cart_duck(int, bool)),
                          SIGNAL(set_cart_duck_depth(double)), SIGNAL(step_cart_shortcut(int, int))})
      spies.push_back(std::make_unique<QSignalSpy>(editor, s));
    settle();
  }
  void settle() const { test::settle(host->window()); }
  QQuickItem* el(const char* name) const { return host->item(name); }
  // A conditional element's instance, or null while it is absent.
  QQuickItem* shown(const char* loader) const { return el(loader)->property("item").value<QQuickItem*>(); }
  QRectF rect(QQuickItem* item) const { return test::window_rect(item); }
  // Settles after each key, so the next key or check sees the bindings and focus already updated.
  void press(int key) const {
    QTest::keyClick(host->window(), static_cast<Qt::Key>(key));
    settle();
  }
  void click(QQuickItem* item) const {
    // The pointer goes to the item's centre in scene coordinates, so the item has to be inside the
    // window and uncovered at that point.
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
    settle();
  }
  // The user picks the slot `slot` below the current one with the keyboard.
  void pick_slot_down(int steps) {
    // Focus comes first because keys go to the focused item. The closed box moves one row per
    // Down: from slot 0, two steps select slot 2.
    el("slot_combo")->forceActiveFocus();
    for (int i = 0; i < steps; ++i) press(Qt::Key_Down);
  }
  // Adds up all the signals, so one comparison shows that nothing at all was reported, whichever
  // control might have done it.
  std::size_t reports() const {
    std::size_t n = 0;
    for (const auto& s : spies) n += static_cast<std::size_t>(s->count());
    return n;
  }
  // Needs at least one recorded report: there is no last element in an empty list.
  QList<QVariant> last(int spy) const { return spies[static_cast<std::size_t>(spy)]->last(); }
  int count(int spy) const { return spies[static_cast<std::size_t>(spy)]->count(); }
  enum { kLoad, kClear, kPlay, kName, kShortcut, kVolume, kDuck, kDepth, kStep };

  // The models are declared before the host, so they are destroyed after it: the window holds
  // plain pointers to them and must go first.
  ListModel<CartPadRow> pads;
  StringListModel slot_names, shortcut_choices;
  std::unique_ptr<test::QmlSnippet> host;
  QQuickItem* editor = nullptr;
  std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST_F(SlotEditor, WithoutRowsTheControlsAreEmptyAndLoadStillReportsTheFirstSlot) {
  open(true, false);
  EXPECT_EQ(text_of(el("name_edit")), "");
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 0);
  // With no row the slider stands at 0, unlike an empty pad's row, which has volume 100.
  EXPECT_DOUBLE_EQ(el("volume_slider")->property("value").toDouble(), 0);
  EXPECT_EQ(text_of(el("error_text")), "");
  EXPECT_FALSE(enabled(el("prelisten_button")));
  EXPECT_FALSE(shown("duck_option")->property("checked").toBool());
  // Loading must work before there is any row, and the selection then stands at slot 0.
  click(el("load_button"));
  ASSERT_EQ(count(kLoad), 1);
  EXPECT_EQ(last(kLoad).at(0).toInt(), 0);
  shown("duck_option")->forceActiveFocus();
  press(Qt::Key_Space);
  ASSERT_EQ(count(kDuck), 1);
  EXPECT_EQ(last(kDuck), (QList<QVariant>{0, true}));
}

TEST_F(SlotEditor, EveryEditReportsTheSelectedSlotAndTheProgramsWritesReportNothing) {
  open(true);
  // Prelisten needs headphones as well as a loaded pad; slot 2, picked next, supplies the second
  // condition.
  host->window()->setProperty("phones", true);
  pick_slot_down(2);
  EXPECT_EQ(reports(), 0u) << "choosing a slot is the editor's own business";
  EXPECT_EQ(text_of(el("name_edit")), "Sweeper");
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 14);
  EXPECT_DOUBLE_EQ(el("volume_slider")->property("value").toDouble(), 80);

  click(el("clear_button"));
  click(el("prelisten_button"));
  // Pressed twice on purpose: both presses report true, since the flag says that this is a
  // prelisten and does not switch between start and stop.
  click(el("prelisten_button"));
  EXPECT_EQ(last(kClear).at(0).toInt(), 2);
  ASSERT_EQ(count(kPlay), 2);
  EXPECT_EQ(last(kPlay), (QList<QVariant>{2, true}));

  // Typing: each character with the whole text.
  QQuickItem* name = el("name_edit");
  // Clearing the field from code is a program's write and must not count, so exactly the two typed
  // characters are reported afterwards.
  name->setProperty("text", QString());
  name->forceActiveFocus();
  QTest::keyClick(host->window(), Qt::Key_X);
  QTest::keyClick(host->window(), Qt::Key_Y);
  settle();
  ASSERT_EQ(count(kName), 2);
  EXPECT_EQ(spies[kName]->at(0), (QList<QVariant>{2, QStringLiteral("x")}));
  EXPECT_EQ(spies[kName]->at(1), (QList<QVariant>{2, QStringLiteral("xy")}));

  el("shortcut_combo")->forceActiveFocus();
  press(Qt::Key_Down);
  // The report carries the index that the box arrived at, 14 + 1 = 15, and not the direction of
  // the step.
  EXPECT_EQ(last(kStep), (QList<QVariant>{2, 15}));

  acc(el("volume_slider"))->valueInterface()->setCurrentValue(37.25);
  // The fraction survives: the slider reports 37.25 without rounding it to a whole step.
  EXPECT_EQ(last(kVolume), (QList<QVariant>{2, 37.25}));
  shown("duck_option")->forceActiveFocus();
  press(Qt::Key_Space);
  EXPECT_EQ(last(kDuck), (QList<QVariant>{2, true}));
  QQuickItem* depth = shown("duck_depth_option")->findChild<QQuickItem*>(QStringLiteral("duck_depth_slider"));
  ASSERT_TRUE(depth);
  acc(depth)->valueInterface()->setCurrentValue(-7.75);
  // The depth belongs to the whole bank, so its report has no slot.
  EXPECT_EQ(last(kDepth), (QList<QVariant>{-7.75}));
  acc(depth)->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  // -7.75 - 1 = -8.75: a step counts from the current value and does not snap to a whole number.
  EXPECT_NEAR(last(kDepth).at(0).toDouble(), -8.75, 1e-9) << "one step is 1 dB";

  // The program rewrites the row and the depth: nothing is reported.
  const std::size_t before = reports();
  // A name field that has the focus keeps its text when the row changes, so it must lose the focus
  // before the new name can show.
  name->setFocus(false);
  el("clear_button")->forceActiveFocus();
  // Every value differs from what the controls show now, so a control that failed to follow the
  // row would be caught.
  pads.set_row(2, editor_row("Renamed", 3, 42, true, true));
  host->window()->setProperty("depth", -20.0);
  settle();
  EXPECT_EQ(reports(), before);
  EXPECT_EQ(text_of(name), "Renamed");
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 3);
  EXPECT_DOUBLE_EQ(el("volume_slider")->property("value").toDouble(), 42);
  EXPECT_TRUE(shown("duck_option")->property("checked").toBool());
  EXPECT_DOUBLE_EQ(depth->property("value").toDouble(), -20);
}

// The box moves by itself as soon as the key is pressed, before anyone has accepted the change.
// The row still says 14 while the box says 13, and announcing the unchanged row has to bring the
// box back.
TEST_F(SlotEditor, ARefusedShortcutPutsTheBoxBackWhenTheRowIsAnnouncedAgain) {
  open(false);
  pick_slot_down(2);
  el("shortcut_combo")->forceActiveFocus();
  press(Qt::Key_Up);
  EXPECT_EQ(last(kStep), (QList<QVariant>{2, 13}));
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 13);
  pads.rewrite_row(2);  // the controller refused: the row as it was
  settle();
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 14);
  // The binding still follows the row afterwards.
  CartPadRow r = pads.row(2);
  r.shortcut = 5;
  pads.set_row(2, r);
  settle();
  // A user's step must not break the link between box and row for good, so a later real change has
  // to show as well.
  EXPECT_EQ(el("shortcut_combo")->property("currentIndex").toInt(), 5);
}

// The closed box's arrows, Home and End are steps (the controller goes on
// past held keys); a row picked in the open list is a choice (a held one is refused).
TEST_F(SlotEditor, TheClosedBoxStepsAndTheOpenListChooses) {
  open(false);
  pick_slot_down(2);
  QQuickItem* box = el("shortcut_combo");
  box->forceActiveFocus();
  // This is 14, the shortcut in slot 2's row. No controller answers here, so each step starts from
  // where the box itself stands: 15, back to 14, End to 19 as the last of 20 choices, Home to 0.
  const int at = box->property("currentIndex").toInt();
  press(Qt::Key_Down);
  press(Qt::Key_Up);
  press(Qt::Key_End);
  press(Qt::Key_Home);
  ASSERT_EQ(count(kStep), 4);
  EXPECT_EQ(spies[kStep]->at(0), (QList<QVariant>{2, at + 1}));
  EXPECT_EQ(spies[kStep]->at(1), (QList<QVariant>{2, at}));
  EXPECT_EQ(spies[kStep]->at(2), (QList<QVariant>{2, 19}));
  EXPECT_EQ(spies[kStep]->at(3), (QList<QVariant>{2, 0}));
  EXPECT_EQ(count(kShortcut), 0);

  press(Qt::Key_Space);  // the list opens on the chosen row
  ASSERT_TRUE(box->property("popup").value<QObject*>()->property("visible").toBool());
  // The list opens on row 0, where Home left the box, so two rows down and Return choose index 2.
  // Only Return reports, and it does so through the other signal.
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(count(kStep), 4) << "moving in the open list is no step";
  ASSERT_EQ(count(kShortcut), 1);
  EXPECT_EQ(last(kShortcut), (QList<QVariant>{2, 2}));
  // Closed again, the arrows step again.
  press(Qt::Key_Down);
  EXPECT_EQ(count(kStep), 5);
  EXPECT_EQ(count(kShortcut), 1);
}

TEST_F(SlotEditor, TheNameBeingTypedIsNotOverwrittenUntilTheFieldIsLeft) {
  open(false);
  pick_slot_down(2);
  QQuickItem* name = el("name_edit");
  name->forceActiveFocus();
  QTest::keyClick(host->window(), Qt::Key_End);
  QTest::keyClick(host->window(), Qt::Key_Space);
  settle();
  // The trailing space is reported as typed. The row still holds "Sweeper", so any refresh of the
  // field from the model would swallow the space.
  EXPECT_EQ(last(kName), (QList<QVariant>{2, QStringLiteral("Sweeper ")}));
  // Another pad's row changes while the user types: the space stays.
  CartPadRow other = pads.row(5);
  other.playing = true;
  pads.set_row(5, other);
  settle();
  EXPECT_EQ(text_of(name), "Sweeper ");
  // Leaving the field shows what was stored.
  el("load_button")->forceActiveFocus();
  settle();
  // The space is gone because nothing stored it: on leaving, the field goes back to the row's
  // name.
  EXPECT_EQ(text_of(name), "Sweeper");
}

// Both conditions are needed: a loaded pad without headphones and headphones with an empty pad
// each leave Prelisten disabled. Load and Clear depend on neither.
TEST_F(SlotEditor, PrelistenNeedsAHeadphoneOutputAndALoadedPad) {
  open(false);
  struct Case {
    bool phones;
    int slot;
    bool usable;
  };
  for (const Case c : {Case{false, 2, false}, Case{true, 2, true}, Case{true, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "phones " << c.phones << " slot " << c.slot);
    host->window()->setProperty("phones", c.phones);
    // Sets the selection directly instead of through the box, so each case can jump to its slot in
    // any order.
    editor->setProperty("selected_slot", c.slot);
    settle();
    EXPECT_EQ(enabled(el("prelisten_button")), c.usable);
    EXPECT_TRUE(enabled(el("load_button")));
    EXPECT_TRUE(enabled(el("clear_button")));
  }
  // Loaded while shown: enabled without any user action.
  CartPadRow r = pads.row(0);
  // The loop's last case leaves headphones on and slot 0 selected, so the loaded flag is the one
  // thing still missing.
  r.loaded = true;
  pads.set_row(0, r);
  settle();
  EXPECT_TRUE(enabled(el("prelisten_button")));
}

TEST_F(SlotEditor, DuckingOptionsOnlyOnTheLinersBankAndTheFocusOrder) {
  open(false);
  EXPECT_EQ(shown("duck_option"), nullptr);
  EXPECT_EQ(shown("duck_depth_option"), nullptr);
  // Drops the first window before the second is built; open() alone would create the new one while
  // the old one still existed.
  host.reset();
  open(true);
  host->window()->setProperty("phones", true);
  pick_slot_down(2);  // a loaded pad, so Prelisten takes the focus too
  QQuickItem* check = shown("duck_option");
  QQuickItem* depth = shown("duck_depth_option")->findChild<QQuickItem*>(QStringLiteral("duck_depth_slider"));
  ASSERT_TRUE(check && depth);
  const std::vector<QQuickItem*> order = {el("slot_combo"),     el("load_button"), el("clear_button"),
                                          el("prelisten_button"), el("name_edit"),   el("shortcut_combo"),
                                          el("volume_slider"),  check,             depth};
  // Starts on the slot box and presses Tab once per remaining control. A disabled control would be
  // skipped and shift every later step.
  order[0]->forceActiveFocus();
  for (std::size_t i = 1; i < order.size(); ++i) {
    press(Qt::Key_Tab);
    EXPECT_EQ(host->window()->activeFocusItem(), order[i]) << "step " << i;
  }

  // Another slot moves the check box, not the bank's depth.
  EXPECT_FALSE(check->property("checked").toBool());
  const double depth_before = depth->property("value").toDouble();
  // Slot 2 has ducking off and slot 3 has it on, so one step down must tick the box while the
  // depth stays at -12.
  pick_slot_down(1);
  EXPECT_TRUE(check->property("checked").toBool());
  EXPECT_DOUBLE_EQ(depth->property("value").toDouble(), depth_before);
  EXPECT_DOUBLE_EQ(depth_before, -12);
}

TEST_F(SlotEditor, TextsAndAccessibleNamesInBothLanguages) {
  open(true);
  // The table without the ducking rows; the check box and the depth slider are checked by hand
  // below, in both languages.
  const std::vector<test::AccessibleElement> table = test::cart_editor_table(false);

  for (const char* lang : {"en", "es"}) {
    select_ui_language(lang);
    qmlEngine(editor)->retranslate();  // the host window's engine is the test's own
    settle();
    const bool es = std::string(lang) == "es";
    test::expect_accessible_table(table, es, [&](const char* name) { return acc(el(name)); });
    QAccessibleInterface* check = acc(shown("duck_option"));
    EXPECT_EQ(check->role(), QAccessible::CheckBox);
    EXPECT_EQ(check->text(QAccessible::Name).toStdString(),
              es ? "Bajar la música al reproducir" : "Lower music while playing");
    QQuickItem* depth_row = shown("duck_depth_option");
    QQuickItem* depth = depth_row->findChild<QQuickItem*>(QStringLiteral("duck_depth_slider"));
    QQuickItem* depth_label = depth_row->findChild<QQuickItem*>(QStringLiteral("duck_depth_label"));
    const char* reduction = es ? "Reducción de música (dB)" : "Music reduction (dB)";
    // The slider's accessible name must be the same text as the visible label beside it.
    EXPECT_EQ(name_of(depth), reduction);
    EXPECT_EQ(text_of(depth_label), reduction);
    QAccessibleValueInterface* value = acc(depth)->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), -30);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), -12);
  }
}

TEST_F(SlotEditor, LayoutRowsPackedAtTheTopAndALongErrorRaisesTheEditor) {
  open(true);
  const QRectF e = rect(editor);
  // Rows with controls keep 8 around them: each control row's item is inset by 8.
  EXPECT_NEAR(rect(el("slot_row")).y() - e.y(), 8, 0.5);
  // 16 is the row's own inset of 8 plus another 8 around the control.
  EXPECT_NEAR(rect(el("slot_combo")).x() - e.x(), 16, 0.5);
  // The slot row has no margin below it, so the distance is the spacing of 6 plus the next row's
  // inset of 8, 14 in all. Between the rows that follow, both insets count: 8 + 6 + 8 = 22.
  EXPECT_NEAR(rect(el("button_row")).y() - rect(el("slot_row")).bottom(), 6 + 8, 0.5);
  EXPECT_NEAR(rect(el("name_row")).y() - rect(el("button_row")).bottom(), 8 + 6 + 8, 0.5);
  EXPECT_NEAR(rect(el("volume_row")).y() - rect(el("name_row")).bottom(), 8 + 6 + 8, 0.5);
  EXPECT_NEAR(rect(el("name_edit")).x() - e.x(), rect(el("name_label")).right() - e.x() + 8, 0.5);
  for (const char* b : {"slot_combo", "load_button", "clear_button", "prelisten_button", "name_edit", "shortcut_combo"})
    EXPECT_GE(rect(el(b)).height(), 32) << b;
  EXPECT_GE(rect(el("volume_slider")).height(), 20);
  EXPECT_GE(rect(el("name_edit")).width(), 160);

  // A long error wraps, moves only the hint and raises the editor's height.
  const double hint_y = rect(el("hint_text")).y();
  const double volume_y = rect(el("volume_row")).y();
  // Measured before the error is set, since the test compares movement and not absolute positions,
  // which depend on the fonts.
  const double height = editor->implicitHeight();
  CartPadRow r = pads.row(0);
  // Three copies of the sentence make it too long for one line at the host's width of 640.
  r.error = QString("The sound file could not be read because its format is not one this program knows. ").repeated(3);
  pads.set_row(0, r);
  settle();
  EXPECT_EQ(text_of(el("error_text")), r.error.toStdString());
  // The factor comes to 1.25 hint heights: with a hint 16 high the error must be taller than 20,
  // which a single line of the same size is not.
  EXPECT_GT(el("error_text")->height(), 2.5 * el("hint_text")->height() / 2);
  EXPECT_GT(rect(el("hint_text")).y(), hint_y + 20);
  // The error sits below the controls, so they stay under the pointer when a message appears.
  EXPECT_NEAR(rect(el("volume_row")).y(), volume_y, 0.5);
  EXPECT_GT(editor->implicitHeight(), height + 20);
  r.error.clear();
  pads.set_row(0, r);
  settle();
  EXPECT_EQ(text_of(el("error_text")), "");

  // Narrower than 32: the slot chooser's width is 0, never negative.
  editor->setWidth(20);
  settle();
  // Taking the 32 of margins from a width of 20 would give -12.
  EXPECT_DOUBLE_EQ(el("slot_combo")->width(), 0);
}

}  // namespace
}  // namespace tarvik::cart_view_test
