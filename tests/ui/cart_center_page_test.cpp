// The "Effects center" and "Liners center" pages in the real settings window,
// offscreen, with the real forwarders and mirror behind them and the main
// window (no view) at the far end: which cart slot each of the editor's
// actions reaches in the main window, what each bank shows, that the main
// window's pad rows show on the page at once, and what a screen reader
// finds on both pages in both languages.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controllers/settings_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/accessible_checks.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/cart_editor_table.h"
#include "tests/support/ui/settings_pages.h"
#include "windows/ui_language.h"

namespace tarvik::cart_center_page_test {
namespace {

using Calls = std::vector<std::string>;

QAccessibleInterface* acc(QQuickItem* item) {
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!iface) ADD_FAILURE() << "no accessible element for " << (item ? item->objectName().toStdString() : "null");
  return iface;
}
bool enabled(QQuickItem* item) { return item->property("enabled").toBool(); }
std::string text_of(QQuickItem* item) { return item->property("text").toString().toStdString(); }

CartPadRow loaded_pad(const QString& name) {
  CartPadRow r;
  r.name = name;
  r.label = name;
  r.caption = name;
  r.loaded = !name.isEmpty();
  r.volume = 100;
  return r;
}

class CartCenterPages : public test::SettingsPages {
 protected:
  void SetUp() override {
    test::qt_app();
    select_ui_language("en");
    std::vector<QString> effects, liners, choices = {QStringLiteral("None")};
    for (int i = 1; i <= 8; ++i) {
      effects.push_back(QStringLiteral("Effect %1").arg(i));
      liners.push_back(QStringLiteral("Liner %1").arg(i));
    }
    for (int i = 1; i <= 11; ++i) choices.push_back(QStringLiteral("F%1").arg(i));
    for (int i = 1; i <= 8; ++i) choices.push_back(QString::number(i));
    mw.effect_slot_names().set_rows(effects);
    mw.liner_slot_names().set_rows(liners);
    mw.cart_shortcut_choices().set_rows(choices);
    std::vector<CartPadRow> effect_rows, liner_rows;
    for (int i = 0; i < 8; ++i) {
      effect_rows.push_back(loaded_pad(QStringLiteral("Horn %1").arg(i + 1)));
      liner_rows.push_back(loaded_pad(QStringLiteral("Jingle %1").arg(i + 1)));
    }
    mw.effect_pads().set_rows(effect_rows);
    mw.liner_pads().set_rows(liner_rows);
    mw.set_headphone_ready(true);

    ASSERT_NO_FATAL_FAILURE(install_settings(mw, settings));
    calls = std::make_unique<test::CallLog>(
        mw, std::initializer_list<std::string_view>{"play_cart", "load_cart_sound", "clear_cart_slot",
                                                    "set_cart_name", "set_cart_volume", "set_cart_shortcut",
                                                    "step_cart_shortcut", "set_cart_duck", "set_cart_duck_depth"});
    ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::InputDevice));
  }
  void TearDown() override {
    settings_ui().window.reset();
    select_ui_language("en");
  }

  // A conditional element's instance, or null while it is absent.
  QQuickItem* shown(const char* loader) const { return item(loader)->property("item").value<QQuickItem*>(); }
  QQuickItem* depth_slider() const {
    QQuickItem* row = shown("duck_depth_option");
    return row ? row->findChild<QQuickItem*>(QStringLiteral("duck_depth_slider")) : nullptr;
  }
  void open_section(int section) {
    sw().set_current_section(section);
    settle();
    ASSERT_NE(find(("page_" + std::to_string(section)).c_str()), nullptr);
  }
  // The presenter picks the pad `steps` below the current one with the keyboard.
  void pick_pad_down(int steps) {
    item("slot_combo")->forceActiveFocus();
    for (int i = 0; i < steps; ++i) press(Qt::Key_Down);
  }

  MainWindow mw;
  SharedSettings settings = std::make_shared<SettingsStore>();
  std::unique_ptr<test::CallLog> calls;
};

