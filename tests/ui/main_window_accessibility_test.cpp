// The main window as a screen reader sees it, in process: one walk of the
// accessible tree in English and one in Spanish (role, name and states of
// every element a presenter meets), and every action a screen reader can
// take on the controls, with the window callback each one reaches.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ui/accessible_checks.h"
#include "tests/support/ui/view_harness.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::main_window_accessibility_test {
namespace {

using test::MainWindowView;

using Walk = test::AccessibleWalk;

// Starts at the window's own accessible interface and walks the whole tree again on every call.
// The walk holds interfaces, not copied answers, so a state or value asked for later through an
// older walk is the current one.
Walk walk_window(const MainWindowView& v) { return test::walk_accessible(QAccessible::queryAccessibleInterface(v.window())); }

// In tree order, as the window shows them.
const test::AccessibleElement kElements[] = {
    {"program_name", QAccessible::StaticText, "Tarvik DJ", nullptr},
    {"broadcast_state_text", QAccessible::StaticText, "Disconnected", "Desconectado"},
    {"connect_button", QAccessible::Button, "Connect broadcast", "Conectar emisión"},
    {"disconnect_button", QAccessible::Button, "Disconnect broadcast", "Desconectar emisión"},
    {"now_playing_line", QAccessible::StaticText, "Live broadcast", "Emisión en vivo"},
    {"monitoring_check", QAccessible::CheckBox, "Monitor through speakers / headphones",
     "Escuchar por altavoces o auriculares"},
    {"refresh_button", QAccessible::Button, "Refresh position and levels", "Actualizar posición y niveles"},
    {"master_level_text", QAccessible::StaticText, "−∞ dBFS", nullptr},
    {"deck_panel_a", QAccessible::Grouping, "Deck A", "Reproductor A"},
    {"deck_panel_b", QAccessible::Grouping, "Deck B", "Reproductor B"},
    {"mixer_group", QAccessible::Grouping, "Mixer", "Mezclador"},
    {"crossfader_a_text", QAccessible::StaticText, "A", nullptr},
    {"crossfader_slider", QAccessible::Slider, "Crossfader, deck A to deck B", "Fundido cruzado, reproductor A a B"},
    {"crossfader_b_text", QAccessible::StaticText, "B", nullptr},
    {"master_volume_text", QAccessible::StaticText, "Master volume", "Volumen maestro"},
    {"master_volume_slider", QAccessible::Slider, "Master volume", "Volumen maestro"},
    {"headphone_volume_text", QAccessible::StaticText, "Headphone volume", "Volumen de auriculares"},
    {"headphone_volume_slider", QAccessible::Slider, "Headphone volume", "Volumen de auriculares"},
    {"microphone_group", QAccessible::Grouping, "Microphone", "Micrófono"},
    {"microphone_button", QAccessible::Button, "Enable microphone", "Activar micrófono"},
    {"microphone_mute_check", QAccessible::CheckBox, "Mute microphone", "Silenciar micrófono"},
    {"microphone_volume_slider", QAccessible::Slider, "Microphone volume", "Volumen del micrófono"},
    {"microphone_level_text", QAccessible::StaticText, "−∞ dBFS", nullptr},
    {"effects_grid", QAccessible::Grouping, "Effects", "Efectos"},
    {"liners_grid", QAccessible::Grouping, "Liners", "Pisadores"},
    {"stop_all_carts_button", QAccessible::Button, "Stop all carts", "Detener todos los botones de sonido"},
    {"engine_status_field", QAccessible::EditableText, "Audio engine status", "Estado del motor de audio"},
    {"application_status_field", QAccessible::EditableText, "Application status", "Estado de la aplicación"},
};

// Picks the expected column and the language tag in the messages, but does not switch the language
// itself. The caller must have selected the matching language first, or the names are compared
// with the wrong column.
void check_walk(const MainWindowView& v, bool spanish) {
  const Walk w = walk_window(v);
  const char* language = spanish ? "es" : "en";
  // The table's elements, in tree order, with their roles and names.
  const std::vector<QAccessibleInterface*> found =
      test::expect_accessible_table(kElements, spanish, [&](const char* name) { return w.find(name); });
  // Being in the tree is not the same as being shown: an element can be found by name and still
  // carry the invisible state, so this is checked apart from role and name.
  for (QAccessibleInterface* iface : found)
    EXPECT_FALSE(iface->state().invisible) << iface->object()->objectName().toStdString() << " (" << language << ")";
  test::expect_tree_order(w, found, kElements);

  test::expect_named_controls(w);
  // From here on each element of the walk is checked, not just those in the table, so an element
  // added to the window without a row in kElements still has to keep these rules.
  for (QAccessibleInterface* iface : w.all) {
    const QString name = iface->text(QAccessible::Name);
    // An accessible element need not have a QObject behind it. The object name is used in failure
    // messages alone, so an empty one does no harm.
    const QString object = iface->object() ? iface->object()->objectName() : QString();
    // Titles reach the reader once, as the name of their group.
    if (iface->role() == QAccessible::StaticText) {
      // The titles of both languages are tried in both passes, so a caption that stayed in the
      // other language after a switch is found as well.
      for (const char* title : {"Mixer", "Mezclador", "Microphone", "Micrófono", "Effects", "Efectos"}) {
        EXPECT_NE(name, title) << "a caption is exposed as text";
      }
      // A text answers its name only.
      EXPECT_EQ(iface->text(QAccessible::Description), "") << object.toStdString();
      EXPECT_EQ(iface->text(QAccessible::Value), "") << object.toStdString();
      // An empty value text is not enough: an element with a value interface could still be
      // presented as something with a number, so a text must have none at all.
      EXPECT_EQ(iface->valueInterface(), nullptr) << object.toStdString();
      // A reader entering a named group reads again each of its texts of
      // three words or more that labels no control: none is left there.
      if (!iface->state().invisible && name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 3)
        for (QAccessibleInterface* p = iface->parent(); p; p = p->parent())
          if (p->role() == QAccessible::Grouping && !p->text(QAccessible::Name).isEmpty()) {
            // The text must be the label of exactly one control. A text such as "−∞ dBFS" splits
            // into two words and does not come this far; one of three words inside a named group
            // does.
            EXPECT_EQ(iface->relations(QAccessible::Labelled).size(), 1)
                << object.toStdString() << " \"" << name.toStdString() << "\" (" << language << ")";
            // The climb ends at the nearest named group, having passed over unnamed ones. Without
            // the break a text inside nested named groups would be checked, and reported, once for
            // each of them.
            break;
          }
    }
    // Groups always read as available, whatever their controls say.
    if (iface->role() == QAccessible::Grouping) EXPECT_FALSE(iface->state().disabled) << object.toStdString();
  }
}

// The pad rows as the cart controller writes them at start-up: every pad
// named by its label, empty slots included.
void fill_pads(MainWindow& w) {
  // Bank 0 goes to the effect pads and bank 1 to the liner pads. Both banks are numbered from 1,
  // so the first pad of each reads "1 · Empty" and the last "8 · Empty".
  for (int bank = 0; bank < 2; ++bank) {
    std::vector<CartPadRow> rows(8);
    for (int i = 0; i < 8; ++i) {
      rows[i].caption = QString::number(i + 1);
      rows[i].label = QStringLiteral("%1 · Empty").arg(i + 1);
    }
    (bank == 0 ? w.effect_pads() : w.liner_pads()).set_rows(std::move(rows));
  }
}

// Works in two rounds on one window: first the start-up state in English with the slider ranges,
// then several properties and the language changed together before a second full walk. The second
// round shows that names and states follow the program on elements that already exist.
TEST(MainWindowAccessibility, EveryElementAnswersWithItsRoleNameAndStatesInBothLanguages) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  // The pads must have their labels before the first walk, because the walk also checks that
  // controls are named.
  fill_pads(w);
  check_walk(*v, false);
  // check_walk keeps its walk to itself, so another one is taken here for the checks on single
  // elements.
  const Walk en = walk_window(*v);
  auto state = [&](const char* object) { return en.by_object.at(object)->state(); };
  // Before the engine runs: what cannot be used says so.
  for (const char* off : {"connect_button", "disconnect_button", "monitoring_check", "microphone_button",
                          "microphone_mute_check"}) {
    EXPECT_TRUE(state(off).disabled) << off;
  }
  // These work without a running engine, the microphone volume included, although the microphone's
  // button and mute box are still disabled.
  for (const char* on : {"refresh_button", "crossfader_slider", "master_volume_slider", "headphone_volume_slider",
                         "microphone_volume_slider", "stop_all_carts_button", "engine_status_field",
                         "application_status_field"}) {
    EXPECT_FALSE(state(on).disabled) << on;
  }
  for (const char* button : {"connect_button", "disconnect_button", "refresh_button", "microphone_button",
                             "stop_all_carts_button"}) {
    // The microphone button switches something on and off, yet it must not read as checkable: its
    // name carries the state, changing between "Enable microphone" and "Disable microphone".
    EXPECT_FALSE(state(button).checkable) << button;
    EXPECT_FALSE(state(button).checked) << button;
  }
  EXPECT_TRUE(state("monitoring_check").checkable);
  EXPECT_FALSE(state("monitoring_check").checked);
  for (const char* field : {"engine_status_field", "application_status_field"}) EXPECT_TRUE(state(field).readOnly);
  // The two spaces at the end belong to the text. They are the separators around the settings
  // status and the server message, both still empty here.
  EXPECT_EQ(en.by_object.at("engine_status_field")->text(QAccessible::Value), "Starting audio…  ");

