// The server choice dialog's real QML, offscreen: its texts in both
// languages, the rows and what a toggle writes, the key scope (Escape with
// any modifier cancels, other keys go to the shortcuts), the buttons, the
// title-bar close, where the focus starts and goes round, and the layout
// numbers.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/accessible_events.h"
#include "windows/server_choice_dialog.h"
#include "windows/ui_language.h"

namespace tarvik::server_choice_dialog_test {
namespace {

struct DialogView {
  DialogView() {
    test::qt_app();
    auto created = ServerChoiceDialog::create();
    if (!created) {
      ADD_FAILURE() << created.error().toStdString();
      return;
    }
    dialog = std::move(*created);
    dialog->on_cancel_requested([this] { ++cancels; });
    dialog->on_connect_selected_servers([this] { ++connects; });
    dialog->on_shortcut_key_pressed([this](KeyEvent e) {
      keys.push_back(e);
      return e.text == "F9";
    });
    dialog->server_choices().set_rows({{"1", "Studio <b>A</b>", false, true, "studio.example.org/<i>live</i>"},
                                       {"2", "Backup", true, false, "backup.example.org/main"},
                                       {"3", "Web", false, false, ""}});
  }
  ~DialogView() { select_ui_language("en"); }

  void show() {
    ASSERT_TRUE(dialog->show());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    settle();
  }
  QQuickWindow* window() const { return dialog->window(); }
  void settle() const { test::settle(window()); }
  QQuickItem* item(const char* name) const {
    return test::required_item(window(), name);
  }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  // The named control that has the focus (the status field's lands on its inner input).
  QString focused() const {
    QQuickItem* focused = window()->activeFocusItem();
    while (focused && focused->objectName().isEmpty()) focused = focused->parentItem();
    return focused ? focused->objectName() : QString();
  }
  // A key click through the window system, as a keyboard gives it.
  void click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QTest::keyClick(window(), Qt::Key(key), modifiers);
    settle();
  }
  // Sends one key press; whether the window's items took it.
  bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString());
    down.setAccepted(false);
    QCoreApplication::sendEvent(window(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString());
    QCoreApplication::sendEvent(window(), &up);
    settle();
    return down.isAccepted();
  }
  QAccessibleInterface* accessible(const char* name) const { return QAccessible::queryAccessibleInterface(item(name)); }

  std::unique_ptr<ServerChoiceDialog> dialog;
  int cancels = 0;
  int connects = 0;
  std::vector<KeyEvent> keys;
};

TEST(ServerChoiceDialogView, TextsInBothLanguagesAndTheStatusKeepsItsOwn) {
  DialogView v;
  v.show();
  EXPECT_EQ(v.window()->title(), "Choose broadcast servers");
  EXPECT_EQ(v.text("description"), "Select the stations that should receive the same program mix.");
  EXPECT_EQ(v.text("connect_button"), "Connect selected servers");
  EXPECT_EQ(v.text("cancel_button"), "Cancel");
  EXPECT_EQ(v.accessible("selection_status")->text(QAccessible::Name), "Server selection status");
  EXPECT_EQ(v.text("server_choice_row_0"), "Studio <b>A</b>");
  EXPECT_EQ(v.text("server_choice_row_1"), "Backup \u00b7 Already active");
  v.dialog->set_status_text("Select at least one server.");

  ASSERT_TRUE(select_ui_language("es"));
  v.settle();
  EXPECT_EQ(v.window()->title(), "Elegir servidores de emisión");
  EXPECT_EQ(v.text("description"), "Selecciona las emisoras que recibirán la misma mezcla del programa.");
  EXPECT_EQ(v.text("connect_button"), "Conectar servidores seleccionados");
  EXPECT_EQ(v.text("cancel_button"), "Cancelar");
  EXPECT_EQ(v.accessible("selection_status")->text(QAccessible::Name), "Estado de la selección de servidores");
  EXPECT_EQ(v.text("server_choice_row_1"), "Backup \u00b7 Ya activo");
  EXPECT_EQ(v.text("selection_status"), "Select at least one server.") << "written in English, stays English";
}

