// The main window's controls where Qt 6.4's own answers are wrong, in
// process: spin boxes with their real range, menus without access letter
// marks and with a click, the deck position as a time, text fields with one
// attribute run and bounded boundaries, the queue list's rows, the
// application and frame names, the events a reader gets while the window
// changes (once each, enabled changes included), and results spoken through
// the focused control.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ui/view_harness.h"
#include "windows/accessible_events.h"
#include "windows/main_window.h"
#include "windows/rows.h"
#include "windows/ui_language.h"

namespace tarvik::accessible_controls_test {
namespace {

using test::MainWindowView;

QAccessibleInterface* iface_of(const MainWindowView& v, const char* name) {
  return QAccessible::queryAccessibleInterface(v.item(name));
}

std::vector<QAccessibleInterface*> all_under(QAccessibleInterface* root) {
  std::vector<QAccessibleInterface*> out;
  for (int i = 0; i < root->childCount(); ++i) {
    if (QAccessibleInterface* c = root->child(i)) {
      out.push_back(c);
      for (QAccessibleInterface* d : all_under(c)) out.push_back(d);
    }
  }
  return out;
}

TEST(AccessibleControls, SpinBoxesReportTheirRangeAndRefuseValuesOutsideIt) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  w.set_show_queue(true);
  w.set_audio_ready(true);
  v->settle();
  std::vector<int> changed;
  w.on_queue_crossfade_changed([&](int s) { changed.push_back(s); });
  QAccessibleInterface* crossfade = iface_of(*v, "queue_crossfade_spin");
  ASSERT_TRUE(crossfade && crossfade->valueInterface());
  EXPECT_EQ(crossfade->role(), QAccessible::SpinBox);
  EXPECT_EQ(crossfade->childCount(), 0);
  QAccessibleValueInterface* value = crossfade->valueInterface();
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 30);
  EXPECT_EQ(value->currentValue().toInt(), 3);
  value->setCurrentValue(31);
  value->setCurrentValue(-1);
  EXPECT_EQ(changed, std::vector<int>{});
  value->setCurrentValue(12);
  crossfade->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(changed, (std::vector<int>{12, 13}));

  QAccessibleInterface* destination = iface_of(*v, "queue_destination_spin");
  ASSERT_TRUE(destination && destination->valueInterface());
  EXPECT_EQ(destination->valueInterface()->minimumValue().toInt(), 1);
  EXPECT_EQ(destination->valueInterface()->maximumValue().toInt(), 1);
}

TEST(AccessibleControls, MenusReadWithoutAccessMarksAndEntriesClick) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  std::vector<std::string> calls;
  w.on_add_local_tracks([&] { calls.push_back("add"); });
  w.on_exit_requested([&] { calls.push_back("exit"); });
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    v->settle();
    int titles = 0, entries = 0;
    for (QObject* o : v->window()->findChildren<QObject*>()) {
      if (!o->isQuickItemType() || !(o->inherits("QQuickMenuBarItem") || o->inherits("QQuickMenuItem"))) continue;
      QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
      ASSERT_TRUE(i);
      const QString name = i->text(QAccessible::Name);
      EXPECT_FALSE(name.isEmpty());
      EXPECT_FALSE(name.contains(QLatin1Char('&'))) << name.toStdString();
      EXPECT_TRUE(i->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
      if (o->inherits("QQuickMenuBarItem")) {
        ++titles;
        EXPECT_EQ(i->role(), QAccessible::PopupMenu) << name.toStdString();
        EXPECT_TRUE(i->state().expandable);
      } else {
        ++entries;
        EXPECT_EQ(i->role(), o->property("checkable").toBool() ? QAccessible::CheckBox : QAccessible::MenuItem)
            << name.toStdString();
      }
    }
    EXPECT_EQ(titles, 6) << language;
    EXPECT_GT(entries, 10) << language;
  }
  ASSERT_TRUE(select_ui_language("en"));
  EXPECT_EQ(iface_of(*v, "exit_entry")->text(QAccessible::Name), "Exit");

  // Disabled entries say so and take no click; check entries tell their mark.
  QAccessibleInterface* save = iface_of(*v, "save_playlist_entry");
  EXPECT_TRUE(save->state().disabled);
  QAccessibleInterface* add = iface_of(*v, "add_files_entry");
  EXPECT_FALSE(add->state().disabled);
  add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(calls, std::vector<std::string>{"add"});
  int checkable = 0;
  for (QObject* o : v->window()->findChildren<QObject*>()) {
    if (!o->inherits("QQuickMenuItem") || !o->property("checkable").toBool()) continue;
    ++checkable;
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    EXPECT_TRUE(i->state().checkable);
    EXPECT_EQ(i->state().checked, o->property("checked").toBool()) << i->text(QAccessible::Name).toStdString();
  }
  EXPECT_EQ(checkable, 3);
  w.set_show_queue(true);
  EXPECT_TRUE(iface_of(*v, "show_queue_entry")->state().checked);
}

