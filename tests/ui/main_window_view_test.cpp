// The main window's real QML, offscreen: construction, the tree and its
// layout numbers, the optional regions, the focus chain, keeping the focused
// control in view, the root key routing and the request machines with a view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::main_window_view_test {
namespace {

using test::MainWindowView;

QQuickItem* flickable(const MainWindowView& v) {
  return v.item("main_scroll")->property("contentItem").value<QQuickItem*>();
}

// The visible band of the scroll view in window coordinates.
QRectF visible_area(const MainWindowView& v) { return v.rect(flickable(v)); }

TEST(MainWindowView, OpensWithItsTitleSizeAndLimits) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->window()->title(), "Tarvik DJ");
  EXPECT_EQ(v->window()->width(), 980);
  EXPECT_EQ(v->window()->height(), 800);
  EXPECT_EQ(v->window()->minimumWidth(), 780);
  EXPECT_EQ(v->window()->minimumHeight(), 640);
  EXPECT_EQ(v->facade().window(), v->window());
}

TEST(MainWindowView, DarkFlagSwapsBackgroundAndTextTogether) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* name = v->item("program_name");
  w.set_dark_theme(false);
  v->settle();
  EXPECT_EQ(v->window()->color(), QColor::fromRgba(0xfffafafa));
  EXPECT_EQ(name->property("color").value<QColor>(), QColor::fromRgba(0xe6000000));
  QSignalSpy colour(v->window(), &QQuickWindow::colorChanged);
  w.set_dark_theme(true);
  EXPECT_EQ(colour.count(), 1);
  EXPECT_EQ(v->window()->color(), QColor::fromRgba(0xff1c1c1c));
  EXPECT_EQ(name->property("color").value<QColor>(), QColor::fromRgba(0xffffffff));
}

TEST(MainWindowView, BrokenOrWindowlessQmlIsAnErrorNotACrash) {
  test::qt_app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const char* name, const char* text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return QUrl::fromLocalFile(f.fileName());
  };
  auto broken = MainWindow::create(write("Broken.qml", "import QtQuick\nWindow { width: \n"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().contains("Broken.qml")) << broken.error().toStdString();
  auto no_window = MainWindow::create(write("Plain.qml", "import QtQuick\nItem {}\n"));
  ASSERT_FALSE(no_window);
  EXPECT_TRUE(no_window.error().contains("not a window")) << no_window.error().toStdString();
  EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
}

TEST(MainWindowView, ContentRowsSitAtTwelveAndSpanTheWidthLessTwentyFour) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  const char* rows[] = {"header_row", "now_playing_line", "monitoring_row", "main_scroll",
                        "engine_status_field", "application_status_field"};
  for (int width : {980, 780, 1200}) {
    v->resize(width, 800);
    double bottom = -1;
    for (const char* row : rows) {
      const QRectF r = v->rect(row);
      EXPECT_DOUBLE_EQ(r.x(), 12) << row << " at " << width;
      EXPECT_DOUBLE_EQ(r.width(), width - 24) << row << " at " << width;
      if (bottom >= 0) {
        EXPECT_NEAR(r.y() - bottom, 8, 0.5) << row << " at " << width;
      }
      bottom = r.bottom();
    }
    EXPECT_NEAR(v->rect("header_row").y() - v->rect("key_scope").y(), 12, 0.5);
    // The menu bar row is at least 40 high, its titles as tall as the row,
    // and the content starts below it.
    const QRectF bar = v->rect("menu_bar");
    EXPECT_DOUBLE_EQ(bar.y(), 0);
    EXPECT_GE(bar.height(), 40) << width;
    EXPECT_GE(v->rect("key_scope").y(), bar.bottom());
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(v->item("menu_bar"), "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
    ASSERT_TRUE(title);
    EXPECT_DOUBLE_EQ(title->height(), bar.height());
    EXPECT_NEAR(v->rect("key_scope").bottom() - bottom, 12, 0.5);
    // The scroll column leaves 14 px for the scroll bar and never scrolls sideways.
    EXPECT_DOUBLE_EQ(v->rect("scroll_column").width(), v->rect("main_scroll").width() - 14);
    EXPECT_LE(flickable(*v)->property("contentWidth").toReal(), flickable(*v)->width());
  }
}

TEST(MainWindowView, CellsKeepTheirMinimumSizes) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  v->resize(780, 640);
  for (const char* button : {"connect_button", "disconnect_button", "refresh_button"}) {
    EXPECT_GE(v->rect(button).height(), 32) << button;
    EXPECT_GE(v->rect(button).width(), 32) << button;
  }
  EXPECT_GE(v->rect("monitoring_check").height(), 18);
  EXPECT_GE(v->rect("master_level_text").width(), 90);
  for (const char* field : {"engine_status_field", "application_status_field"}) {
    EXPECT_GE(v->rect(field).height(), 32) << field;
    EXPECT_GE(v->rect(field).width(), 160) << field;
  }
  EXPECT_GE(v->rect("main_scroll").height(), 50);
  EXPECT_GE(v->rect("stop_all_carts_cell").height(), 32);
  // Deck panels side by side, 8 apart; scroll column cells 4 apart.
  const QRectF a = v->rect("deck_panel_a"), b = v->rect("deck_panel_b");
  EXPECT_NEAR(b.x() - a.right(), 8, 0.5);
  EXPECT_NEAR(a.width(), b.width(), 1);
  EXPECT_NEAR(v->rect("mixer_group").y() - v->rect("deck_row").bottom(), 4, 0.5);
  EXPECT_NEAR(v->rect("microphone_group").y() - v->rect("mixer_group").bottom(), 4, 0.5);
}

