// The queue panel in the real main window, offscreen, with the real queue
// controller on a real command channel: what a screen reader finds in both
// languages, which controls the queue state enables, the commands the
// buttons, the list and the spin boxes end in (and that the program's writes
// raise none), the keys of the list, the focus sequence, and the layout,
// relative to the controls' own sizes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "controllers/queue_ui.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/view_harness.h"
#include "windows/queue_focus_sequence.h"
#include "windows/ui_language.h"

namespace tarvik::queue_panel_view_test {
namespace {

using test::MainWindowView;
namespace fs = std::filesystem;

std::shared_ptr<QueueSnapshot> queue_of(int count, std::uint64_t revision) {
  auto s = std::make_shared<QueueSnapshot>();
  for (int i = 1; i <= count; ++i) {
    const std::string title = "Track " + std::to_string(i) + ".wav";
    s->upcoming.push_back(QueueEntry{fs::path("/music") / title, title, static_cast<std::uint64_t>(i)});
  }
  s->revision = revision;
  return s;
}

struct Key {
  QString text;
  bool from_queue_list;
};

class QueuePanelView : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    v = MainWindowView::open();
    ASSERT_TRUE(v);
    auto [tx, rx] = make_channel<EngineCommand>(64);
    received = rx;
    state = install_queue_ui(w(), tx, std::make_shared<FileDialogs>(dialogs));
    // The shortcut table's part this panel relies on: the queue edits are
    // taken from the list only; Ctrl+Q stands for a window action.
    w().on_shortcut_key_pressed([this](KeyEvent e, bool from_list) {
      keys.push_back({key_text(e), from_list});
      static const QStringList edits = {"Home", "End", "Ctrl+Shift+Up", "Ctrl+Shift+Down", "Delete", "Ctrl+Z"};
      if (edits.contains(key_text(e))) return from_list;
      return !from_list && key_text(e) == "Ctrl+Q";
    });
    w().set_audio_ready(true);
  }
  void TearDown() override { select_ui_language("en"); }

  static QString key_text(const KeyEvent& e) {
    QString t;
    if (e.control) t += "Ctrl+";
    if (e.alt) t += "Alt+";
    if (e.shift) t += "Shift+";
    return t + e.text;
  }
  MainWindow& w() { return v->facade(); }
  void show() {
    w().set_show_queue(true);
    v->settle();
    ASSERT_TRUE(panel());
  }
  QQuickItem* panel() const { return v->item("queue_loader")->property("item").value<QQuickItem*>(); }
  QQuickItem* el(const char* name) const {
    QQuickItem* p = panel();
    QQuickItem* found = p ? p->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    if (!found) ADD_FAILURE() << "no " << name << " in the queue panel";
    return found;
  }
  QueueFocusSequence* sequence() const { return panel()->findChild<QueueFocusSequence*>("queue_focus_sequence"); }
  void refresh(std::shared_ptr<const QueueSnapshot> s, std::string_view language = "en") {
    refresh_queue_view(state, w(), std::move(s), 0, false, language);
    v->settle();
  }
  void language(int index) {
    w().set_language(index);
    select_ui_language(index == 1 ? "es" : "en");
    v->settle();
  }
  void click(const char* name) {
    QQuickItem* item = el(name);
    const QRectF r = v->rect(item);
    w().scroll_into_view(static_cast<float>(r.y()), static_cast<float>(r.height()));
    v->settle();
    v->click(item);
  }
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = received.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  static QString text(QQuickItem* item) { return item->property("text").toString(); }
  static bool enabled(QQuickItem* item) { return item->property("enabled").toBool(); }
  static int value(QQuickItem* item) { return item->property("value").toInt(); }

  std::unique_ptr<MainWindowView> v;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  Receiver<EngineCommand> received;
  QueueViewState state;
  std::vector<Key> keys;
};

QAccessibleInterface* acc(QQuickItem* item) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
  if (!iface) ADD_FAILURE() << "no accessible element for " << item->objectName().toStdString();
  return iface;
}