TEST(AccessibleControls, TheDeckPositionReadsAsTimeAndValuesWithoutFloatNoise) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QAccessibleInterface* position = iface_of(*v, "deck_position_slider");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->text(QAccessible::Name), "Track position · Deck A");
  EXPECT_EQ(position->text(QAccessible::Description), "0:00 of 0:00");
  DeckRow row;
  row.loaded = true;
  row.duration = 120;
  row.position = 59;
  w.set_deck_row_a(row);
  v->settle();
  EXPECT_EQ(position->text(QAccessible::Description), "0:59 of 2:00");
  EXPECT_EQ(position->text(QAccessible::Value), "0:59 of 2:00");
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(position->text(QAccessible::Name), "Posición de la pista · Reproductor A");
  EXPECT_EQ(position->text(QAccessible::Description), "0:59 de 2:00");
  ASSERT_TRUE(select_ui_language("en"));

  w.set_master_volume(7.62939453125e-06f);
  EXPECT_EQ(iface_of(*v, "master_volume_slider")->valueInterface()->currentValue().toDouble(), 0.0);
  w.set_master_volume(-15.000000953674316f + 60.0f);
  EXPECT_EQ(iface_of(*v, "master_volume_slider")->valueInterface()->currentValue().toDouble(), 45.0);
}

TEST(AccessibleControls, StatusFieldsAnswerEveryTextQueryInsideTheirText) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  QAccessibleInterface* field = iface_of(*v, "engine_status_field");
  ASSERT_TRUE(field && field->textInterface());
  QAccessibleTextInterface* text = field->textInterface();
  const int count = text->characterCount();
  ASSERT_GT(count, 0);
  int start = -1, end = -1;
  text->attributes(count / 2, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, count);
  text->attributes(count, &start, &end);
  EXPECT_EQ(end - start, count);
  for (auto boundary : {QAccessible::WordBoundary, QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
    EXPECT_EQ(text->textAtOffset(count, boundary, &start, &end), "");
    EXPECT_EQ(text->textAtOffset(count + 5, boundary, &start, &end), "");
    EXPECT_FALSE(text->textAtOffset(0, boundary, &start, &end).isEmpty());
    EXPECT_FALSE(text->textBeforeOffset(count, boundary, &start, &end).isEmpty());
  }
  EXPECT_EQ(field->childCount(), 0);
}