TEST(MainWindowView, HiddenRegionsAreDestroyedAndLeaveNoCell) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* carts = v->item("cart_area_loader");
  QQuickItem* queue = v->item("queue_loader");
  ASSERT_TRUE(carts && queue);
  EXPECT_NE(carts->property("item").value<QObject*>(), nullptr);
  EXPECT_EQ(queue->property("item").value<QObject*>(), nullptr);

  w.set_show_carts(false);
  v->settle();
  EXPECT_EQ(carts->property("item").value<QObject*>(), nullptr);
  // The stop button's cell follows the microphone group directly and keeps its height.
  const QRectF cell = v->rect("stop_all_carts_cell");
  EXPECT_NEAR(cell.y() - v->rect("microphone_group").bottom(), 4, 0.5);
  EXPECT_GE(cell.height(), 32);
  QQuickItem* stop = v->item("stop_all_carts_button");
  EXPECT_FALSE(stop->isVisible());
  EXPECT_EQ(v->item("microphone_volume_slider")->nextItemInFocusChain(true), v->item("engine_status_field"));
  EXPECT_NEAR(v->rect("scroll_column").bottom(), cell.bottom(), 0.5);

  // Each showing of the queue is a new panel.
  w.set_show_queue(true);
  v->settle();
  QObject* first = queue->property("item").value<QObject*>();
  ASSERT_NE(first, nullptr);
  QPointer<QObject> first_alive(first);
  w.set_show_queue(false);
  v->settle();
  EXPECT_EQ(queue->property("item").value<QObject*>(), nullptr);
  EXPECT_TRUE(first_alive.isNull());
  w.set_show_queue(true);
  v->settle();
  EXPECT_NE(queue->property("item").value<QObject*>(), nullptr);
}

std::vector<QString> focus_chain(const MainWindowView& v) {
  std::vector<QString> names;
  QQuickItem* start = v.item("connect_button");
  QQuickItem* it = start;
  for (int guard = 0; guard < 100; ++guard) {
    names.push_back(it->objectName());
    it = it->nextItemInFocusChain(true);
    if (!it || it == start) break;
  }
  return names;
}

TEST(MainWindowView, TabOrderFollowsTheTree) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  // Disabled controls take no focus: the engine runs and a broadcast is
  // under way with one server of two connected, so every control is enabled.
  v->facade().set_audio_ready(true);
  v->facade().set_broadcast_active(true);
  v->facade().set_server_count(2);
  v->facade().set_connected_server_count(1);
  v->settle();
  const std::vector<QString> carts_shown = {
      "connect_button",   "disconnect_button",  "monitoring_check",         "refresh_button",
      "deck_load_button", "deck_volume_slider", "deck_load_button", "deck_volume_slider", "crossfader_slider",
      "master_volume_slider",
      "headphone_volume_slider", "microphone_button", "microphone_mute_check", "microphone_volume_slider",
      "stop_all_carts_button", "engine_status_field", "application_status_field"};
  EXPECT_EQ(focus_chain(*v), carts_shown);
  v->facade().set_show_queue(true);
  v->facade().set_show_carts(false);
  v->settle();
  // An empty queue: "Add files…", "Import playlist…", the crossfade spin box
  // (its unnamed editor takes the focus), the status field and "Read queue
  // status" are the panel's stops.
  std::vector<QString> queue_shown = carts_shown;
  auto stop = std::find(queue_shown.begin(), queue_shown.end(), "stop_all_carts_button");
  *stop = "queue_read_status_button";
  queue_shown.insert(stop, {"queue_add_files_button", "queue_import_button", QString(), "queue_status_field"});
  EXPECT_EQ(focus_chain(*v), queue_shown);
  // The deck sliders belong to deck A, then deck B.
  QQuickItem* a = v->item("deck_panel_a")->findChild<QQuickItem*>("deck_load_button");
  EXPECT_EQ(v->item("refresh_button")->nextItemInFocusChain(true), a);
}

// Tab with the program's focus handler installed, as start-up installs it.
void keep_focus_in_view(MainWindow& w) {
  w.on_focus_rect_changed([&w](float y, float height) { w.scroll_into_view(y - 64, height + 128); });
}