TEST(ServerChoiceDialogView, RowsShowTheirStateAndAToggleWritesOnlyTheTick) {
  DialogView v;
  v.show();
  QQuickItem* studio = v.item("server_choice_row_0");
  QQuickItem* backup = v.item("server_choice_row_1");
  EXPECT_TRUE(studio->property("checked").toBool());
  EXPECT_TRUE(studio->isEnabled());
  EXPECT_FALSE(backup->property("checked").toBool());
  EXPECT_FALSE(backup->isEnabled()) << "a server on air cannot be ticked";

  QSignalSpy changed(&v.dialog->server_choices(), &QAbstractItemModel::dataChanged);
  studio->forceActiveFocus();
  EXPECT_TRUE(v.press(Qt::Key_Space));
  EXPECT_EQ(v.dialog->server_choices().row(0),
            (BroadcastServerChoice{"1", "Studio <b>A</b>", false, false, "studio.example.org/<i>live</i>"}));
  EXPECT_TRUE(v.press(Qt::Key_Return));
  EXPECT_EQ(v.dialog->server_choices().row(0).selected, true);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(v.keys.empty()) << "the row used both keys";

  // The program's change of a row moves its box without reporting a toggle.
  v.dialog->server_choices().set_row(1, {"2", "Backup", false, false, "backup.example.org/main"});
  v.settle();
  EXPECT_TRUE(backup->isEnabled());
  EXPECT_EQ(v.text("server_choice_row_1"), "Backup");
  v.dialog->server_choices().set_row(0, {"1", "Studio <b>A</b>", true, false, "studio.example.org/<i>live</i>"});
  v.settle();
  EXPECT_FALSE(studio->property("checked").toBool());
  EXPECT_EQ(v.dialog->server_choices().row(0),
            (BroadcastServerChoice{"1", "Studio <b>A</b>", true, false, "studio.example.org/<i>live</i>"}));
}

// Where each server streams to, beside its name and as typed; a screen
// reader says the name and gives the address as the description.
TEST(ServerChoiceDialogView, EachRowShowsItsHostAndMountBesideItsName) {
  DialogView v;
  v.show();
  struct Case {
    const char* row;
    QString name;     // shown and said
    QString address;  // shown beside it and given as the description
  };
  const Case cases[] = {
      {"server_choice_row_0", "Studio <b>A</b>", "studio.example.org/<i>live</i>"},
      {"server_choice_row_1", "Backup \u00b7 Already active", "backup.example.org/main"},
      {"server_choice_row_2", "Web", ""},
  };
  for (const auto& c : cases) {
    QQuickItem* row = v.item(c.row);
    auto* name = row->findChild<QQuickItem*>("server_choice_name");
    auto* address = row->findChild<QQuickItem*>("server_choice_address");
    ASSERT_TRUE(name && address) << c.row;
    EXPECT_EQ(name->property("text").toString(), c.name) << c.row;
    EXPECT_EQ(address->property("text").toString(), c.address) << c.row;
    EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText) << c.row;
    EXPECT_EQ(address->property("textFormat").toInt(), Qt::PlainText) << c.row;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(a->text(QAccessible::Name), c.name) << c.row;
    EXPECT_EQ(a->text(QAccessible::Description), c.address) << c.row;
    if (c.address.isEmpty()) continue;
    // Beside the name, on the same line, and inside the row.
    const QRectF n = test::window_rect(name);
    const QRectF at = test::window_rect(address);
    EXPECT_GE(at.left(), n.left() + name->property("implicitWidth").toReal()) << c.row;
    EXPECT_GT(at.width(), 0) << c.row;
    EXPECT_LE(at.right(), test::window_rect(row).right() + 0.5) << c.row;
    EXPECT_EQ(at.top(), n.top()) << c.row;
  }
}

TEST(ServerChoiceDialogView, EscapeCancelsWithAnyModifierOtherKeysGoToTheShortcuts) {
  DialogView v;
  v.show();
  for (auto mods : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    const int before = v.cancels;
    EXPECT_TRUE(v.press(Qt::Key_Escape, mods));
    EXPECT_EQ(v.cancels, before + 1) << "modifiers " << int(mods);
  }
  EXPECT_TRUE(v.keys.empty());

  EXPECT_TRUE(v.press(Qt::Key_F9, Qt::ControlModifier)) << "a key the shortcuts use is taken";
  EXPECT_FALSE(v.press(Qt::Key_M)) << "one they do not use is left to the toolkit";
  ASSERT_EQ(v.keys.size(), 2u);
  EXPECT_EQ(v.keys[0], (KeyEvent{"F9", false, true, false, false, false}));
  EXPECT_EQ(v.keys[1].text, "M");

  // From a focused row too: the row leaves Escape and F9 alone.
  v.item("server_choice_row_0")->forceActiveFocus();
  EXPECT_TRUE(v.press(Qt::Key_Escape, Qt::ShiftModifier));
  EXPECT_EQ(v.cancels, 5);
  EXPECT_TRUE(v.press(Qt::Key_F9));
  EXPECT_EQ(v.keys.size(), 3u);
}

