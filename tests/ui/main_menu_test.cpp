// The main window's menu bar on the real QML: every entry's texts in both
// languages and what it reaches, the enabled rules, the View entries that act
// one tick late, the access letters against the user's own shortcuts, and
// the focus an opened menu hands its first entry for a screen reader.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ui/call_log.h"
#include "tests/support/ui/view_harness.h"
#include "windows/accessible_events.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::main_menu_test {
namespace {

using test::MainWindowView;

// The callbacks the menus reach.
struct Calls : test::CallLog {
  explicit Calls(MainWindow& w)
      : CallLog(w, {"load_local_track", "add_local_tracks", "import_playlist", "save_playlist", "exit_requested",
                    "open_settings", "stop_all_carts", "connect_broadcast", "disconnect_broadcast",
                    "website_requested", "about_requested"}) {}
};

QObject* menu(const MainWindowView& v, const char* name) {
  QObject* m = v.window()->findChild<QObject*>(QLatin1String(name));
  if (!m) ADD_FAILURE() << "no menu " << name;
  return m;
}

bool is_open(const MainWindowView& v, const char* name) { return menu(v, name)->property("opened").toBool(); }

void close_menus(const MainWindowView& v) {
  for (const char* m : {"file_menu", "audio_menu", "carts_menu", "broadcast_menu", "view_menu", "help_menu"}) {
    QMetaObject::invokeMethod(menu(v, m), "close");
  }
  v.settle();
}

// Opens the entry's menu and clicks the entry, as the presenter does.
void choose(const MainWindowView& v, const char* menu_name, const char* entry) {
  QMetaObject::invokeMethod(menu(v, menu_name), "open");
  for (int i = 0; i < 100 && !is_open(v, menu_name); ++i) QTest::qWait(10);
  v.settle();
  v.click(v.item(entry));
  for (int i = 0; i < 100 && is_open(v, menu_name); ++i) QTest::qWait(10);
}

TEST(MainMenu, MenusShowTheirTitlesInBothLanguages) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  struct Menu {
    const char* name;
    const char* english;
    const char* spanish;
    int entries;
  };
  const Menu menus[] = {
      {"file_menu", "&File", "&Archivo", 8},     {"audio_menu", "&Audio", "A&udio", 6},
      {"carts_menu", "&Carts", "&Cartucheras", 4}, {"broadcast_menu", "&Broadcast", "&Emisión", 6},
      {"view_menu", "&View", "&Ver", 5},         {"help_menu", "&Help", "A&yuda", 3},
  };
  int separators = 0;
  for (const Menu& m : menus) {
    QObject* obj = menu(*v, m.name);
    EXPECT_EQ(obj->property("title").toString(), m.english);
    EXPECT_EQ(obj->property("count").toInt(), m.entries) << m.name;
    for (int i = 0; i < m.entries; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(obj, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (item && item->inherits("QQuickMenuSeparator")) ++separators;
    }
  }
  EXPECT_EQ(separators, 6);
  ASSERT_TRUE(select_ui_language("es"));
  for (const Menu& m : menus) EXPECT_EQ(menu(*v, m.name)->property("title").toString(), m.spanish);
  // What the bar draws follows the switch too: the new access letters underlined.
  const char* drawn[] = {"<u>A</u>rchivo", "A<u>u</u>dio", "<u>C</u>artucheras", "<u>E</u>misión", "<u>V</u>er",
                         "A<u>y</u>uda"};
  QQuickItem* bar = v->item("menu_bar");
  for (int i = 0; i < 6; ++i) {
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, i));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("contentItem").value<QQuickItem*>()->property("text").toString(), drawn[i]);
  }
  EXPECT_EQ(v->item("exit_entry")->property("contentItem").value<QQuickItem*>()->property("text").toString(),
            "<u>S</u>alir");
  ASSERT_TRUE(select_ui_language("en"));
}