  struct Range {
    const char* slider;
    double value, minimum, maximum;
  };
  // A fraction away from the starting value of 80 shows that the slider reports the property
  // without rounding it to its step. 62.5 is exact in float and in double, so the comparison below
  // can be exact. The walk was taken before this write and still answers with the new value.
  w.set_master_volume(62.5f);
  for (Range r : {Range{"crossfader_slider", 0, -100, 100}, {"master_volume_slider", 62.5, 0, 100},
                  {"headphone_volume_slider", 80, 0, 100}, {"microphone_volume_slider", 100, 0, 100}}) {
    QAccessibleValueInterface* value = en.by_object.at(r.slider)->valueInterface();
    // The test has to stop here if the interface is missing, since the next lines read through the
    // pointer.
    ASSERT_TRUE(value) << r.slider;
    EXPECT_EQ(value->currentValue().toDouble(), r.value) << r.slider;
    EXPECT_EQ(value->minimumValue().toDouble(), r.minimum) << r.slider;
    EXPECT_EQ(value->maximumValue().toDouble(), r.maximum) << r.slider;
    // The step of 1 is what the increase and decrease actions move by: from 80, one decrease gives
    // 79.
    EXPECT_EQ(value->minimumStepSize().toDouble(), 1) << r.slider;
  }