// Every action of the editor on the third pad, by the presenter's own
// means, as the main window receives it: the bank's slot, the rest unchanged.
TEST_F(CartCenterPages, EveryActionReachesTheMainWindowWithTheBanksSlot) {
  struct Bank {
    int section;
    Calls expected;
  };
  const Bank banks[] = {
      {5,
       {"load_cart_sound(2)", "clear_cart_slot(2)", "play_cart(2, true)", "set_cart_name(2, \"Horn 3x\")",
        "step_cart_shortcut(2, 1)", "set_cart_volume(2, 37.25)"}},
      {6,
       {"load_cart_sound(10)", "clear_cart_slot(10)", "play_cart(10, true)", "set_cart_name(10, \"Jingle 3x\")",
        "step_cart_shortcut(10, 1)", "set_cart_volume(10, 37.25)", "set_cart_duck(10, true)",
        "set_cart_duck_depth(-7.75)", "set_cart_duck_depth(-8.75)"}},
  };
  for (const Bank& b : banks) {
    SCOPED_TRACE(b.section);
    open_section(b.section);
    pick_pad_down(2);
    EXPECT_TRUE(calls->take().empty()) << "choosing a pad is the page's own business";
    click(item("load_button"));
    click(item("clear_button"));
    click(item("prelisten_button"));
    item("name_edit")->forceActiveFocus();
    press(Qt::Key_End);
    press(Qt::Key_X);
    item("shortcut_combo")->forceActiveFocus();
    press(Qt::Key_Down);
    acc(item("volume_slider"))->valueInterface()->setCurrentValue(37.25);
    if (QQuickItem* duck = shown("duck_option")) {
      duck->forceActiveFocus();
      press(Qt::Key_Space);  // the row's flag is off
    }
    if (QQuickItem* depth = depth_slider()) {
      acc(depth)->valueInterface()->setCurrentValue(-7.75);
      acc(depth)->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    }
    EXPECT_EQ(calls->take(), b.expected);
  }
}

TEST_F(CartCenterPages, PrelistenOnTheFirstLinerAndOnlyWithHeadphones) {
  open_section(6);
  click(item("prelisten_button"));
  EXPECT_EQ(calls->take(), (Calls{"play_cart(8, true)"}));

  // The headphones go: the mirror disables Prelisten on both pages, loaded pads or not.
  mw.set_headphone_ready(false);
  sync_settings_properties(mw, sw());
  settle();
  for (int section : {5, 6}) {
    open_section(section);
    EXPECT_FALSE(enabled(item("prelisten_button"))) << section;
    EXPECT_TRUE(acc(item("prelisten_button"))->state().disabled) << section;
    click(item("prelisten_button"));
  }
  EXPECT_TRUE(calls->take().empty());
  mw.set_headphone_ready(true);
  sync_settings_properties(mw, sw());
  settle();
  EXPECT_TRUE(enabled(item("prelisten_button")));
}

TEST_F(CartCenterPages, OnlyTheLinersPageOffersDuckingAndItsDepthFollowsTheMirror) {
  open_section(SettingsSection::Effects);
  EXPECT_EQ(shown("duck_option"), nullptr);
  EXPECT_EQ(shown("duck_depth_option"), nullptr);
  open_section(6);
  ASSERT_NE(shown("duck_option"), nullptr);
  ASSERT_NE(depth_slider(), nullptr);
  EXPECT_DOUBLE_EQ(depth_slider()->property("value").toDouble(), -12);
  mw.set_cart_duck_db(-20);
  sync_settings_properties(mw, sw());
  settle();
  EXPECT_DOUBLE_EQ(depth_slider()->property("value").toDouble(), -20);
  EXPECT_TRUE(calls->take().empty()) << "a mirrored depth is not an edit";
}

// The depth and the volume show their values beside their sliders as they
// move: six Left presses from -12 dB read -18, in both languages and at the
// window's least and default sizes, where a slider keeps a usable width.
TEST_F(CartCenterPages, TheSlidersShowTheirValuesAndKeepAUsableWidth) {
  open_section(6);
  QQuickItem* depth_value = shown("duck_depth_option")->findChild<QQuickItem*>(QStringLiteral("duck_depth_value"));
  ASSERT_NE(depth_value, nullptr);
  EXPECT_EQ(text_of(depth_value), "-12");
  depth_slider()->forceActiveFocus();
  for (int i = 0; i < 6; ++i) press(Qt::Key_Left);
  EXPECT_EQ(text_of(depth_value), "-18");
  EXPECT_EQ(calls->take().back(), "set_cart_duck_depth(-18)");
  item("volume_slider")->forceActiveFocus();
  press(Qt::Key_Left);
  EXPECT_EQ(text_of(item("volume_value")), "99");
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    for (const QSize size : {QSize(650, 520), QSize(760, 620)}) {
      window()->resize(size);
      settle();
      for (QQuickItem* slider : {item("volume_slider"), depth_slider()}) {
        EXPECT_GE(slider->width(), 100) << language << " " << size.width() << " " << slider->objectName().toStdString();
        const QRectF r = test::window_rect(slider);
        EXPECT_LE(r.right(), test::window_rect(item("page_area")).right()) << slider->objectName().toStdString();
      }
      // The value sits on the slider's line, right of it.
      const QRectF value = test::window_rect(depth_value);
      EXPECT_NEAR(value.center().y(), test::window_rect(depth_slider()).center().y(), 4) << language;
      EXPECT_GE(value.left(), test::window_rect(depth_slider()).right()) << language;
    }
  }
}