TEST(MainWindowView, TabbingOntoAControlBelowTheViewBringsItUpWithAMargin) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  keep_focus_in_view(w);
  w.set_show_queue(true);  // content taller than the view
  v->resize(780, 640);
  ASSERT_GT(flickable(*v)->property("contentHeight").toReal(), flickable(*v)->height());

  // Tab onto "Connect broadcast": above the scroll view, nothing scrolls.
  v->item("connect_button")->forceActiveFocus(Qt::TabFocusReason);
  v->settle();
  EXPECT_EQ(v->scroll_y(), 0);

  // The microphone slider has the focus; "Stop all carts" below it sticks out
  // of the view's bottom by half its height. Tab onto it.
  QQuickItem* from = v->item("microphone_volume_slider");
  QQuickItem* onto = v->item("stop_all_carts_button");
  from->forceActiveFocus(Qt::TabFocusReason);
  v->settle();
  const QRectF view = visible_area(*v);
  const double offset = v->scroll_y() + v->rect(onto).center().y() - view.bottom();
  const double last = flickable(*v)->property("contentHeight").toReal() - flickable(*v)->height();
  ASSERT_GE(offset, 0);
  ASSERT_LE(offset + onto->height() / 2 + 64, last) << "the content must leave room to scroll";
  flickable(*v)->setProperty("contentY", offset);
  v->settle();
  ASSERT_LT(v->rect(onto).top(), view.bottom());
  ASSERT_GT(v->rect(onto).bottom(), view.bottom());
  v->press(Qt::Key_Tab);
  ASSERT_EQ(v->focused(), onto);
  EXPECT_NEAR(view.bottom() - v->rect(onto).bottom(), 64, 0.5);
}

// At the default size, a control the keyboard brings into view from above or
// from below brings its group's title with it: the title shows whole, never
// cut by the view's edge.
TEST(MainWindowView, AControlScrolledIntoViewBringsItsGroupsTitle) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  keep_focus_in_view(w);
  w.set_audio_ready(true);
  w.set_show_queue(true);  // content taller than the view
  v->settle();
  ASSERT_EQ(v->window()->width(), 980) << "the default size";
  auto in_deck = [&](const char* deck, const char* name) {
    QQuickItem* found = v->item(deck)->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << deck << " " << name;
    return found;
  };
  struct Case {
    const char* what;
    QQuickItem* control;
    QQuickItem* title;
  } cases[] = {
      {"deck A load", in_deck("deck_panel_a", "deck_load_button"), in_deck("deck_panel_a", "deck_caption")},
      {"deck A volume", in_deck("deck_panel_a", "deck_volume_slider"), in_deck("deck_panel_a", "deck_caption")},
      {"deck B volume", in_deck("deck_panel_b", "deck_volume_slider"), in_deck("deck_panel_b", "deck_caption")},
      {"crossfader", v->item("crossfader_slider"), v->item("mixer_caption")},
      {"headphones", v->item("headphone_volume_slider"), v->item("mixer_caption")},
      {"microphone", v->item("microphone_volume_slider"), v->item("microphone_caption")},
      {"queue", v->item("queue_add_files_button"), v->item("queue_caption")},
  };
  const double last = flickable(*v)->property("contentHeight").toReal() - flickable(*v)->height();
  ASSERT_GT(last, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(c.control && c.title) << c.what;
    for (const double from : {0.0, last}) {
      SCOPED_TRACE(testing::Message() << c.what << (from > 0 ? ", from below" : ", from above"));
      v->item("refresh_button")->forceActiveFocus(Qt::TabFocusReason);  // out of the scrolled content
      flickable(*v)->setProperty("contentY", from);
      v->settle();
      c.control->forceActiveFocus(Qt::TabFocusReason);
      v->settle();
      ASSERT_TRUE(c.control->hasActiveFocus());
      const QRectF view = visible_area(*v);
      EXPECT_GE(v->rect(c.control).top(), view.top() - 0.5);
      EXPECT_LE(v->rect(c.control).bottom(), view.bottom() + 0.5);
      EXPECT_GE(v->rect(c.title).top(), view.top() - 0.5) << "the title cut at the top";
      EXPECT_LE(v->rect(c.title).bottom(), view.bottom() + 0.5);
    }
  }
}

TEST(MainWindowView, OnlyControlsOfTheScrolledContentReportTheirFocus) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  v->item("master_volume_slider")->forceActiveFocus();  // no handler installed: nothing happens
  std::vector<std::pair<float, float>> reports;
  w.on_focus_rect_changed([&](float y, float h) { reports.emplace_back(y, h); });
  v->item("refresh_button")->forceActiveFocus();
  v->item("engine_status_field")->forceActiveFocus();
  EXPECT_TRUE(reports.empty());
  QQuickItem* mic = v->item("microphone_volume_slider");
  mic->forceActiveFocus();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FLOAT_EQ(reports[0].first, static_cast<float>(v->rect(mic).y()));
  EXPECT_FLOAT_EQ(reports[0].second, static_cast<float>(mic->height()));
}