  // The engine runs, monitoring is on and the microphone muted; the queue
  // drives the decks. Then Spanish, all at once.
  w.set_audio_ready(true);
  w.set_monitoring(true);
  w.set_microphone_muted(true);
  w.set_queue_active(true);
  ASSERT_TRUE(select_ui_language("es"));
  check_walk(*v, true);
  const Walk es = walk_window(*v);
  // A ready engine with no active broadcast is enough to connect, while there is nothing yet to
  // disconnect, so the two buttons differ.
  EXPECT_FALSE(es.by_object.at("connect_button")->state().disabled);
  EXPECT_TRUE(es.by_object.at("disconnect_button")->state().disabled);
  EXPECT_TRUE(es.by_object.at("monitoring_check")->state().checked);
  EXPECT_FALSE(es.by_object.at("monitoring_check")->state().disabled);
  EXPECT_TRUE(es.by_object.at("microphone_mute_check")->state().checked);
  // The active queue disables the crossfader. The deck panel checked next is a group and must go
  // on reading as available.
  EXPECT_TRUE(es.by_object.at("crossfader_slider")->state().disabled);
  EXPECT_FALSE(es.by_object.at("deck_panel_a")->state().disabled);
  // No status has been written by the program, so this is the window's own starting text, and it
  // follows the language.
  EXPECT_EQ(es.by_object.at("engine_status_field")->text(QAccessible::Value), "Iniciando audio…  ");
  // The language is chosen by a free function and not on this window, so English is put back for
  // the tests that run after this one.
  ASSERT_TRUE(select_ui_language("en"));
}

