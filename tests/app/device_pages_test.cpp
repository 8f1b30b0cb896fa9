// The three device pages (input device, main output, headphones) in the real
// settings window, offscreen, with the real forwarders to the main window and,
// where the engine's answer matters, the real handler and tick against a test
// channel: the enable tables and texts in both languages, what a pick and
// what a program write raise, new rows, the layout and what a screen reader
// finds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tick.h"
#include "controllers/main_window_ui.h"
#include "controllers/settings_ui.h"
#include "tests/app/tick_rig.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/settings_pages.h"
#include "tests/support/ui/view_harness.h"
#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"
#include "windows/settings_window.h"
#include "windows/ui_language.h"

namespace tarvik::device_pages_test {
namespace {

using Calls = std::vector<std::string>;

const char* const kTitles[3][2] = {
    {"Microphone input device", "Dispositivo de entrada del micrófono"},
    {"Main audio output", "Salida principal de audio"},
    {"Headphone output (prelisten only)", "Salida de auriculares (solo preescucha)"},
};

class DevicePages : public test::SettingsPages {
 protected:
  void SetUp() override {
    test::qt_app();
    QAccessible::setActive(true);
    select_ui_language("en");
    ASSERT_NO_FATAL_FAILURE(install_settings(mw, rig.t.settings, {.direct_keys = true}, &rig.t.settings_window));
    // Each selection callback notes the settings window's index as it arrives.
    mw.on_microphone_selected([this](int i) { note("microphone_selected", i, sw().selected_microphone()); });
    mw.on_main_output_selected([this](int i) { note("main_output_selected", i, sw().selected_main_output()); });
    mw.on_headphone_output_selected(
        [this](int i) { note("headphone_output_selected", i, sw().selected_headphone_output()); });
    mw.microphone_devices().set_rows(QStringList{"System default microphone", "Studio mic", "USB mic"});
    mw.output_devices().set_rows(QStringList{"System default output", "Main", "Phones"});
    mw.headphone_devices().set_rows(QStringList{"Select headphone output…", "Main", "Phones"});
    sync_settings_properties(mw, sw());
    ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::InputDevice));
  }
  void TearDown() override {
    rig.t.settings_window.window.reset();
    select_ui_language("en");
  }

  void note(const char* name, int index, int window_index) {
    calls.add(std::string(name) + "(" + std::to_string(index) + ") index " + std::to_string(window_index));
  }
  void open(int section) {
    sw().set_current_section(section);
    settle();
  }
  QQuickItem* page() const { return item(("page_" + std::to_string(sw().current_section())).c_str()); }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  double minimum_height(QQuickItem* p) const {
    return QQmlProperty(p, QStringLiteral("Layout.minimumHeight"), qmlContext(p)).read().toDouble();
  }
  // Down on the focused drop-down: the next row, picked at once.
  void pick_next() {
    item("device_choice")->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
  }
  int page_index(int section) const {
    return section == 0 ? sw().selected_microphone()
                        : section == 1 ? sw().selected_main_output() : sw().selected_headphone_output();
  }
  void set_page_index(int section, int index) {
    if (section == 0) sw().set_selected_microphone(index);
    else if (section == 1) sw().set_selected_main_output(index);
    else sw().set_selected_headphone_output(index);
  }
  StringListModel& rows(int section) {
    return section == 0 ? mw.microphone_devices() : section == 1 ? mw.output_devices() : mw.headphone_devices();
  }
  QAccessibleInterface* acc(const char* name) const { return QAccessible::queryAccessibleInterface(item(name)); }

  MainWindow mw;
  test::TickRig rig{mw};
  test::CallLog calls{mw};
};

