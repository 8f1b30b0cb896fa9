// The "Language and display" page in the real settings window, offscreen:
// what each choice reports and in which order, that the program's writes
// report nothing, the page's layout, what a screen reader finds in both
// languages, and the whole road of a language pick through the real
// forwarders to both windows' texts and the settings file.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controllers/main_window_ui.h"
#include "controllers/settings_sync.h"
#include "controllers/settings_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/accessible_checks.h"
#include "tests/support/ui/settings_pages.h"
#include "windows/ui_language.h"

namespace tarvik::language_display_page_test {
namespace {

using Calls = std::vector<std::string>;

// Returns UTF-8 bytes, so the result compares directly with plain literals such as "Conectar
// emisión"; the item must not be null.
std::string text_of(QQuickItem* item) { return item->property("text").toString().toStdString(); }
// Asks the combo's own textAt(), which reads an entry without opening the list. If the call fails,
// the text stays empty and the caller's comparison fails.
QString entry_text(QQuickItem* combo, int index) {
  QString text;
  QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, index));
  return text;
}

// The settings window's view on the page, and a main window (with or without
// its own view) behind it.
class LanguagePage : public test::SettingsPages {
 protected:
  // English is chosen before the window exists, so each test starts from the same texts whatever
  // ran earlier. A fatal failure inside create_settings would otherwise end only that helper,
  // hence the wrapping assertion.
  void SetUp() override {
    test::qt_app();
    select_ui_language("en");
    ASSERT_NO_FATAL_FAILURE(create_settings(SettingsSection::LanguageDisplay));
  }
  // Runs even when a test stops at a failed ASSERT, so a test that leaves Spanish selected can't
  // pass it on to the next one.
  void TearDown() override {
    drop_settings();
    select_ui_language("en");
  }
  // The page's two callbacks as text, each with the window's value at the time.
  void record() {
    // Reading the window inside the callback pins the order: were the report sent before the
    // write, the first pick would log "language 1 (window 0)".
    sw().on_language_changed([this](int index) {
      log.push_back("language " + std::to_string(index) + " (window " + std::to_string(sw().language()) + ")");
    });
    sw().on_live_levels_toggled([this](bool on) {
      log.push_back(std::string("live ") + (on ? "true" : "false") + " (window " +
                    (sw().live_levels() ? "true" : "false") + ")");
    });
  }

  // Filled by the callbacks that record() installs, which hold a pointer to this fixture.
  Calls log;
};

TEST_F(LanguagePage, EachChoiceWritesTheWindowThenReportsItAndProgramWritesReportNothing) {
  record();
  show_settings();
  QQuickItem* combo = item("language_combo");
  QQuickItem* check = item("live_levels_check");
  combo->forceActiveFocus();
  // With the list closed, Down moves from entry 0 to 1 and Up goes back, each reporting at once.
  press(Qt::Key_Down);
  press(Qt::Key_Up);
  click(check);
  // Keys go to whatever has the focus: this reaches the check box only because the click moved the
  // focus there from the drop-down.
  press(Qt::Key_Space);
  QAccessible::queryAccessibleInterface(check)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());
  settle();
  press(Qt::Key_Return);
  // The keypad's Enter is a different Qt key from Return, so each needs its own press.
  QTest::keyClick(window(), Qt::Key_Enter, Qt::KeypadModifier);
  settle();
  // Two language reports, then five toggles of a box that starts unchecked: click, Space, the
  // accessible action, Return and keypad Enter, ending checked.
  EXPECT_EQ(log, (Calls{"language 1 (window 1)", "language 0 (window 0)", "live true (window true)",
                        "live false (window false)", "live true (window true)", "live false (window false)",
                        "live true (window true)"}));
  // From here on the log must stay empty until the end of the test.
  log.clear();

  // The mirror's writes (the main window changed elsewhere) move the controls only.
  MainWindow mw;
  // Both values differ from what the settings window now holds (0 and true), so the sync has to
  // move both controls. They have already been operated by hand, which shows that they still
  // follow the window afterwards.
  mw.set_language(1);
  mw.set_live_levels(false);
  sync_settings_properties(mw, sw());
  settle();
  EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
  EXPECT_EQ(combo->property("displayText").toString(), QStringLiteral("Español"));
  EXPECT_FALSE(check->property("checked").toBool());
  mw.set_live_levels(true);
  sync_settings_properties(mw, sw());
  settle();
  EXPECT_TRUE(check->property("checked").toBool());
  // A page built again shows what the window holds.
  sw().set_current_section(SettingsSection::InputDevice);
  settle();
  sw().set_current_section(SettingsSection::LanguageDisplay);
  settle();
  // The items are looked up again because combo and check point into the page that was replaced.
  EXPECT_EQ(item("language_combo")->property("currentIndex").toInt(), 1);
  EXPECT_TRUE(item("live_levels_check")->property("checked").toBool());
  EXPECT_TRUE(log.empty());
  // Tab order: the drop-down, then the check box.
  item("language_combo")->forceActiveFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), item("live_levels_check"));
  EXPECT_TRUE(log.empty());
}