TEST(MainWindowView, RootKeysReachTheShortcutsThenTheCartKeys) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  std::vector<QString> shortcuts;
  std::vector<std::pair<QString, bool>> carts;
  w.on_shortcut_key_pressed([&](KeyEvent ev, bool from_queue) {
    shortcuts.push_back((ev.control ? "Ctrl+" : "") + QString(ev.shift ? "Shift+" : "") + ev.text +
                        (from_queue ? " queue" : ""));
    return ev.control && ev.shift && ev.text == "Up";
  });
  w.on_cart_key_pressed([&](QString key, bool repeat) {
    carts.emplace_back(key, repeat);
    return true;
  });
  v->item("refresh_button")->forceActiveFocus();
  v->press(Qt::Key_1, Qt::ControlModifier);
  v->press(Qt::Key_1, Qt::ShiftModifier);
  EXPECT_TRUE(carts.empty());
  v->press(Qt::Key_1);
  v->press(Qt::Key_1, Qt::NoModifier, true);
  EXPECT_EQ(carts, (std::vector<std::pair<QString, bool>>{{"1", false}, {"1", true}}));

  // A slider keeps its own keys but lets a shortcut with modifiers through.
  QQuickItem* master = v->item("master_volume_slider");
  master->forceActiveFocus();
  const double before = master->property("value").toReal();
  v->press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(master->property("value").toReal(), before);
  EXPECT_EQ(shortcuts.back(), "Ctrl+Shift+Up");
  v->press(Qt::Key_Right);
  EXPECT_EQ(master->property("value").toReal(), before + 1);
  EXPECT_EQ(shortcuts.back(), "Ctrl+Shift+Up");  // the slider's own key did not travel on
}

// A main window not shown yet, its timers run by hand, audio ready.
std::unique_ptr<MainWindow> unshown_ready_window() {
  test::qt_app();
  auto created = MainWindow::create();
  if (!created) {
    ADD_FAILURE() << created.error().toStdString();
    return nullptr;
  }
  (*created)->set_manual_timers(true);
  (*created)->set_audio_ready(true);
  return std::move(*created);
}

// The cart area is built after the window's first frame; a key that comes
// sooner builds it first, so the key meets the window as it always is: a
// cart key plays its pad, Tab from the microphone goes on to the first pad.
TEST(MainWindowView, AKeyBeforeTheFirstFrameFindsTheCartAreaBuilt) {
  struct Case {
    const char* name;
    const char* focused;  // before the key
    int key;
    const char* focused_after;
    std::vector<QString> cart_keys;
  };
  const Case cases[] = {
      {"cart key", "key_scope", Qt::Key_F1, "key_scope", {"F1"}},
      {"Tab", "microphone_volume_slider", Qt::Key_Tab, "effects_pad_0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = unshown_ready_window();
    ASSERT_TRUE(created);
    MainWindow& w = *created;
    CartPadRow ready;
    ready.caption = QStringLiteral("Jingle");
    ready.label = QStringLiteral("F1 · Jingle · Ready");
    ready.loaded = true;
    w.effect_pads().set_rows(std::vector<CartPadRow>(8, ready));
    w.liner_pads().set_rows(std::vector<CartPadRow>(8, ready));
    std::vector<QString> cart_keys;
    bool built_when_heard = false;
    w.on_cart_key_pressed([&](QString key, bool) {
      cart_keys.push_back(key);
      built_when_heard = test::find_item(w.window(), "effects_pad_0") != nullptr;
      return true;
    });

    EXPECT_FALSE(w.view_complete());
    w.window()->show();
    ASSERT_FALSE(w.view_complete()) << "no frame was drawn yet";
    EXPECT_EQ(test::find_item(w.window(), "cart_area"), nullptr);
    test::required_item(w.window(), c.focused)->forceActiveFocus();

    QTest::keyClick(w.window(), static_cast<Qt::Key>(c.key));
    EXPECT_TRUE(w.view_complete());
    EXPECT_EQ(cart_keys, c.cart_keys);
    EXPECT_EQ(built_when_heard, !c.cart_keys.empty());
    QQuickItem* focused = w.window()->activeFocusItem();
    EXPECT_EQ(focused ? focused->objectName() : QString(), QString::fromLatin1(c.focused_after));

    // The frame that comes afterwards builds nothing a second time.
    QPointer<QQuickItem> area = test::find_item(w.window(), "cart_area");
    test::settle(w.window());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    test::settle(w.window());
    EXPECT_TRUE(area);
    EXPECT_EQ(test::find_item(w.window(), "cart_area"), area.data());
  }
}

// The menus' entries are built after the window's first frame too; an access
// letter pressed sooner opens its menu with its entries there, the first one
// focused for a screen reader, and the frame afterwards builds none again.
TEST(MainWindowView, AMenuOpenedBeforeTheFirstFrameHasItsEntries) {
  auto created = unshown_ready_window();
  ASSERT_TRUE(created);
  MainWindow& w = *created;
  w.window()->show();
  ASSERT_FALSE(w.view_complete()) << "no frame was drawn yet";
  EXPECT_EQ(test::find_item(w.window(), "exit_entry"), nullptr);
  test::required_item(w.window(), "refresh_button")->forceActiveFocus();

  QTest::keyClick(w.window(), Qt::Key_F, Qt::AltModifier);
  test::settle(w.window());
  EXPECT_TRUE(w.view_complete());
  QObject* file_menu = w.window()->findChild<QObject*>(QStringLiteral("file_menu"));
  ASSERT_TRUE(file_menu);
  for (int i = 0; i < 100 && !file_menu->property("opened").toBool(); ++i) QTest::qWait(10);
  EXPECT_TRUE(file_menu->property("opened").toBool());
  test::settle(w.window());
  QQuickItem* focused = w.window()->activeFocusItem();
  EXPECT_EQ(focused ? focused->objectName() : QString(), QStringLiteral("load_deck_a_entry"));

  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window()));
  test::settle(w.window());
  for (const char* entry : {"exit_entry", "show_queue_entry", "about_entry"})
    EXPECT_EQ(w.window()->findChildren<QQuickItem*>(QLatin1String(entry)).size(), 1) << entry;
}

