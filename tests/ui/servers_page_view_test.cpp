// The broadcast servers page on the real settings window, with the real
// server editor and settings controllers behind it (the main window without
// its view): which controls the presenter can use, that every edit is saved
// at once, adding, the removal steps, the notices, the layout's figures, the
// Tab order, the password field and what a screen reader finds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "controllers/settings_ui.h"
#include "engine/engine_loop.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/settings_pages.h"
#include "util/channel.h"
#include "windows/accessible_events.h"
#include "windows/settings_window.h"
#include "windows/ui_language.h"

namespace tarvik::servers_page_view_test {
namespace {

BroadcastServerEntry server(std::uint64_t id, const char* name, const char* host, const char* password = "") {
  BroadcastServerEntry e;
  e.id = id;
  e.name = name;
  e.server = host;
  e.password = password;
  return e;
}

class ServersPage : public test::SettingsPages {
 protected:
  void SetUp() override {
    test::qt_app();
    select_ui_language("en");
  }
  void TearDown() override {
    drop_settings();
    select_ui_language("en");
  }

  // The page open on section 7 with these saved servers; tick() is the
  // controllers' tick: the main window's state into the settings window,
  // then one interval of the window's requests.
  void open(std::vector<BroadcastServerEntry> servers = {}, const char* language = "en") {
    ASSERT_TRUE(select_ui_language(language));
    settings->current.broadcast_servers = std::move(servers);
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    engine = std::make_unique<EngineCommandReceiver>(std::move(rx));
    auto installed = install_broadcast_ui(mw, std::move(tx), settings, std::make_shared<SettingSequences>());
    ASSERT_TRUE(installed) << installed.error();
    ui = std::move(*installed);
    ASSERT_NO_FATAL_FAILURE(create_settings(SettingsSection::Servers, {.mirror_each_tick = true}, &mw));
    // Each save the page's edits reach, counted on its way to the broadcast controller.
    install_settings_handlers(mw, sw(), settings, [this, save = save_server_handler(ui)](const BroadcastServerEntry& form) {
      ++saves;
      save(form);
    });
    ASSERT_NO_FATAL_FAILURE(show_settings());
  }
  QQuickItem* page() const { return item("page_7"); }
  QAccessibleInterface* acc(const char* name) const { return QAccessible::queryAccessibleInterface(item(name)); }
  double minimum_height() const {
    return QQmlProperty(page(), QStringLiteral("Layout.minimumHeight"), qmlContext(page())).read().toDouble();
  }
  double minimum_width() const {
    return QQmlProperty(page(), QStringLiteral("Layout.minimumWidth"), qmlContext(page())).read().toDouble();
  }
  const std::vector<BroadcastServerEntry>& saved() const { return settings->current.broadcast_servers; }
  std::vector<QString> labels() const { return mw.server_names().rows(); }

  MainWindow mw;
  SharedSettings settings = std::make_shared<SettingsStore>();
  std::unique_ptr<EngineCommandReceiver> engine;
  SharedBroadcastUi ui;
  int saves = 0;
};

TEST_F(ServersPage, WhatCanBeUsedFollowsTheServerCountAndTheBroadcast) {
  struct Case {
    bool servers, broadcasting;
    // combo, add, remove, name, host, port, mount, tls, username, password, status
    std::vector<bool> enabled;
  } cases[] = {
      {false, false, {false, true, false, false, true, true, true, true, true, true, true}},
      {false, true, {false, false, false, false, false, false, false, false, false, false, true}},
      {true, false, {true, true, true, true, true, true, true, true, true, true, true}},
      {true, true, {true, false, false, false, false, false, false, false, false, false, true}},
  };
  const char* names[] = {"server_combo", "add_server_button", "remove_button", "name_edit", "host_edit", "port_spin",
                         "mount_edit", "tls_check", "username_edit", "password_input", "status_edit"};
  for (const Case& c : cases) {
    drop_settings();
    std::vector<BroadcastServerEntry> list;
    if (c.servers) list = {server(1, "Studio", "radio.example"), server(2, "", "backup.example")};
    open(list);
    mw.set_broadcast_active(c.broadcasting);
    tick();
    for (std::size_t i = 0; i < std::size(names); ++i)
      EXPECT_EQ(item(names[i])->isEnabled(), c.enabled[i]) << names[i] << " servers " << c.servers << " broadcasting "
                                                            << c.broadcasting;
    EXPECT_EQ(find("disconnect_notice") != nullptr, c.broadcasting);
    EXPECT_TRUE(item("status_edit")->property("readOnly").toBool());
  }
}

TEST_F(ServersPage, EveryUserEditIsSavedOnceWithItsNewValue) {
  open({server(1, "Studio", "radio.example"), server(2, "Backup", "backup.example")});
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::function<bool(const BroadcastServerEntry&)> stored;
  } cases[] = {
      {"a key at the end of the name", [&] { focus("name_edit"); press(Qt::Key_End); type("X"); },
       [](auto& s) { return s.name == "StudioX"; }},
      {"a key at the end of the host", [&] { focus("host_edit"); press(Qt::Key_End); type("z"); },
       [](auto& s) { return s.server == "radio.examplez"; }},
      {"Backspace in the mount", [&] { focus("mount_edit"); press(Qt::Key_End); press(Qt::Key_Backspace); },
       [](auto& s) { return s.mount == "/liv"; }},
      {"a key in the user name", [&] { type("username_edit", "d"); }, [](auto& s) { return s.username == "d"; }},
      {"a key in the password", [&] { type("password_input", "p"); }, [](auto& s) { return s.password == "p"; }},
      {"Up on the port", [&] { focus("port_spin"); press(Qt::Key_Up); }, [](auto& s) { return s.port == 8006; }},
      {"Space on TLS", [&] { focus("tls_check"); press(Qt::Key_Space); }, [](auto& s) { return s.tls; }},
  };
  for (const Case& c : cases) {
    saves = 0;
    c.edit();
    EXPECT_EQ(saves, 1) << c.what;
    EXPECT_TRUE(c.stored(saved()[0])) << c.what;
    EXPECT_EQ(saved()[1].name, "Backup") << c.what;
  }
  // The rename shows in the drop-down within one tick, on the same row.
  tick();
  EXPECT_EQ(item("server_combo")->property("displayText").toString(), "StudioX");
  EXPECT_EQ(item("server_combo")->property("currentIndex").toInt(), 0);
  // Program writes (another server picked) save nothing.
  saves = 0;
  sw().set_selected_server(1);
  sw().invoke_select_broadcast_server(1);
  settle();
  EXPECT_EQ(item("name_edit")->property("text").toString(), "Backup");
  EXPECT_EQ(item("host_edit")->property("text").toString(), "backup.example");
  EXPECT_EQ(saves, 0);
}

// The first key typed into the empty form makes server 1 with the name "Add
// server" gives, which the field that has the focus says; later keys keep it.
TEST_F(ServersPage, AHostTypedIntoAnEmptyListMakesTheFirstServerAndTheFieldSaysItsName) {
  const QString name = QStringLiteral("New server 1");
  open();
  EXPECT_FALSE(item("server_combo")->isEnabled());
  type("host_edit", "r");
  EXPECT_EQ(mw.server_count(), 1);
  QTRY_COMPARE(acc("host_edit")->text(QAccessible::Description), "Server added: " + name + ".");
  tick();
  EXPECT_TRUE(item("server_combo")->isEnabled());
  EXPECT_TRUE(item("name_edit")->isEnabled());
  for (QChar key : QStringLiteral("adio")) {
    type(QString(key));
    settle();
    tick();
  }
  EXPECT_EQ(saves, 5);
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].id, 1u);
  EXPECT_EQ(saved()[0].name, name.toStdString());
  EXPECT_EQ(saved()[0].server, "radio");
  EXPECT_EQ(labels(), std::vector<QString>{name});
  EXPECT_EQ(item("name_edit")->property("text").toString(), name);
  EXPECT_EQ(item("server_combo")->property("displayText").toString(), name);
}