TEST_F(LanguagePage, ControlsArePackedFromTheTopAndANarrowPageGrows) {
  ASSERT_TRUE(select_ui_language("es"));
  show_settings();
  QQuickItem* page = item("page_9");
  const std::vector<QQuickItem*> children = {item("language_caption"), item("language_combo"),
                                             item("live_levels_check"), item("live_levels_note")};
  // The 40 is the space around four controls: 8 above, three gaps of 8 and 8 below. The controls'
  // own heights are added in the loop.
  double y = test::window_rect(page).y() + 8, preferred = 40;
  for (QQuickItem* c : children) {
    const QRectF r = test::window_rect(c);
    SCOPED_TRACE(c->objectName().toStdString());
    EXPECT_NEAR(r.x() - test::window_rect(page).x(), 8, 0.01);
    EXPECT_NEAR(r.width(), page->width() - 16, 0.01);
    EXPECT_NEAR(r.y(), y, 0.5);
    // The next position starts from the measured bottom, so one control's rounding doesn't add up
    // down the page.
    y = r.bottom() + 8;
    preferred += r.height();
  }
  EXPECT_GE(children[1]->height(), 32);
  EXPECT_GE(children[2]->height(), 18);
  EXPECT_NEAR(page->implicitHeight(), preferred, 0.5);
  // Layout is an attached property, so the read needs the page's QML context to resolve the name.
  // It is a lambda because the value is read again after the resize.
  auto minimum = [&] { return QQmlProperty::read(page, QStringLiteral("Layout.minimumHeight"), qmlContext(page)).toDouble(); };
  // The minimum counts the drop-down and the check box at their floors of 32 and 18, but both
  // texts at their real heights, as wrapped text can't be squeezed.
  EXPECT_NEAR(minimum(), children[0]->height() + 32 + 18 + children[3]->height() + 40, 0.5);

  const double note_height = children[3]->height();
  const double before = page->implicitHeight();
  // Narrows the area around the page, so the page has to take its new width from there.
  item("page_area")->setWidth(240);
  settle();
  EXPECT_GT(children[3]->height(), note_height + 10) << "the note wraps onto more lines";
  // Only the note may change height: the page grows by exactly as much as the note does.
  EXPECT_NEAR(page->implicitHeight() - before, children[3]->height() - note_height, 0.5);
  EXPECT_NEAR(minimum(), children[0]->height() + 32 + 18 + children[3]->height() + 40, 0.5);
}

// Object name, role, then the English and Spanish names. The row order is also the expected
// reading order, and the test below picks the combo and check box as found[1] and found[2].
const test::AccessibleElement kPage[] = {
    {"language_caption", QAccessible::StaticText, "Language", "Idioma"},
    {"language_combo", QAccessible::ComboBox, "Language", "Idioma"},
    {"live_levels_check", QAccessible::CheckBox, "Live position and levels", "Posición y niveles en tiempo real"},
    {"live_levels_note", QAccessible::StaticText, "Times and levels refresh on request by default.",
     "De forma predeterminada, la posición y los niveles se actualizan cuando se solicitan."},
};