TEST(MainMenu, EveryCommandReachesItsCallbackWithItsArgument) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  // Every rule satisfied, so every entry can be chosen.
  w.set_audio_ready(true);
  w.set_queue_count(1);
  w.set_broadcast_active(true);
  w.set_server_count(2);
  w.set_connected_server_count(1);
  Calls calls(w);
  struct Entry {
    const char* menu;
    const char* name;
    const char* english;
    const char* spanish;
    const char* reaches;
  };
  const Entry entries[] = {
      {"file_menu", "load_deck_a_entry", "Load deck A…", "Cargar reproductor A…", "load_local_track(0)"},
      {"file_menu", "load_deck_b_entry", "Load deck B…", "Cargar reproductor B…", "load_local_track(1)"},
      {"file_menu", "add_files_entry", "Add files…", "Añadir archivos…", "add_local_tracks()"},
      {"file_menu", "import_playlist_entry", "Import playlist…", "Importar lista…", "import_playlist()"},
      {"file_menu", "save_playlist_entry", "Save playlist…", "Guardar lista…", "save_playlist()"},
      {"file_menu", "exit_entry", "E&xit", "&Salir", "exit_requested()"},
      {"audio_menu", "input_device_entry", "Input device…", "Dispositivo de entrada…", "open_settings(0)"},
      {"audio_menu", "main_output_entry", "Main output…", "Salida principal…", "open_settings(1)"},
      {"audio_menu", "headphones_entry", "Headphones…", "Auriculares…", "open_settings(2)"},
      {"audio_menu", "voice_processing_entry", "Voice processing…", "Procesamiento de voz…", "open_settings(3)"},
      {"audio_menu", "music_ducking_entry", "Music ducking…", "Atenuación de música…", "open_settings(4)"},
      {"carts_menu", "effects_center_entry", "Effects center…", "Centro de efectos…", "open_settings(5)"},
      {"carts_menu", "liners_center_entry", "Liners center…", "Centro de pisadores…", "open_settings(6)"},
      {"carts_menu", "stop_all_carts_entry", "Stop all carts", "Detener todos los botones de sonido",
       "stop_all_carts()"},
      {"broadcast_menu", "broadcast_servers_entry", "Broadcast servers…", "Servidores de emisión…",
       "open_settings(7)"},
      {"broadcast_menu", "encoder_entry", "Encoder…", "Codificador…", "open_settings(8)"},
      {"broadcast_menu", "program_metadata_entry", "Program metadata…", "Metadatos del programa…",
       "open_settings(10)"},
      {"broadcast_menu", "connect_broadcast_entry", "Connect broadcast", "Conectar emisión", "connect_broadcast()"},
      {"broadcast_menu", "disconnect_broadcast_entry", "Disconnect broadcast", "Desconectar emisión",
       "disconnect_broadcast()"},
      {"view_menu", "show_queue_entry", "Show queue", "Mostrar cola", nullptr},
      {"view_menu", "show_carts_entry", "Show carts", "Mostrar cartucheras", nullptr},
      {"view_menu", "show_diagnostics_entry", "Show diagnostics", "Mostrar diagnósticos", nullptr},
      {"view_menu", "language_display_entry", "Language and display…", "Idioma y visualización…",
       "open_settings(9)"},
      {"help_menu", "keyboard_shortcuts_entry", "Keyboard shortcuts…", "Atajos de teclado…", "open_settings(11)"},
      {"help_menu", "project_website_entry", "Project website…", "Página del proyecto…", "website_requested()"},
      {"help_menu", "about_entry", "About Tarvik DJ…", "Acerca de Tarvik DJ…", "about_requested()"},
  };
  ASSERT_EQ(std::size(entries), 26u);
  for (const Entry& e : entries) {
    QQuickItem* item = v->item(e.name);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->property("text").toString(), e.english);
    EXPECT_TRUE(item->isEnabled()) << e.name;
    // Checkable only for the three View toggles.
    EXPECT_EQ(item->property("checkable").toBool(), e.reaches == nullptr) << e.name;
    if (!e.reaches) continue;
    choose(*v, e.menu, e.name);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{e.reaches})) << e.name;
  }
  ASSERT_TRUE(select_ui_language("es"));
  for (const Entry& e : entries) EXPECT_EQ(v->item(e.name)->property("text").toString(), e.spanish);
  ASSERT_TRUE(select_ui_language("en"));
}