TEST_F(ServersPage, AddServerSelectsTheNewOneAndFocusesItsNameAfterOneTick) {
  open({server(1, "Studio", "radio.example")});
  click("add_server_button");
  EXPECT_EQ(item("name_edit")->property("text").toString(), "New server 2");
  EXPECT_EQ(sw().selected_server(), 1);
  EXPECT_TRUE(sw().focus_server_name());
  EXPECT_TRUE(sw().server_name_timer_running());
  EXPECT_NE(window()->activeFocusItem(), item("name_edit"));
  tick();
  EXPECT_EQ(window()->activeFocusItem(), item("name_edit"));
  EXPECT_FALSE(sw().focus_server_name());
  EXPECT_FALSE(sw().server_name_timer_running());
  EXPECT_EQ(item("server_combo")->property("displayText").toString(), "New server 2");
  EXPECT_EQ(item("host_edit")->property("text").toString(), "");
  EXPECT_EQ(item("port_spin")->property("value").toInt(), 8005);
}

// Add server by the keyboard: the proposed name comes selected, as a Tab
// into the field selects it, so the name typed next replaces it.
TEST_F(ServersPage, TheNameTypedAfterAddServerReplacesTheProposedOne) {
  open({server(1, "Studio", "radio.example")});
  focus("add_server_button");
  press(Qt::Key_Space);
  tick();
  ASSERT_EQ(window()->activeFocusItem(), item("name_edit"));
  EXPECT_EQ(item("name_edit")->property("selectedText").toString(), "New server 2");
  type(QStringLiteral("Local Icecast"));
  tick();
  ASSERT_EQ(saved().size(), 2u);
  EXPECT_EQ(saved()[1].name, "Local Icecast");
  EXPECT_EQ(item("name_edit")->property("text").toString(), "Local Icecast");
}

TEST_F(ServersPage, TheValidationBoxSitsUnderTheHeadingUntilTheFirstEdit) {
  open({server(1, "Studio", "radio.example")});
  const double combo_top = rect("server_combo").top();
  mw.set_server_message(QStringLiteral("Studio: Enter a mountpoint."));
  tick();
  QQuickItem* box = item("validation_status");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->property("text").toString(), "Studio: Enter a mountpoint.");
  EXPECT_TRUE(box->property("readOnly").toBool());
  EXPECT_NEAR(rect("validation_status").top(), rect("heading").bottom() + 8, 0.5);
  EXPECT_NEAR(rect("server_combo").top(), rect("validation_status").bottom() + 8, 0.5);
  EXPECT_GT(rect("server_combo").top(), combo_top);
  type("mount_edit", "x");
  tick();
  EXPECT_EQ(find("validation_status"), nullptr);
  EXPECT_NEAR(rect("server_combo").top(), combo_top, 0.5);
}

