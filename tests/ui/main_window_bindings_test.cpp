// The main window's own bindings, offscreen on the real QML: the header and
// status strip, the mixer and microphone groups, the titled groups, the deck
// row's forwards, "Stop all carts" and the cart area. Each control is worked
// as the presenter works it (pointer, keys) and checked against the window
// callbacks it reaches; program writes must reach none.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFont>
#include <QJSValue>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/ui/call_log.h"
#include "tests/support/ui/view_harness.h"
#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::main_window_bindings_test {
namespace {

using test::MainWindowView;

// Every window callback these controls reach, written down as "name(args)";
// the typed BPM is answered "checked {text}".
struct Calls : test::CallLog {
  // The base class logs the callbacks listed by name. The typed BPM is set up separately because
  // its callback has to return an answer as well as be logged.
  explicit Calls(MainWindow& w)
      : CallLog(w, {"connect_broadcast", "disconnect_broadcast", "refresh_levels", "monitoring_toggled",
                    "crossfader_moved", "master_volume_changed", "headphone_volume_changed", "microphone_toggled",
                    "microphone_mute_toggled", "microphone_volume_changed", "stop_all_carts", "play_cart",
                    "adjust_deck_bpm", "load_local_track", "match_deck_tempo", "prelisten_deck", "seek_deck",
                    "seek_deck_by", "stop_deck", "deck_tempo_changed", "play_pause_deck", "deck_volume_changed"}) {
    // The handler keeps a pointer to this object, so the log must stay alive and in place as long
    // as the window may call it.
    w.on_apply_bpm_entry([this](int deck, QString text) {
      add("apply_bpm_entry(" + CallLog::text(deck) + ", " + CallLog::text(text) + ")");
      return QStringLiteral("checked %1").arg(text);
    });
  }
};

using Log = std::vector<std::string>;

// A missing element is recorded as a failure without ending the test, and the null still goes back
// to the caller. Assert on the result before reading through it where the element may be absent.
QAccessibleInterface* accessible(QQuickItem* item) {
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!iface) ADD_FAILURE() << "no accessible element";
  return iface;
}

// isEnabled gives the effective state, so an item inside a disabled parent counts as disabled too.
bool enabled(const MainWindowView& v, const char* name) { return v.item(name)->isEnabled(); }

// Brings a control of the scrolled column into view, then clicks it, as the
// presenter scrolls to it first.
void click(MainWindowView& v, QQuickItem* item) {
  // This rectangle serves the scrolling alone. Once the column has moved it is out of date, so the
  // click is given the item and not these coordinates.
  const QRectF r = v.rect(item);
  v.facade().scroll_into_view(static_cast<float>(r.y()), static_cast<float>(r.height()));
  // The scroll has to take effect before the click, or the pointer would land where the control
  // used to be.
  v.settle();
  v.click(item);
}

// Drags a slider's handle from its centre to well past one end of its track.
void drag_past(MainWindowView& v, QQuickItem* slider, bool to_right) {
  v.facade().scroll_into_view(static_cast<float>(v.rect(slider).y()), static_cast<float>(slider->height()));
  v.settle();
  // Measured again after the scroll, because the rectangle used for scrolling no longer holds. The
  // press position and the end point both depend on it.
  const QRectF r = v.rect(slider);
  // A slider that gives no handle item is pressed at its centre instead.
  const QPoint handle = slider->property("handle").value<QQuickItem*>()
                            ? v.rect(slider->property("handle").value<QQuickItem*>()).center().toPoint()
                            : r.center().toPoint();
  // The pointer keeps the handle while it leaves the track; it stays inside the window.
  const int beyond = to_right ? static_cast<int>(r.right()) + 200 : static_cast<int>(r.left()) - 200;
  // The end point keeps the handle's height, so the drag is purely horizontal. For a track ending
  // at 700 the target is 900 in a window 1000 wide, but 799 in one 800 wide.
  const QPoint end(std::clamp(beyond, 0, v.window()->width() - 1), handle.y());
  QTest::mousePress(v.window(), Qt::LeftButton, Qt::NoModifier, handle);
  // The way is split into ten moves, so the slider follows a drag and not one jump. With 300
  // pixels to go the moves reach 30, 60 and so on, and the tenth lands exactly on the end point
  // before the release.
  for (int step = 1; step <= 10; ++step) {
    QTest::mouseMove(v.window(), handle + (end - handle) * step / 10);
  }
  QTest::mouseRelease(v.window(), Qt::LeftButton, Qt::NoModifier, end);
  v.settle();
}