TEST(MainMenu, EnabledRulesFollowTheWindow) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  auto on = [&](const char* name) { return v->item(name)->isEnabled(); };
  // Before the engine runs: no loading, no connecting; disconnecting follows the broadcast only.
  EXPECT_FALSE(on("load_deck_a_entry"));
  EXPECT_FALSE(on("load_deck_b_entry"));
  EXPECT_FALSE(on("connect_broadcast_entry"));
  EXPECT_FALSE(on("disconnect_broadcast_entry"));
  w.set_broadcast_active(true);
  EXPECT_TRUE(on("disconnect_broadcast_entry"));
  w.set_broadcast_active(false);

  w.set_audio_ready(true);
  EXPECT_TRUE(on("load_deck_a_entry"));
  EXPECT_TRUE(on("load_deck_b_entry"));
  w.set_queue_active(true);
  EXPECT_FALSE(on("load_deck_a_entry"));
  EXPECT_FALSE(on("load_deck_b_entry"));
  w.set_queue_active(false);
  DeckRow loading;
  loading.loading = true;
  w.set_deck_row_a(loading);
  EXPECT_FALSE(on("load_deck_a_entry"));
  EXPECT_TRUE(on("load_deck_b_entry"));
  w.set_deck_row_a(DeckRow{});
  w.set_deck_row_b(loading);
  EXPECT_TRUE(on("load_deck_a_entry"));
  EXPECT_FALSE(on("load_deck_b_entry"));

  // Saving needs something to save; adding and importing never wait.
  EXPECT_FALSE(on("save_playlist_entry"));
  EXPECT_TRUE(on("add_files_entry"));
  EXPECT_TRUE(on("import_playlist_entry"));
  w.set_queue_count(3);
  EXPECT_TRUE(on("save_playlist_entry"));
  w.set_queue_count(0);
  w.set_queue_has_current(true);
  EXPECT_TRUE(on("save_playlist_entry"));
}

TEST(MainMenu, ViewEntriesActOnTheNextTickAndOnlyTheLastCounts) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  auto checked = [&](const char* name) { return v->item(name)->property("checked").toBool(); };
  EXPECT_FALSE(checked("show_queue_entry"));
  EXPECT_TRUE(checked("show_carts_entry"));
  EXPECT_FALSE(checked("show_diagnostics_entry"));
  // Each mark a screen reader hears change.
  QSignalSpy queue_marks(v->item("show_queue_entry"), SIGNAL(checkedChanged()));
  QSignalSpy diagnostics_marks(v->item("show_diagnostics_entry"), SIGNAL(checkedChanged()));

  // "Show queue", then "Show carts", before the tick: only the carts toggle.
  choose(*v, "view_menu", "show_queue_entry");
  EXPECT_EQ(w.pending_view_action(), 1);
  EXPECT_FALSE(w.show_queue());
  EXPECT_TRUE(checked("show_queue_entry"));  // the mark the action gives, changed once
  EXPECT_EQ(queue_marks.count(), 1);
  choose(*v, "view_menu", "show_carts_entry");
  EXPECT_EQ(w.pending_view_action(), 2);
  EXPECT_FALSE(checked("show_carts_entry"));
  w.tick_timers();
  EXPECT_EQ(w.pending_view_action(), 0);
  EXPECT_FALSE(w.show_queue());
  EXPECT_FALSE(w.show_carts());
  EXPECT_FALSE(checked("show_queue_entry"));
  EXPECT_FALSE(checked("show_carts_entry"));

  // Diagnostics twice with a tick between: back where it was, and its mark
  // with it, once each way.
  choose(*v, "view_menu", "show_diagnostics_entry");
  w.tick_timers();
  EXPECT_TRUE(w.show_diagnostics());
  EXPECT_TRUE(checked("show_diagnostics_entry"));
  EXPECT_EQ(diagnostics_marks.count(), 1);
  choose(*v, "view_menu", "show_diagnostics_entry");
  w.tick_timers();
  EXPECT_FALSE(w.show_diagnostics());
  EXPECT_FALSE(checked("show_diagnostics_entry"));
  EXPECT_EQ(diagnostics_marks.count(), 2);
  // The program's own toggles move the marks too.
  w.toggle_queue();
  EXPECT_TRUE(checked("show_queue_entry"));
}