// The enable tables of the three pages, each row in both languages: the
// drop-down, the button and its text; the outputs never read audio_ready.
TEST_F(DevicePages, EnableTablesTitlesAndTextsInBothLanguages) {
  const struct {
    int section;
    bool ready, starting, refreshing;
    bool choice, refresh;
    const char* en;
    const char* es;
  } table[] = {
      {0, false, false, false, false, false, "Refresh microphones", "Actualizar micrófonos"},
      {0, false, true, false, false, false, "Refresh microphones", "Actualizar micrófonos"},
      {0, false, false, true, false, false, "Refreshing…", "Actualizando…"},
      {0, false, true, true, false, false, "Refreshing…", "Actualizando…"},
      {0, true, false, false, true, true, "Refresh microphones", "Actualizar micrófonos"},
      {0, true, true, false, false, true, "Refresh microphones", "Actualizar micrófonos"},
      {0, true, false, true, false, false, "Refreshing…", "Actualizando…"},
      {0, true, true, true, false, false, "Refreshing…", "Actualizando…"},
      {1, false, false, false, true, true, "Refresh outputs", "Actualizar salidas"},
      {1, true, false, true, true, false, "Refreshing…", "Actualizando…"},
      {1, false, false, true, true, false, "Refreshing…", "Actualizando…"},
      {2, false, false, false, true, true, "Refresh outputs", "Actualizar salidas"},
      {2, true, false, true, true, false, "Refreshing…", "Actualizando…"},
      {2, false, false, true, true, false, "Refreshing…", "Actualizando…"},
  };
  sw().set_microphone_status_text("Microphone inactive");
  sw().set_main_output_status_text("Main output: Main");
  sw().set_headphone_status_text("Headphones off");
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const int es = QByteArray(language) == "es";
    for (const auto& row : table) {
      SCOPED_TRACE(std::string(language) + " section " + std::to_string(row.section) + (row.ready ? " ready" : "") +
                   (row.starting ? " starting" : "") + (row.refreshing ? " refreshing" : ""));
      sw().set_audio_ready(row.ready);
      sw().set_microphone_opening(row.starting);
      sw().set_refreshing_microphones(row.section == 0 && row.refreshing);
      sw().set_refreshing_outputs(row.section != 0 && row.refreshing);
      open(row.section);
      EXPECT_EQ(item("device_choice")->isEnabled(), row.choice);
      EXPECT_EQ(item("device_refresh")->isEnabled(), row.refresh);
      EXPECT_EQ(acc("device_choice")->state().disabled, !row.choice);
      EXPECT_EQ(acc("device_refresh")->state().disabled, !row.refresh);
      const char* button = es ? row.es : row.en;
      EXPECT_EQ(text("device_refresh").toStdString(), button);
      EXPECT_EQ(acc("device_refresh")->text(QAccessible::Name).toStdString(), button);
      const char* title = kTitles[row.section][es];
      EXPECT_EQ(text("device_title").toStdString(), title);
      EXPECT_EQ(acc("device_title")->text(QAccessible::Name).toStdString(), title);
      EXPECT_EQ(acc("device_choice")->text(QAccessible::Name).toStdString(), title);
    }
    // The status lines; "Opening headphones…" over whatever the status says.
    open(0);
    EXPECT_EQ(text("device_status"), "Microphone inactive");
    EXPECT_EQ(test::find_item(window(), "device_hint"), nullptr);
    open(1);
    EXPECT_EQ(text("device_status"), "Main output: Main");
    EXPECT_EQ(test::find_item(window(), "device_hint"), nullptr);
    open(2);
    EXPECT_EQ(text("device_status"), "Headphones off");
    for (const char* status : {"Headphones off", "Headphone output ready.", ""}) {
      sw().set_headphone_status_text(status);
      sw().set_headphones_opening(true);
      settle();
      EXPECT_EQ(text("device_status").toStdString(), es ? "Abriendo auriculares…" : "Opening headphones…") << status;
      sw().set_headphones_opening(false);
      settle();
      EXPECT_EQ(text("device_status").toStdString(), status);
    }
    EXPECT_EQ(text("device_hint").toStdString(), es ? "Usa auriculares al monitorizar el micrófono."
                                                    : "Use headphones when monitoring the microphone.");
    EXPECT_EQ(acc("device_hint")->text(QAccessible::Name), text("device_hint"));
    sw().set_headphone_status_text("Headphones off");
  }
}