TEST(MainWindowAccessibility, TheMicrophoneButtonIsNamedByWhatItShows) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  // The same interface is kept through the whole test: the name has to change on the live element,
  // without the tree being walked again.
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(v->item("microphone_button"));
  ASSERT_TRUE(button);
  w.set_audio_ready(true);
  EXPECT_EQ(button->text(QAccessible::Name), "Enable microphone");
  // Starting takes precedence over the on and off names and also disables the button, so a second
  // press cannot ask again meanwhile.
  w.set_microphone_starting(true);
  EXPECT_EQ(button->text(QAccessible::Name), "Starting…");
  EXPECT_TRUE(button->state().disabled);
  w.set_microphone_starting(false);
  w.set_microphone_enabled(true);
  EXPECT_EQ(button->text(QAccessible::Name), "Disable microphone");
  EXPECT_FALSE(button->state().disabled);
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(button->text(QAccessible::Name), "Desactivar micrófono");
  ASSERT_TRUE(select_ui_language("en"));
}

// What each screen-reader action reaches, counted on the window callbacks.
TEST(MainWindowAccessibility, ActionsDoWhatTheControlsDo) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  std::vector<std::string> log;
  auto note = [&](std::string s) { log.push_back(std::move(s)); };
  // QString::number writes a whole value without a decimal part, so the log reads "1" or "-100",
  // and "37.5" where there is a fraction.
  auto num = [](float x) { return QString::number(x).toStdString(); };
  w.on_connect_broadcast([&] { note("connect_broadcast"); });
  w.on_disconnect_broadcast([&] { note("disconnect_broadcast"); });
  w.on_refresh_levels([&] { note("refresh_levels"); });
  w.on_stop_all_carts([&] { note("stop_all_carts"); });
  w.on_monitoring_toggled([&](bool on) { note(on ? "monitoring_toggled(true)" : "monitoring_toggled(false)"); });
  w.on_microphone_toggled([&](bool on) { note(on ? "microphone_toggled(true)" : "microphone_toggled(false)"); });
  w.on_microphone_mute_toggled([&](bool m) { note(m ? "mute(true)" : "mute(false)"); });
  w.on_crossfader_moved([&](float x) { note("crossfader_moved(" + num(x) + ")"); });
  w.on_master_volume_changed([&](float x) { note("master_volume_changed(" + num(x) + ")"); });
  w.on_headphone_volume_changed([&](float x) { note("headphone_volume_changed(" + num(x) + ")"); });
  w.on_microphone_volume_changed([&](float x) { note("microphone_volume_changed(" + num(x) + ")"); });
  auto iface = [&](const char* name) { return QAccessible::queryAccessibleInterface(v->item(name)); };
  // Calls straight through the action interface, so each element named here must offer one, even a
  // group or a text on which the action then does nothing.
  auto act = [&](const char* name, const QString& action) { iface(name)->actionInterface()->doAction(action); };
  auto set = [&](const char* name, const QVariant& value) { iface(name)->valueInterface()->setCurrentValue(value); };
  // Hands over the log and leaves it empty, so every check sees just the calls made since the one
  // before.
  auto take = [&] { return std::exchange(log, {}); };
  using Log = std::vector<std::string>;
  const QString press = QAccessibleActionInterface::pressAction();
  const QString toggle = QAccessibleActionInterface::toggleAction();
  const QString increase = QAccessibleActionInterface::increaseAction();
  const QString decrease = QAccessibleActionInterface::decreaseAction();

  // Before the engine runs nothing that needs it reacts.
  act("connect_button", press);
  // Toggle and press are both tried, since either one works a check box once the engine runs.
  act("monitoring_check", toggle);
  act("monitoring_check", press);
  act("microphone_button", press);
  act("microphone_mute_check", toggle);
  EXPECT_EQ(take(), Log{});
  EXPECT_FALSE(v->item("monitoring_check")->property("checked").toBool());

  w.set_audio_ready(true);
  w.set_broadcast_active(true);
  // An active broadcast with one of two servers connected is the state in which connecting and
  // disconnecting are both possible, so both buttons can be pressed without a change in between.
  w.set_server_count(2);
  w.set_connected_server_count(1);
  act("connect_button", press);
  act("disconnect_button", press);
  act("refresh_button", press);
  act("stop_all_carts_button", press);
  act("monitoring_check", toggle);
  EXPECT_TRUE(iface("monitoring_check")->state().checked);
  act("microphone_mute_check", press);
  // The program reports the microphone as on, so the press below asks for the opposite and is
  // logged as false.
  w.set_microphone_enabled(true);
  act("microphone_button", press);
  EXPECT_EQ(take(), (Log{"connect_broadcast", "disconnect_broadcast", "refresh_levels", "stop_all_carts",
                         "monitoring_toggled(true)", "mute(true)", "microphone_toggled(false)"}));
  EXPECT_TRUE(w.monitoring());
  EXPECT_TRUE(w.microphone_muted());

  // Sliders: a step from the value, clamped; numbers as given; no text.
  act("crossfader_slider", increase);
  // Puts the slider at its end by a program write, which is not logged, so that the next increase
  // has nowhere to go.
  w.set_crossfader(100);
  act("crossfader_slider", increase);  // at the end: nothing
  set("crossfader_slider", QStringLiteral("abc"));
  set("crossfader_slider", std::nan(""));
  w.set_crossfader(40);  // a program write: nothing
  set("crossfader_slider", 37.5);
  set("crossfader_slider", -500.0);
  set("crossfader_slider", -100.0000001);  // under the smallest change: nothing
  act("master_volume_slider", decrease);
  set("headphone_volume_slider", QStringLiteral("12"));
  act("microphone_volume_slider", decrease);
  // Ten actions and values give six reports. The increase goes from 0 to 1; the one at 100, the
  // word and the NaN give nothing; 37.5 is taken as it is; -500 is clamped to -100, and the tiny
  // change after it is dropped. The volumes step from 80 to 79 and from 100 to 99, and the text
  // "12" converts to a number.
  EXPECT_EQ(take(), (Log{"crossfader_moved(1)", "crossfader_moved(37.5)", "crossfader_moved(-100)",
                         "master_volume_changed(79)", "headphone_volume_changed(12)",
                         "microphone_volume_changed(99)"}));
  EXPECT_EQ(w.crossfader(), -100);

  // Groups and texts take no action.
  act("mixer_group", press);
  act("master_level_text", press);
  act("crossfader_a_text", increase);
  // A disabled slider takes none either.
  w.set_queue_active(true);
  // The crossfader stands at -100, so an increase would have room to move. The silence therefore
  // comes from the disabled state and not from the end of the range.
  act("crossfader_slider", increase);
  set("crossfader_slider", 0.0);
  EXPECT_EQ(take(), Log{});
}

}  // namespace
}  // namespace tarvik::main_window_accessibility_test