TEST(HeaderAndStatus, BroadcastButtonsFollowTheConnectRule) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  struct Case {
    bool ready, active;
    int servers, connected;
    bool connect, disconnect;
  };
  // Connecting needs a ready engine and either no active broadcast or a server still missing;
  // disconnecting needs just an active broadcast. So two of two servers connected turns connecting
  // off, two of three leaves it on, and the last row allows it despite equal counts because no
  // broadcast is active.
  const Case cases[] = {
      {false, false, 0, 0, false, false}, {false, true, 2, 1, false, true}, {true, false, 0, 0, true, false},
      {true, true, 2, 1, true, true},     {true, true, 2, 2, false, true},  {true, true, 3, 2, true, true},
      {true, false, 3, 3, true, false},
  };
  // One window serves all the rows, so each row writes all four properties; anything left out
  // would carry over from the row before.
  for (const Case& c : cases) {
    w.set_audio_ready(c.ready);
    w.set_broadcast_active(c.active);
    w.set_server_count(c.servers);
    w.set_connected_server_count(c.connected);
    // Names the row in a failure by its four inputs: ready and active with two servers and one
    // connected reads "1121".
    const std::string which = std::to_string(c.ready) + std::to_string(c.active) + std::to_string(c.servers) +
                              std::to_string(c.connected);
    EXPECT_EQ(enabled(*v, "connect_button"), c.connect) << which;
    // The menu entry has to follow the same rule as the button, so that the two ways to one
    // command cannot disagree.
    EXPECT_EQ(enabled(*v, "connect_broadcast_entry"), c.connect) << which;
    EXPECT_EQ(enabled(*v, "disconnect_button"), c.disconnect) << which;
    EXPECT_EQ(enabled(*v, "disconnect_broadcast_entry"), c.disconnect) << which;
  }
  // The refresh button is always there to press.
  w.set_audio_ready(false);
  EXPECT_TRUE(enabled(*v, "refresh_button"));
}

TEST(HeaderAndStatus, ButtonsReachTheirCallbacksOnlyWhileEnabled) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  // Both broadcast buttons are still disabled here, so of these three clicks the refresh alone may
  // reach the log.
  click(*v, v->item("connect_button"));
  click(*v, v->item("disconnect_button"));
  click(*v, v->item("refresh_button"));
  EXPECT_EQ(calls.take(), (Log{"refresh_levels()"}));
  w.set_audio_ready(true);
  w.set_broadcast_active(true);
  // Two servers with one connected enables both buttons at once, as the table in the test before
  // shows.
  w.set_server_count(2);
  w.set_connected_server_count(1);
  click(*v, v->item("connect_button"));
  // One button is worked by the pointer and the other by the keyboard. The key goes to whatever
  // holds the focus, so the focus must be set first.
  v->item("disconnect_button")->forceActiveFocus();
  v->press(Qt::Key_Space);
  EXPECT_EQ(calls.take(), (Log{"connect_broadcast()", "disconnect_broadcast()"}));
}

TEST(HeaderAndStatus, MonitoringTogglesOncePerUserChangeAndFollowsTheProgram) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  QQuickItem* box = v->item("monitoring_check");
  click(*v, box);  // disabled before the engine runs
  EXPECT_TRUE(calls.take().empty());
  EXPECT_FALSE(box->property("checked").toBool());

  w.set_audio_ready(true);
  click(*v, box);
  EXPECT_EQ(calls.take(), (Log{"monitoring_toggled(true)"}));
  // The box writes the window's property as well as calling back, so the program can read the new
  // state from either.
  EXPECT_TRUE(w.monitoring());
  box->forceActiveFocus();
  EXPECT_TRUE(w.monitoring_has_focus());
  v->press(Qt::Key_Space);
  EXPECT_EQ(calls.take(), (Log{"monitoring_toggled(false)"}));
  EXPECT_FALSE(w.monitoring());
  // Return and Enter toggle it too; a held key's repeats flip nothing more.
  v->press(Qt::Key_Return);
  EXPECT_EQ(calls.take(), (Log{"monitoring_toggled(true)"}));
  // The Enter key of the number pad is a key of its own and comes with the keypad modifier, so it
  // is tested apart from Return.
  v->press(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(calls.take(), (Log{"monitoring_toggled(false)"}));
  // The last argument marks the press as a repeat of a held key. The box must stay off, as the
  // last real press left it.
  v->press(Qt::Key_Return, Qt::NoModifier, true);
  EXPECT_TRUE(calls.take().empty());
  EXPECT_FALSE(w.monitoring());

  w.set_monitoring(true);  // the program's write: the box follows, nothing is reported
  EXPECT_TRUE(box->property("checked").toBool());
  EXPECT_TRUE(calls.take().empty());
  // Moving the focus away shows that the window's focus property follows in both directions.
  v->item("refresh_button")->forceActiveFocus();
  EXPECT_FALSE(w.monitoring_has_focus());
}