TEST(MainMenu, AccessLettersOpenMenusUnlessTheUserBoundTheKey) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  Calls calls(w);
  std::vector<QString> shortcuts;
  QStringList bound;
  const auto name = [](const KeyEvent& ev) { return (ev.alt ? "Alt+" : "") + ev.text; };
  w.on_shortcut_key_pressed([&](KeyEvent ev, bool) {
    shortcuts.push_back(name(ev));
    return bound.contains(name(ev));
  });
  w.on_shortcut_key_bound([&](KeyEvent ev) { return bound.contains(name(ev)); });
  v->item("refresh_button")->forceActiveFocus();
  QTest::keyClick(v->window(), Qt::Key_F, Qt::AltModifier);
  v->settle();
  EXPECT_TRUE(is_open(*v, "file_menu"));
  QTest::keyClick(v->window(), Qt::Key_X);  // "E&xit" in the open menu
  v->settle();
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"exit_requested()"}));
  EXPECT_FALSE(is_open(*v, "file_menu"));
  close_menus(*v);

  ASSERT_TRUE(select_ui_language("es"));
  v->item("refresh_button")->forceActiveFocus();
  QTest::keyClick(v->window(), Qt::Key_A, Qt::AltModifier);
  v->settle();
  QTest::keyClick(v->window(), Qt::Key_X);  // no longer the exit's letter
  QTest::keyClick(v->window(), Qt::Key_S);  // "&Salir"
  v->settle();
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"exit_requested()"}));
  close_menus(*v);
  struct Letter {
    Qt::Key key;
    const char* menu;
  };
  for (Letter l : {Letter{Qt::Key_A, "file_menu"}, {Qt::Key_U, "audio_menu"}, {Qt::Key_E, "broadcast_menu"},
                   {Qt::Key_Y, "help_menu"}}) {
    v->item("refresh_button")->forceActiveFocus();
    QTest::keyClick(v->window(), l.key, Qt::AltModifier);
    v->settle();
    EXPECT_TRUE(is_open(*v, l.menu)) << l.menu;
    close_menus(*v);
  }
  ASSERT_TRUE(select_ui_language("en"));
  EXPECT_TRUE(shortcuts.empty());

  // A key the user bound goes to the shortcut table instead of the menu.
  bound = {"Alt+F"};
  v->item("refresh_button")->forceActiveFocus();
  QTest::keyClick(v->window(), Qt::Key_F, Qt::AltModifier);
  v->settle();
  EXPECT_FALSE(is_open(*v, "file_menu"));
  EXPECT_EQ(shortcuts, (std::vector<QString>{"Alt+F"}));
  QTest::keyClick(v->window(), Qt::Key_V, Qt::AltModifier);
  v->settle();
  EXPECT_TRUE(is_open(*v, "view_menu"));
}

// The focus events the program sends, with the object each one is for
// (offscreen there is no bridge; the observer gets what Qt would drop).
class FocusEvents {
 public:
  FocusEvents() {
    observe_unsent_accessible_events([this](QAccessibleEvent* e) {
      if (e->type() == QAccessible::Focus) objects_.push_back(e->object());
    });
  }
  ~FocusEvents() { observe_unsent_accessible_events({}); }
  std::vector<QObject*> take() { return std::exchange(objects_, {}); }

 private:
  std::vector<QObject*> objects_;
};

// The accessible object with the focus, as a reader asks the window for it.
QAccessibleInterface* reader_focus(const MainWindowView& v) {
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(v.window());
  return frame ? frame->focusChild() : nullptr;
}