TEST_F(QueuePanelView, AScreenReaderFindsEveryControlInBothLanguages) {
  show();
  const test::AccessibleElement table[] = {
      {"queue_add_files_button", QAccessible::Button, "Add files…", "Añadir archivos…"},
      {"queue_import_button", QAccessible::Button, "Import playlist…", "Importar lista…"},
      {"queue_save_button", QAccessible::Button, "Save playlist…", "Guardar lista…"},
      {"queue_play_button", QAccessible::Button, "Play queue", "Reproducir cola"},
      {"queue_next_button", QAccessible::Button, "Next track", "Pista siguiente"},
      {"queue_stop_button", QAccessible::Button, "Stop queue", "Detener cola"},
      {"queue_stop_after_check", QAccessible::CheckBox, "Stop after current track",
       "Detener después de la pista actual"},
      {"queue_crossfade_spin", QAccessible::SpinBox, "Queue crossfade in seconds",
       "Fundido cruzado de la cola en segundos"},
      {"queue_status_field", QAccessible::EditableText, "Queue playback status", "Estado de reproducción de la cola"},
      {"queue_list", QAccessible::ComboBox, "Upcoming tracks, position and title",
       "Pistas siguientes, posición y título"},
      {"queue_read_status_button", QAccessible::Button, "Read queue status", "Leer estado de la cola"},
      {"queue_move_up_button", QAccessible::Button, "Move up", "Subir"},
      {"queue_move_down_button", QAccessible::Button, "Move down", "Bajar"},
      {"queue_move_first_button", QAccessible::Button, "Move first", "Mover al principio"},
      {"queue_move_last_button", QAccessible::Button, "Move last", "Mover al final"},
      {"queue_remove_button", QAccessible::Button, "Remove", "Quitar"},
      {"queue_undo_button", QAccessible::Button, "Undo edit", "Deshacer cambio"},
      {"queue_destination_spin", QAccessible::SpinBox, "Destination queue position", "Posición de destino en la cola"},
      {"queue_move_to_button", QAccessible::Button, "Move to position", "Mover a la posición"},
      {"queue_hint", QAccessible::StaticText, "Keyboard shortcuts for queue actions can be configured in Settings.",
       "Los atajos de la cola se configuran en Configuración."},
  };
  for (int lang : {0, 1}) {
    language(lang);
    SCOPED_TRACE(lang);
    QAccessibleInterface* group = acc(panel());
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), lang == 0 ? "Queue" : "Cola");
    QQuickItem* caption = el("queue_caption")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(caption);
    EXPECT_EQ(text(caption), lang == 0 ? "Queue" : "Cola");
    QAccessibleInterface* caption_iface = QAccessible::queryAccessibleInterface(caption);
    EXPECT_TRUE(!caption_iface || caption_iface->state().invisible || group->indexOfChild(caption_iface) < 0);
    test::expect_accessible_table(table, lang == 1, [&](const char* name) { return acc(el(name)); });
    // A spin box's caption shows, and is said only in the box's own name.
    for (const char* caption : {"queue_crossfade_label", "queue_destination_label"}) {
      EXPECT_TRUE(el(caption)->isVisible()) << caption;
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(el(caption));
      EXPECT_TRUE(!iface || iface->state().invisible || !iface->parent() || iface->parent()->indexOfChild(iface) < 0)
          << caption;
    }
  }
  language(0);

  // The status field is read-only; the list's value is the selected row's text.
  EXPECT_TRUE(el("queue_status_field")->property("readOnly").toBool());
  auto s = queue_of(3, 1);
  s->selected = 2;
  refresh(s);
  EXPECT_EQ(el("queue_list")->property("displayText").toString(), "2 of 3: Track 2.wav");
}