TEST_F(ServersPage, TheDisconnectNoticeWrapsAndGrowsThePage) {
  // A server with nothing wrong: no problem text wraps with the notice.
  BroadcastServerEntry studio = server(1, "Studio", "radio.example");
  studio.username = "source";
  open({studio}, "es");
  const double plain = page()->implicitHeight();
  mw.set_broadcast_active(true);
  tick();
  QQuickItem* notice = item("disconnect_notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->property("text").toString(), "Desconecta la emisión antes de editar los servidores.");
  EXPECT_NEAR(rect("server_combo").top(), rect("disconnect_notice").bottom() + 8, 0.5);
  const double wide = page()->implicitHeight();
  EXPECT_NEAR(wide, plain + notice->height() + 8, 0.5);
  // Narrowed until the sentence takes more lines: the page grows by them.
  page()->setWidth(240);
  settle();
  EXPECT_GT(notice->height(), notice->property("font").value<QFont>().pixelSize() * 2);
  EXPECT_NEAR(notice->width(), 240 - 16, 0.5);
  EXPECT_NEAR(page()->implicitHeight(), plain + notice->height() + 8, 0.5);
  EXPECT_GT(page()->implicitHeight(), wide);
}

TEST_F(ServersPage, LayoutFigures) {
  open({server(1, "Studio", "radio.example")});
  // Eight cells: the minimum is theirs plus seven gaps and the padding.
  double cells = 0;
  for (const char* name : {"heading", "server_combo", "server_buttons", "name_group", "address_row", "mount_row",
                           "account_row", "status_edit"})
    cells += item(name)->property("minimumHeight").toDouble();
  EXPECT_NEAR(minimum_height(), cells + 72, 0.01);
  EXPECT_GE(minimum_width(), 392);
  // Boxes padded and spaced 8.
  EXPECT_NEAR(rect("heading").top() - test::window_rect(page()).top(), 8, 0.5);
  EXPECT_NEAR(rect("server_buttons").top(), rect("server_combo").bottom() + 8, 0.5);
  EXPECT_NEAR(rect("server_combo").width(), page()->width() - 16, 0.5);
  // The name field takes what its label leaves.
  EXPECT_NEAR(rect("name_edit").left(), rect("name_label").right() + 8, 0.5);
  EXPECT_NEAR(rect("name_edit").right(), rect("name_group").right() - 8, 0.5);
  EXPECT_NEAR(item("name_label")->width(), item("name_label")->implicitWidth(), 0.5);
  // Floors.
  EXPECT_GE(item("host_edit")->height(), 32);
  EXPECT_GE(item("port_spin")->width(), 128);
  EXPECT_GE(item("port_spin")->height(), 30);
  EXPECT_GE(item("tls_check")->height(), 18);
  EXPECT_GE(item("add_server_button")->height(), 32);
  EXPECT_GE(item("password_field")->width(), 160);
  // A row's two places grow by the same amount from their preferred widths,
  // and fill the row with 8 around and between them.
  for (auto [first, second] : {std::pair{"host_group", "port_group"}, std::pair{"mount_group", "tls_check"},
                               std::pair{"username_group", "password_group"}}) {
    QQuickItem* a = item(first);
    QQuickItem* b = item(second);
    EXPECT_NEAR(a->width() - a->property("preferredWidth").toDouble(),
                b->width() - b->property("preferredWidth").toDouble(), 0.5)
        << first;
    EXPECT_NEAR(a->width() + b->width() + 24, page()->width() - 16, 0.5) << first;
  }
  EXPECT_NEAR(item("add_server_button")->width() - item("add_server_button")->implicitWidth(),
              item("remove_button")->width() - item("remove_button")->implicitWidth(), 0.5);
  // The details add exactly their 72 px and one gap.
  const double preferred = page()->implicitHeight();
  const double minimum = minimum_height();
  mw.set_server_status_text(QStringLiteral("Studio: Connected\nBackup: Connecting…\nThird\nFourth\nFifth\nSixth"));
  tick();
  ASSERT_NE(find("connection_details"), nullptr);
  EXPECT_NEAR(page()->implicitHeight(), preferred + 80, 0.01);
  EXPECT_NEAR(minimum_height(), minimum + 80, 0.01);
  EXPECT_NEAR(item("connection_details")->height(), 72, 0.01);
  EXPECT_NEAR(rect("connection_details").top(), rect("status_edit").bottom() + 8, 0.5);
  EXPECT_TRUE(item("connection_details_text")->property("readOnly").toBool());
  mw.set_server_status_text(QString());
  tick();
  EXPECT_EQ(find("connection_details"), nullptr);
  EXPECT_NEAR(page()->implicitHeight(), preferred, 0.01);
}

// A page built while the host and the user name have something to say lays
// out again once they are put right: those fields, their labels and their
// rows take the heights of the fields that never had a problem.
TEST_F(ServersPage, ARowShrinksBackWhenItsProblemGoes) {
  open({server(1, "Studio", "")});
  // Built anew while the problems show, as a page is each time it is chosen.
  sw().set_current_section(SettingsSection::Encoder);
  settle();
  sw().set_current_section(SettingsSection::Servers);
  settle();
  ASSERT_TRUE(item("host_problem")->isVisible());
  ASSERT_TRUE(item("username_problem")->isVisible());
  const double row_with_problem = item("address_row")->height();
  type("host_edit", "radio.example");
  type("username_edit", "dj");
  tick();
  ASSERT_FALSE(item("host_problem")->isVisible());
  ASSERT_FALSE(item("username_problem")->isVisible());
  EXPECT_LT(item("address_row")->height(), row_with_problem);
  const double field = item("mount_edit")->height();
  for (const char* name : {"host_edit", "username_edit", "password_field"})
    EXPECT_NEAR(item(name)->height(), field, 0.5) << name;
  for (const char* row : {"address_row", "account_row"})
    EXPECT_NEAR(item(row)->height(), item("mount_row")->height(), 0.5) << row;
  // Side by side, labels and fields line up (the port's spin box is 2 px
  // lower than a text field; its label and field share the difference).
  for (auto [first, second] : {std::pair{"host", "port"}, std::pair{"username", "password"}}) {
    const std::string a = first, b = second;
    EXPECT_NEAR(rect((a + "_label").c_str()).top(), rect((b + "_label").c_str()).top(), 1.01) << a;
    EXPECT_NEAR(rect((a + "_label").c_str()).height(), rect((b + "_label").c_str()).height(), 1.01) << a;
  }
  EXPECT_NEAR(rect("host_edit").top(), rect("port_spin").top(), 1.01);
  EXPECT_NEAR(rect("username_edit").top(), rect("password_field").top(), 0.5);
  EXPECT_NEAR(rect("host_label").height(), rect("mount_label").height(), 0.5);
}

TEST_F(ServersPage, TabWalksTheFieldsInTheirOrder) {
  open({server(1, "Studio", "radio.example")});
  mw.set_server_status_text(QStringLiteral("Studio: Connected"));
  tick();
  focus("server_combo");
  const char* order[] = {"add_server_button", "remove_button", "name_edit",     "host_edit",
                         "port_spin",         "mount_edit",    "tls_check",     "username_edit",
                         "password_input",    "status_edit",   "connection_details_text"};
  for (const char* name : order) {
    press(Qt::Key_Tab);
    // A spin box's focus lands in its text input.
    const QQuickItem* focused = window()->activeFocusItem();
    EXPECT_TRUE(focused == item(name) || (focused && focused->parentItem() == item(name))) << name;
  }
  press(Qt::Key_Backtab);
  EXPECT_EQ(window()->activeFocusItem(), item("status_edit"));
}

TEST_F(ServersPage, ThePortShowsPlainDigitsAndRefusesAValueOutOfRange) {
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
  open({server(1, "Studio", "radio.example")});
  QAccessibleInterface* port = acc("port_spin");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->text(QAccessible::Value), "8005");
  EXPECT_EQ(port->valueInterface()->minimumValue().toInt(), 1);
  EXPECT_EQ(port->valueInterface()->maximumValue().toInt(), 65535);
  for (int refused : {0, 65536}) {
    port->valueInterface()->setCurrentValue(refused);
    settle();
    EXPECT_EQ(saved()[0].port, 8005) << refused;
  }
  EXPECT_EQ(saves, 0);
  port->valueInterface()->setCurrentValue(9000);
  settle();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(saved()[0].port, 9000);
  QLocale::setDefault(QLocale::c());
}