// The list reads as a closed list with one row per upcoming track; moving
// through it says the new row through the list's description while the list
// keeps the focus a reader follows, so a result written on the list (a
// track moved) reaches the reader too (Orca's words: tests/app/orca_speech.py).
TEST(AccessibleControls, TheQueueListHasItsRowsAndMovingSpeaksTheNewRow) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  const std::uint64_t ids[] = {1, 2, 3};
  const QString titles[] = {"Morning jingle", "Weather", "News"};
  w.queue_rows().set_entries(ids, [&](std::size_t i) { return titles[i]; });
  w.set_queue_count(3);
  w.set_show_queue(true);
  v->settle();
  QAccessibleInterface* list = iface_of(*v, "queue_list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::ComboBox);
  EXPECT_EQ(list->text(QAccessible::Name), "Upcoming tracks, position and title");
  EXPECT_TRUE(list->state().expandable);
  EXPECT_FALSE(list->state().expanded);
  EXPECT_FALSE(list->state().disabled);
  ASSERT_EQ(list->childCount(), 3);
  for (QAccessibleInterface* i : all_under(list)) EXPECT_EQ(i->role(), QAccessible::ListItem);
  EXPECT_EQ(list->child(1)->text(QAccessible::Name), "2 of 3: Weather");
  EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
  EXPECT_TRUE(list->child(0)->state().selected);
  EXPECT_FALSE(list->child(1)->state().selected);

  v->item("queue_list")->forceActiveFocus(Qt::TabFocusReason);
  v->settle();
  std::vector<std::pair<int, QString>> said;  // event type, and the name or description it carries
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->type() == QAccessible::Focus) said.emplace_back(e->type(), e->accessibleInterface()->text(QAccessible::Name));
    if (e->type() == QAccessible::DescriptionChanged)
      said.emplace_back(e->type(), e->accessibleInterface()->text(QAccessible::Description));
  });
  v->press(Qt::Key_Down);
  v->settle();
  observe_unsent_accessible_events({});
  const int description = QAccessible::DescriptionChanged;
  EXPECT_EQ(said, (std::vector<std::pair<int, QString>>{{description, "2 of 3: Weather"}, {description, ""}}));
  EXPECT_FALSE(list->child(1)->state().focused);
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_EQ(list->focusChild(), nullptr);
  EXPECT_TRUE(list->state().focused);
}

TEST(AccessibleControls, TheApplicationAndTheFrameReadByTheirNames) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  const QString before = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik DJ"));
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->role(), QAccessible::Application);
  EXPECT_EQ(app->text(QAccessible::Name), "Tarvik DJ");
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(v->window());
  EXPECT_GE(app->indexOfChild(frame), 0);
  EXPECT_EQ(frame->role(), QAccessible::Window);
  EXPECT_EQ(frame->text(QAccessible::Description), "");
  EXPECT_EQ(frame->text(QAccessible::Name), v->window()->title());
  QGuiApplication::setApplicationDisplayName(before);
}

// What the filter lets through to the bridge. Qt sends no event without a
// bridge (offscreen), so the events are handed to the filter here; the
// events Qt and the controls send are counted over the bus by
// tests/app/atspi_table.py.
TEST(AccessibleControls, TheFilterPassesEachChangeOnce) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QQuickItem* refresh = v->item("refresh_button");
  QQuickItem* monitoring = v->item("monitoring_check");
  auto focus = [](QObject* o) {
    QAccessibleEvent e(o, QAccessible::Focus);
    return accessible_event_passes(&e);
  };
  // One focus change, sent twice in one pass of the event loop, passes once;
  // coming back to a control later is a new change.
  EXPECT_TRUE(focus(refresh));
  EXPECT_FALSE(focus(refresh));
  EXPECT_TRUE(focus(monitoring));
  EXPECT_TRUE(focus(refresh));
  QTest::qWait(10);
  EXPECT_TRUE(focus(refresh));

  QQuickItem* master = v->item("master_volume_slider");
  auto value = [&] {
    QAccessibleValueChangeEvent e(master, master->property("value"));
    return accessible_event_passes(&e);
  };
  w.set_master_volume(40.0f);
  EXPECT_TRUE(value());
  EXPECT_FALSE(value());
  w.set_master_volume(40.0000001f);
  EXPECT_FALSE(value());
  w.set_master_volume(41.0f);
  EXPECT_TRUE(value());

  QQuickItem* field = v->item("engine_status_field");
  auto caret = [&](int at) {
    QAccessibleTextCursorEvent e(field, at);
    return accessible_event_passes(&e);
  };
  // Without the focus a field's caret moves go nowhere: a reader taking one
  // after the focus came would count the field as focused already.
  EXPECT_FALSE(caret(2));
  field->forceActiveFocus();
  ASSERT_TRUE(field->hasActiveFocus());
  EXPECT_TRUE(caret(2));
  EXPECT_FALSE(caret(2));
  EXPECT_TRUE(caret(3));

  // Without a bridge a name change goes on as it is.
  QAccessibleEvent renamed(refresh, QAccessible::NameChanged);
  EXPECT_TRUE(accessible_event_passes(&renamed));
}