TEST_F(QueuePanelView, HiddenThereIsNoPanelAndARebuiltOneShowsTheWindowsValues) {
  EXPECT_EQ(panel(), nullptr);
  show();
  EXPECT_EQ(text(el("queue_status_field")), "Add local tracks to the queue. No track playing.");
  EXPECT_EQ(value(el("queue_crossfade_spin")), 3);
  EXPECT_EQ(value(el("queue_destination_spin")), 1);
  EXPECT_EQ(el("queue_list")->property("displayText").toString(), "Queue is empty");

  w().set_show_queue(false);
  v->settle();
  EXPECT_EQ(panel(), nullptr);
  auto s = queue_of(4, 1);
  s->crossfade_seconds = 12;
  s->stop_after_current = true;
  s->selected = 3;
  refresh(s);
  w().set_move_to_position(3);
  show();
  EXPECT_EQ(value(el("queue_crossfade_spin")), 12);
  EXPECT_EQ(value(el("queue_destination_spin")), 3);
  EXPECT_TRUE(el("queue_stop_after_check")->property("checked").toBool());
  EXPECT_EQ(el("queue_list")->property("currentIndex").toInt(), 2);
  EXPECT_EQ(el("queue_list")->property("displayText").toString(), "3 of 4: Track 3.wav");
}

// The status field says how many tracks are to come, so a second add in the
// last one's words still reads as a change; an empty queue says no count.
TEST_F(QueuePanelView, TheStatusFieldSaysHowManyTracksAreToCome) {
  show();
  struct Case {
    int count;
    int language;
    const char* holds;
  } cases[] = {
      {3, 0, "Added 3 tracks to the queue. Upcoming tracks: 3. Stopped. "},
      {6, 0, "Added 3 tracks to the queue. Upcoming tracks: 6. Stopped. "},
      {6, 1, "Se añadieron 3 pistas a la cola. Pistas siguientes: 6. Detenida. "},
      {0, 0, "Added 3 tracks to the queue. Stopped. "},
  };
  std::uint64_t revision = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holds);
    language(c.language);
    auto s = queue_of(c.count, ++revision);
    s->notice = "Added 3 tracks to the queue.";
    refresh(s, c.language == 1 ? "es" : "en");
    EXPECT_TRUE(text(el("queue_status_field")).startsWith(QString::fromUtf8(c.holds)))
        << text(el("queue_status_field")).toStdString();
  }
  language(0);
}

TEST_F(QueuePanelView, EnablingFollowsTheQueueState) {
  show();
  struct State {
    const char* what;
    bool audio;
    int count;
    bool active, paused, current, crossfading, stop_after, undo;
    const char* play_text;
    // add, import, save, play, next, stop, stop-after, list, edits (move, remove, destination), undo
    std::vector<bool> on;
  };
  const State states[] = {
      {"empty, stopped", true, 0, false, false, false, false, false, false, "Play queue",
       {true, true, false, false, false, false, false, false, false, false}},
      {"no audio yet, tracks queued", false, 2, false, false, false, false, false, false, "Play queue",
       {false, false, true, false, false, false, true, true, true, false}},
      {"one track, stopped", true, 1, false, false, false, false, false, false, "Play queue",
       {true, true, true, true, false, false, true, true, true, false}},
      {"playing with five upcoming", true, 5, true, false, true, false, false, true, "Pause queue",
       {true, true, true, true, true, true, true, true, true, true}},
      {"paused", true, 5, true, true, true, false, false, false, "Resume queue",
       {true, true, true, true, false, true, true, true, true, false}},
      {"crossfading", true, 5, true, false, true, true, false, false, "Pause queue",
       {true, true, true, true, false, true, true, true, true, false}},
      {"stop after current", true, 5, true, false, true, false, true, false, "Pause queue",
       {true, true, true, true, false, true, true, true, true, false}},
      {"last track playing, emptied by an edit", true, 0, true, false, true, false, false, true, "Pause queue",
       {true, true, true, true, false, true, true, false, false, true}},
  };
  const std::vector<std::vector<const char*>> controls = {
      {"queue_add_files_button"},
      {"queue_import_button"},
      {"queue_save_button"},
      {"queue_play_button"},
      {"queue_next_button"},
      {"queue_stop_button"},
      {"queue_stop_after_check"},
      {"queue_list"},
      {"queue_move_up_button", "queue_move_down_button", "queue_move_first_button", "queue_move_last_button",
       "queue_remove_button", "queue_destination_spin", "queue_move_to_button"},
      {"queue_undo_button"},
  };
  std::uint64_t revision = 1;
  for (const State& st : states) {
    SCOPED_TRACE(st.what);
    w().set_audio_ready(st.audio);
    auto s = queue_of(st.count, ++revision);
    s->active = st.active;
    s->paused = st.paused;
    if (st.current) s->current = QueueEntry{"/music/now.wav", "now.wav", 99};
    s->crossfading = st.crossfading;
    s->stop_after_current = st.stop_after;
    s->can_undo = st.undo;
    refresh(s);
    EXPECT_EQ(text(el("queue_play_button")), st.play_text);
    for (std::size_t i = 0; i < controls.size(); ++i)
      for (const char* name : controls[i]) EXPECT_EQ(enabled(el(name)), st.on[i]) << name;
    // Always enabled: the crossfade time, the status field and "Read queue status".
    EXPECT_TRUE(enabled(el("queue_crossfade_spin")));
    EXPECT_TRUE(enabled(el("queue_status_field")));
    EXPECT_TRUE(enabled(el("queue_read_status_button")));
  }
  // The program's writes raised no callback.
  EXPECT_TRUE(sent().empty());
}