TEST(ServerChoiceDialogView, AnEmptyListStillHasWorkingButtonsAndNoScrollBar) {
  DialogView v;
  v.dialog->server_choices().set_rows({});
  v.show();
  EXPECT_GE(v.item("server_list_scroll_bar")->property("size").toReal(), 1.0) << "nothing to scroll";
  // No server to tick: the focus starts on the button that says so.
  EXPECT_EQ(v.focused(), "connect_button");
  v.click(Qt::Key_Space);
  EXPECT_EQ(v.connects, 1);
}

TEST(ServerChoiceDialogView, ButtonsAndTheTitleBarClose) {
  DialogView v;
  v.show();
  QTest::mouseClick(v.window(), Qt::LeftButton, Qt::NoModifier,
                    test::window_rect(v.item("connect_button")).center().toPoint());
  QTest::mouseClick(v.window(), Qt::LeftButton, Qt::NoModifier,
                    test::window_rect(v.item("cancel_button")).center().toPoint());
  v.settle();
  EXPECT_EQ(v.connects, 1);
  EXPECT_EQ(v.cancels, 1);

  v.dialog->set_status_text("Broadcast server no longer exists.");
  EXPECT_TRUE(v.window()->close());
  QCoreApplication::processEvents();
  EXPECT_FALSE(v.dialog->showing());
  EXPECT_EQ(v.cancels, 1) << "a title-bar close only hides";
  EXPECT_EQ(v.dialog->server_choices().rowCount(), 3);
  EXPECT_EQ(v.dialog->status_text(), "Broadcast server no longer exists.");
  v.show();
  EXPECT_EQ(v.text("server_choice_row_2"), "Web");
}

// A screen reader is told each time the window goes and comes back, closed
// by Escape or by the title bar: a reader that keeps the states it was told
// otherwise counts the closed dialog as one still on screen.
TEST(ServerChoiceDialogView, AScreenReaderIsToldWhenTheWindowGoesAndComesBack) {
  DialogView v;
  v.dialog->on_cancel_requested([&v] { v.dialog->hide(); });
  std::vector<QAccessible::Event> told;
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->object() == v.window() && (e->type() == QAccessible::ObjectShow || e->type() == QAccessible::ObjectHide))
      told.push_back(e->type());
  });
  v.show();
  v.click(Qt::Key_Escape);
  ASSERT_FALSE(v.dialog->showing());
  v.show();
  EXPECT_TRUE(v.window()->close());
  QCoreApplication::processEvents();
  ASSERT_FALSE(v.dialog->showing());
  observe_unsent_accessible_events({});
  EXPECT_EQ(told, (std::vector<QAccessible::Event>{QAccessible::ObjectShow, QAccessible::ObjectHide,
                                                    QAccessible::ObjectShow, QAccessible::ObjectHide}));
}

// A closed dialog says it is no longer active as it goes, and stays so: on a
// busy machine the window system tells the program late that the focus
// left it, and may even report the hidden window active once more first.
TEST(ServerChoiceDialogView, AClosedDialogStopsBeingActiveAsItGoes) {
  DialogView v;
  v.dialog->on_cancel_requested([&v] { v.dialog->hide(); });
  v.show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(v.window());
  ASSERT_TRUE(iface);
  ASSERT_TRUE(iface->state().active);
  // Each activation change the reader is told, as the window reads then.
  std::vector<bool> told;
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->object() == v.window() && e->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().active)
      told.push_back(iface->state().active);
  });
  // Escape, and nothing from the window system yet.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(v.window(), &down);
  ASSERT_FALSE(v.dialog->showing());
  EXPECT_FALSE(iface->state().active);
  EXPECT_EQ(told, std::vector<bool>{false});
  // The window system's late word: the hidden window had the focus.
  v.window()->requestActivate();
  QCoreApplication::processEvents();
  EXPECT_FALSE(iface->state().active);
  observe_unsent_accessible_events({});
  ASSERT_FALSE(told.empty());
  EXPECT_FALSE(told.back());
}