// The line is the status, the settings status and the server message with one space between
// neighbours, and the separators stay when a part is empty. That is why "Ready." and "No server."
// stand two spaces apart until "Saved." fills the middle. The diagnostics bring their own space
// and are added only while shown.
TEST(HeaderAndStatus, EngineStatusJoinsItsPartsBySingleSpaces) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  auto engine = [&] { return v->item("engine_status_field")->property("text").toString(); };
  EXPECT_EQ(engine(), "Starting audio…  ");
  ASSERT_TRUE(select_ui_language("es"));
  // The starting text is the window's own and is translated. The texts written further down come
  // from the program and appear as given.
  EXPECT_EQ(engine(), "Iniciando audio…  ");
  ASSERT_TRUE(select_ui_language("en"));

  w.set_status_text("Ready.");
  w.set_server_message("No server.");
  EXPECT_EQ(engine(), "Ready.  No server.");
  w.set_settings_status("Saved.");
  w.set_diagnostics_text("Underruns: 0");
  // The diagnostics text has been written by now but is not switched on, so it must leave no
  // trace, not even a space at the end.
  EXPECT_EQ(engine(), "Ready. Saved. No server.");
  w.set_show_diagnostics(true);
  EXPECT_EQ(engine(), "Ready. Saved. No server. Underruns: 0");
  // Written while the diagnostics are shown, so the line has to follow the text itself and not
  // just the switch.
  w.set_diagnostics_text("Underruns: 2");
  EXPECT_EQ(engine(), "Ready. Saved. No server. Underruns: 2");
  w.set_show_diagnostics(false);
  EXPECT_EQ(engine(), "Ready. Saved. No server.");

  QQuickItem* app = v->item("application_status_field");
  // The application line is made from the status summary alone; none of the parts written for the
  // engine line may appear in it.
  EXPECT_EQ(app->property("text").toString(), "");
  w.set_status_summary("Broadcasting to 2 servers");
  EXPECT_EQ(app->property("text").toString(), "Broadcasting to 2 servers");
  for (QQuickItem* field : {v->item("engine_status_field"), app}) {
    EXPECT_TRUE(field->property("readOnly").toBool());
  }
}

// The servers that are not on air show under the broadcast state, as plain
// text named by what it says, and go when all are on air again.
TEST(HeaderAndStatus, TheHeaderShowsTheServersThatAreNotOnAir) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* loader = v->item("server_problem_loader");
  // While there is no problem text the loader holds no item at all, so nothing takes up room in
  // the header or appears in the accessible tree.
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), nullptr);
  w.set_broadcast_state("Some servers are not connected");
  // The text carries markup and a line break on purpose: the tags must come out as typed, and the
  // two servers must stay on their own lines.
  w.set_server_problem_text("Wrong: <b>Authentication</b> rejected.\nBackup: Connecting\u2026");
  v->settle();
  auto* text = loader->property("item").value<QQuickItem*>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), "Wrong: <b>Authentication</b> rejected.\nBackup: Connecting\u2026");
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), text->property("text").toString());
  // Under the state, inside the header, between the name and the buttons.
  EXPECT_GE(v->rect(text).top(), v->rect("broadcast_state_text").bottom());
  // The half pixel allows for rounding in the layout. The text must not hang out of the header
  // row.
  EXPECT_LE(v->rect(text).bottom(), v->rect("header_row").bottom() + 0.5);
  EXPECT_LE(v->rect(text).right(), v->rect("connect_button").left());
  // An empty text takes the item away again, and does not merely hide it.
  w.set_server_problem_text("");
  v->settle();
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), nullptr);
}

// An accessibility client's set-value must not overwrite a status line (Qt
// writes a read-only field's text for it), and the line must go on following
// the program.
TEST(HeaderAndStatus, StatusFieldsKeepTheirTextUnderAnAccessibilitySetValue) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* engine = v->item("engine_status_field");
  QQuickItem* app = v->item("application_status_field");
  w.set_status_summary("On air");
  for (QQuickItem* field : {engine, app}) {
    QAccessibleInterface* iface = accessible(field);
    // The state and the text are read through this pointer next, so the test must end here if it
    // is null.
    ASSERT_TRUE(iface);
    EXPECT_TRUE(iface->state().readOnly);
    const QString before = field->property("text").toString();
    // The attempt itself, made through the same call an accessibility client's request ends in.
    // Both the field and what it answers to the client must be unchanged afterwards.
    iface->setText(QAccessible::Value, QStringLiteral("x"));
    EXPECT_EQ(field->property("text").toString(), before);
    EXPECT_EQ(iface->text(QAccessible::Value), before);
  }
  // These writes come after the attempt on purpose. A line that had kept its text but lost its
  // link to the program would pass the checks in the loop and fail here.
  w.set_status_text("Audio ready.");
  w.set_status_summary("Off air");
  EXPECT_EQ(engine->property("text").toString(), "Audio ready.  ");
  EXPECT_EQ(app->property("text").toString(), "Off air");
}