TEST_F(QueuePanelView, ButtonsAndControlsEndInTheirCommands) {
  show();
  auto s = queue_of(5, 1);
  s->selected = 4;
  s->active = true;
  s->current = QueueEntry{"/music/now.wav", "now.wav", 99};
  s->can_undo = true;
  refresh(s);
  ASSERT_TRUE(sent().empty());

  struct Press {
    const char* button;
    std::size_t kind;  // the command's index in EngineCommand
    std::int64_t argument;  // the step or position, where it has one
  };
  const Press presses[] = {
      {"queue_play_button", EngineCommand(StartQueue{}).index(), 0},
      {"queue_next_button", EngineCommand(FadeToNext{}).index(), 0},
      {"queue_stop_button", EngineCommand(StopQueue{}).index(), 0},
      {"queue_move_up_button", EngineCommand(MoveQueueEntry{}).index(), -1},
      {"queue_move_down_button", EngineCommand(MoveQueueEntry{}).index(), 1},
      {"queue_move_first_button", EngineCommand(MoveQueueEntryTo{}).index(), 0},
      {"queue_move_last_button", EngineCommand(MoveQueueEntryTo{}).index(), 4},
      {"queue_remove_button", EngineCommand(RemoveQueueEntry{}).index(), 0},
      {"queue_undo_button", EngineCommand(UndoQueueEdit{}).index(), 0},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.button);
    click(p.button);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].index(), p.kind);
    if (auto* m = std::get_if<MoveQueueEntry>(&out[0])) {
      EXPECT_EQ(m->entry_id, 4u);
      EXPECT_EQ(m->step, p.argument);
    }
    if (auto* m = std::get_if<MoveQueueEntryTo>(&out[0])) {
      EXPECT_EQ(m->entry_id, 4u);
      EXPECT_EQ(static_cast<std::int64_t>(m->position), p.argument);
    }
  }

  // The destination position: 3 moves to the 0-based 2; its range follows the count.
  QQuickItem* destination = el("queue_destination_spin");
  EXPECT_EQ(destination->property("from").toInt(), 1);
  EXPECT_EQ(destination->property("to").toInt(), 5);
  destination->forceActiveFocus();
  v->press(Qt::Key_Up);
  v->press(Qt::Key_Up);
  EXPECT_EQ(w().move_to_position(), 3);
  EXPECT_TRUE(sent().empty());  // stepping moves nothing
  click("queue_move_to_button");
  auto to = sent();
  ASSERT_EQ(to.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<MoveQueueEntryTo>(to[0]));
  EXPECT_EQ(std::get<MoveQueueEntryTo>(to[0]).position, 2u);
  // The queue shrinks to 2 while the field shows 5: the next refresh clamps it.
  w().set_move_to_position(5);
  refresh(queue_of(2, 2));
  EXPECT_EQ(destination->property("to").toInt(), 2);
  EXPECT_EQ(w().move_to_position(), 2);
  EXPECT_EQ(value(destination), 2);
  refresh(queue_of(0, 3));
  EXPECT_EQ(destination->property("to").toInt(), 1);

  // The crossfade spin box: the presenter's step is sent, never beyond 0..30.
  refresh(s);
  QQuickItem* crossfade = el("queue_crossfade_spin");
  w().set_queue_crossfade_seconds(30);
  v->settle();
  crossfade->forceActiveFocus();
  v->press(Qt::Key_Up);
  EXPECT_EQ(value(crossfade), 30);
  v->press(Qt::Key_Down);
  auto fade = sent();
  ASSERT_EQ(fade.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SetCrossfadeSeconds>(fade[0]));
  EXPECT_EQ(std::get<SetCrossfadeSeconds>(fade[0]).seconds, 29u);
  EXPECT_EQ(w().queue_crossfade_seconds(), 29);
  // Typed, each digit counts at once, and 45 shows, reads and is sent as 30.
  v->press(Qt::Key_A, Qt::ControlModifier);
  for (QChar digit : QStringLiteral("45")) {
    QTest::sendKeyEvent(QTest::Press, v->window(), Qt::Key_unknown, QString(digit), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, v->window(), Qt::Key_unknown, QString(digit), Qt::NoModifier);
  }
  v->settle();
  std::vector<std::uint32_t> typed;
  for (const auto& c : sent())
    if (auto* f = std::get_if<SetCrossfadeSeconds>(&c)) typed.push_back(f->seconds);
  EXPECT_EQ(typed, (std::vector<std::uint32_t>{4, 30}));
  EXPECT_EQ(value(crossfade), 30);
  EXPECT_EQ(crossfade->property("displayText").toString(), "30");

  // Stop after current: the presenter's toggle is sent; the program's write is not.
  click("queue_stop_after_check");
  auto toggled = sent();
  ASSERT_EQ(toggled.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SetStopAfterCurrent>(toggled[0]));
  EXPECT_TRUE(std::get<SetStopAfterCurrent>(toggled[0]).stop_after_current);
  w().set_stop_after_current(false);
  v->settle();
  EXPECT_FALSE(el("queue_stop_after_check")->property("checked").toBool());
  EXPECT_TRUE(sent().empty());
}