// Each showing starts on the first server that can be ticked, with its focus
// frame, not on the control that had the focus when the dialog closed.
TEST(ServerChoiceDialogView, EachShowingStartsOnTheFirstServer) {
  DialogView v;
  v.dialog->on_cancel_requested([&v] {
    ++v.cancels;
    v.dialog->hide();
  });
  v.show();
  EXPECT_EQ(v.focused(), "server_choice_row_0");
  EXPECT_TRUE(v.item("server_choice_row_0")->property("visualFocus").toBool()) << "the frame shows where it is";
  for (int i = 0; i < 4; ++i) v.click(Qt::Key_Tab);
  ASSERT_EQ(v.focused(), "cancel_button");
  v.click(Qt::Key_Space);
  ASSERT_EQ(v.cancels, 1);
  ASSERT_FALSE(v.dialog->showing());

  v.show();
  EXPECT_EQ(v.focused(), "server_choice_row_0") << "not the Cancel used last";
  // The first server is on air now: the next one that can be ticked.
  v.dialog->hide();
  v.dialog->server_choices().set_row(0, {"1", "Studio <b>A</b>", true, false, "studio.example.org/<i>live</i>"});
  v.show();
  EXPECT_EQ(v.focused(), "server_choice_row_2");
}

TEST(ServerChoiceDialogView, TabGoesRoundTheEnabledRowsStatusAndButtons) {
  DialogView v;
  v.show();
  ASSERT_EQ(v.focused(), "server_choice_row_0");
  std::vector<QString> order;
  for (int i = 0; i < 5; ++i) {
    v.click(Qt::Key_Tab);
    order.push_back(v.focused());
  }
  EXPECT_EQ(order, (std::vector<QString>{"server_choice_row_2", "selection_status", "connect_button", "cancel_button",
                                         "server_choice_row_0"}))
      << "after Cancel, Tab comes back to the first server";
  v.click(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(v.focused(), "cancel_button");
}

TEST(ServerChoiceDialogView, LayoutPaddingAndRowsPackedFromTheTop) {
  DialogView v;
  std::vector<BroadcastServerChoice> many;
  for (int i = 1; i <= 30; ++i)
    many.push_back({QString::number(i), QStringLiteral("Server %1").arg(i), false, true, "example.org/live"});
  v.dialog->server_choices().set_rows(many);
  v.show();
  EXPECT_EQ(v.window()->minimumWidth(), 420);
  EXPECT_EQ(v.window()->minimumHeight(), 260);
  EXPECT_EQ(v.window()->width(), 520);
  EXPECT_EQ(v.window()->height(), 360);
  const QRectF description = test::window_rect(v.item("description"));
  EXPECT_EQ(description.left(), 12);
  EXPECT_EQ(description.top(), 12);
  EXPECT_EQ(description.width(), 520 - 24);
  const QRectF list = test::window_rect(v.item("server_list"));
  const QRectF status = test::window_rect(v.item("selection_status"));
  EXPECT_EQ(list.top(), description.bottom() + 8);
  EXPECT_EQ(status.top(), list.bottom() + 8);
  const QRectF first = test::window_rect(v.item("server_choice_row_0"));
  const QRectF second = test::window_rect(v.item("server_choice_row_1"));
  EXPECT_EQ(first.top(), list.top() + 8);
  EXPECT_EQ(first.left(), list.left() + 8);
  EXPECT_EQ(second.top(), first.bottom() + 8);
  QQuickItem* bar = v.item("server_list_scroll_bar");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_LT(bar->property("size").toReal(), 1.0) << "thirty rows do not fit";
  const QRectF connect = test::window_rect(v.item("connect_button"));
  const QRectF cancel = test::window_rect(v.item("cancel_button"));
  EXPECT_LT(connect.right(), cancel.left());
  EXPECT_EQ(cancel.right(), 520 - 12 - 8);
  EXPECT_EQ(connect.bottom(), 360 - 12 - 8);
}

// Keeps a picture of the dialog for a person to look at: screenshots/ in the
// build folder (TARVIK_TEST_QPA=xcb under Xvfb for the real look).
TEST(ServerChoiceDialogView, LeavesAScreenshot) {
  DialogView v;
  v.show();
  ASSERT_TRUE(QDir().mkpath("screenshots"));
  const QImage shot = v.window()->grabWindow();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save("screenshots/server_choice_dialog.png"));
}

}  // namespace
}  // namespace tarvik::server_choice_dialog_test