TEST_F(LanguagePage, ScreenReadersFindTheCaptionTheControlsAndTheNoteInOrder) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(select_ui_language(language));
    const bool es = std::string(language) == "es";
    // Each pass sets different values, English with the box clear and Spanish with it checked, so
    // both states are read.
    sw().set_language(es ? 1 : 0);
    sw().set_live_levels(es);
    show_settings();
    const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
    const auto found = test::expect_accessible_table(kPage, es, [&](const char* name) { return walk.find(name); });
    // Fatal, since the lines below index into found.
    ASSERT_EQ(found.size(), std::size(kPage));
    test::expect_tree_order(walk, found, kPage);
    QAccessibleInterface* combo = found[1];
    EXPECT_EQ(combo->text(QAccessible::Value), es ? "Español" : "English");
    EXPECT_TRUE(combo->state().expandable);
    EXPECT_FALSE(combo->state().expanded);
    EXPECT_FALSE(combo->state().disabled);
    QAccessibleInterface* check = found[2];
    EXPECT_TRUE(check->state().checkable);
    EXPECT_EQ(check->state().checked, es);
    EXPECT_FALSE(check->state().disabled);
    for (QAccessibleInterface* text : {found[0], found[3]}) {
      EXPECT_EQ(text->text(QAccessible::Description), "");
      EXPECT_EQ(text->valueInterface(), nullptr);
    }
    EXPECT_EQ(check->text(QAccessible::Description), "") << "the note is its own element";
    // The entries name each language in itself, in both languages.
    EXPECT_EQ(entry_text(item("language_combo"), 0), "English");
    EXPECT_EQ(entry_text(item("language_combo"), 1), "Español");
    // Just the drop-down and the check box count as controls; the caption and note are plain text.
    EXPECT_EQ(test::expect_named_controls(walk, item("page_9")), 2);
    sw().hide();
  }
}

// The whole road: the pick reaches the main window's language handler
// through the real forwarders, both windows relabel at once, and the
// settings file gets "es" from the next tick's pass.
TEST_F(LanguagePage, PickingEspanolRelabelsBothWindowsAndIsSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path path = dir.filePath(QStringLiteral("settings.json")).toStdString();
  auto settings = std::make_shared<SettingsStore>(load_settings(path, false, std::chrono::milliseconds(1)));
  auto main_view = test::MainWindowView::open();
  ASSERT_TRUE(main_view);
  MainWindow& mw = main_view->facade();
  install_settings_handlers(mw, sw(), settings);
  install_language_changed(mw);
  sync_settings_properties(mw, sw());
  show_settings();
  // Created after the first sync, so it counts the pick alone.
  QSignalSpy main_language(&mw, SIGNAL(language_changed()));
  EXPECT_EQ(text_of(main_view->item("connect_button")), "Connect broadcast");

  item("language_combo")->forceActiveFocus();
  press(Qt::Key_Down);
  main_view->settle();
  // Exactly one: a change echoed back between the two windows would raise the count.
  EXPECT_EQ(main_language.count(), 1);
  EXPECT_EQ(mw.language(), 1);
  EXPECT_EQ(sw().language(), 1);
  // Both windows at once, before any tick.
  EXPECT_EQ(text_of(main_view->item("connect_button")), "Conectar emisión");
  EXPECT_EQ(window()->title(), "Tarvik DJ — Idioma y visualización");
  EXPECT_EQ(text_of(item("close_button")), "Cerrar");
  EXPECT_EQ(text_of(item("language_caption")), "Idioma");
  EXPECT_EQ(text_of(item("live_levels_check")), "Posición y niveles en tiempo real");
  EXPECT_EQ(item("language_combo")->property("displayText").toString(), QStringLiteral("Español"));
  EXPECT_EQ(entry_text(item("language_combo"), 0), "English");

  // Makes the tick's pass by hand, as no timer runs it here.
  sync_settings_with_window(*settings, mw);
  // The saver is stopped before the file is opened, so the read doesn't race a write.
  ASSERT_TRUE(stop_settings_saver(*settings));
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file holds the language code, not the index 1. Unreadable JSON would give an empty string
  // and fail here too.
  EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value("language").toString(), "es");
}

}  // namespace
}  // namespace tarvik::language_display_page_test