// What is wrong with a field shows under it while it is typed, with the entry
// check's texts, and is the field's description for screen readers; the
// typed value is saved and shown as it is, also a port outside 1-65535, and
// Up or Down step from the typed digits.
TEST_F(ServersPage, FieldsSayWhatIsWrongAsTypedAndKeepWhatWasTyped) {
  open({server(1, "Studio", "radio.example")});
  const QString host_port = QStringLiteral("Enter a server hostname and a port between 1 and 65535.");
  auto problem = [&](const char* name) {
    QQuickItem* text = find(name);
    return text && text->isVisible() ? text->property("text").toString() : QString();
  };
  EXPECT_EQ(problem("host_problem"), "");
  EXPECT_EQ(problem("username_problem"), "Enter valid DJ credentials; the username cannot contain a colon.");
  type("username_edit", "dj");
  EXPECT_EQ(problem("username_problem"), "");
  for (const char* host : {"my radio server", "http://127.0.0.1:18471/live"}) {
    focus("host_edit");
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    EXPECT_EQ(problem("host_problem"), host_port) << "an empty host";
    type(QString::fromLatin1(host));
    settle();
    EXPECT_EQ(saved()[0].server, host);
    EXPECT_EQ(problem("host_problem"), host_port) << host;
    EXPECT_EQ(acc("host_edit")->text(QAccessible::Description), host_port) << host;
    EXPECT_GT(rect("host_problem").top(), rect("host_edit").bottom()) << host;
  }
  focus("host_edit");
  press(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("radio.example"));
  settle();
  EXPECT_EQ(problem("host_problem"), "");
  EXPECT_EQ(acc("host_edit")->text(QAccessible::Description), "");

  // In Spanish the same texts in Spanish.
  ASSERT_TRUE(select_ui_language("es"));
  mw.set_language(1);
  focus("host_edit");
  press(Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_Backspace);
  tick();
  EXPECT_NE(problem("host_problem"), "");
  EXPECT_NE(problem("host_problem"), host_port);
}