// Markup in program data (a track's tags, a server's reply) shows as typed:
// no rich text, no image fetched from the address it names.
TEST(HeaderAndStatus, ProgramTextsShowMarkupLiterallyAndLoadNothing) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QTcpServer listener;
  // Port 0 lets the system choose a free port on the local machine, so the test needs no outside
  // network and cannot collide with a port in use.
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  // Each text gets an image address with a path of its own on the listener, so a request that does
  // arrive tells which text caused it.
  auto markup = [&](const char* path) {
    return QStringLiteral("<img src=\"http://127.0.0.1:%1/%2\"><b>X</b>").arg(listener.serverPort()).arg(path);
  };
  w.set_now_playing(markup("now_playing.png"));
  w.set_broadcast_state(markup("broadcast_state.png"));
  w.set_master_level_text(markup("master_level.png"));
  w.set_microphone_level_text(markup("microphone_level.png"));
  v->settle();
  for (const char* name : {"now_playing_line", "broadcast_state_text", "master_level_text", "microphone_level_text"}) {
    QQuickItem* text = v->item(name);
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText) << name;
    EXPECT_TRUE(text->property("text").toString().startsWith("<img src=")) << name;
    // The accessible name must be the literal text too, so a reader hears what is on the screen.
    EXPECT_EQ(accessible(text)->text(QAccessible::Name), text->property("text").toString()) << name;
  }

  // A text that renders markup, for comparison, does fetch its image. Once
  // its request has arrived, the window's would have too.
  test::QmlSnippet rich(QStringLiteral(R"(import QtQuick
      Window { width: 200; height: 100; Text { text: '%1' } })")
                            .arg(markup("control.png").replace('\'', "\\'"))
                            .toUtf8());
  ASSERT_TRUE(rich.ok()) << rich.error().toStdString();
  QStringList requests;
  // Up to 200 rounds of 25 ms, so about five seconds, and the loop ends as soon as the comparison
  // request is in. Waiting for a request known to come is what makes the absence of the others
  // mean something.
  for (int i = 0; i < 200 && !requests.join(' ').contains("control.png"); ++i) {
    QTest::qWait(25);
    // Takes every connection waiting in this round, not just the first, so a request from one of
    // the window's texts is counted as well.
    while (QTcpSocket* s = listener.nextPendingConnection()) {
      s->waitForReadyRead(2000);
      // The first line of an HTTP request contains the path, which is all that is needed to tell
      // the requests apart.
      requests << QString::fromLatin1(s->readLine());
      delete s;
    }
  }
  ASSERT_TRUE(requests.join(' ').contains("control.png")) << "the comparison text fetched nothing";
  // Exactly one request, the comparison's. Any further one would come from a text in the window
  // that had rendered its markup.
  EXPECT_EQ(requests.size(), 1) << requests.join(' ').toStdString();
}

TEST(Mixer, SlidersReportUserChangesAndProgramWritesReachNothing) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  QQuickItem* cross = v->item("crossfader_slider");
  QQuickItem* master = v->item("master_volume_slider");
  QQuickItem* phones = v->item("headphone_volume_slider");
  EXPECT_EQ(cross->property("value").toReal(), 0);
  EXPECT_EQ(master->property("value").toReal(), 80);
  EXPECT_EQ(phones->property("value").toReal(), 80);
  // The crossfader runs from -100 to 100 with the middle at 0, the two volumes from 0 to 100.
  for (auto [slider, from, to] : {std::tuple{cross, -100, 100}, {master, 0, 100}, {phones, 0, 100}}) {
    EXPECT_EQ(slider->property("from").toReal(), from);
    EXPECT_EQ(slider->property("to").toReal(), to);
    EXPECT_GE(slider->height(), 20);
  }

  w.set_crossfader(40);
  w.set_master_volume(55);
  w.set_headphone_volume(12);
  EXPECT_EQ(cross->property("value").toReal(), 40);
  EXPECT_EQ(master->property("value").toReal(), 55);
  EXPECT_EQ(phones->property("value").toReal(), 12);
  // Three program writes have moved three sliders by now. Were they reported like user changes,
  // the program would receive its own values back as requests.
  EXPECT_TRUE(calls.take().empty());

  // Keys: the value moves, the window property follows, one report each.
  master->forceActiveFocus();
  // Left takes one step, from the 55 written above to 54. End goes from 12 straight to 100 and
  // still gives a single report.
  v->press(Qt::Key_Left);
  phones->forceActiveFocus();
  v->press(Qt::Key_End);
  EXPECT_EQ(calls.take(), (Log{"master_volume_changed(54)", "headphone_volume_changed(100)"}));
  EXPECT_EQ(w.master_volume(), 54);
  EXPECT_EQ(w.headphone_volume(), 100);

  // Dragged past either end: exactly the end values.
  drag_past(*v, cross, true);
  EXPECT_EQ(w.crossfader(), 100);
  drag_past(*v, cross, false);
  EXPECT_EQ(w.crossfader(), -100);
  drag_past(*v, master, false);
  EXPECT_EQ(w.master_volume(), 0);
  drag_past(*v, master, true);
  EXPECT_EQ(w.master_volume(), 100);
  // How many values a drag reports on its way is left open. What counts is that both ends of the
  // crossfader occur and that the last entry is the last drag, the master volume at 100.
  const Log dragged = calls.take();
  // Reading the last entry of an empty log is undefined, so the test must stop here if nothing was
  // reported.
  ASSERT_FALSE(dragged.empty());
  EXPECT_EQ(dragged.back(), "master_volume_changed(100)");
  EXPECT_NE(std::find(dragged.begin(), dragged.end(), "crossfader_moved(-100)"), dragged.end());
  EXPECT_NE(std::find(dragged.begin(), dragged.end(), "crossfader_moved(100)"), dragged.end());
}