// The pages show the main window's own row models: a pad that starts
// playing there (or is renamed) shows here with no mirror pass between.
TEST_F(CartCenterPages, TheMainWindowsPadRowsShowAtOnce) {
  open_section(6);
  QQuickItem* editor = item("cart_slot_editor");
  EXPECT_FALSE(editor->property("row").value<CartPadRow>().playing);
  CartPadRow r = mw.liner_pads().row(0);
  r.playing = true;
  r.name = QStringLiteral("Station ID");
  r.error = QStringLiteral("Playing from the main window");
  mw.liner_pads().set_row(0, r);
  settle();
  EXPECT_TRUE(editor->property("row").value<CartPadRow>().playing);
  EXPECT_EQ(text_of(item("name_edit")), "Station ID");
  EXPECT_EQ(text_of(item("error_text")), "Playing from the main window");
  // The other bank's rows never show here.
  CartPadRow e = mw.effect_pads().row(0);
  e.name = QStringLiteral("Air horn");
  mw.effect_pads().set_row(0, e);
  settle();
  EXPECT_EQ(text_of(item("name_edit")), "Station ID");
  EXPECT_TRUE(calls->take().empty());
}

TEST_F(CartCenterPages, SwitchingBanksShowsTheLinersNamesFromTheFirstPad) {
  open_section(SettingsSection::Effects);
  pick_pad_down(3);
  EXPECT_EQ(item("slot_combo")->property("displayText").toString(), "Effect 4");
  EXPECT_EQ(text_of(item("name_edit")), "Horn 4");
  QPointer<QQuickItem> effects = item("page_5");
  open_section(6);
  EXPECT_TRUE(effects.isNull()) << "the Effects page is dropped";
  QQuickItem* combo = item("slot_combo");
  EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
  EXPECT_EQ(combo->property("displayText").toString(), "Liner 1");
  EXPECT_EQ(combo->property("count").toInt(), 8);
  EXPECT_EQ(text_of(item("name_edit")), "Jingle 1");
  // The page is the editor: 8 in from the column, 16 narrower, as tall as the editor asks.
  QQuickItem* page = item("page_6");
  QQuickItem* column = item("page_column");
  EXPECT_NEAR(test::window_rect(page).x() - test::window_rect(column).x(), 8, 0.01);
  EXPECT_NEAR(page->width(), column->width() - 16, 0.01);
  EXPECT_NEAR(item("cart_slot_editor")->width(), page->width(), 0.01);
  EXPECT_NEAR(page->implicitHeight(), item("cart_slot_editor")->implicitHeight(), 0.01);
  EXPECT_TRUE(calls->take().empty());
}

// Both pages, in tree order; the two ducking options on the Liners page only.
TEST_F(CartCenterPages, ScreenReadersFindBothPagesInBothLanguages) {
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const bool es = std::string(language) == "es";
    for (int section : {5, 6}) {
      SCOPED_TRACE(std::string(language) + " section " + std::to_string(section));
      open_section(section);
      const std::string page = "page_" + std::to_string(section);
      const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
      const std::vector<test::AccessibleElement> table = test::cart_editor_table(section == 6);
      const auto found = test::expect_accessible_table(table, es, [&](const char* name) { return walk.find(name); });
      test::expect_tree_order(walk, found, table);
      if (section == 5) {
        for (const char* absent : {"duck_check", "duck_depth_slider"}) EXPECT_EQ(walk.find(absent), nullptr);
      }
      // No control on the page without a name; every one usable.
      QQuickItem* root = item(page.c_str());
      EXPECT_EQ(test::expect_named_controls(walk, root), section == 6 ? 9 : 7);
      for (QAccessibleInterface* iface : found) {
        EXPECT_FALSE(iface->state().disabled) << iface->object()->objectName().toStdString();
      }
      // Combo boxes: the chosen text as the value, expandable, closed.
      QAccessibleInterface* slot = walk.find("slot_combo");
      EXPECT_EQ(slot->text(QAccessible::Value), section == 6 ? "Liner 1" : "Effect 1");
      EXPECT_TRUE(slot->state().expandable);
      EXPECT_FALSE(slot->state().expanded);
      EXPECT_EQ(walk.find("shortcut_combo")->text(QAccessible::Value), "None");
      // Sliders: their ranges and one step.
      struct Range {
        const char* name;
        double min, max, value;
      };
      for (const Range r : {Range{"volume_slider", 0, 100, 100}, Range{"duck_depth_slider", -30, 0, -12}}) {
        QAccessibleInterface* slider = walk.find(r.name);
        if (!slider) continue;
        QAccessibleValueInterface* value = slider->valueInterface();
        ASSERT_NE(value, nullptr) << r.name;
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), r.min) << r.name;
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), r.max) << r.name;
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), r.value) << r.name;
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 1) << r.name;
      }
      if (QAccessibleInterface* duck = walk.find("duck_check")) {
        EXPECT_TRUE(duck->state().checkable);
        EXPECT_FALSE(duck->state().checked);
      }
    }
  }
  EXPECT_TRUE(calls->take().empty());
}

}  // namespace
}  // namespace tarvik::cart_center_page_test