// The port holds 1-65535: what it shows, what a screen reader reads from it
// and what is saved are one number at every key. A typed number outside the
// range becomes the nearest one inside at once, so no problem is left to
// tell; anything but digits is refused; Up and Down step from what shows.
TEST_F(ServersPage, ThePortShowsSpeaksAndSavesOneValueAsItIsTyped) {
  open({server(1, "Studio", "radio.example")});
  auto port_text = [&] { return item("port_spin")->property("displayText").toString(); };
  auto field_text = [&] { return item("port_spin")->property("contentItem").value<QQuickItem*>()->property("text").toString(); };
  auto one_value = [&](int want, const char* what) {
    EXPECT_EQ(saved()[0].port, want) << what;
    EXPECT_EQ(port_text(), QString::number(want)) << what;
    EXPECT_EQ(field_text(), QString::number(want)) << what;
    EXPECT_EQ(acc("port_spin")->valueInterface()->currentValue().toInt(), want) << what;
    EXPECT_EQ(acc("port_spin")->text(QAccessible::Value), QString::number(want)) << what;
    EXPECT_EQ(acc("port_spin")->text(QAccessible::Description), "") << what;
  };
  // A lone 0 waits in the field (more digits may follow), the saved port unchanged.
  auto waiting = [&](int saved_port, const char* what) {
    EXPECT_EQ(saved()[0].port, saved_port) << what;
    EXPECT_EQ(field_text(), "0") << what;
    EXPECT_EQ(acc("port_spin")->text(QAccessible::Description), "") << what;
  };
  constexpr int kWaits = 0;
  struct Case {
    const char* typed;
    std::vector<int> each_key;  // kWaits: a lone 0 in the field
    int left;                   // kept once the field is left
  } cases[] = {
      {"0", {kWaits}, 1},
      {"99999", {9, 99, 999, 9999, 65535}, 65535},
      {"70000", {7, 70, 700, 7000, 65535}, 65535},
      {"18472", {1, 18, 184, 1847, 18472}, 18472},
      {"8a0", {8, 8, 80}, 80},
      {"08", {kWaits, 8}, 8},
      {"08000", {kWaits, 8, 80, 800, 8000}, 8000},
      {"00", {kWaits, kWaits}, 1},
  };
  for (const Case& c : cases) {
    focus("port_spin");
    press(Qt::Key_A, Qt::ControlModifier);
    const int before = saved()[0].port;
    const QString typed = QString::fromLatin1(c.typed);
    for (qsizetype i = 0; i < typed.size(); ++i) {
      type(typed.mid(i, 1));
      tick();
      const int want = c.each_key[static_cast<std::size_t>(i)];
      if (want == kWaits)
        waiting(before, c.typed);
      else
        one_value(want, c.typed);
    }
    press(Qt::Key_Tab);
    tick();
    one_value(c.left, (std::string(c.typed) + ", after leaving the field").c_str());
  }
  // A field emptied shows the kept value again when left, and saves nothing new.
  focus("port_spin");
  press(Qt::Key_A, Qt::ControlModifier);
  saves = 0;
  press(Qt::Key_Backspace);
  EXPECT_EQ(saves, 0);
  press(Qt::Key_Tab);
  one_value(1, "emptied and left");
  focus("port_spin");
  press(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("18472"));
  press(Qt::Key_Down);
  one_value(18471, "Down");
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  one_value(18473, "Up twice");
  press(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("70000"));
  press(Qt::Key_Up);
  one_value(65535, "Up at the top");
  press(Qt::Key_Down);
  one_value(65534, "Down from the top");
  // Reached by Shift+Tab, its digits are selected: typing replaces them.
  focus("mount_edit");
  press(Qt::Key_Backtab);
  type(QStringLiteral("9000"));
  one_value(9000, "typed after Shift+Tab");
}

// With no server saved, whatever field is typed into first makes server 1,
// and keeps what was typed.
TEST_F(ServersPage, AnyFieldTypedIntoAnEmptyListMakesTheFirstServer) {
  for (const char* field : {"mount_edit", "username_edit", "password_input"}) {
    drop_settings();
    saves = 0;
    open();
    type(field, "x");
    ASSERT_EQ(saved().size(), 1u) << field;
    const BroadcastServerEntry& first = saved()[0];
    EXPECT_EQ(first.id, 1u) << field;
    EXPECT_TRUE(first.mount != "/live" || first.username == "x" || first.password == "x") << field;
    EXPECT_EQ(mw.server_count(), 1) << field;
    EXPECT_TRUE(item("name_edit")->isEnabled()) << field;
  }
  drop_settings();
  open();
  focus("port_spin");
  press(Qt::Key_Up);
  ASSERT_EQ(saved().size(), 1u) << "the port";
  EXPECT_EQ(saved()[0].port, 8006);
}