TEST(Mixer, TheCrossfaderRestsWhileTheQueueDrivesTheDecks) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  QQuickItem* cross = v->item("crossfader_slider");
  // A value away from the middle, so that a reset to 0 as well as a move to either end would show
  // in the check below.
  w.set_crossfader(25);
  w.set_queue_active(true);
  EXPECT_FALSE(cross->isEnabled());
  // The pointer and the accessibility action are both tried, since a disabled state that stopped
  // just one of them would leave another way to move the slider.
  drag_past(*v, cross, true);
  accessible(cross)->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_TRUE(calls.take().empty());
  EXPECT_EQ(cross->property("value").toReal(), 25);
  w.set_queue_active(false);
  EXPECT_TRUE(cross->isEnabled());
  EXPECT_TRUE(v->item("master_volume_slider")->isEnabled());
}

TEST(TitledGroups, TheTitleLineExistsOnlyWhileTheTitleIsNotEmpty) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* group = v->item("mixer_group");
  QQuickItem* loader = v->item("mixer_caption");
  // The title text is made by a loader and has to be fetched through it. The pointer is good only
  // as long as the loader keeps this item.
  auto* caption = loader->property("item").value<QQuickItem*>();
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->property("text").toString(), "Mixer");
  EXPECT_EQ(caption->property("font").value<QFont>().weight(), QFont::DemiBold);
  // The value 0 is Text.NoWrap.
  EXPECT_EQ(caption->property("wrapMode").toInt(), 0);
  // The alpha part comes first in this notation: black at 0xe6 of 0xff, about 90 percent opaque.
  // The dark theme turns it into fully opaque white.
  EXPECT_EQ(caption->property("color").value<QColor>(), QColor::fromRgba(0xe6000000));
  w.set_dark_theme(true);
  EXPECT_EQ(caption->property("color").value<QColor>(), QColor::fromRgba(0xffffffff));
  // Title 16 below the group's top, the crossfader row 8 + 4 below the title.
  EXPECT_NEAR(v->rect(caption).y() - v->rect(group).y(), 16, 0.5);
  EXPECT_NEAR(v->rect("crossfader_row").y() - v->rect(caption).bottom(), 12, 0.5);
  EXPECT_NEAR(v->rect(group).bottom() - v->rect("volume_row").bottom(), 12, 0.5);
  // Both heights are measured now, while the title exists, because the checks after its removal
  // are worked out from them.
  const double with_title = group->height();
  const double title_height = caption->height();

  w.set_mixer_title("");
  v->settle();
  EXPECT_EQ(loader->property("item").value<QObject*>(), nullptr);
  EXPECT_NEAR(v->rect("crossfader_row").y() - v->rect(group).y(), 16 + 4, 0.5);  // body 16 below the top
  // With a title the row starts at 16 + title + 12 below the top, without one at 16 + 4. The group
  // must therefore shrink by the title's height and the gap of 8, and leave no empty line behind.
  EXPECT_NEAR(group->height(), with_title - title_height - 8, 0.5);
  // The group takes its accessible name from the same title, so it loses the name together with
  // the line.
  EXPECT_EQ(accessible(group)->text(QAccessible::Name), "");

  w.set_mixer_title("Mix");
  v->settle();
  // The loader has made a new item, so the pointer fetched at the start of the test must not be
  // used any more.
  caption = loader->property("item").value<QQuickItem*>();
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->property("text").toString(), "Mix");
  // A narrow window does not wrap the title.
  w.set_microphone_title(QString(200, QLatin1Char('W')));
  v->resize(780, 640);
  auto* mic = v->item("microphone_caption")->property("item").value<QQuickItem*>();
  ASSERT_TRUE(mic);
  // 200 wide letters cannot fit on one line in a window of 780. The height must still be that of
  // the one-line mixer title measured above.
  EXPECT_NEAR(mic->height(), title_height, 0.5);
}