// A control that becomes unavailable under the focus keeps it: it refuses
// the keys that would press or move it, says so to a screen reader, and
// lets the focus go on only when the presenter moves it. Three cases: a
// deck load running under "Load file…", the broadcast ending under
// "Disconnect broadcast", the queue starting under the crossfader.
TEST(MainWindowView, AControlThatBecomesUnavailableUnderTheFocusKeepsIt) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  int loads = 0, disconnects = 0, crossfades = 0, monitor_toggles = 0;
  w.on_load_local_track([&](int deck) { loads += deck == 1; });
  w.on_disconnect_broadcast([&] { ++disconnects; });
  w.on_crossfader_moved([&](float) { ++crossfades; });
  w.on_monitoring_toggled([&](bool) { ++monitor_toggles; });
  DeckRow loaded;
  loaded.loaded = true;
  w.set_deck_row_b(loaded);
  w.set_broadcast_active(true);
  w.set_audio_ready(true);
  v->settle();

  struct Case {
    const char* control;
    QQuickItem* item;
    int key;
    std::function<void(bool)> make_unavailable;
    int* presses;
  } cases[] = {
      {"deck B load", test::find_item(v->window(), "deck_panel_b")->findChild<QQuickItem*>("deck_load_button"),
       Qt::Key_Space,
       [&](bool on) {
         DeckRow r = loaded;
         r.loading = on;
         w.set_deck_row_b(r);
       },
       &loads},
      {"disconnect", v->item("disconnect_button"), Qt::Key_Space, [&](bool on) { w.set_broadcast_active(!on); },
       &disconnects},
      {"crossfader", v->item("crossfader_slider"), Qt::Key_Right, [&](bool on) { w.set_queue_active(on); },
       &crossfades},
      // (A check box too: the audio engine stopping under the monitoring box.)
      {"monitoring", v->item("monitoring_check"), Qt::Key_Space, [&](bool on) { w.set_audio_ready(!on); },
       &monitor_toggles},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.item) << c.control;
    c.item->forceActiveFocus(Qt::TabFocusReason);
    v->settle();
    ASSERT_EQ(v->focused(), c.item) << c.control;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.item);
    ASSERT_TRUE(iface) << c.control;
    EXPECT_EQ(iface->text(QAccessible::Description), "") << c.control;

    c.make_unavailable(true);
    v->settle();
    QTest::qWait(0);  // a deferred hand-off would run now
    v->settle();
    EXPECT_EQ(v->focused(), c.item) << c.control;
    EXPECT_EQ(iface->text(QAccessible::Description), "Unavailable") << c.control;
    const double value = c.item->property("value").toReal();
    v->press(c.key);
    v->press(Qt::Key_Return);
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
      for (const QString& action : actions->actionNames()) actions->doAction(action);
    }
    if (QAccessibleValueInterface* values = iface->valueInterface()) values->setCurrentValue(50.0);
    v->settle();
    EXPECT_EQ(*c.presses, 0) << c.control << " was pressed while unavailable";
    EXPECT_EQ(c.item->property("value").toReal(), value) << c.control;
    EXPECT_EQ(v->focused(), c.item) << c.control;

    // Available again, the same control takes the next press.
    c.make_unavailable(false);
    v->settle();
    EXPECT_EQ(v->focused(), c.item) << c.control;
    EXPECT_EQ(iface->text(QAccessible::Description), "") << c.control;
    v->press(c.key);
    EXPECT_EQ(*c.presses, 1) << c.control;
    *c.presses = 0;

    // Unavailable and left by Tab, it is disabled and Shift+Tab passes it by.
    c.make_unavailable(true);
    v->settle();
    v->press(Qt::Key_Tab);
    QQuickItem* next = v->focused();
    EXPECT_NE(next, c.item) << c.control;
    EXPECT_FALSE(c.item->isEnabled()) << c.control;
    v->press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(v->focused(), c.item) << c.control;
    c.make_unavailable(false);
    v->settle();
  }

  // In Spanish the screen reader hears "No disponible".
  QQuickItem* disconnect = v->item("disconnect_button");
  disconnect->forceActiveFocus(Qt::TabFocusReason);
  // As the program switches: the window's language first, so the texts the
  // switch retranslates are not results to speak.
  w.set_language(1);
  ASSERT_TRUE(select_ui_language("es"));
  w.set_broadcast_active(false);
  v->settle();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(disconnect)->text(QAccessible::Description), "No disponible");
  w.set_language(0);
  ASSERT_TRUE(select_ui_language("en"));
}

