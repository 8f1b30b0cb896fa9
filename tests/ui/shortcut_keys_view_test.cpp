// Global shortcuts from real key events into the offscreen window: the
// default table through the main window's key scope with the real monitoring
// and volume handlers on a command channel, the keys as the table names
// them, and what each wrapper control leaves to the shortcuts while it has
// the focus (beside the plain Qt control it wraps, which takes the key).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "controllers/main_window_ui.h"
#include "controllers/shortcuts_ui.h"
#include "settings/shortcuts.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"

namespace tarvik::shortcut_keys_view_test {
namespace {

using Calls = std::vector<std::string>;

// The engine's end of the command channel, read as plain values.
struct Engine {
  Engine() {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    commands = std::move(tx);
    receiver = std::move(rx);
  }
  std::vector<EngineCommand> take() {
    std::vector<EngineCommand> out;
    while (auto c = receiver.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  EngineCommandSender commands;
  EngineCommandReceiver receiver;
};

std::vector<bool> monitoring_sent(const std::vector<EngineCommand>& sent) {
  std::vector<bool> out;
  for (const auto& c : sent) {
    if (const auto* m = std::get_if<SetMonitoring>(&c)) out.push_back(m->on);
  }
  return out;
}

std::vector<float> master_sent(const std::vector<EngineCommand>& sent) {
  std::vector<float> out;
  for (const auto& c : sent) {
    if (const auto* m = std::get_if<SetMasterVolume>(&c)) out.push_back(m->volume);
  }
  return out;
}

// The main window's real view: every callback recorded, the shortcuts and
// the monitoring and master volume handlers real, the default table.
struct MainRig {
  MainRig() {
    view->facade().set_audio_ready(true);
    settings->current = default_settings();
    install_monitoring_toggled(w(), engine.commands, sequences);
    install_master_volume_changed(w(), engine.commands, settings, sequences);
    install_shortcuts_ui(w(), settings);
  }
  MainWindow& w() { return view->facade(); }
  void focus(const char* name) { view->item(name)->forceActiveFocus(); }
  // A press with its key and modifiers, a text of its own and the repeat flag.
  void press(int key, Qt::KeyboardModifiers mods, bool repeat = false, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text, repeat);
    QCoreApplication::sendEvent(view->window(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text, repeat);
    QCoreApplication::sendEvent(view->window(), &up);
    view->settle();
  }

  std::unique_ptr<test::MainWindowView> view = test::MainWindowView::open();
  test::CallLog calls{view->facade()};
  Engine engine;
  SharedSettings settings = std::make_shared<SettingsStore>();
  SharedSequences sequences = std::make_shared<SettingSequences>();
};

class ShortcutKeys : public ::testing::Test, protected MainRig {};

TEST_F(ShortcutKeys, TheDefaultTableWorksFromTheWindowsControls) {
  // Ctrl+M on a focused button: read from the key, not from its text "\r".
  focus("refresh_button");
  press(Qt::Key_M, Qt::ControlModifier, false, QStringLiteral("\r"));
  EXPECT_EQ(monitoring_sent(engine.take()), (std::vector<bool>{true}));
  EXPECT_TRUE(view->item("monitoring_check")->property("checked").toBool());

  // From the queue list the list's offer is declined and the root's runs it.
  w().set_show_queue(true);
  view->settle();
  focus("queue_list");
  EXPECT_FALSE(w().route_queue_list_key(Qt::Key_M, Qt::ControlModifier, false));
  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(monitoring_sent(engine.take()), (std::vector<bool>{false}));

  // The queue edits: the list offers its keys first (one removal for a held Delete).
  w().set_queue_count(4);
  EXPECT_TRUE(w().route_queue_list_key(Qt::Key_Delete, Qt::NoModifier, false));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(w().route_queue_list_key(Qt::Key_Delete, Qt::NoModifier, true));
  EXPECT_TRUE(w().route_queue_list_key(Qt::Key_Home, Qt::NoModifier, false));
  EXPECT_EQ(calls.take(), (Calls{"remove_selected_track()", "select_queue_track(0)"}));

  focus("refresh_button");
  QTest::keyClick(view->window(), Qt::Key_F12);
  EXPECT_EQ(calls.take(), (Calls{"stop_all_carts()"}));

  // "Next queue track" while the queue is stopped: swallowed, the slider does not move.
  // (The master volume: the crossfader is disabled while the queue plays.)
  QQuickItem* slider = view->item("master_volume_slider");
  slider->forceActiveFocus();
  const qreal volume = slider->property("value").toReal();
  press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(calls.take().empty());
  // Held while the queue plays: one fade to the next track, the repeats used up.
  w().set_queue_active(true);
  w().set_queue_has_current(true);
  press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  for (int i = 0; i < 3; ++i) press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, true);
  EXPECT_EQ(calls.take(), (Calls{"next_queue_track()"}));
  EXPECT_EQ(slider->property("value").toReal(), volume);
  EXPECT_TRUE(engine.take().empty());

  // An unbound key is left to the window (no shortcut, no cart key with a modifier).
  EXPECT_FALSE(w().route_key(Qt::Key_Q, Qt::ControlModifier, false));
}

// Ctrl+M away from the monitoring check box says the result where the focus
// is; on the check box, the box's own change says it, and nothing more is.
TEST_F(ShortcutKeys, AResultIsSaidUnlessTheFocusedControlSaysItItself) {
  QSignalSpy spoken(&w(), &MainWindow::spoken_notice_changed);
  focus("refresh_button");
  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return spoken.count() == 1; }, 10000));
  EXPECT_EQ(w().spoken_notice(), "Monitoring: On");
  focus("monitoring_check");
  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_FALSE(view->item("monitoring_check")->property("checked").toBool());
  // The next result away from the box is the next notice: none came between.
  focus("refresh_button");
  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return spoken.count() >= 2; }, 10000));
  EXPECT_EQ(spoken.count(), 2);
  EXPECT_EQ(w().spoken_notice(), "Monitoring: On");
}