TEST(Microphone, TheButtonFollowsTheEngineAndOnlyAsks) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* button = v->item("microphone_button");
  struct Case {
    bool ready, enabled, starting, refreshing;
    const char* text;
    bool clickable;
  };
  // Starting decides the text first, and then whether the microphone is on. The button can be
  // pressed only with the engine ready, no start under way and no refresh of the microphones
  // running. A refresh changes nothing in the text, so "Disable microphone" occurs both enabled
  // and disabled.
  const Case cases[] = {
      {false, false, false, false, "Enable microphone", false}, {true, false, false, false, "Enable microphone", true},
      {true, false, true, false, "Starting…", false},           {true, true, true, false, "Starting…", false},
      {true, true, false, false, "Disable microphone", true},   {true, true, false, true, "Disable microphone", false},
      {true, false, false, true, "Enable microphone", false},
  };
  for (const Case& c : cases) {
    w.set_audio_ready(c.ready);
    w.set_microphone_enabled(c.enabled);
    w.set_microphone_starting(c.starting);
    w.set_microphones_refreshing(c.refreshing);
    EXPECT_EQ(button->property("text").toString(), c.text);
    EXPECT_EQ(accessible(button)->text(QAccessible::Name), c.text);
    EXPECT_EQ(button->isEnabled(), c.clickable) << c.text << c.ready << c.refreshing;
  }

  Calls calls(w);
  // The last row of the table left a refresh running and the microphone off, so all four
  // properties are put into a known state before the click.
  w.set_audio_ready(true);
  w.set_microphone_starting(false);
  w.set_microphones_refreshing(false);
  w.set_microphone_enabled(true);
  click(*v, button);
  EXPECT_EQ(calls.take(), (Log{"microphone_toggled(false)"}));
  // The press is a request. Text and property stay as they were until the program answers by
  // writing the property, so the button does not claim a change that has not happened.
  EXPECT_EQ(button->property("text").toString(), "Disable microphone");
  EXPECT_TRUE(w.microphone_enabled());

  // Switched on from the keyboard, it keeps the focus while it starts and is
  // heard as starting, never as unavailable, on its way to on.
  w.set_microphone_enabled(false);
  button->forceActiveFocus(Qt::TabFocusReason);
  v->settle();
  QObject* attached = accessible_attached(button);
  QStringList descriptions;
  // Records every change of the description, not just its value at the checks. An "Unavailable"
  // that came and went during the start would otherwise be missed.
  watch_property(attached, "description",
                 [&] { descriptions.append(attached->property("description").toString()); });
  v->press(Qt::Key_Space);
  EXPECT_EQ(calls.take(), (Log{"microphone_toggled(true)"}));
  // This plays the program's answer to the press. The two key presses that follow find the button
  // starting and must reach no callback.
  w.set_microphone_starting(true);
  v->settle();
  v->press(Qt::Key_Space);
  v->press(Qt::Key_Return);
  EXPECT_TRUE(calls.take().empty()) << "pressed while starting";
  EXPECT_EQ(v->focused(), button);
  EXPECT_EQ(accessible(button)->text(QAccessible::Name), "Starting…");
  EXPECT_EQ(accessible(button)->text(QAccessible::Description), "");
  w.set_microphone_starting(false);
  w.set_microphone_enabled(true);
  v->settle();
  EXPECT_EQ(accessible(button)->text(QAccessible::Name), "Disable microphone");
  // The list must still be empty after the whole way from off through starting to on.
  EXPECT_EQ(descriptions, QStringList{}) << descriptions.join(" / ").toStdString();
  // A refused press still says why.
  w.set_microphones_refreshing(true);
  v->settle();
  // A refresh of the microphones is a different case from starting: here the description does give
  // the button as unavailable.
  EXPECT_EQ(accessible(button)->text(QAccessible::Description), "Unavailable");
  w.set_microphones_refreshing(false);
}