// One pick, by the keyboard, is one callback with its index, and the window
// holds the index before the callback runs; the buttons reach their
// callbacks; a program write or new rows raise nothing.
TEST_F(DevicePages, APickIsOneCallbackAndProgramWritesAreNone) {
  mw.set_audio_ready(true);
  sync_settings_properties(mw, sw());
  const char* picked[] = {"microphone_selected(1) index 1", "main_output_selected(1) index 1",
                          "headphone_output_selected(1) index 1"};
  const char* refreshed[] = {"refresh_microphones()", "refresh_outputs()", "refresh_outputs()"};
  for (int section : {0, 1, 2}) {
    SCOPED_TRACE(section);
    open(section);
    pick_next();
    EXPECT_EQ(calls.take(), Calls{picked[section]});
    EXPECT_EQ(page_index(section), 1);
    // The main window holds the pick, so a mirror pass before the engine answers keeps it.
    sync_settings_properties(mw, sw());
    settle();
    EXPECT_EQ(page_index(section), 1);
    EXPECT_EQ(item("device_choice")->property("currentIndex").toInt(), 1);
    click(item("device_refresh"));
    EXPECT_EQ(calls.take(), Calls{refreshed[section]});

    set_page_index(section, 2);
    settle();
    EXPECT_EQ(item("device_choice")->property("currentIndex").toInt(), 2);
    EXPECT_EQ(acc("device_choice")->text(QAccessible::Value), rows(section).row(2));
    rows(section).set_rows(QStringList{"Default", "A", "B", "C"});
    settle();
    EXPECT_EQ(calls.take(), Calls{});
  }
}

// A refresh pressed by its key is a wait, not a refusal: the button keeps the
// focus through its listing, says "Refreshing…" and never "Unavailable", and
// takes no second press until the list has come.
TEST_F(DevicePages, ARefreshKeepsTheFocusAndIsNeverUnavailable) {
  mw.set_audio_ready(true);
  sync_settings_properties(mw, sw());
  const char* refreshed[] = {"refresh_microphones()", "refresh_outputs()", "refresh_outputs()"};
  for (int section : {0, 1, 2}) {
    SCOPED_TRACE(section);
    open(section);
    QQuickItem* button = item("device_refresh");
    button->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(calls.take(), Calls{refreshed[section]});
    if (section == 0) sw().set_refreshing_microphones(true);
    else sw().set_refreshing_outputs(true);
    settle();
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(text("device_refresh"), "Refreshing…");
    EXPECT_EQ(acc("device_refresh")->text(QAccessible::Description), "");
    press(Qt::Key_Space);
    press(Qt::Key_Return);
    EXPECT_EQ(calls.take(), Calls{});
    if (section == 0) sw().set_refreshing_microphones(false);
    else sw().set_refreshing_outputs(false);
    settle();
    EXPECT_TRUE(button->hasActiveFocus());
    press(Qt::Key_Space);
    EXPECT_EQ(calls.take(), Calls{refreshed[section]});
  }
}

// The open list browses without applying: Space opens it on the chosen row,
// Down moves the row a reader is on (each one gets the focus event) and
// picks nothing; Return picks the row once and hands the focus back to the
// box, whose text is then the new choice; Escape picks nothing. The closed
// box keeps its own keys: Down there is a pick at once (the pick test).
TEST_F(DevicePages, TheOpenListBrowsesWithoutApplyingUntilReturn) {
  mw.set_audio_ready(true);
  sync_settings_properties(mw, sw());
  const char* picked[] = {"microphone_selected(2) index 2", "main_output_selected(2) index 2",
                          "headphone_output_selected(2) index 2"};
  std::vector<QAccessibleInterface*> focused;
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->type() == QAccessible::Focus) focused.push_back(e->accessibleInterface());
  });
  for (int section : {0, 1, 2}) {
    SCOPED_TRACE(section);
    open(section);
    QQuickItem* choice = item("device_choice");
    QAccessibleInterface* box = acc("device_choice");
    ASSERT_TRUE(box && box->textInterface());
    choice->forceActiveFocus(Qt::TabFocusReason);
    settle();
    auto open_list = [&] {
      press(Qt::Key_Space);
      EXPECT_TRUE(QTest::qWaitFor([&] { return box->state().expanded; }, 5000));
    };
    for (int escape : {1, 0}) {
      focused.clear();
      open_list();
      press(Qt::Key_Down);
      press(Qt::Key_Down);
      settle();
      EXPECT_EQ(calls.take(), Calls{});
      EXPECT_EQ(page_index(section), 0);
      ASSERT_EQ(focused.size(), 3u);
      for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(focused[row], box->child(row));
        EXPECT_EQ(focused[row]->text(QAccessible::Name), rows(section).row(row));
      }
      EXPECT_EQ(box->focusChild(), box->child(2));
      EXPECT_TRUE(box->child(2)->state().focused);
      EXPECT_FALSE(box->child(0)->state().focused);
      EXPECT_TRUE(box->child(0)->state().selected) << "the chosen row until Return";
      focused.clear();
      press(escape ? Qt::Key_Escape : Qt::Key_Return);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !focused.empty(); }, 5000));
      EXPECT_EQ(focused, std::vector<QAccessibleInterface*>{box});
      EXPECT_FALSE(box->state().expanded);
      EXPECT_EQ(calls.take(), escape ? Calls{} : Calls{picked[section]});
    }
    QAccessibleTextInterface* text = box->textInterface();
    EXPECT_EQ(text->text(0, text->characterCount()), rows(section).row(2));
    set_page_index(section, 0);
    settle();
  }
  observe_unsent_accessible_events({});
}