TEST_F(ShortcutKeys, AHeldVolumeStepRepeatsWhileTheSliderKeepsItsOwnKeys) {
  settings->current.shortcuts[40] = "Ctrl+Up";  // Increase master volume
  QQuickItem* master = view->item("master_volume_slider");
  master->forceActiveFocus();
  press(Qt::Key_Up, Qt::ControlModifier);
  for (int i = 0; i < 3; ++i) press(Qt::Key_Up, Qt::ControlModifier, true);
  const std::vector<float> sent = master_sent(engine.take());
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FLOAT_EQ(sent[0], 0.85f);
  EXPECT_FLOAT_EQ(sent[3], 1.0f);
  EXPECT_EQ(master->property("value").toReal(), 100.0);  // the slider shows the step
  EXPECT_FLOAT_EQ(settings->current.master_volume, 1.0f);
  press(Qt::Key_Left, Qt::NoModifier);  // the slider's own key
  EXPECT_EQ(master->property("value").toReal(), 99.0);
  EXPECT_EQ(w().master_volume(), 99.0f);
}

TEST_F(ShortcutKeys, KeysReachTheTableByTheirNames) {
  settings->current.shortcuts[28] = "Ctrl+Enter";  // Refresh position and levels
  focus("stop_all_carts_button");
  press(Qt::Key_Return, Qt::ControlModifier);
  press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(calls.take(), (Calls{"close_secondary_windows()", "refresh_levels()", "close_secondary_windows()",
                                 "refresh_levels()"}));

  // The keypad flag is no modifier: keypad 1 is the pad key "1"; with a modifier no pad fires.
  focus("refresh_button");
  press(Qt::Key_1, Qt::KeypadModifier);
  press(Qt::Key_1, Qt::NoModifier, true);
  press(Qt::Key_1, Qt::ControlModifier);
  press(Qt::Key_1, Qt::ShiftModifier);
  EXPECT_EQ(calls.take(), (Calls{"cart_key_pressed(\"1\", false)", "cart_key_pressed(\"1\", true)"}));
}