TEST(Microphone, MuteIsTheWindowPropertyAndTheSliderIsBoundOneWay) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  QQuickItem* mute = v->item("microphone_mute_check");
  QQuickItem* slider = v->item("microphone_volume_slider");
  EXPECT_EQ(slider->property("value").toReal(), 100);

  // Before the engine runs the slider and "Stop all carts" still work.
  click(*v, mute);
  // The click before this went to the disabled mute box and must leave no entry in the log, while
  // the key takes the volume from 100 to 99.
  slider->forceActiveFocus();
  v->press(Qt::Key_Left);
  click(*v, v->item("stop_all_carts_button"));
  EXPECT_EQ(calls.take(), (Log{"microphone_volume_changed(99)", "stop_all_carts()"}));
  EXPECT_FALSE(w.microphone_muted());
  // One way: the window keeps the engine's volume until the program writes it.
  EXPECT_EQ(w.microphone_volume(), 100);
  // The user has already moved the slider to 99. That it goes to 50 now shows that moving it did
  // not cut its binding to the window property.
  w.set_microphone_volume(50);
  EXPECT_EQ(slider->property("value").toReal(), 50);

  w.set_audio_ready(true);
  click(*v, mute);
  EXPECT_EQ(calls.take(), (Log{"microphone_mute_toggled(true)"}));
  // Unlike the microphone button, the mute box writes the window's property itself, so the state
  // has changed as soon as the click is done.
  EXPECT_TRUE(w.microphone_muted());
  w.set_microphone_muted(false);
  EXPECT_FALSE(mute->property("checked").toBool());
  EXPECT_TRUE(calls.take().empty());
  EXPECT_GE(v->rect("microphone_level_text").width(), 85);
  EXPECT_GE(v->rect("microphone_button").height(), 32);
}

TEST(CartStop, HiddenWithTheCartsItsMenuEntryStillStops) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  QQuickItem* stop = v->item("stop_all_carts_button");
  EXPECT_TRUE(stop->isVisible());
  // The button spans the whole width of the scrolled column.
  EXPECT_NEAR(stop->width(), v->rect("scroll_column").width(), 0.5);
  w.set_show_carts(false);
  v->settle();
  EXPECT_FALSE(stop->isVisible());
  // The entry is fired by its signal, without opening a menu. It has to work on its own, not by
  // way of the hidden button.
  QMetaObject::invokeMethod(v->item("stop_all_carts_entry"), "triggered");
  EXPECT_EQ(calls.take(), (Log{"stop_all_carts()"}));
}

CartPadRow pad(int slot) {
  CartPadRow row;
  row.caption = QStringLiteral("Pad %1").arg(slot);
  // The marker occurs twice and one call fills both places: slot 3 gives "3 · Pad 3 · Ready".
  row.label = QStringLiteral("%1 · Pad %1 · Ready").arg(slot);
  row.loaded = true;
  return row;
}

void fill_pads(MainWindow& w) {
  std::vector<CartPadRow> effects, liners;
  for (int i = 0; i < 8; ++i) {
    effects.push_back(pad(i));
    // The liner bank carries on the numbering, so its pad 0 is slot 8 and its pad 7 is slot 15.
    liners.push_back(pad(i + 8));
  }
  w.effect_pads().set_rows(effects);
  w.liner_pads().set_rows(liners);
}