TEST_F(ServersPage, ScreenReadersFindEveryControlByNameInBothLanguages) {
  const test::AccessibleElement table[] = {
      {"heading", QAccessible::StaticText, "Broadcast servers", "Servidores de emisión"},
      {"server_combo", QAccessible::ComboBox, "Configured broadcast servers", "Servidores de emisión configurados"},
      {"add_server_button", QAccessible::Button, "Add server", "Añadir servidor"},
      {"remove_button", QAccessible::Button, "Remove server", "Quitar servidor"},
      {"name_label", QAccessible::StaticText, "Server name", "Nombre del servidor"},
      {"name_edit", QAccessible::EditableText, "Broadcast server name", "Nombre del servidor de emisión"},
      {"host_label", QAccessible::StaticText, "Server hostname", "Dirección del servidor"},
      {"host_edit", QAccessible::EditableText, "Broadcast server hostname", "Servidor de emisión"},
      {"port_label", QAccessible::StaticText, "Port", "Puerto"},
      {"port_spin", QAccessible::SpinBox, "Broadcast port", "Puerto de emisión"},
      {"mount_label", QAccessible::StaticText, "Mountpoint", "Punto de montaje"},
      {"mount_edit", QAccessible::EditableText, "Broadcast mountpoint", "Punto de montaje de emisión"},
      {"tls_check", QAccessible::CheckBox, "Use TLS encryption", "Usar cifrado TLS"},
      {"username_label", QAccessible::StaticText, "DJ username", "Usuario de DJ"},
      {"username_edit", QAccessible::EditableText, "Broadcast DJ username", "Usuario de emisión"},
      {"password_label", QAccessible::StaticText, "Password", "Contraseña"},
      {"password_input", QAccessible::EditableText, "Broadcast DJ password", "Contraseña de emisión"},
      {"status_edit", QAccessible::EditableText, "Broadcast connection status", "Estado de conexión de emisión"},
      {"validation_status", QAccessible::EditableText, "Broadcast validation status", "Estado de validación de emisión"},
      {"disconnect_notice", QAccessible::StaticText, "Disconnect before editing server settings.",
       "Desconecta la emisión antes de editar los servidores."},
      {"connection_details_text", QAccessible::EditableText, "Server connection details",
       "Detalles de conexión de los servidores"},
  };
  for (const char* language : {"en", "es"}) {
    const bool spanish = QByteArray(language) == "es";
    drop_settings();
    // A server with nothing wrong: no field has a problem to describe.
    BroadcastServerEntry studio = server(1, "Studio", "radio.example", "tok3n-secret");
    studio.username = "source";
    open({studio}, language);
    mw.set_server_message(QStringLiteral("Studio: Enter a mountpoint."));
    mw.set_broadcast_active(true);
    mw.set_server_status_text(QStringLiteral("Studio: Connected"));
    tick();
    test::expect_accessible_table(table, spanish, [&](const char* name) { return acc(name); });
    const test::AccessibleWalk walk = test::walk_accessible(QAccessible::queryAccessibleInterface(page()->window()));
    int unnamed = 0, described = 0;
    for (QAccessibleInterface* iface : walk.all) {
      const bool control = iface->role() != QAccessible::StaticText && iface->state().focusable;
      unnamed += control && iface->text(QAccessible::Name).isEmpty();
      described += !iface->text(QAccessible::Description).isEmpty();
    }
    EXPECT_EQ(unnamed, 0) << language;
    EXPECT_EQ(described, 0) << language;
    EXPECT_EQ(acc("port_spin")->text(QAccessible::Value), "8005");
    EXPECT_EQ(acc("server_combo")->text(QAccessible::Value), "Studio");
    EXPECT_FALSE(acc("add_server_button")->state().checkable);
  }
}

// The connection details are read as a reader reads a field of several
// lines: the line at the caret, in one run of plain text whatever offset it
// asks at (an empty run at every offset left Orca saying nothing after the
// name), read-only and multi-line; the text follows the servers' lines.
TEST_F(ServersPage, TheConnectionDetailsReadTheLineAtTheCaret) {
  open({server(1, "Studio", "radio.example"), server(2, "Web", "web.example")});
  const QString lines = QStringLiteral("Studio: Could not connect to the server. Retrying in 3 seconds.\nWeb: Broadcasting");
  mw.set_server_status_text(lines);
  tick();
  QQuickItem* details = item("connection_details_text");
  // Its frame shows where the keyboard is, as a field's does.
  QQuickItem* frame = item("connection_details")->findChild<QQuickItem*>("connection_details_frame");
  ASSERT_TRUE(frame);
  const QColor resting = frame->property("border").value<QObject*>()->property("color").value<QColor>();
  details->forceActiveFocus(Qt::TabFocusReason);
  settle();
  EXPECT_NE(frame->property("border").value<QObject*>()->property("color").value<QColor>(), resting);
  QAccessibleInterface* iface = acc("connection_details_text");
  ASSERT_TRUE(iface && iface->textInterface());
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_TRUE(iface->state().multiLine);
  EXPECT_TRUE(iface->state().focused);
  QAccessibleTextInterface* text = iface->textInterface();
  ASSERT_EQ(text->characterCount(), lines.size());
  const int second = static_cast<int>(lines.indexOf(QLatin1Char('\n'))) + 1;
  int start = -1, end = -1;
  for (int offset : {0, second, static_cast<int>(lines.size()) - 1}) {
    text->attributes(offset, &start, &end);
    EXPECT_LE(start, offset);
    EXPECT_GT(end, offset);
  }
  EXPECT_EQ(text->cursorPosition(), 0);
  EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(),
            "Studio: Could not connect to the server. Retrying in 3 seconds.");
  EXPECT_EQ(text->textAtOffset(second, QAccessible::LineBoundary, &start, &end), "Web: Broadcasting");
  // A reader cannot write into it.
  iface->setText(QAccessible::Value, QStringLiteral("typed"));
  settle();
  EXPECT_EQ(text->text(0, text->characterCount()), lines);
  mw.set_server_status_text(QStringLiteral("Studio: Broadcasting\nWeb: Broadcasting"));
  tick();
  EXPECT_EQ(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end).trimmed(), "Studio: Broadcasting");
}

