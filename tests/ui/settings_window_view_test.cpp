// The settings window's real view, offscreen: a new window, the frame's
// geometry, the page column, the section list from the keyboard and the
// pointer, the shortcut capture's keys, the entries' colours and what a
// screen reader finds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/ui/accessible_checks.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/contrast.h"
#include "tests/support/ui/settings_pages.h"
#include "windows/settings_window.h"
#include "windows/ui_language.h"

namespace tarvik::settings_window_view_test {
namespace {

// Drives a settings window through its setters, key presses and clicks, then reads the outcome
// from three places: the window object, the view's items looked up by object name, and the
// accessibility tree. The fixture builds a window for each test and installs callbacks that write
// shortcut keys, cart keys and close requests to one shared log, so a test can check both what
// happened and in which order. After a change, tests call settle() before they read layout, focus
// or pages. Free helpers measure items in window coordinates and walk a page's visible items. A
// derived parameterised fixture repeats a whole-window check for section and language pairs.
class SettingsView : public test::SettingsPages {
 protected:
  // The application object comes first because Qt items need one. The language is chosen before
  // the window is built, so its first texts are English. The fatal-failure check returns early if
  // creation fails, before sw() is used.
  void SetUp() override {
    test::qt_app();
    select_ui_language("en");
    ASSERT_NO_FATAL_FAILURE(create_settings(0, {.direct_keys = true}));
    // This handler sees a key before the cart handler does. Its answer is read from shortcut_takes
    // at the time of the press, so a test can change it between two keys. False lets the key go on
    // to the focused entry or the carts.
    sw().on_shortcut_key_pressed([this](KeyEvent e) {
      log.push_back("shortcut " + key_text(e));
      return shortcut_takes;
    });
    // Returning false reports the key as not used by a cart. The " repeat" suffix tells a held
    // key's repeats apart from its first press in the log.
    sw().on_cart_key_pressed([this](QString key, bool repeat) {
      log.push_back("cart " + key.toStdString() + (repeat ? " repeat" : ""));
      return false;
    });
    // The handler hides the window itself, so a hidden window after Escape or the Close button
    // goes together with a request that reached this callback.
    sw().on_close_requested([this] {
      log.push_back("close");
      sw().hide();
    });
  }
  // Some tests end with Spanish selected. English is put back after the window is gone, so the
  // next test does not depend on the order of the run.
  void TearDown() override {
    drop_settings();
    select_ui_language("en");
  }

  // The modifiers come out in a fixed order, whatever order they were pressed in: control and
  // shift with the text "Space" give "Ctrl+Shift+Space". Expected log lines must use the same
  // order.
  static std::string key_text(const KeyEvent& e) {
    return std::string(e.control ? "Ctrl+" : "") + (e.alt ? "Alt+" : "") + (e.shift ? "Shift+" : "") +
           e.text.toStdString();
  }

  // Valid for k from 0 to 11, the twelve sections.
  QQuickItem* entry(int k) const { return item("section_entry_" + std::to_string(k)); }
  // Moves the focus without choosing the section: with section 8 current, focus_entry(3) leaves 8
  // current.
  void focus_entry(int k) {
    sw().focus_entry(k);
    settle();
  }