// A button whose own press makes it unavailable ("Connect broadcast" once
// the one server is on air, "Disconnect broadcast" once the broadcast ends)
// keeps the focus without saying "Unavailable": the result is spoken
// instead. Made unavailable by anything else, it says so.
TEST(MainWindowView, AButtonItsOwnPressMakesUnavailableSaysNoUnavailable) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  int connects = 0, disconnects = 0;
  w.on_connect_broadcast([&] { ++connects; });
  w.on_disconnect_broadcast([&] { ++disconnects; });
  w.set_server_count(1);
  w.set_audio_ready(true);
  v->settle();
  auto on_air = [&](bool on) {
    w.set_broadcast_active(on);
    w.set_connected_server_count(on ? 1 : 0);
  };
  struct Case {
    const char* button;
    bool on_air_before;
    int* presses;
  } cases[] = {{"connect_button", false, &connects}, {"disconnect_button", true, &disconnects}};
  for (const Case& c : cases) {
    QQuickItem* button = v->item(c.button);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(iface) << c.button;
    for (bool pressed : {true, false}) {
      on_air(c.on_air_before);
      v->settle();
      button->forceActiveFocus(Qt::TabFocusReason);
      v->settle();
      if (pressed) {
        v->press(Qt::Key_Space);
        EXPECT_EQ(*c.presses, 1) << c.button;
        *c.presses = 0;
      }
      on_air(!c.on_air_before);
      v->settle();
      EXPECT_EQ(v->focused(), button) << c.button;
      EXPECT_EQ(iface->text(QAccessible::Description), pressed ? "" : "Unavailable") << c.button << pressed;
    }
  }
}

// A control without a hold of its own (the queue's spin box) disabled under
// the focus leaves it on the resting place, not on the scroll view or a
// neighbour; shortcuts keep arriving, also from the scroll view itself
// should the focus ever rest there.
TEST(MainWindowView, AControlDisabledUnderTheFocusRestsItAndShortcutsStillArrive) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  std::vector<QString> shortcuts;
  w.on_shortcut_key_pressed([&](KeyEvent ev, bool) {
    shortcuts.push_back((ev.control ? "Ctrl+" : "") + QString(ev.shift ? "Shift+" : "") + ev.text);
    return ev.control;
  });
  std::vector<QString> carts;
  w.on_cart_key_pressed([&](QString key, bool) {
    carts.push_back(key);
    return true;
  });
  w.set_show_queue(true);
  const std::uint64_t ids[] = {1, 2};
  const QString titles[] = {"One", "Two"};
  w.queue_rows().set_entries(ids, [&](std::size_t i) { return titles[i]; });
  w.set_queue_count(2);
  v->settle();
  QQuickItem* spin = v->item("queue_destination_spin");
  ASSERT_TRUE(spin);
  spin->forceActiveFocus(Qt::TabFocusReason);
  v->settle();
  ASSERT_TRUE(spin->hasActiveFocus());

  w.set_queue_count(0);
  v->settle();
  ASSERT_FALSE(spin->isEnabled());
  QTest::keyClick(v->window(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(shortcuts, (std::vector<QString>{"Ctrl+Shift+Right"}));
  shortcuts.clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return v->focused() == v->item("refresh_button"); }))
      << (v->focused() ? v->focused()->metaObject()->className() : "none") << " "
      << (v->focused() ? v->focused()->objectName().toStdString() : "");

  // Focus on the scroll view: keys with Ctrl or Alt reach the shortcuts,
  // plain keys still the cart keys, each once.
  QQuickItem* scroll = v->item("main_scroll");
  scroll->forceActiveFocus();
  v->settle();
  ASSERT_TRUE(v->focused() == scroll || scroll->isAncestorOf(v->focused()))
      << v->focused()->metaObject()->className() << " " << v->focused()->objectName().toStdString();
  QTest::keyClick(v->window(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(v->window(), Qt::Key_M, Qt::ControlModifier);
  QTest::keyClick(v->window(), Qt::Key_1);
  EXPECT_EQ(shortcuts, (std::vector<QString>{"Ctrl+Shift+Right", "Ctrl+M", "1"}));
  EXPECT_EQ(carts, (std::vector<QString>{"1"}));
}

// A control made unavailable while the focus is elsewhere moves nothing, and
// one made unavailable after the focus left it for a control of the
// presenter's choice does not pull the focus back.
TEST(MainWindowView, OnlyTheFocusedControlBeingDisabledMovesTheFocus) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  w.set_audio_ready(true);
  QQuickItem* refresh = v->item("refresh_button");
  v->item("crossfader_slider")->forceActiveFocus(Qt::TabFocusReason);
  refresh->forceActiveFocus(Qt::TabFocusReason);
  w.set_queue_active(true);
  v->settle();
  EXPECT_EQ(v->focused(), refresh);
  EXPECT_FALSE(v->item("crossfader_slider")->isEnabled());
}