TEST_F(ServersPage, RemovalAsksFirstAndAnyOtherServerOrListWithdrawsTheRequest) {
  open({server(1, "A", "a.example"), server(2, "B", "b.example"), server(3, "C", "c.example")});
  auto row = [&] {
    std::string shown;
    for (const char* name : {"remove_button", "confirm_remove_button", "cancel_remove_button"})
      if (find(name)) shown += std::string(shown.empty() ? "" : " ") + name;
    return shown;
  };
  auto names = [&] {
    std::string all;
    for (const auto& s : saved()) all += s.name;
    return all;
  };
  EXPECT_EQ(row(), "remove_button");
  click("remove_button");
  EXPECT_EQ(row(), "confirm_remove_button cancel_remove_button");
  EXPECT_NEAR(item("add_server_button")->width() - item("add_server_button")->implicitWidth(),
              item("cancel_remove_button")->width() - item("cancel_remove_button")->implicitWidth(), 0.5);
  // Cancel withdraws it.
  click("cancel_remove_button");
  EXPECT_EQ(row(), "remove_button");
  // Another server picked elsewhere (the encoder page), then back: nothing pending, nothing removed.
  click("remove_button");
  sw().set_current_section(SettingsSection::Encoder);
  settle();
  sw().invoke_select_broadcast_server(1);
  sw().set_current_section(SettingsSection::Servers);
  settle();
  EXPECT_EQ(row(), "remove_button");
  EXPECT_EQ(names(), "ABC");
  // Remove, then Add: none pending.
  click("remove_button");
  click("add_server_button");
  tick();
  EXPECT_EQ(row(), "remove_button");
  EXPECT_EQ(names(), "ABCNew server 4");
  // Remove, another section and back: still pending; Confirm removes the chosen one.
  sw().set_selected_server(0);
  sw().invoke_select_broadcast_server(0);
  settle();
  click("remove_button");
  sw().set_current_section(SettingsSection::LanguageDisplay);
  settle();
  sw().set_current_section(SettingsSection::Servers);
  settle();
  EXPECT_EQ(row(), "confirm_remove_button cancel_remove_button");
  click("confirm_remove_button");
  EXPECT_EQ(names(), "BCNew server 4");
  EXPECT_EQ(row(), "remove_button");
  EXPECT_EQ(item("name_edit")->property("text").toString(), "B");
  tick();
  EXPECT_TRUE(item("section_entry_7")->hasActiveFocus());
  // Broadcasting: Remove and Confirm are disabled, Cancel works. (The click
  // handed the focus to Confirm; with the focus on it, it would only be held.)
  click("remove_button");
  EXPECT_TRUE(item("confirm_remove_button")->hasActiveFocus());
  focus("server_combo");
  mw.set_broadcast_active(true);
  tick();
  EXPECT_FALSE(item("confirm_remove_button")->isEnabled());
  EXPECT_TRUE(item("cancel_remove_button")->isEnabled());
  click("cancel_remove_button");
  EXPECT_EQ(row(), "remove_button");
  EXPECT_FALSE(item("remove_button")->isEnabled());
  mw.set_broadcast_active(false);
  tick();
  // The last one removed: the blank defaults, Remove disabled.
  while (!saved().empty()) {
    click("remove_button");
    click("confirm_remove_button");
  }
  tick();
  EXPECT_EQ(sw().selected_server(), -1);
  EXPECT_FALSE(item("remove_button")->isEnabled());
  EXPECT_EQ(item("name_edit")->property("text").toString(), "");
  EXPECT_EQ(item("host_edit")->property("text").toString(), "");
  EXPECT_EQ(item("mount_edit")->property("text").toString(), "/live");
  EXPECT_EQ(item("port_spin")->property("value").toInt(), 8005);
  EXPECT_FALSE(item("tls_check")->property("checked").toBool());
  // Spanish.
  drop_settings();
  open({server(1, "A", "a.example")}, "es");
  EXPECT_EQ(item("remove_button")->property("text").toString(), "Quitar servidor");
  click("remove_button");
  EXPECT_EQ(item("confirm_remove_button")->property("text").toString(), "Confirmar eliminación del servidor");
  EXPECT_EQ(item("cancel_remove_button")->property("text").toString(), "Cancelar");
}

// The buttons that give way to others by the keyboard: Remove hands the focus
// to Confirm, Cancel hands it back to Remove, and Confirm's outcome is said on
// the section entry the focus goes to, in the window's language.
TEST_F(ServersPage, TheRemovalButtonsHandOnTheFocusAndConfirmSaysTheRemoval) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    drop_settings();
    open({server(1, "A", "a.example"), server(2, "B", "b.example")}, language);
    mw.set_language(std::string_view(language) == "es" ? 1 : 0);
    focus("remove_button");
    press(Qt::Key_Space);
    ASSERT_NE(find("confirm_remove_button"), nullptr);
    EXPECT_TRUE(item("confirm_remove_button")->hasActiveFocus());
    focus("cancel_remove_button");
    press(Qt::Key_Space);
    ASSERT_NE(find("remove_button"), nullptr);
    EXPECT_TRUE(item("remove_button")->hasActiveFocus());
    press(Qt::Key_Space);
    press(Qt::Key_Space);
    EXPECT_EQ(saved().size(), 1u);
    tick();
    EXPECT_TRUE(item("section_entry_7")->hasActiveFocus());
    const QString removed = std::string_view(language) == "es" ? "Servidor eliminado." : "Server removed.";
    QTRY_COMPARE_WITH_TIMEOUT(mw.spoken_notice(), removed, 10000);
    EXPECT_EQ(acc("section_entry_7")->text(QAccessible::Description), removed);
    EXPECT_EQ(mw.status_text(), removed) << "the status line's newest result";
  }
}