// The closed box keeps the focus a reader follows, so what is written on it
// is spoken and where-am-I names it: Down picks the next row and says it
// through the box's description, which stays the box's own; no row takes the
// focus. A choice the program puts back in the same pass (a refusal) says
// nothing; the next choice, or opening the list, takes the last one's result
// away.
TEST_F(DevicePages, TheClosedBoxKeepsTheFocusAndSaysEachChoiceOnce) {
  mw.set_audio_ready(true);
  sync_settings_properties(mw, sw());
  using Said = std::vector<std::pair<int, QString>>;  // event type, and the name or description it carries
  Said said;
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->type() == QAccessible::Focus) said.emplace_back(e->type(), e->accessibleInterface()->text(QAccessible::Name));
    if (e->type() == QAccessible::DescriptionChanged)
      said.emplace_back(e->type(), e->accessibleInterface()->text(QAccessible::Description));
  });
  const int description = QAccessible::DescriptionChanged;
  open(1);
  QQuickItem* choice = item("device_choice");
  QAccessibleInterface* box = acc("device_choice");
  choice->forceActiveFocus(Qt::TabFocusReason);
  settle();
  said.clear();
  press(Qt::Key_Down);
  settle();
  EXPECT_EQ(said, (Said{{description, "Main"}, {description, ""}}));
  EXPECT_EQ(calls.take(), Calls{"main_output_selected(1) index 1"});
  EXPECT_EQ(box->focusChild(), nullptr);
  EXPECT_FALSE(box->child(1)->state().focused);
  EXPECT_TRUE(box->child(1)->state().selected);
  EXPECT_EQ(box->text(QAccessible::Description), "");

  // The outcome is written on the box itself; a refused next choice is put
  // back at once and says nothing, and takes the outcome away.
  ASSERT_TRUE(describe_focused_control(window(), "Audio output changed."));
  EXPECT_EQ(box->text(QAccessible::Description), "Audio output changed.");
  mw.on_main_output_selected([this](int) { sw().set_selected_main_output(1); });
  said.clear();
  press(Qt::Key_Down);
  settle();
  EXPECT_EQ(choice->property("currentIndex").toInt(), 1);
  EXPECT_EQ(said, Said{});
  EXPECT_EQ(box->text(QAccessible::Description), "");

  mw.on_main_output_selected([](int) {});
  ASSERT_TRUE(describe_focused_control(window(), "Shortcut already assigned. Choose another key."));
  said.clear();
  press(Qt::Key_Down);
  settle();
  EXPECT_EQ(said, (Said{{description, "Phones"}, {description, ""}}));
  EXPECT_EQ(box->text(QAccessible::Description), "");

  // Opening the list begins a new action too: the box closes without it.
  ASSERT_TRUE(describe_focused_control(window(), "Audio output changed."));
  press(Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->state().expanded; }, 5000));
  EXPECT_EQ(box->text(QAccessible::Description), "");
  press(Qt::Key_Escape);
  settle();
  observe_unsent_accessible_events({});
}