TEST_F(QueuePanelView, ChoosingARowSelectsItOnceAndTheEngineChoiceWins) {
  show();
  auto s = queue_of(3, 1);
  s->selected = 2;
  refresh(s);
  QQuickItem* list = el("queue_list");
  EXPECT_EQ(list->property("currentIndex").toInt(), 1);
  list->forceActiveFocus();
  v->press(Qt::Key_Down);  // a key of the box's own: it chooses row 2
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SelectQueueEntry>(out[0]));
  EXPECT_EQ(std::get<SelectQueueEntry>(out[0]).entry_id, 3u);
  EXPECT_EQ(w().selected_queue_row(), 2);
  EXPECT_EQ(w().selected_track_text(), "3 of 3: Track 3.wav");
  // The engine did not take it: the next refresh puts the old choice back.
  refresh(s);
  EXPECT_EQ(list->property("currentIndex").toInt(), 1);
  EXPECT_EQ(list->property("displayText").toString(), "2 of 3: Track 2.wav");
  // It took another row on its own: the list follows and raises nothing.
  auto moved = queue_of(3, 2);
  moved->selected = 1;
  refresh(moved);
  EXPECT_EQ(list->property("currentIndex").toInt(), 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(QueuePanelView, KeysInTheListReachTheShortcutsAsTheListsOwn) {
  show();
  auto s = queue_of(3, 1);
  s->selected = 2;
  refresh(s);
  QQuickItem* list = el("queue_list");
  struct Press {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
  };
  const Press edits[] = {
      {Qt::Key_Home, Qt::NoModifier, "Home"},
      {Qt::Key_End, Qt::NoModifier, "End"},
      {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Up"},
      {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Down"},
      {Qt::Key_Delete, Qt::NoModifier, "Delete"},
      {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
  };
  for (const Press& p : edits) {
    SCOPED_TRACE(p.text);
    list->forceActiveFocus();
    keys.clear();
    v->press(p.key, p.modifiers);
    // Taken as a key of the list, once; the box's own row did not move.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].text, p.text);
    EXPECT_TRUE(keys[0].from_queue_list);
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(list->hasActiveFocus());
  }
  EXPECT_TRUE(sent().empty());

  // Elsewhere in the panel the same keys are never the list's.
  el("queue_read_status_button")->forceActiveFocus();
  keys.clear();
  v->press(Qt::Key_Delete);
  ASSERT_FALSE(keys.empty());
  for (const Key& k : keys) EXPECT_FALSE(k.from_queue_list);

  // An unbound key reaches the box (Up chooses row 0) and then the window,
  // not as the list's; a window action with a modifier still runs from the list.
  list->forceActiveFocus();
  keys.clear();
  v->press(Qt::Key_Up);
  EXPECT_EQ(w().selected_queue_row(), 0);
  ASSERT_FALSE(keys.empty());
  EXPECT_TRUE(keys[0].from_queue_list);
  keys.clear();
  v->press(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].from_queue_list);
  EXPECT_FALSE(keys[1].from_queue_list);
}

TEST_F(QueuePanelView, FocusRequestsScrollThenFocusTheListOrTheStatusField) {
  v->resize(780, 640);
  show();
  QueueFocusSequence* seq = sequence();
  ASSERT_TRUE(seq);
  // The steps come only of the ticks below: on a busy machine a settle can
  // outlast the machine's own 20 ms and take the next step itself.
  seq->set_manual(true);
  EXPECT_EQ(seq->step(), 0);  // shown without a request: nothing moves
  QQuickItem* list = el("queue_list");
  QQuickItem* status = el("queue_status_field");

  auto s = queue_of(3, 1);
  refresh(s);
  auto visible = [&](QQuickItem* item) {
    QQuickItem* scroll = v->item("main_scroll");
    const QRectF view = v->rect(scroll);
    const QRectF r = v->rect(item);
    return r.top() >= view.top() - 0.5 && r.bottom() <= view.bottom() + 0.5;
  };
  struct Case {
    const char* what;
    bool announce;
    int count;
    QQuickItem* target;
  };
  const Case cases[] = {
      {"the list", false, 3, list},
      {"announce: the status field", true, 3, status},
      {"nothing to select: the status field", false, 0, status},
  };
  std::uint64_t revision = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refresh(queue_of(c.count, ++revision));
    v->item("refresh_button")->forceActiveFocus();
    w().scroll_into_view(0, 10);
    v->settle();
    ASSERT_FALSE(visible(c.target));
    if (c.announce)
      w().focus_queue_and_announce();
    else
      w().focus_queue();
    EXPECT_EQ(seq->step(), 1);
    seq->tick();  // scrolls the target into view
    v->settle();
    EXPECT_TRUE(visible(c.target));
    EXPECT_FALSE(c.target->hasActiveFocus());
    seq->tick();  // focuses it
    EXPECT_TRUE(c.target->hasActiveFocus());
    EXPECT_EQ(seq->step(), 0);
    EXPECT_EQ(w().queue_list_has_focus(), c.target == list);
  }

  // An overlay cancels a sequence under way, before its focus move.
  v->item("refresh_button")->forceActiveFocus();
  w().focus_queue_and_announce();
  seq->tick();
  w().set_overlay_mode(1);
  EXPECT_EQ(seq->step(), 0);
  seq->tick();
  EXPECT_FALSE(status->hasActiveFocus());
  w().set_overlay_mode(0);

  // Reading the status again while the field has the focus moves the focus
  // off and back, so a screen reader reads it once more.
  status->forceActiveFocus();
  QSignalSpy focus_changes(status, SIGNAL(activeFocusChanged(bool)));
  w().focus_queue_and_announce();
  seq->tick();
  seq->tick();
  EXPECT_TRUE(status->hasActiveFocus());
  EXPECT_EQ(focus_changes.count(), 2);
}

TEST_F(QueuePanelView, LayoutKeepsItsMarginsAndMinimumsAndGrowsTallerWhenNarrower) {
  v->resize(1100, 900);
  show();
  refresh(queue_of(3, 1));
  QQuickItem* controls = el("queue_controls");
  const char* rows[] = {"queue_row_files", "queue_row_transport", "queue_row_crossfade", "queue_row_list",
                        "queue_row_edit", "queue_row_destination"};
  const QRectF box = v->rect(controls);
  // Frame 4 around the box; the box keeps 8 around its rows, which stand 6 apart.
  EXPECT_NEAR(box.left() - v->rect(el("queue_frame")).left(), 4, 0.5);
  EXPECT_NEAR(v->rect(el(rows[0])).top() - box.top(), 8, 0.5);
  EXPECT_NEAR(v->rect(el(rows[0])).left() - box.left(), 8, 0.5);
  EXPECT_NEAR(v->rect(el(rows[1])).top() - v->rect(el(rows[0])).bottom(), 6, 0.5);
  EXPECT_NEAR(v->rect(el("queue_status_field")).top() - v->rect(el(rows[2])).bottom(), 6, 0.5);
  EXPECT_NEAR(box.bottom() - v->rect(el("queue_hint")).bottom(), 8, 0.5);
  // The caption stands 16 below the panel's top.
  QQuickItem* caption = el("queue_caption");
  EXPECT_NEAR(v->rect(caption).top() - v->rect(panel()).top(), 16, 0.5);
  // A row keeps 16 above its tallest control: 32-high buttons and the list
  // make 48, the crossfade row's 30-high spin box 46.
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    EXPECT_GE(v->rect(el(row)).height(), (row == std::string("queue_row_crossfade") ? 46 : 48) - 0.5);
  }
  // Each row keeps 8 around its cells.
  EXPECT_NEAR(v->rect(el("queue_add_files_button")).left() - v->rect(el(rows[0])).left(), 8, 0.5);
  EXPECT_NEAR(v->rect(el("queue_add_files_button")).top() - v->rect(el(rows[0])).top(), 8, 0.5);
  EXPECT_GE(v->rect(el("queue_status_field")).height(), 32 - 0.5);
  EXPECT_GE(v->rect(el("queue_crossfade_spin")).width(), 128 - 0.5);
  EXPECT_GE(v->rect(el("queue_destination_spin")).width(), 128 - 0.5);
  EXPECT_GE(v->rect(el("queue_list")).width(), 160 - 0.5);
  // The extra width goes to the list in its row, not to "Read queue status".
  QQuickItem* read = el("queue_read_status_button");
  EXPECT_NEAR(v->rect(read).width(), read->implicitWidth(), 1.5);
  EXPECT_GT(v->rect(el("queue_list")).width(), v->rect(read).width());

  // The hint wraps at its width: a text longer than the row is wraps onto
  // more lines, and the panel grows by them (a narrower panel does the same;
  // the window cannot be made narrow enough for the hint as it stands).
  QQuickItem* hint = el("queue_hint");
  const double one_line = v->rect(hint).height();
  const double height = panel()->height();
  hint->setProperty("text", text(hint).repeated(12));
  v->settle();
  EXPECT_GT(v->rect(hint).height(), 2 * one_line);
  EXPECT_NEAR(panel()->height() - height, v->rect(hint).height() - one_line, 1.0);
  EXPECT_LE(v->rect(hint).right(), box.right() - 8 + 0.5);
}

}  // namespace
}  // namespace tarvik::queue_panel_view_test