TEST_F(ServersPage, ThePasswordFieldIsMaskedFixedInColourAndNeverHandsOutItsText) {
  const QString token = QStringLiteral("tok3n-Ä1");
  const QString other = QStringLiteral("tok3n-B2");
  open({server(1, "A", "a.example", "tok3n-Ä1"), server(2, "B", "b.example", "tok3n-B2")});
  QQuickItem* frame = item("password_field");
  QQuickItem* input = item("password_input");
  // The field holds one stand-in per character of the password, none of it.
  auto stands_for = [&](const QString& password) {
    const QString text = input->property("text").toString();
    return text.size() == password.size() &&
           std::none_of(text.begin(), text.end(), [&](QChar c) { return password.contains(c); });
  };
  EXPECT_EQ(input->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_EQ(frame->property("color").value<QColor>(), QColor("#FFFFFF"));
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#777777"));
  EXPECT_EQ(input->property("color").value<QColor>(), QColor("#202020"));
  EXPECT_GE(frame->width(), 160);
  EXPECT_TRUE(stands_for(token));
  QSignalSpy edited(frame, SIGNAL(edited(QString)));

  // Typing: one edit per key; the border shows the focus.
  focus("password_input");
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#C06700"));
  press(Qt::Key_End);
  type(QStringLiteral("xy"));
  settle();
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(saved()[0].password, (token + "xy").toStdString());
  // Selected text is drawn on the accent, in white; on a dark theme in black.
  auto pixels = [&](QColor colour) {
    const QImage shot = window()->grabWindow();
    const QRect r = test::window_rect(input).toRect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += QColor(shot.pixel(x, y)) == colour;
    return n;
  };
  const QColor accent("#D47800");
  EXPECT_EQ(pixels(accent), 0);
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(input->property("selectedText").toString().size(), token.size() + 2);
  EXPECT_EQ(input->property("selectionColor").value<QColor>(), accent);
  EXPECT_EQ(input->property("selectedTextColor").value<QColor>(), QColor("#FFFFFF"));
  EXPECT_GT(pixels(accent), 100);
  const int black_before = pixels(QColor("#000000"));
  sw().set_dark_theme(true);
  settle();
  EXPECT_EQ(input->property("selectedTextColor").value<QColor>(), QColor("#000000"));
  EXPECT_GT(pixels(accent), 100);
  EXPECT_GT(pixels(QColor("#000000")), black_before);
  sw().set_dark_theme(false);
  press(Qt::Key_End);
  // Enter does nothing.
  saves = 0;
  press(Qt::Key_Return);
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(saves, 0);
  // A paste is one edit with the whole pasted text.
  QGuiApplication::clipboard()->setText(QStringLiteral("ñandú-tok3n"));
  press(Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edited.count(), 3);
  EXPECT_EQ(saved()[0].password, "ñandú-tok3n");
  // A screen reader's set value: one edit.
  QAccessibleInterface* reader = acc("password_input");
  ASSERT_NE(reader, nullptr);
  reader->setText(QAccessible::Value, token);
  settle();
  EXPECT_EQ(edited.count(), 4);
  EXPECT_EQ(saved()[0].password, token.toStdString());
  // Switching server: the other's password, no edit.
  sw().set_selected_server(1);
  sw().invoke_select_broadcast_server(1);
  settle();
  EXPECT_TRUE(stands_for(other));
  EXPECT_EQ(edited.count(), 4);
  focus("host_edit");
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#777777"));

  // What a reader gets: the name and the password state, never the text.
  EXPECT_EQ(reader->role(), QAccessible::EditableText);
  EXPECT_TRUE(reader->state().passwordEdit);
  EXPECT_EQ(reader->text(QAccessible::Name), "Broadcast DJ password");
  EXPECT_EQ(reader->text(QAccessible::Value), "");
  EXPECT_EQ(reader->textInterface(), nullptr);
  EXPECT_EQ(reader->editableTextInterface(), nullptr);
  EXPECT_FALSE(reader->rect().isEmpty());
  EXPECT_NE(reader->parent(), nullptr);
  // Nothing in the tree reads out a password, and the filter in front of
  // the bridge drops the input's text events (Qt puts the clear text in
  // them) but not another field's.
  for (QAccessibleInterface* i : test::walk_accessible(QAccessible::queryAccessibleInterface(window())).all) {
    QStringList texts;
    for (auto type : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) texts << i->text(type);
    if (QAccessibleTextInterface* text = i->textInterface()) texts << text->text(0, text->characterCount());
    EXPECT_FALSE(texts.join(' ').contains(QStringLiteral("tok3n"))) << texts.join(' ').toStdString();
  }
  QAccessibleTextInsertEvent inserted(input, 0, token);
  QAccessibleTextRemoveEvent removed(input, 0, token);
  QAccessibleTextUpdateEvent updated(input, 0, token, other);
  EXPECT_FALSE(accessible_event_passes(&inserted));
  EXPECT_FALSE(accessible_event_passes(&removed));
  EXPECT_FALSE(accessible_event_passes(&updated));
  QAccessibleTextInsertEvent host_typed(item("host_edit"), 0, QStringLiteral("b"));
  EXPECT_TRUE(accessible_event_passes(&host_typed));

  // Broadcasting: grey, no focus, a set value refused.
  mw.set_broadcast_active(true);
  tick();
  EXPECT_EQ(frame->property("color").value<QColor>(), QColor("#EEEEEE"));
  EXPECT_EQ(input->property("color").value<QColor>(), QColor("#202020"));
  reader->setText(QAccessible::Value, QStringLiteral("refused"));
  settle();
  EXPECT_EQ(edited.count(), 4);
  EXPECT_TRUE(stands_for(other));

  drop_settings();
  open({server(1, "A", "a.example", "x")}, "es");
  EXPECT_EQ(acc("password_input")->text(QAccessible::Name), "Contraseña de emisión");
}

}  // namespace
}  // namespace tarvik::servers_page_view_test