  // Tests compare the whole list, so an extra or misplaced event fails just as a missing one does.
  std::vector<std::string> log;
  bool shortcut_takes = false;
};

TEST_F(SettingsView, ANewWindowIsHiddenOnTheFirstSectionWithOnlyItsPage) {
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(window()->title(), "Tarvik DJ — Input device");
  settle();
  // The line is the status message, a space and the save status. With no save status yet, the
  // joining space is left at the end.
  EXPECT_EQ(item("status_line")->property("text").toString(), "Starting audio… ");
  EXPECT_NE(find("page_0"), nullptr);
  for (int k = 1; k < 12; ++k) EXPECT_EQ(find("page_" + std::to_string(k)), nullptr) << k;
  // 12 is one past the last section. It is accepted and means no section: the title keeps its
  // prefix with an empty name, and no page exists.
  sw().set_current_section(12);
  settle();
  EXPECT_EQ(window()->title(), "Tarvik DJ — ");
  for (int k = 0; k < 12; ++k) EXPECT_EQ(find("page_" + std::to_string(k)), nullptr) << k;
  sw().set_current_section(SettingsSection::Servers);
  // The language changes while the window exists, so the title, status and button must translate
  // in place, without a rebuild.
  ASSERT_TRUE(select_ui_language("es"));
  settle();
  EXPECT_EQ(window()->title(), "Tarvik DJ — Servidores de emisión");
  EXPECT_EQ(item("status_line")->property("text").toString(), "Iniciando audio… ");
  EXPECT_EQ(item("close_button")->property("text").toString(), "Cerrar");
}

TEST_F(SettingsView, FrameSharesTheMainRowAndKeepsItsMinimumSize) {
  show_settings();
  EXPECT_EQ(window()->minimumWidth(), 650);
  EXPECT_EQ(window()->minimumHeight(), 520);
  window()->resize(760, 620);
  settle();
  EXPECT_NEAR(item("section_list")->width(), 189, 0.01);
  EXPECT_NEAR(item("page_area")->width(), 511, 0.01);
  EXPECT_NEAR(item("page_area")->x() - item("section_list")->x() - item("section_list")->width(), 12, 0.01);
  window()->resize(650, 520);
  settle();
  // 618 is the window's 650 less a margin of 16 on both sides.
  EXPECT_NEAR(item("status_line")->width(), 618, 0.01);
  EXPECT_NEAR(item("close_button")->width(), 618, 0.01);
  EXPECT_NEAR(test::window_rect(item("close_button")).x(), 16, 0.01);
  EXPECT_NEAR(test::window_rect(item("close_button")).bottom(), 520 - 16, 0.01);
  // The page column is 14 narrower than its area, the page 16 narrower than the column.
  EXPECT_NEAR(item("page_column")->width(), item("page_area")->width() - 14, 0.01);
  // The page starts 8 inside the column, so the other 8 of the 16 lie on its right.
  EXPECT_NEAR(item("page_0")->width(), item("page_column")->width() - 16, 0.01);
  EXPECT_NEAR(test::window_rect(item("page_0")).x() - test::window_rect(item("page_column")).x(), 8, 0.01);
}

TEST_F(SettingsView, PageTakesItsCellInTheColumn) {
  show_settings();
  // A fixed area height makes the sums below independent of the window's own layout.
  item("page_area")->setHeight(300);
  QQuickItem* page = item("page_0");
  const struct {
    // The column is the larger of the area's 300 and the page's minimum plus 16; the page is the
    // smaller of its preferred height and the column less 16. Minimum 400 gives 416 and 400, so
    // the column scrolls. Minimum 200 needs 216, so the column stays 300 and the page shrinks from
    // 400 to 284. A page of 150 keeps 150 and is not stretched.
    double preferred, minimum, content, page;
  } cases[] = {{400, 400, 416, 400}, {400, 200, 300, 284}, {150, 150, 300, 150}};
  for (const auto& c : cases) {
    page->setProperty("implicitHeight", c.preferred);
    // Layout.minimumHeight is an attached property, which setProperty() cannot reach by that name.
    // QQmlProperty resolves it, and needs the page's QML context to know what Layout means.
    QQmlProperty(page, QStringLiteral("Layout.minimumHeight"), qmlContext(page)).write(c.minimum);
    settle();
    EXPECT_NEAR(item("page_column")->height(), c.content, 0.01) << c.preferred << "/" << c.minimum;
    EXPECT_NEAR(page->height(), c.page, 0.01) << c.preferred << "/" << c.minimum;
    // The page stays 8 below the column's top in all three cases, so a short page sits at the top
    // and is not centred.
    EXPECT_NEAR(test::window_rect(page).y() - test::window_rect(item("page_column")).y(), 8, 0.01);
  }
}

// Every page at the window's least and default sizes, in both languages,
// walked with Tab as a presenter would: the control that takes the focus is
// inside the page area, a page taller than its area draws its scroll bar and
// holds all of its content, and every slider keeps a usable width and shows
// its value beside or above it.
struct PageWalk {
  QQuickItem* column;   // the page column (what scrolls)
  QQuickItem* area;     // what shows of it
  std::string where;    // for messages
};

// The Tab stop a focused item belongs to (a spin box, not its inner text).
QQuickItem* tab_stop(QQuickItem* focused, QQuickItem* within) {
  // The climb stops at the first item that accepts Tab, or at a direct child of `within`, because
  // an item is not its own ancestor. It therefore cannot return the page itself or anything
  // outside it.
  QQuickItem* stop = focused;
  while (stop && !stop->activeFocusOnTab() && within->isAncestorOf(stop->parentItem())) stop = stop->parentItem();
  // When no Tab stop was met on the way up, the focused item itself is measured.
  return stop && stop->activeFocusOnTab() ? stop : focused;
}

// Visits a parent before its children and leaves out the root. A hidden or fully transparent item
// is skipped together with its whole subtree. Opacity is tested separately because a transparent
// item still counts as visible in Qt.
void each_visible_item(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
  for (QQuickItem* child : root->childItems()) {
    if (!child->isVisible() || child->opacity() == 0) continue;
    visit(child);
    each_visible_item(child, visit);
  }
}

// The whole number a value label shows for `value`, as a word of `text`.
bool shows_whole(const QString& text, double value) {
  // lround() rounds halves away from zero, so 2.5 is looked for as 3, and -0.4 as a plain 0 with
  // no minus sign.
  const long whole = std::lround(value) == 0 ? 0 : std::lround(value);
  // The neighbours must not be digits: 12 is found in "12 dB" but not in "112" or "120".
  const QRegularExpression word(QStringLiteral("(^|[^0-9])%1([^0-9]|$)").arg(whole));
  return word.match(text).hasMatch();
}

// Takes a page that is already current and laid out. The ASSERTs in here leave just this function,
// so the caller goes on with its Tab walk after a failure.
void check_page_content(const PageWalk& w, QQuickItem* page) {
  const double column_height = w.column->height();
  const QRectF column_rect = test::window_rect(w.column);
  each_visible_item(page, [&](QQuickItem* it) {
    // Items without an area draw nothing, so where they lie does not matter.
    if (it->width() <= 0 || it->height() <= 0) return;
    const QRectF r = test::window_rect(it);
    // Both positions are in window coordinates, so their difference does not change with the
    // scroll position. The half pixel allows for rounding in the layout.
    EXPECT_LE(r.bottom() - column_rect.top(), column_height + 0.5)
        << w.where << ": " << it->objectName().toStdString() << " ends below the page column";
  });
  if (column_height > w.area->height() + 0.5) {
    QQuickItem* bar = test::find_item(w.area->window(), "page_scroll_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible()) << w.where;
    EXPECT_EQ(bar->property("policy").toInt(), 2) << w.where << ": the bar is drawn (always on)";
  } else {
    // The bar item exists even when the page fits; what differs is its policy, which must not
    // force it to be drawn.
    QQuickItem* bar = test::find_item(w.area->window(), "page_scroll_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->property("policy").toInt(), 2) << w.where << ": a bar with nothing to scroll";
  }
  // Sliders: wide enough to use, their value on screen near them.
  std::vector<QQuickItem*> texts;
  // Texts are gathered in a pass of their own because a slider's value label may come later in the
  // tree, or under another parent.
  each_visible_item(page, [&](QQuickItem* it) {
    if (it->inherits("QQuickText")) texts.push_back(it);
  });
  each_visible_item(page, [&](QQuickItem* it) {
    if (!it->inherits("QQuickSlider")) return;
    const std::string name = w.where + ": " + it->objectName().toStdString();
    EXPECT_GE(it->width(), 100) << name;
    const QRectF slider = test::window_rect(it);
    const double value = it->property("value").toDouble();
    bool shown = false;
    for (QQuickItem* t : texts) {
      const QRectF r = test::window_rect(t);
      // The label's vertical centre may lie from 40 above the slider to 8 below it. For a slider
      // from 200 to 220 that is 160 to 228, which covers a label on the line above and one beside
      // it. The horizontal position is not compared.
      const bool near = r.center().y() >= slider.top() - 40 && r.center().y() <= slider.bottom() + 8;
      if (near && shows_whole(t->property("text").toString(), value)) shown = true;
    }
    EXPECT_TRUE(shown) << name << " shows no value " << value;
  });
}

TEST_F(SettingsView, EveryPageKeepsTheFocusedControlInViewAndItsSlidersUsable) {
  // The servers page at its tallest: a server, a validation message and the connection's details.
  sw().set_server_count(1);
  // These values are set once and stay for the whole walk, so the servers page is at this height
  // in both languages and at both sizes.
  sw().set_selected_server(0);
  sw().set_server_name(QStringLiteral("Studio"));
  sw().set_server_validation_text(QStringLiteral("Port must be between 1 and 65535."));
  sw().set_server_connection_details(QStringLiteral("Server: 127.0.0.1:8000\nMount: /live\nSent: 0 KiB"));
  show_settings();
  // Two languages, two sizes and twelve sections make 48 walks; `where` names the walk in each
  // message.
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    for (const QSize size : {QSize(650, 520), QSize(760, 620)}) {
      window()->resize(size);
      settle();
      for (int section = 0; section < 12; ++section) {
        const std::string where = std::string(language) + " " + std::to_string(size.width()) + "x" +
                                  std::to_string(size.height()) + " section " + std::to_string(section);
        sw().set_current_section(section);
        settle();
        QQuickItem* page = item("page_" + std::to_string(section));
        const PageWalk w{item("page_column"), item("page_area"), where};
        // A ScrollView's contentItem is the Flickable that does the scrolling, and contentY
        // belongs to that item.
        QQuickItem* flick = item("page_scroll_view")->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        // Each walk begins at the top, so controls further down come into view only if taking the
        // focus scrolls to them.
        flick->setProperty("contentY", 0);
        // The focus starts on the current section's entry, from which Tab leads into the page.
        focus_entry(section);
        check_page_content(w, page);
        // Into the page and through it, until the focus leaves it.
        int stops = 0;
        // The limit ends the walk if the focus never leaves the page, or never gets there.
        for (int step = 0; step < 80; ++step) {
          press(Qt::Key_Tab);
          QQuickItem* now = focused();
          if (!now || !page->isAncestorOf(now)) {
            // Focus outside the page ends the walk once a stop inside it has been counted. Before
            // that, Tab is pressed again, since the focus may still be on its way in.
            if (stops > 0) break;
            continue;
          }
          ++stops;
          QQuickItem* stop = tab_stop(now, page);
          // The whole Tab stop is measured, not its inner editor, so a spin box with a cut frame
          // fails even if its text is in view.
          const QRectF r = test::window_rect(stop);
          const QRectF view = test::window_rect(w.area);
          EXPECT_GE(r.top(), view.top() - 0.5) << where << ": " << stop->objectName().toStdString() << " above the view";
          EXPECT_LE(r.bottom(), view.bottom() + 0.5)
              << where << ": " << stop->objectName().toStdString() << " below the view";
        }
        // The input device page offers nothing to choose before devices are reported.
        if (section != 0) EXPECT_GT(stops, 0) << where;
      }
    }
  }
}

TEST_F(SettingsView, APageLivesOnlyWhileItsSectionIsCurrent) {
  show_settings();
  // QPointer turns null when its object is destroyed, so this tells a deleted page from one that
  // is merely hidden.
  QPointer<QQuickItem> first = item("page_0");
  // The signal is named as text because QQuickItem, the type item() returns, has no loaded()
  // member to point at.
  QSignalSpy built(item("page_slot_11"), SIGNAL(loaded()));
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(find("page_11"), nullptr);
  sw().set_current_section(SettingsSection::InputDevice);
  settle();
  EXPECT_EQ(find("page_11"), nullptr);
  ASSERT_NE(find("page_0"), nullptr);
  // One visit gives one load; leaving the section must not load the page again.
  EXPECT_EQ(built.count(), 1);
}

TEST_F(SettingsView, ArrowsChooseAtOnceAndModifiedArrowsGoToTheShortcuts) {
  show_settings();
  focus_entry(0);
  for (int i = 0; i < 5; ++i) press(Qt::Key_Down);
  EXPECT_EQ(sw().current_section(), 5);
  EXPECT_EQ(focused(), entry(5));
  EXPECT_NE(find("page_5"), nullptr);
  // With Ctrl the arrow goes to the shortcut handler and the section stays at 5. The five plain
  // presses before it leave no trace in the log, so unmodified arrows are not offered to the
  // shortcuts.
  press(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(sw().current_section(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut Ctrl+Down"}));
  press(Qt::Key_Up);
  // Left acts as Up in this list: Up goes from 5 to 4, Left from 4 to 3.
  press(Qt::Key_Left);
  EXPECT_EQ(sw().current_section(), 3);
  focus_entry(0);
  // Section 3 is still current here, as focus_entry() chooses nothing. Up on the first entry does
  // not wrap to the last, yet it does choose entry 0.
  press(Qt::Key_Up);
  EXPECT_EQ(sw().current_section(), 0);
  EXPECT_EQ(focused(), entry(0));
}

// Home and End in the section list go to the first and the last section,
// choose it and bring its entry into view, as the arrows do.
TEST_F(SettingsView, HomeAndEndGoToTheFirstAndTheLastSection) {
  show_settings();
  // A list of 300 cannot hold all twelve entries, so End and Home have to scroll for their entry
  // to be seen.
  item("section_list")->setHeight(300);
  settle();
  QQuickItem* scroll = item("section_scroll_view");
  focus_entry(3);
  press(Qt::Key_End);
  EXPECT_EQ(sw().current_section(), 11);
  EXPECT_EQ(focused(), entry(11));
  EXPECT_NE(find("page_11"), nullptr);
  const double y = scroll->property("contentY").toReal();
  // The entry's bottom edge must lie above the lower end of the visible strip, which runs from
  // contentY to contentY + 300.
  EXPECT_LE(entry(11)->y() + entry(11)->height(), y + 300);
  press(Qt::Key_Home);
  EXPECT_EQ(sw().current_section(), 0);
  EXPECT_EQ(focused(), entry(0));
  EXPECT_GE(entry(0)->y(), scroll->property("contentY").toReal());
  press(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(sw().current_section(), 0) << "a modified key is the shortcuts'";
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut Ctrl+End"}));
}

// Up and Down step every horizontal slider of the pages as Right and Left
// do: the ducking page's four, a cart's volume and the liners' duck depth.
TEST_F(SettingsView, UpAndDownStepEverySliderOfThePagesAsRightAndLeftDo) {
  show_settings();
  std::vector<std::string> names;
  for (int section : {SettingsSection::MusicDucking, SettingsSection::Effects, SettingsSection::Liners}) {
    sw().set_current_section(section);
    settle();
    for (QQuickItem* slider : test::key_sliders(item("page_" + std::to_string(section)))) {
      const std::string name = slider->objectName().toStdString();
      names.push_back(name);
      // An empty string means that no problem was found; other text ends up in the failure
      // message.
      EXPECT_EQ(test::arrow_step_problem(window(), slider), "") << name << " on section " << section;
    }
  }
  // The exact list guards the loop: if key_sliders() found nothing, no step would be checked and
  // the test would pass without it.
  EXPECT_EQ(names, (std::vector<std::string>{"threshold_slider", "reduction_slider", "attack_slider", "recovery_slider",
                                             "volume_slider", "volume_slider", "duck_depth_slider"}));
}

// A status that comes while a page is shown is that page's result: it stops
// showing once the arrows leave the page, and a newer one shows again. One
// that came while the window was hidden, and the save status, stay.
TEST_F(SettingsView, LeavingAPageTakesItsResultOffTheStatusLine) {
  const QString no_microphones = QStringLiteral("Could not list microphones: no audio server");
  // Set before the window is shown, so it belongs to no page and must survive the first arrow
  // press.
  sw().set_status_message(no_microphones);
  show_settings();
  const auto line = [this] { return item("status_line")->property("text").toString(); };
  focus_entry(0);
  press(Qt::Key_Down);
  ASSERT_EQ(sw().current_section(), 1);
  // The space at the end is the joiner, with the save status still empty.
  EXPECT_EQ(line(), no_microphones + " ");
  const QString failed = QStringLiteral("Could not load cart 3: Unsupported audio file: the file is empty");
  sw().set_status_message(failed);
  sw().set_settings_save_status(QStringLiteral("Settings saved."));
  settle();
  EXPECT_EQ(line(), failed + " Settings saved.");
  press(Qt::Key_Down);
  ASSERT_EQ(sw().current_section(), 2);
  // Just the message half is cleared. The joiner stays, so the line now begins with a space.
  EXPECT_EQ(line(), " Settings saved.");
  // The accessible value must follow the visible text, or a screen reader would still read the
  // result that was taken away.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(item("status_line"))->text(QAccessible::Value), line());
  // The mirror writes the same text on every tick: still the left page's.
  sw().set_status_message(failed);
  settle();
  EXPECT_EQ(line(), " Settings saved.");
  // A text different from the dismissed one counts as new and shows, even though the section has
  // not changed since.
  sw().set_status_message(QStringLiteral("Microphone active: Desk"));
  settle();
  EXPECT_EQ(line(), "Microphone active: Desk Settings saved.");
  sw().set_settings_save_status(QStringLiteral("Could not save settings: disk full"));
  // Going back up to section 1 dismisses the newer message as well; the old failure, which came on
  // that page, does not return.
  press(Qt::Key_Up);
  ASSERT_EQ(sw().current_section(), 1);
  EXPECT_EQ(line(), " Could not save settings: disk full");
}

// An entry the arrows left must not stay a Tab stop: Tab from the current
// entry goes into its page, whichever way the presenter came.
TEST_F(SettingsView, TabFromTheCurrentEntryGoesIntoItsPageAfterArrows) {
  show_settings();
  // From 0, two presses of Down end on 2; from 11, two of Up end on 9. In the second round section
  // 2 is still current at the start, so the arrows must count from the focused entry and not from
  // the current one.
  for (int start : {0, 11}) {
    focus_entry(start);
    press(start == 0 ? Qt::Key_Down : Qt::Key_Up);
    press(start == 0 ? Qt::Key_Down : Qt::Key_Up);
    const int current = start == 0 ? 2 : 9;
    ASSERT_EQ(sw().current_section(), current);
    press(Qt::Key_Tab);
    QQuickItem* page = find(("page_" + std::to_string(current)).c_str());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(page->isAncestorOf(focused())) << "Tab from entry " << current << " reached "
                                                << focused()->objectName().toStdString();
  }
}

TEST_F(SettingsView, FocusedAndCurrentEntriesShowApart) {
  show_settings();
  // Current and focused are put on different entries, 8 and 3, so each look can be checked without
  // the other.
  sw().set_current_section(8);
  focus_entry(3);
  auto background = [&](int k) { return item("section_entry_background_" + std::to_string(k)); };
  auto text = [&](int k) { return item("section_entry_text_" + std::to_string(k))->property("text").toString(); };
  EXPECT_EQ(focused(), entry(3));
  // border is a grouped property: the background hands out an object, and its width and colour are
  // read from that.
  EXPECT_EQ(background(3)->property("border").value<QObject*>()->property("width").toReal(), 2);
  EXPECT_EQ(background(3)->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#c2784b"));
  // Focus alone is drawn as a border with no fill; the fill marks the current section.
  EXPECT_EQ(background(3)->property("color").value<QColor>().alpha(), 0);
  EXPECT_EQ(text(3), "Voice processing");
  EXPECT_EQ(background(8)->property("color").value<QColor>(), QColor("#e5e5e5"));
  EXPECT_EQ(background(8)->property("border").value<QObject*>()->property("width").toReal(), 1);
  EXPECT_EQ(text(8), "● Encoder");
  EXPECT_EQ(sw().current_section(), 8);
  // Only the current entry is a Tab stop, and the focused one while it has the focus.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(entry(k)->activeFocusOnTab(), k == 8 || k == 3) << k;
  // An index past the end is clamped to the last entry, 11. Entry 3 stops being a Tab stop as soon
  // as it loses the focus.
  focus_entry(12);
  EXPECT_EQ(focused(), entry(11));
  for (int k = 0; k < 12; ++k) EXPECT_EQ(entry(k)->activeFocusOnTab(), k == 8 || k == 11) << k;
  // A negative index is ignored and the focus stays where it was.
  focus_entry(-1);
  EXPECT_EQ(focused(), entry(11));
}

TEST_F(SettingsView, TwoFocusRequestsMoveTheFocusOnce) {
  show_settings();
  sw().set_current_section(4);
  focus_entry(9);
  // The spy is made after focus_entry(9), so that move is not counted.
  QSignalSpy moves(window(), &QQuickWindow::activeFocusItemChanged);
  sw().set_focus_section_list(true);
  sw().set_focus_section_list(true);
  settle();
  // A request just sets a flag; nothing moves before tick() acts on it.
  EXPECT_EQ(moves.count(), 0);
  sw().tick();
  settle();
  sw().tick();
  settle();
  EXPECT_EQ(focused(), entry(4));
  // Two requests and two ticks give one move, from entry 9 to the current entry 4. The flag must
  // be cleared when it is served, or later ticks would pull the focus back to the list.
  EXPECT_EQ(moves.count(), 1);
  EXPECT_FALSE(sw().focus_section_list());
}

TEST_F(SettingsView, SpaceAndReturnChooseButAGlobalShortcutWinsWhenModified) {
  show_settings();
  sw().set_current_section(2);
  focus_entry(6);
  // The shortcut handler takes the key, so Space does not reach entry 6 and section 2 stays
  // current.
  shortcut_takes = true;
  press(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(sw().current_section(), 2);
  shortcut_takes = false;
  // The handler is asked first and refuses, so Return still chooses the focused entry although
  // Ctrl is held.
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sw().current_section(), 6);
  focus_entry(7);
  press(Qt::Key_Space);
  EXPECT_EQ(sw().current_section(), 7);
  // The plain Space on entry 7 is missing here because unmodified keys that the list uses are not
  // offered to the shortcuts. Return is reported as "Enter".
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut Ctrl+Shift+Space", "shortcut Ctrl+Enter"}));
}

TEST_F(SettingsView, ACaptureEndsWithItsPageAndKeysReachTheCartsAgain) {
  show_settings();
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  sw().set_pending_action(ShortcutAction::StopQueue);
  sw().set_capture_state(ShortcutCapture::Capturing);
  // The click changes the section, which takes the shortcuts page away and must cancel the capture
  // with it.
  click(entry(7));
  EXPECT_EQ(sw().current_section(), 7);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Idle);
  EXPECT_EQ(sw().shortcut_status_text(), "Shortcut editing cancelled.");
  press(Qt::Key_1);
  // A plain digit is offered to the shortcuts first and, once refused, to the carts. Were the
  // capture still running, neither would see it.
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut 1", "cart 1"}));
}

TEST_F(SettingsView, HidingEndsACaptureAndOnlyActions0To64Capture) {
  show_settings();
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  sw().set_pending_action(3);
  sw().set_capture_state(ShortcutCapture::Capturing);
  // Hiding must end the capture by itself; otherwise the window would come back still swallowing
  // keys.
  sw().hide();
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Idle);
  show_settings();
  // 65 is one past the last action. Although the state is set to Capturing, the key passes through
  // to the shortcuts and the carts as usual.
  sw().set_pending_action(65);
  sw().set_capture_state(ShortcutCapture::Capturing);
  focus_entry(11);
  press(Qt::Key_1);
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut 1", "cart 1"}));
}

TEST_F(SettingsView, TheCaptureSeesKeysBeforeTheFocusedEntry) {
  show_settings();
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  // The focus is on an entry that uses Up itself, so a key the capture let through would change
  // the section.
  focus_entry(11);
  sw().set_pending_action(ShortcutAction::PlayPauseQueue);
  sw().set_capture_state(ShortcutCapture::Capturing);
  int assigned = 0;
  sw().on_assign_global_shortcut([&](QString key, int action, bool control, bool, bool, bool) {
    ++assigned;
    EXPECT_EQ(key, "Up");
    EXPECT_EQ(action, ShortcutAction::PlayPauseQueue);
    EXPECT_TRUE(control);
    return true;
  });
  // Ctrl on its own does not complete a combination; the capture goes on until Up arrives, and
  // then waits for Enter.
  press(Qt::Key_Control, Qt::ControlModifier);
  press(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(sw().current_section(), SettingsSection::KeyboardShortcuts);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::AwaitingEnter);
  // Held Enter: the first press confirms, its repeats reach nothing.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The press is sent without its release, so the key counts as held during the repeats that
  // follow.
  QCoreApplication::sendEvent(window(), &enter);
  press(Qt::Key_Return, Qt::NoModifier, true);
  // A repeated Escape would close the window if it got through, which the visibility check below
  // would show.
  press(Qt::Key_Escape, Qt::NoModifier, true);
  EXPECT_EQ(assigned, 1);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(log.empty());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(window(), &release);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Idle);
  // With the capture over, Escape is ordinary again: Shift sends it to the shortcuts first, and
  // once refused it asks for the window to close.
  press(Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut Shift+Escape", "close"}));
}

TEST_F(SettingsView, KeyboardMovesShowTheEntryClicksAndTheProgramDoNot) {
  show_settings();
  item("section_list")->setHeight(300);
  settle();
  QQuickItem* scroll = item("section_scroll_view");
  // The entries need 433, so a list of 300 can scroll by 133.
  EXPECT_NEAR(scroll->property("contentHeight").toReal(), 433, 0.01);
  focus_entry(0);
  for (int i = 0; i < 11; ++i) press(Qt::Key_Down);
  EXPECT_EQ(sw().current_section(), 11);
  const double y = scroll->property("contentY").toReal();
  const QQuickItem* last = entry(11);
  EXPECT_GE(last->y(), y);
  EXPECT_LE(last->y() + last->height(), y + 300);
  sw().set_current_section(0);
  settle();
  // A section chosen by the program leaves the scroll position alone, even though entry 0 is now
  // out of view; the same holds for a focus set by the program just below.
  EXPECT_EQ(scroll->property("contentY").toReal(), y);
  sw().focus_entry(0);
  settle();
  EXPECT_EQ(scroll->property("contentY").toReal(), y);

  // Shift+Tab back from the page lands on the current entry and brings it
  // into view; the program's focus left it hidden below.
  scroll->setProperty("contentY", 0);
  sw().set_current_section(11);
  focus_entry(11);
  EXPECT_EQ(scroll->property("contentY").toReal(), 0);
  // With contentY at 0 the visible strip ends at 300, so the focused entry really is out of sight
  // before the Tab round trip.
  EXPECT_GT(last->y(), 300);
  press(Qt::Key_Tab);
  ASSERT_TRUE(item("page_11")->isAncestorOf(focused()));
  // Qt reports Shift+Tab as Key_Backtab with Shift held, so both are sent.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), last);
  const double shown = scroll->property("contentY").toReal();
  EXPECT_GE(last->y(), shown);
  EXPECT_LE(last->y() + last->height(), shown + 300);
  // A click on an entry in view moves nothing.
  click(entry(10));
  EXPECT_EQ(scroll->property("contentY").toReal(), shown);
}

// At the least size, in both languages, every section's name shows whole in
// its entry, the current one's mark included, and a list too low for its
// twelve entries draws its scroll bar; one high enough draws none.
TEST_F(SettingsView, AtTheLeastSizeEverySectionNameShowsWholeAndTheListShowsItScrolls) {
  show_settings();
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    window()->resize(650, 520);
    // The current entry carries the "●" mark and needs more width, so every section takes a turn
    // as the current one.
    for (int current = 0; current < 12; ++current) {
      sw().set_current_section(current);
      settle();
      for (int k = 0; k < 12; ++k) {
        QQuickItem* text = item("section_entry_text_" + std::to_string(k));
        const std::string where = std::string(language) + " entry " + std::to_string(k) + " \"" +
                                  text->property("text").toString().toStdString() + "\"";
        EXPECT_FALSE(text->property("truncated").toBool()) << where;
        EXPECT_LE(text->property("contentHeight").toReal(), entry(k)->height()) << where;
        // Truncation, height and width are checked separately, since a text can overflow its box
        // without being marked as truncated.
        EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5) << where;
      }
    }
    QQuickItem* bar = item("section_scroll_bar");
    // A bar that fades out stays visible as an item while its contentItem turns transparent, so
    // both are looked at.
    auto drawn = [&] { return bar->isVisible() && bar->property("contentItem").value<QQuickItem*>()->opacity() > 0; };
    // 433 is the height of the twelve entries. This check and its counterpart after the resize
    // make sure the two sizes really fall on either side of it.
    ASSERT_LT(item("section_list")->height(), 433) << language;
    EXPECT_TRUE(drawn()) << language << ": a list of " << item("section_list")->height() << " px scrolls";
    window()->resize(760, 620);
    settle();
    ASSERT_GE(item("section_list")->height(), 433) << language;
    // As needed, and nothing needed (it fades out as Fusion's bars do).
    EXPECT_EQ(bar->property("policy").toInt(), 0) << language << ": nothing to scroll";
    // A scroll bar's size is the fraction of the content in view; 1.0 means that all of it fits.
    EXPECT_GE(bar->property("size").toReal(), 1.0) << language;
  }
  select_ui_language("en");
}

using test::contrast;

TEST_F(SettingsView, EveryEntryStateIsReadableInBothSchemes) {
  show_settings();
  sw().set_current_section(1);
  focus_entry(2);
  for (bool dark : {false, true}) {
    sw().set_dark_theme(dark);
    settle();
    for (int k : {0, 1, 2}) {  // plain, current, focused
      const QColor text = item("section_entry_text_" + std::to_string(k))->property("color").value<QColor>();
      const QColor fill = item("section_entry_background_" + std::to_string(k))->property("color").value<QColor>();
      // The window colour is passed as well because a focused entry's own fill is transparent, and
      // its text is then read against the window.
      EXPECT_GE(contrast(text, fill, window()->color()), 4.5) << "entry " << k << (dark ? " dark" : " light");
    }
  }
}

TEST_F(SettingsView, ScreenReadersFindTwelveTabsAndTheFrame) {
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const bool es = QByteArray(language) == "es";
    // Shown again for each language, since a round ends with Close hiding the window.
    show_settings();
    sw().set_current_section(3);
    settle();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(item("section_list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->childCount(), 12);
    int tabs = 0, selected = 0;
    for (int k = 0; k < 12; ++k) {
      QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(entry(k));
      ASSERT_NE(tab, nullptr);
      // The list and its tabs must agree in both directions: child(k) gives the tab of entry k,
      // and that tab's parent is the list.
      EXPECT_EQ(list->child(k), tab) << k;
      EXPECT_EQ(tab->parent(), list) << k;
      EXPECT_EQ(tab->actionInterface(), nullptr) << k;
      EXPECT_EQ(tab->role(), QAccessible::PageTab) << k;
      EXPECT_EQ(tab->text(QAccessible::Name), sw().section_names().row(k)) << k;
      // The mark is for the eye; a screen reader gets the selected state instead and would
      // otherwise read out the symbol.
      EXPECT_FALSE(tab->text(QAccessible::Name).startsWith(QStringLiteral("●"))) << k;
      tabs += tab->role() == QAccessible::PageTab;
      selected += tab->state().selected;
    }
    EXPECT_EQ(tabs, 12);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry(3))->text(QAccessible::Name),
              es ? "Procesamiento de voz" : "Voice processing");
    // With no current section, none of the twelve tabs may still report itself as selected.
    sw().set_current_section(12);
    settle();
    selected = 0;
    for (int k = 0; k < 12; ++k) selected += QAccessible::queryAccessibleInterface(entry(k))->state().selected;
    EXPECT_EQ(selected, 0);

    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(item("status_line"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), es ? "Estado de la configuración" : "Settings status");
    EXPECT_TRUE(status->state().readOnly);
    // Read on focus as the main window's status fields: one run of
    // attributes over the whole line, whatever offset a reader asks at.
    const QString line = sw().settings_status_line();
    EXPECT_EQ(status->text(QAccessible::Value), line);
    QAccessibleTextInterface* text = status->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->characterCount(), line.size());
    // The last offset equals the length, one past the final character, where a text cursor can
    // still stand.
    for (int offset : {0, static_cast<int>(line.size()) / 2, static_cast<int>(line.size())}) {
      // Both start at -1, so a call that leaves them unwritten fails the checks below.
      int start = -1, end = -1;
      text->attributes(offset, &start, &end);
      EXPECT_EQ(start, 0) << offset;
      EXPECT_EQ(end, line.size()) << offset;
    }
    EXPECT_EQ(text->text(0, text->characterCount()), line);
    QAccessibleInterface* close = QAccessible::queryAccessibleInterface(item("close_button"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->role(), QAccessible::Button);
    EXPECT_EQ(close->text(QAccessible::Name), es ? "Cerrar" : "Close");
    ASSERT_NE(close->actionInterface(), nullptr);
    // Presses the button as assistive software does. It must arrive at the same close request as a
    // click, whose handler hides the window.
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_FALSE(window()->isVisible()) << language;
  }
}

// The whole window, every real page: at the minimum width, in both
// languages, each section's page is read by name, the section list marks
// exactly it, the frame keeps its status and Close across the width, and no
// control of the page runs past the page column (a cut control can be
// neither read nor reached by the pointer). Section 12 shows no page.
class WholeSettingsWindow : public SettingsView, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(WholeSettingsWindow, EveryControlIsNamedAndFitsTheColumnAtTheMinimumWidth) {
  const auto [section, es] = GetParam();
  ASSERT_TRUE(select_ui_language(es ? "es" : "en"));
  show_settings();
  window()->resize(650, 520);
  sw().set_current_section(section);
  sw().set_status_message(QStringLiteral("Audio running"));
  sw().set_settings_save_status(QStringLiteral("Settings saved."));
  settle();
  // Guards the pixel checks below, all of which assume a width of 650.
  ASSERT_EQ(window()->width(), 650);

  const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
  QQuickItem* page = find("page_" + std::to_string(section));
  // Sections 0 to 11 have a page and 12 has none; the rest of the test relies on `page` being null
  // for 12.
  EXPECT_EQ(page != nullptr, section < 12);
  // Named, the frame's and the page's controls alike; the page has some.
  test::expect_named_controls(walk);
  if (page) {
    // The helper returns how many controls it checked, so a page with none to name fails instead
    // of passing unnoticed.
    EXPECT_GT(test::expect_named_controls(walk, page), 0);
  }

  int tabs = 0;
  std::vector<int> selected;
  for (QAccessibleInterface* iface : walk.all) {
    if (iface->role() != QAccessible::PageTab) continue;
    // `tabs` is the index of the tab at hand, as it is raised after this line. The list thus holds
    // positions: for section 4 it must be exactly {4}.
    if (iface->state().selected) selected.push_back(tabs);
    ++tabs;
  }
  EXPECT_EQ(tabs, 12);
  EXPECT_EQ(selected, section < 12 ? std::vector<int>{section} : std::vector<int>{});

  QAccessibleInterface* status = walk.find("status_line");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("Audio running Settings saved."));
  // Ties the expected text to the two setters: message, one space, save status.
  EXPECT_EQ(status->text(QAccessible::Value), sw().status_message() + " " + sw().settings_save_status());
  for (const char* name : {"status_line", "close_button"}) {
    const QRectF r = test::window_rect(item(name));
    EXPECT_NEAR(r.x(), 16, 0.01) << name;
    EXPECT_NEAR(r.width(), 618, 0.01) << name;
  }
  EXPECT_NEAR(test::window_rect(item("close_button")).bottom(), 520 - 16, 0.01);
  // Close ends at 504, 16 above the window's lower edge, and the status line ends 10 above the top
  // of Close.
  EXPECT_NEAR(test::window_rect(item("status_line")).bottom(), test::window_rect(item("close_button")).y() - 10,
              0.01);

  if (!page) return;
  const double right = test::window_rect(item("page_column")).right();
  // Walks the tree afresh on each call, since the controls change with the page's state; `state`
  // is added to the failure message.
  auto expect_inside = [&](const char* state) {
    const test::AccessibleWalk now = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
    test::expect_named_controls(now, page);
    for (QAccessibleInterface* iface : now.all) {
      // Plain labels are included, since a cut text is as much of a loss as a cut button.
      if (!test::interactive_role(iface->role()) && iface->role() != QAccessible::StaticText) continue;
      auto* control = qobject_cast<QQuickItem*>(iface->object());
      // Hidden items, items without width and those of the frame are passed over; the frame is
      // wider than the column by design.
      if (!control || !control->isVisible() || control->width() <= 0 || !page->isAncestorOf(control)) continue;
      EXPECT_LE(test::window_rect(control).right(), right + 0.01)
          << control->objectName().toStdString() << " \"" << iface->text(QAccessible::Name).toStdString()
          << "\" runs past the page column" << state;
    }
  };
  expect_inside("");
  // The servers page shows other buttons while a removal waits for its confirmation.
  if (section == SettingsSection::Servers) {
    sw().set_server_removal_pending(true);
    settle();
    expect_inside(" (removal pending)");
  }
}

// Range stops before 13, so the sections are 0 to 12, and with two languages that makes 26 cases.
INSTANTIATE_TEST_SUITE_P(SectionsInBothLanguages, WholeSettingsWindow,
                         ::testing::Combine(::testing::Range(0, 13), ::testing::Bool()),
                         [](const auto& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores; section 12 in Spanish becomes "section12_es".
                           return "section" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_es" : "_en");
                         });

}  // namespace
}  // namespace tarvik::settings_window_view_test