// New rows keep the index inside them and write it back, with no callback:
// an index inside stays, past the end becomes the last row, no rows 0.
TEST_F(DevicePages, NewRowsKeepTheIndexInsideThemAndWriteItBack) {
  const struct {
    int rows;
    int index;
  } steps[] = {{5, 2}, {3, 2}, {2, 1}, {0, 0}, {3, 0}};
  for (int section : {0, 1, 2}) {
    open(section);
    rows(section).set_rows(QStringList{"Default", "A", "B", "C"});
    set_page_index(section, 2);
    settle();
    for (const auto& step : steps) {
      SCOPED_TRACE("section " + std::to_string(section) + ", " + std::to_string(step.rows) + " rows");
      std::vector<QString> next;
      for (int i = 0; i < step.rows; ++i) next.push_back(QStringLiteral("Device %1").arg(i));
      rows(section).set_rows(std::move(next));
      settle();
      EXPECT_EQ(page_index(section), step.index);
      if (step.rows > 0) {
        EXPECT_EQ(item("device_choice")->property("currentIndex").toInt(), step.index);
      }
    }
  }
  EXPECT_EQ(calls.take(), Calls{});
}

EngineStatus status_with_an_unavailable_microphone() {
  EngineStatus s;
  s.audio_ready = true;
  s.outputs = {system_default_output_entry()};
  s.inputs = {DeviceEntry{"System default microphone", std::nullopt, true},
              DeviceEntry{"Studio mic", "studio", false}};
  s.queue = std::make_shared<QueueSnapshot>();
  return s;
}

// A microphone row the engine marks unavailable: the pick reaches the
// handler, which sends nothing, and the next tick puts the engine's choice
// back on the page.
TEST_F(DevicePages, AnUnavailableMicrophoneIsPickedSendsNothingAndReturnsAtTheNextTick) {
  install_microphone_selected(mw, rig.t.engine.commands, rig.t.microphones, rig.t.settings, rig.t.sequences);
  ASSERT_TRUE(rig.status.try_send(status_with_an_unavailable_microphone()));
  ui_tick(rig.t);
  open(0);
  ASSERT_TRUE(item("device_choice")->isEnabled());
  ASSERT_EQ(item("device_choice")->property("count").toInt(), 2);
  pick_next();
  EXPECT_EQ(sw().selected_microphone(), 1);
  EXPECT_EQ(mw.microphone_index(), 1) << "the pick did not reach the main window";
  EXPECT_FALSE(rig.commands.try_recv()) << "a command went out for an unavailable microphone";
  ASSERT_TRUE(rig.status.try_send(status_with_an_unavailable_microphone()));
  ui_tick(rig.t);
  settle();
  EXPECT_EQ(sw().selected_microphone(), 0);
  EXPECT_EQ(item("device_choice")->property("currentIndex").toInt(), 0);
  EXPECT_EQ(acc("device_choice")->text(QAccessible::Value), "System default microphone");
}

// The page's cells packed from the top: minimum = the cells + 40 (headphones
// + 48), drop-down and button at least 32, the status wrapping and the page
// growing as it narrows, the title on one line.
TEST_F(DevicePages, CellsPackFromTheTopAndANarrowPageGrows) {
  const QString long_text = QStringLiteral(
      "The device reported a long description of its state, which the page must show in full, wrapped at word "
      "boundaries, however narrow the settings window becomes, so that nothing the presenter needs is lost.");
  sw().set_microphone_status_text(long_text);
  sw().set_main_output_status_text(long_text);
  sw().set_headphone_status_text(long_text);
  for (int section : {0, 1, 2}) {
    SCOPED_TRACE(section);
    open(section);
    const char* cells[] = {"device_title", "device_choice", "device_refresh", "device_status", "device_hint"};
    const int count = section == 2 ? 5 : 4;
    auto measure = [&](int width) {
      window()->resize(width, 700);
      settle();
      QQuickItem* p = page();
      double sum = 0, bottom = 8;
      for (int i = 0; i < count; ++i) {
        QQuickItem* c = item(cells[i]);
        const QRectF r = test::window_rect(c).translated(-test::window_rect(p).topLeft());
        EXPECT_NEAR(r.x(), 8, 0.01) << cells[i];
        EXPECT_NEAR(r.y(), bottom, 0.01) << cells[i];
        EXPECT_NEAR(r.width(), p->width() - 16, 0.01) << cells[i];
        bottom = r.bottom() + 8;
        sum += r.height();
      }
      EXPECT_GE(item("device_choice")->height(), 32);
      EXPECT_GE(item("device_refresh")->height(), 32);
      EXPECT_EQ(item("device_title")->property("lineCount").toInt(), 1);
      EXPECT_NEAR(minimum_height(p), sum + (section == 2 ? 48 : 40), 0.01);
      EXPECT_NEAR(p->implicitHeight(), minimum_height(p), 0.01);
      return std::pair{p->implicitHeight(), item("device_status")->property("lineCount").toInt()};
    };
    const auto [wide, wide_lines] = measure(1400);
    const auto [narrow, narrow_lines] = measure(650);
    EXPECT_GT(narrow_lines, wide_lines);
    EXPECT_GT(narrow, wide);
    // A taller column leaves the spare height under the last cell.
    window()->resize(1400, 1000);
    settle();
    EXPECT_GE(page()->height(), page()->implicitHeight());
    EXPECT_NEAR(item(cells[0])->y(), 8, 0.01);
  }
}