TEST(MainWindowView, HidingTheQueueRestsTheFocusOnRefreshAtTheTop) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  v->resize(780, 640);
  w.set_queue_count(3);  // the list takes the focus while it has tracks to choose
  w.toggle_queue();
  v->settle();
  QQuickItem* list = v->item("queue_list");
  ASSERT_TRUE(list);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasActiveFocus(); }));  // on the panel's 20 ms steps
  EXPECT_TRUE(w.queue_list_has_focus());
  flickable(*v)->setProperty("contentY", 120.0);
  w.toggle_queue();
  v->settle();
  EXPECT_TRUE(v->item("refresh_button")->hasActiveFocus());
  EXPECT_FALSE(w.queue_list_has_focus());
  EXPECT_EQ(v->scroll_y(), 0);
}

TEST(MainWindowView, FocusRequestsScrollOnOneTickAndFocusOnTheNext) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  v->resize(780, 640);
  w.tick_timers();  // start-up focus: the queue is hidden, nothing moves
  EXPECT_FALSE(w.initial_focus_pending());

  // Carts shown by the View menu: "Stop all carts" comes into view, then takes the focus.
  w.set_show_carts(false);
  v->settle();
  w.set_pending_view_action(2);
  w.tick_timers();
  v->settle();
  QQuickItem* stop = v->item("stop_all_carts_button");
  EXPECT_FALSE(stop->hasActiveFocus());
  w.tick_timers();
  v->settle();
  const QRectF view = visible_area(*v);
  EXPECT_GE(v->rect("stop_all_carts_cell").top(), view.top() - 0.5);
  EXPECT_LE(v->rect("stop_all_carts_cell").bottom(), view.bottom() + 0.5);
  w.tick_timers();
  EXPECT_TRUE(stop->hasActiveFocus());

  struct Target {
    int number;
    QQuickItem* control;
  };
  const Target targets[] = {
      {1, v->item("deck_panel_a")->findChild<QQuickItem*>("deck_volume_slider")},
      {2, v->item("deck_panel_b")->findChild<QQuickItem*>("deck_volume_slider")},
      {3, v->item("microphone_volume_slider")},
      {4, v->item("crossfader_slider")},
  };
  for (const auto& t : targets) {
    flickable(*v)->setProperty("contentY", flickable(*v)->property("contentHeight").toReal());
    v->settle();
    w.set_focus_target(t.number);
    w.set_focus_request_state(1);
    w.tick_timers();
    v->settle();
    EXPECT_FALSE(t.control->hasActiveFocus()) << t.number;
    EXPECT_GE(v->rect(t.control).top(), visible_area(*v).top() - 0.5) << t.number;
    w.tick_timers();
    EXPECT_TRUE(t.control->hasActiveFocus()) << t.number;
    EXPECT_EQ(w.focus_request_state(), 0);
  }
}

TEST(MainWindowView, InitialFocusGoesToTheQueueListWhenShown) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  w.set_queue_count(3);
  w.set_show_queue(true);
  v->settle();
  w.tick_timers();
  v->settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return v->item("queue_list")->hasActiveFocus(); }));
  EXPECT_TRUE(w.queue_list_has_focus());
}

// The main area's vertical scroll bar (the style's own), found by its type.
QQuickItem* vertical_scroll_bar(const MainWindowView& v) {
  for (QQuickItem* child : v.item("main_scroll")->childItems())
    if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical) return child;
  return nullptr;
}

// Fusion draws the handle only while the content moves; a presenter must see
// at a glance that the window goes on below, and nothing when it does not.
TEST(MainWindowView, TheScrollBarShowsWheneverTheContentIsTallerThanTheView) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  v->facade().set_show_queue(true);
  v->settle();
  ASSERT_EQ(v->window()->width(), 980) << "the default size";
  const double hidden = flickable(*v)->property("contentHeight").toReal() - flickable(*v)->height();
  ASSERT_GT(hidden, 0) << "the microphone, carts and queue go on below the view";
  QQuickItem* bar = vertical_scroll_bar(*v);
  ASSERT_TRUE(bar);
  auto handle = [bar] { return bar->property("contentItem").value<QQuickItem*>(); };
  EXPECT_TRUE(bar->isVisible());
  EXPECT_LT(bar->property("size").toReal(), 1.0);
  EXPECT_GT(handle()->opacity(), 0.5) << "drawn without moving the content first";
  EXPECT_GE(v->rect(bar).right(), v->rect("main_scroll").right() - 0.5) << "along the right edge";
  EXPECT_LE(v->rect(bar).width(), 14) << "in the strip the content leaves free";

  // Still drawn after the presenter scrolls and stops.
  flickable(*v)->setProperty("contentY", hidden);
  v->settle();
  flickable(*v)->setProperty("contentY", 0);
  v->settle();
  EXPECT_GT(handle()->opacity(), 0.5);

  // Room for everything: nothing to scroll, the handle fades out.
  v->resize(980, 800 + static_cast<int>(std::ceil(hidden)) + 40);
  ASSERT_LE(flickable(*v)->property("contentHeight").toReal(), flickable(*v)->height());
  EXPECT_TRUE(QTest::qWaitFor([&] { return handle()->opacity() == 0.0; })) << handle()->opacity();
  v->resize(980, 800);
  EXPECT_GT(handle()->opacity(), 0.5) << "back as soon as the content is taller again";
}