TEST_F(ShortcutKeys, AKeyTheUserBoundWinsOverAMenuMnemonic) {
  // The real menu bar's View menu, whose access letter is Alt+V.
  QObject* menu = view->window()->findChild<QObject*>("view_menu");
  ASSERT_TRUE(menu);
  view->settle();
  auto alt_v = [&] {
    focus("refresh_button");
    QTest::keyClick(view->window(), Qt::Key_V, Qt::AltModifier);
    view->settle();
    const bool opened = menu->property("opened").toBool();
    if (opened) QMetaObject::invokeMethod(menu, "close");
    view->settle();
    return opened;
  };

  EXPECT_TRUE(alt_v());  // unbound: the menu opens
  EXPECT_FALSE(w().show_queue());
  settings->current.shortcuts[19] = "Alt+V";  // Show or hide queue
  EXPECT_FALSE(alt_v());
  EXPECT_TRUE(w().show_queue());
  settings->current.shortcuts[19].clear();
  EXPECT_TRUE(alt_v());
  EXPECT_TRUE(w().show_queue());
  EXPECT_TRUE(calls.take().empty());
}

// A window with each wrapper control beside the plain control it wraps, under
// the same key scope as the main window's.
const char* const kTrapView = R"(
import QtQuick
import QtQuick.Controls
import TarvikDJ

Window {
    width: 500; height: 500
    FocusScope {
        anchors.fill: parent
        focus: true
        function routeKeyEvent(event) { return mainWindow.route_key(event.key, event.modifiers, event.isAutoRepeat) }
        Keys.onPressed: (event) => { event.accepted = routeKeyEvent(event) }
        Column {
            Slider { objectName: "plain_slider"; from: 0; to: 100; value: 50; stepSize: 1 }
            UserSlider { objectName: "slider"; from: 0; to: 100; programValue: 50 }
            ComboBox { objectName: "plain_combo"; model: ["a", "b", "c"]; currentIndex: 1 }
            UserComboBox { objectName: "combo"; model: ["a", "b", "c"]; textRole: ""; programIndex: 1 }
            UserTextField { objectName: "field"; width: 200 }
            UserSpinBox { objectName: "spin"; from: 0; to: 30; programValue: 3 }
            Button { objectName: "plain_button"; text: "Plain"; property int clicks: 0; onClicked: clicks++ }
            CheckBox { objectName: "plain_check"; text: "Plain" }
            UserCheckBox { objectName: "check"; text: "Wrapped" }
            UserButton { objectName: "first_button"; text: "First"; property int clicks: 0; onActivated: clicks++ }
            UserButton { objectName: "second_button"; text: "Second" }
        }
    }
}
)";