// What a screen reader finds on each page, EN and ES: roles, names, the
// drop-down's value and states, the button's states, and no unnamed control.
TEST_F(DevicePages, ScreenReadersFindEachPageInBothLanguages) {
  sw().set_audio_ready(true);
  sw().set_microphone_status_text("Microphone inactive");
  sw().set_main_output_status_text("Main output: Main");
  sw().set_headphone_status_text("Headphones off");
  sw().set_selected_main_output(2);
  sw().set_selected_headphone_output(1);
  const char* values[] = {"System default microphone", "Phones", "Main"};
  const char* statuses[] = {"Microphone inactive", "Main output: Main", "Headphones off"};
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const bool es = QByteArray(language) == "es";
    for (int section : {0, 1, 2}) {
      SCOPED_TRACE(std::string(language) + " section " + std::to_string(section));
      open(section);
      const std::string button = section == 0 ? (es ? "Actualizar micrófonos" : "Refresh microphones")
                                              : (es ? "Actualizar salidas" : "Refresh outputs");
      std::vector<test::AccessibleElement> table = {
          {"device_title", QAccessible::StaticText, kTitles[section][0], kTitles[section][1]},
          {"device_choice", QAccessible::ComboBox, kTitles[section][0], kTitles[section][1]},
          {"device_refresh", QAccessible::Button, button.c_str(), nullptr},
          {"device_status", QAccessible::StaticText, statuses[section], nullptr},
      };
      if (section == 2)
        table.push_back({"device_hint", QAccessible::StaticText, "Use headphones when monitoring the microphone.",
                         "Usa auriculares al monitorizar el micrófono."});
      const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(window()));
      const auto found = test::expect_accessible_table(table, es, [&](const char* name) { return walk.find(name); });
      ASSERT_EQ(found.size(), table.size());
      // In tree order, which is the focus order.
      for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_LT(std::find(walk.all.begin(), walk.all.end(), found[i - 1]),
                  std::find(walk.all.begin(), walk.all.end(), found[i]));
      QAccessibleInterface* combo = found[1];
      EXPECT_EQ(combo->text(QAccessible::Value).toStdString(), values[section]);
      EXPECT_TRUE(combo->state().expandable);
      EXPECT_FALSE(combo->state().expanded);
      EXPECT_FALSE(combo->state().disabled);
      QAccessibleInterface* refresh = found[2];
      EXPECT_FALSE(refresh->state().checkable);
      EXPECT_FALSE(refresh->state().checked);
      EXPECT_FALSE(refresh->state().disabled);
      for (QAccessibleInterface* text : {found[0], found[3]}) {
        EXPECT_EQ(text->text(QAccessible::Value), "");
        // Qt's own focus action aside, a text does nothing.
        QStringList actions = text->actionInterface() ? text->actionInterface()->actionNames() : QStringList();
        actions.removeAll(QAccessibleActionInterface::setFocusAction());
        EXPECT_EQ(actions, QStringList());
      }
      int unnamed = 0;
      for (QAccessibleInterface* iface : walk.all) {
        const QAccessible::Role role = iface->role();
        const bool control = role == QAccessible::Button || role == QAccessible::ComboBox ||
                             role == QAccessible::StaticText || role == QAccessible::EditableText;
        if (control && !iface->state().invisible && iface->text(QAccessible::Name).isEmpty()) {
          ++unnamed;
          ADD_FAILURE() << "unnamed " << role << " "
                        << (iface->object() ? iface->object()->objectName().toStdString() : std::string());
        }
      }
      EXPECT_EQ(unnamed, 0);
    }
  }
}

}  // namespace
}  // namespace tarvik::device_pages_test