// Alt+letter, Left and Right hand the focus to the opened menu's first entry
// that can be chosen, inside the menu named by its title; the menu takes
// the focus first, so that a reader says "File popup menu", then the entry.
TEST(MainMenu, AnOpenedMenuFocusesItsFirstEntryForTheReader) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  // A reader turning up makes Qt's controls build their accessible parts;
  // it has read the entries before (Qt reports a focus only with a bridge).
  QAccessible::setActive(true);
  for (QObject* o : v->window()->findChildren<QObject*>()) {
    if (o->inherits("QQuickMenuItem")) QAccessible::queryAccessibleInterface(o);
  }
  QAccessible::queryAccessibleInterface(v->window());
  FocusEvents events;
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* menu;
    const char* entry;
    const char* title;
  };
  // Before the engine runs the deck entries are disabled: the first entry
  // to choose is then "Add files…".
  const Step steps[] = {
      {Qt::Key_F, Qt::AltModifier, "file_menu", "add_files_entry", "File"},
      {Qt::Key_Right, Qt::NoModifier, "audio_menu", "input_device_entry", "Audio"},
      {Qt::Key_Left, Qt::NoModifier, "file_menu", "add_files_entry", "File"},
      {Qt::Key_Left, Qt::NoModifier, "help_menu", nullptr, "Help"},
  };
  v->item("refresh_button")->forceActiveFocus();
  v->settle();
  events.take();
  for (const Step& s : steps) {
    QTest::keyClick(v->window(), static_cast<Qt::Key>(s.key), s.modifiers);
    v->settle();
    SCOPED_TRACE(s.menu);
    ASSERT_TRUE(is_open(*v, s.menu));
    QQuickItem* focused = v->focused();
    ASSERT_TRUE(focused);
    if (s.entry) {
      EXPECT_EQ(focused->objectName().toStdString(), s.entry);
    }
    EXPECT_TRUE(focused->inherits("QQuickMenuItem"));
    QAccessibleInterface* entry = reader_focus(*v);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->object(), focused);
    EXPECT_TRUE(entry->state().focused);
    QAccessibleInterface* popup = entry->parent();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
    EXPECT_EQ(popup->text(QAccessible::Name).toStdString(), s.title);
    const std::vector<QObject*> sent = events.take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), popup->object());
    EXPECT_EQ(sent.back(), focused);
  }
  close_menus(*v);

  // With the engine running the deck entry comes first; in Spanish the
  // menu reads without its access mark too.
  w.set_audio_ready(true);
  ASSERT_TRUE(select_ui_language("es"));
  v->item("refresh_button")->forceActiveFocus();
  QTest::keyClick(v->window(), Qt::Key_A, Qt::AltModifier);
  v->settle();
  ASSERT_TRUE(is_open(*v, "file_menu"));
  EXPECT_EQ(v->focused(), v->item("load_deck_a_entry"));
  QAccessibleInterface* entry = reader_focus(*v);
  ASSERT_TRUE(entry && entry->parent());
  EXPECT_EQ(entry->parent()->text(QAccessible::Name).toStdString(), "Archivo");
  close_menus(*v);
  ASSERT_TRUE(select_ui_language("en"));
}

// Up on a menu's first entry goes round to its last, Down on the last to the
// first; inside the menu the arrows step over separators and disabled
// entries as before (before the engine runs the deck entries are disabled).
TEST(MainMenu, ArrowsGoRoundAtTheEndsOfAMenu) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  struct Step {
    int key;
    const char* entry;
  };
  const struct {
    int letter;
    const char* menu;
    const char* first;
    std::vector<Step> steps;
  } menus[] = {
      {Qt::Key_V, "view_menu", "show_queue_entry",
       {{Qt::Key_Up, "language_display_entry"},
        {Qt::Key_Down, "show_queue_entry"},
        {Qt::Key_Up, "language_display_entry"},
        {Qt::Key_Up, "show_diagnostics_entry"},
        {Qt::Key_Down, "language_display_entry"},
        {Qt::Key_Down, "show_queue_entry"}}},
      {Qt::Key_F, "file_menu", "add_files_entry", {{Qt::Key_Up, "exit_entry"}, {Qt::Key_Down, "add_files_entry"}}},
  };
  for (const auto& m : menus) {
    SCOPED_TRACE(m.menu);
    v->item("refresh_button")->forceActiveFocus();
    QTest::keyClick(v->window(), static_cast<Qt::Key>(m.letter), Qt::AltModifier);
    v->settle();
    ASSERT_TRUE(is_open(*v, m.menu));
    ASSERT_EQ(v->focused(), v->item(m.first));
    for (const Step& s : m.steps) {
      QTest::keyClick(v->window(), static_cast<Qt::Key>(s.key));
      v->settle();
      ASSERT_TRUE(is_open(*v, m.menu));
      ASSERT_TRUE(v->focused());
      EXPECT_EQ(v->focused()->objectName().toStdString(), s.entry);
    }
    close_menus(*v);
  }
}

}  // namespace
}  // namespace tarvik::main_menu_test