struct TrapRig {
  TrapRig() {
    QFile file(dir.filePath(QStringLiteral("TrapView.qml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(kTrapView) < 0) ADD_FAILURE() << "cannot write the view";
    file.close();
    auto made = MainWindow::create(QUrl::fromLocalFile(file.fileName()));
    if (!made) {
      ADD_FAILURE() << made.error().toStdString();
      return;
    }
    facade = std::move(*made);
    calls = std::make_unique<test::CallLog>(*facade);
    settings->current = default_settings();
    facade->set_audio_ready(true);
    facade->set_queue_active(true);
    facade->set_queue_has_current(true);
    facade->set_queue_count(2);
    install_shortcuts_ui(*facade, settings);
    facade->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(facade->window()));
    facade->window()->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(facade->window()));
    test::settle(facade->window());
  }
  QQuickItem* item(const char* name) {
    QQuickItem* found = test::find_item(facade->window(), name);
    if (!found) ADD_FAILURE() << "no item " << name;
    return found;
  }
  QVariant after_key(const char* name, const char* property, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QQuickItem* target = item(name);
    target->forceActiveFocus();
    QTest::keyClick(facade->window(), key, mods);
    test::settle(facade->window());
    return target->property(property);
  }

  QApplication& app = test::qt_app();
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> facade;
  std::unique_ptr<test::CallLog> calls;
  SharedSettings settings = std::make_shared<SettingsStore>();
};

class WrapperKeys : public ::testing::Test, protected TrapRig {
 protected:
  static constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
};

TEST_F(WrapperKeys, ASliderKeepsOnlyItsPlainKeys) {
  // Qt's slider takes Ctrl+Shift+Right and moves: "Next queue track" never runs.
  EXPECT_EQ(after_key("plain_slider", "value", Qt::Key_Right, kCtrlShift).toReal(), 51.0);
  EXPECT_TRUE(calls->take().empty());
  EXPECT_EQ(after_key("slider", "value", Qt::Key_Right, kCtrlShift).toReal(), 50.0);
  EXPECT_EQ(calls->take(), (Calls{"next_queue_track()"}));
  EXPECT_EQ(after_key("slider", "value", Qt::Key_Right).toReal(), 51.0);
  EXPECT_EQ(after_key("slider", "value", Qt::Key_Home).toReal(), 0.0);
  EXPECT_EQ(after_key("slider", "value", Qt::Key_End).toReal(), 100.0);
  EXPECT_TRUE(calls->take().empty());
}

TEST_F(WrapperKeys, AComboBoxLetsKeysWithModifiersReachTheShortcutsFirst) {
  settings->current.shortcuts[9].clear();
  settings->current.shortcuts[40] = "Ctrl+Shift+Up";  // Increase master volume
  // Qt's combo box steps back on Ctrl+Shift+Up and takes Home.
  EXPECT_EQ(after_key("plain_combo", "currentIndex", Qt::Key_Up, kCtrlShift).toInt(), 0);
  EXPECT_EQ(after_key("plain_combo", "currentIndex", Qt::Key_End).toInt(), 2);
  EXPECT_EQ(after_key("plain_combo", "currentIndex", Qt::Key_Home).toInt(), 0);
  EXPECT_TRUE(calls->take().empty());
  EXPECT_EQ(after_key("combo", "currentIndex", Qt::Key_Up, kCtrlShift).toInt(), 1);
  EXPECT_EQ(calls->take(), (Calls{"master_volume_changed(85)"}));
  // Its own keys stay its own, and so does a key with a modifier that no shortcut wants.
  EXPECT_EQ(after_key("combo", "currentIndex", Qt::Key_Down, Qt::AltModifier).toInt(), 2);
  EXPECT_EQ(after_key("combo", "currentIndex", Qt::Key_Home).toInt(), 0);
  EXPECT_TRUE(calls->take().empty());
}

TEST_F(WrapperKeys, ButtonsAndCheckBoxesLeaveSpaceWithModifiersToTheShortcuts) {
  // Qt's button clicks and its check box flips on Ctrl+Shift+Space ("Play or pause queue").
  EXPECT_EQ(after_key("plain_button", "clicks", Qt::Key_Space, kCtrlShift).toInt(), 1);
  EXPECT_TRUE(after_key("plain_check", "checked", Qt::Key_Space, kCtrlShift).toBool());
  EXPECT_TRUE(calls->take().empty());
  EXPECT_EQ(after_key("first_button", "clicks", Qt::Key_Space, kCtrlShift).toInt(), 0);
  EXPECT_FALSE(after_key("check", "checked", Qt::Key_Space, kCtrlShift).toBool());
  EXPECT_EQ(calls->take(), (Calls{"play_queue()", "play_queue()"}));
  // Their own keys: Space and Enter press the button, Space flips the box; Ctrl+Enter is no press.
  EXPECT_EQ(after_key("first_button", "clicks", Qt::Key_Space).toInt(), 1);
  EXPECT_EQ(after_key("first_button", "clicks", Qt::Key_Return).toInt(), 2);
  EXPECT_EQ(after_key("first_button", "clicks", Qt::Key_Return, Qt::ControlModifier).toInt(), 2);
  EXPECT_TRUE(after_key("check", "checked", Qt::Key_Space).toBool());
  EXPECT_TRUE(calls->take().empty());
}

TEST_F(WrapperKeys, ASpinBoxLetsKeysWithModifiersReachTheShortcutsFirst) {
  settings->current.shortcuts[9].clear();
  settings->current.shortcuts[40] = "Ctrl+Shift+Up";  // Increase master volume
  EXPECT_EQ(after_key("spin", "value", Qt::Key_Up, kCtrlShift).toInt(), 3);
  EXPECT_EQ(calls->take(), (Calls{"master_volume_changed(85)"}));
  EXPECT_EQ(after_key("spin", "value", Qt::Key_Up).toInt(), 4);
  EXPECT_TRUE(calls->take().empty());
}

TEST_F(WrapperKeys, ATextFieldKeepsItsEditingKeysAndPassesTheShortcuts) {
  QQuickItem* field = item("field");
  field->forceActiveFocus();
  QTest::keyClick(facade->window(), Qt::Key_1);  // text, never a pad key
  QTest::keyClick(facade->window(), Qt::Key_F);
  QTest::keyClick(facade->window(), Qt::Key_Home);
  QTest::keyClick(facade->window(), Qt::Key_Delete);
  test::settle(facade->window());
  EXPECT_EQ(field->property("text").toString(), "f");
  QTest::keyClick(facade->window(), Qt::Key_Z, Qt::ControlModifier);  // the field's own undo
  test::settle(facade->window());
  EXPECT_EQ(field->property("text").toString(), "1f");
  EXPECT_TRUE(calls->take().empty());  // no cart key, no queue edit

  QTest::keyClick(facade->window(), Qt::Key_End);
  QTest::keyClick(facade->window(), Qt::Key_M, Qt::ControlModifier);
  QTest::keyClick(facade->window(), Qt::Key_Right, kCtrlShift);
  test::settle(facade->window());
  EXPECT_EQ(calls->take(), (Calls{"monitoring_toggled(true)", "next_queue_track()"}));
  EXPECT_EQ(field->property("text").toString(), "1f");
}

TEST_F(WrapperKeys, AButtonPassesPlainLettersSoTheLetterFStopsNoCarts) {
  // A table saved with a plain F for "Stop all carts" keeps F12 there.
  std::vector<std::string> saved = default_shortcuts();
  saved[2] = "F";
  settings->current.shortcuts = validate_shortcuts(saved);
  item("first_button")->forceActiveFocus();
  QTest::keyClick(facade->window(), Qt::Key_F);
  QTest::keyClick(facade->window(), Qt::Key_F12);
  test::settle(facade->window());
  EXPECT_EQ(calls->take(), (Calls{"cart_key_pressed(\"F\", false)", "stop_all_carts()"}));
}

TEST_F(WrapperKeys, ShiftTabMovesTheFocusBeforeTheShortcutsSeeIt) {
  settings->current.shortcuts[20] = "Shift+Tab";  // Show or hide carts
  item("second_button")->forceActiveFocus();
  QTest::keyClick(facade->window(), Qt::Key_Backtab, Qt::ShiftModifier);
  test::settle(facade->window());
  EXPECT_EQ(facade->window()->activeFocusItem(), item("first_button"));
  EXPECT_TRUE(calls->take().empty());
  EXPECT_TRUE(facade->show_carts());
}

}  // namespace
}  // namespace tarvik::shortcut_keys_view_test