// Start-up with the queue shown gives its list the focus when it has tracks,
// but the window opens at its top: the decks stay in view. An empty queue
// (as every real start has it) takes no focus: it stays on the first
// control, in view, as with the queue hidden.
TEST(MainWindowView, StartUpWithTheQueueShownKeepsTheDecksInView) {
  for (const int tracks : {3, 0}) {
    SCOPED_TRACE(testing::Message() << tracks << " tracks");
    auto v = MainWindowView::open();
    ASSERT_TRUE(v);
    MainWindow& w = v->facade();
    keep_focus_in_view(w);
    const std::uint64_t ids[] = {1, 2, 3};
    const QString titles[] = {"Morning jingle", "Weather", "News"};
    w.queue_rows().set_entries(std::span(ids, tracks), [&](std::size_t i) { return titles[i]; });
    w.set_queue_count(tracks);
    w.set_show_queue(true);
    v->settle();
    ASSERT_GT(v->rect("queue_loader").bottom(), visible_area(*v).bottom()) << "the queue starts below the view";
    w.tick_timers();
    // The engine becomes ready meanwhile: the program focuses the first control.
    w.set_audio_ready(true);
    w.focus_first_control();
    QQuickItem* landing = v->item(tracks ? "queue_list" : "monitoring_check");
    ASSERT_TRUE(QTest::qWaitFor([&] { return landing->hasActiveFocus(); }));
    QTest::qWait(100);  // the queue's own focus steps are over
    v->settle();
    EXPECT_TRUE(landing->hasActiveFocus());
    EXPECT_EQ(v->scroll_y(), 0);
    for (const char* deck : {"deck_panel_a", "deck_panel_b"})
      EXPECT_TRUE(visible_area(*v).contains(v->rect(deck).topLeft())) << deck;

    const QRectF window(QPointF(0, 0), v->window()->size());
    if (!tracks) EXPECT_TRUE(window.contains(v->rect("monitoring_check"))) << "the focus is seen";

    // From there the keyboard brings what it focuses into view as before.
    v->press(Qt::Key_Tab);
    QQuickItem* next = v->focused();
    ASSERT_TRUE(next && next != landing);
    if (tracks) {
      EXPECT_GT(v->scroll_y(), 0);
      EXPECT_GE(v->rect(next).top(), visible_area(*v).top() - 0.5);
      EXPECT_LE(v->rect(next).bottom(), visible_area(*v).bottom() + 0.5);
    } else {
      EXPECT_TRUE(window.contains(v->rect(next))) << "the first Tab goes on from the top";
    }
  }
}

// Up and Down step every horizontal slider of the window as Right and Left
// do: the decks' position, volume and tempo, the crossfader and the levels.
TEST(MainWindowView, UpAndDownStepEverySliderAsRightAndLeftDo) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  DeckRow row;
  row.title = "Track";
  row.loaded = true;
  row.duration = 300;
  w.set_deck_row_a(row);
  w.set_deck_row_b(row);
  w.set_audio_ready(true);
  v->settle();
  std::vector<std::string> names;
  for (QQuickItem* slider : test::key_sliders(v->window()->contentItem())) {
    const std::string name = slider->objectName().toStdString();
    names.push_back(name);
    EXPECT_EQ(test::arrow_step_problem(v->window(), slider), "") << name;
  }
  for (const char* name : {"deck_position_slider", "deck_volume_slider", "deck_tempo_slider"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 2) << name;
  for (const char* name : {"crossfader_slider", "master_volume_slider"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
}

// Keeps a picture of the window for a person to look at: screenshots/ in the
// build folder. TARVIK_TEST_HOLD_MS keeps it shown that long (for a look under Xvfb).
TEST(MainWindowView, LeavesAScreenshot) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  // As start-up leaves it: the queue shown, its list focused.
  keep_focus_in_view(v->facade());
  v->facade().set_show_queue(true);
  const std::uint64_t ids[] = {1, 2};
  const QString titles[] = {"Morning jingle", "Weather"};
  v->facade().queue_rows().set_entries(ids, [&](std::size_t i) { return titles[i]; });
  v->facade().set_queue_count(2);
  v->settle();
  v->facade().tick_timers();
  EXPECT_TRUE(QTest::qWaitFor([&] { return v->item("queue_list")->hasActiveFocus(); }));
  v->settle();
  ASSERT_TRUE(QDir().mkpath("screenshots"));
  const QImage shot = v->window()->grabWindow();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save("screenshots/main_window.png"));
  const int hold = qEnvironmentVariableIntValue("TARVIK_TEST_HOLD_MS");
  if (hold > 0) QTest::qWait(hold);
}

}  // namespace
}  // namespace tarvik::main_window_view_test