TEST(CartBanks, BanksSitSideBySideAndFireTheirSlotsOnAir) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  fill_pads(w);
  v->settle();
  const QRectF area = v->rect("cart_area");
  const QRectF effects = v->rect("effects_grid");
  const QRectF liners = v->rect("liners_grid");
  // The gap of 8 is the same at the left and top edge, between the banks, and at the right and
  // bottom edge.
  EXPECT_NEAR(effects.x() - area.x(), 8, 0.5);
  EXPECT_NEAR(effects.y() - area.y(), 8, 0.5);
  EXPECT_NEAR(liners.x() - effects.right(), 8, 0.5);
  EXPECT_NEAR(area.right() - liners.right(), 8, 0.5);
  EXPECT_NEAR(area.bottom() - effects.bottom(), 8, 0.5);
  EXPECT_NEAR(effects.width(), liners.width(), 1);
  EXPECT_EQ(accessible(v->item("effects_grid"))->text(QAccessible::Name), "Effects");
  EXPECT_EQ(accessible(v->item("liners_grid"))->text(QAccessible::Name), "Liners");

  // The object names count within a bank, the callback counts across both: liner pad 0 is slot 8,
  // effects pad 7 stays 7 and liner pad 5 is 13. Pointer, Space key and accessibility press each
  // reach the same callback.
  click(*v, v->item("liners_pad_0"));
  click(*v, v->item("effects_pad_7"));
  v->item("liners_pad_5")->forceActiveFocus();
  v->press(Qt::Key_Space);
  accessible(v->item("effects_pad_2"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(calls.take(), (Log{"play_cart(8, false)", "play_cart(7, false)", "play_cart(13, false)",
                               "play_cart(2, false)"}));

  // Every Effects pad comes before every Liners pad in the Tab order.
  std::vector<QString> order;
  QQuickItem* it = v->item("microphone_volume_slider");
  // The walk should take 17 steps, for 16 pads and the stop button. The limit of 20 ends it when
  // that button is not met, since the focus chain runs in a circle.
  for (int guard = 0; guard < 20; ++guard) {
    it = it->nextItemInFocusChain(true);
    order.push_back(it->objectName());
    if (it->objectName() == "stop_all_carts_button") break;
  }
  std::vector<QString> expected;
  for (int i = 0; i < 8; ++i) expected.push_back(QStringLiteral("effects_pad_%1").arg(i));
  for (int i = 0; i < 8; ++i) expected.push_back(QStringLiteral("liners_pad_%1").arg(i));
  expected.push_back("stop_all_carts_button");
  // Comparing the whole list also catches a foreign control between the pads, not just a wrong
  // order of the banks.
  EXPECT_EQ(order, expected);
}

TEST(DeckRow, PanelsGetTheirRowsAndForwardWithTheirDeck) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  DeckRow a, b;
  a.title = "Morning jingle";
  b.title = "Weather";
  // Two different titles are needed, because each panel also receives the other deck's row and a
  // mix-up must be visible.
  w.set_deck_row_a(a);
  w.set_deck_row_b(b);
  w.set_headphone_ready(true);
  w.set_queue_active(true);
  QQuickItem* panel_a = v->item("deck_panel_a");
  QQuickItem* panel_b = v->item("deck_panel_b");
  // Unpacks the row from the panel's property, so what is compared is what the panel received and
  // not what the window was given.
  auto title = [](QQuickItem* panel, const char* row) {
    return panel->property(row).value<DeckRow>().title.toStdString();
  };
  EXPECT_EQ(title(panel_a, "deck_row"), "Morning jingle");
  EXPECT_EQ(title(panel_a, "other_deck_row"), "Weather");
  EXPECT_EQ(title(panel_b, "deck_row"), "Weather");
  EXPECT_EQ(title(panel_b, "other_deck_row"), "Morning jingle");
  for (QQuickItem* panel : {panel_a, panel_b}) {
    EXPECT_TRUE(panel->property("headphones_available").toBool());
    EXPECT_TRUE(panel->property("queue_active").toBool());
  }
  EXPECT_EQ(panel_a->property("deck_name").toString(), "Deck A");
  EXPECT_EQ(panel_b->property("deck_name").toString(), "Deck B");

  for (QQuickItem* panel : {panel_a, panel_b}) {
    // The calls go by name through the meta-object. A wrong name or argument type does not stop
    // the test here; it shows as an entry missing from the log at the end.
    QMetaObject::invokeMethod(panel, "adjust_bpm", Q_ARG(int, 2));
    QMetaObject::invokeMethod(panel, "load_file");
    QMetaObject::invokeMethod(panel, "match_tempo");
    QMetaObject::invokeMethod(panel, "prelisten");
    QMetaObject::invokeMethod(panel, "seek", Q_ARG(double, 12.5));
    QMetaObject::invokeMethod(panel, "seek_by", Q_ARG(double, -5));
    // The one call here without a deck: both panels end in the same refresh of the levels, so the
    // expected list has it without a number.
    QMetaObject::invokeMethod(panel, "refresh_position");
    QMetaObject::invokeMethod(panel, "stop");
    QMetaObject::invokeMethod(panel, "tempo_changed", Q_ARG(double, -3.5));
    QMetaObject::invokeMethod(panel, "play_pause");
    QMetaObject::invokeMethod(panel, "volume_changed", Q_ARG(double, 70));
    // Applying a BPM is a function held in a property, because the panel needs an answer back. The
    // comma must arrive unchanged, and the reply must come back through the same call.
    QJSValue apply = panel->property("apply_bpm").value<QJSValue>();
    EXPECT_EQ(apply.call({QJSValue("128,5")}).toString(), "checked 128,5");
  }
  // Built in the order of the calls above, first all of deck 0 for panel A, then all of deck 1 for
  // panel B. A panel forwarding with the other's deck, or twice, makes the lists differ.
  Log expected;
  for (const std::string deck : {"0", "1"}) {
    for (const std::string& call :
         {"adjust_deck_bpm(" + deck + ", 2)", "load_local_track(" + deck + ")", "match_deck_tempo(" + deck + ")",
          "prelisten_deck(" + deck + ")", "seek_deck(" + deck + ", 12.5)", "seek_deck_by(" + deck + ", -5)",
          std::string("refresh_levels()"), "stop_deck(" + deck + ")",
          "deck_tempo_changed(" + deck + ", -3.5)", "play_pause_deck(" + deck + ")",
          "deck_volume_changed(" + deck + ", 70)", "apply_bpm_entry(" + deck + ", \"128,5\")"}) {
      expected.push_back(call);
    }
  }
  EXPECT_EQ(calls.take(), expected);
}

}  // namespace
}  // namespace tarvik::main_window_bindings_test