// A result is spoken through the control that has the focus: it is that
// control's description, sent again when the same result comes again, until
// the focus moves on; then the control's own description is back. With no
// control focused it goes out as the notification.
TEST(AccessibleControls, AResultIsTheFocusedControlsDescriptionUntilTheFocusMoves) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  w.set_audio_ready(true);
  v->settle();
  int apart = 0;
  QObject::connect(&w, &MainWindow::notice_without_focus, [&] { ++apart; });
  int described = 0;
  observe_unsent_accessible_events([&](QAccessibleEvent* e) {
    if (e->type() == QAccessible::DescriptionChanged) ++described;
  });
  QQuickItem* refresh = v->item("refresh_button");
  refresh->forceActiveFocus(Qt::TabFocusReason);
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(refresh);
  ASSERT_TRUE(button);
  const QString own = button->text(QAccessible::Description);
  auto description = [&] { return button->text(QAccessible::Description); };

  w.announce("Loaded a.wav");
  EXPECT_TRUE(QTest::qWaitFor([&] { return description() == "Loaded a.wav"; }, 5000));
  w.announce("Loaded a.wav");
  EXPECT_TRUE(QTest::qWaitFor([&] { return described == 1; }, 5000));
  w.announce("Added 2 tracks to the queue.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return description() == "Added 2 tracks to the queue."; }, 5000));

  v->item("monitoring_check")->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_EQ(description(), "Added 2 tracks to the queue.") << "given back in the pass after";
  QTest::qWait(10);
  EXPECT_EQ(description(), own);
  EXPECT_EQ(apart, 0);

  QQuickItem* notification = v->item("spoken_notice");
  int shown = 0;
  QObject::connect(notification, &QQuickItem::visibleChanged, [&] { shown += notification->isVisible(); });
  v->focused()->setFocus(false);
  ASSERT_EQ(v->focused(), v->item("key_scope"));
  w.announce("Microphone on");
  EXPECT_TRUE(QTest::qWaitFor([&] { return apart == 1; }, 5000));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(description(), own);
  observe_unsent_accessible_events({});
}

// A reader presents a control the focus moves to with its description: a
// result written on it before then is said with it and again as its change
// (a menu closing onto a slider as "Disconnected" comes). The result waits
// until the reader has had the time to present the control.
TEST(AccessibleControls, AResultWaitsForTheReaderToPresentTheControlTheFocusMovedTo) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  w.set_audio_ready(true);
  v->settle();
  QQuickItem* slider = v->item("crossfader_slider");
  slider->forceActiveFocus(Qt::TabFocusReason);
  QAccessibleInterface* control = QAccessible::queryAccessibleInterface(slider);
  ASSERT_TRUE(control);
  // The focus reported as the menu's close hands it back; the result comes in the same pass.
  QAccessibleEvent focused(slider, QAccessible::Focus);
  ASSERT_TRUE(accessible_event_passes(&focused));
  const auto reported = last_focus_report();
  w.announce("Disconnected");
  EXPECT_TRUE(QTest::qWaitFor([&] { return control->text(QAccessible::Description) == "Disconnected"; }, 5000));
  EXPECT_GE(std::chrono::steady_clock::now() - reported, std::chrono::milliseconds(800));
}

}  // namespace
// The engine's first status comes with the start-up focus (the refresh
// focuses the first control, then writes the status line), before results
// are spoken: it is said once, on the focused control, after the focus.
TEST(AccessibleControls, TheFirstStatusIsSaidOnceAfterTheStartUpFocus) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  const QString ready = "Ready. Load your local tracks. Enable monitoring to hear the mix.";
  w.set_audio_ready(true);
  w.focus_first_control();
  w.set_status_text(ready);
  QQuickItem* monitoring = v->item("monitoring_check");
  EXPECT_TRUE(QTest::qWaitFor([&] { return monitoring->hasActiveFocus(); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return spoken.count() == 1; }, 5000));
  EXPECT_EQ(w.spoken_notice(), ready);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(monitoring)->text(QAccessible::Description), ready);
}

}  // namespace tarvik::accessible_controls_test
