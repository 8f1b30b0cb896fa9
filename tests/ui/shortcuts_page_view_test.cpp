// The keyboard shortcuts page on the two real windows, the real shortcut
// handlers and a settings store saving to a folder of its own: the list's
// keys, focus and colours, what a screen reader finds, the two-step removal,
// and a capture from Edit to the saved file and the main window's shortcut.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controllers/settings_ui.h"
#include "controllers/shortcuts_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/contrast.h"
#include "tests/support/ui/settings_pages.h"
#include "windows/accessible_controls.h"
#include "windows/settings/shortcut_list_state.h"
#include "windows/ui_language.h"

namespace tarvik::shortcuts_page_view_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShortcutsPage : public test::SettingsPages {
 protected:
  void SetUp() override {
    select_ui_language("en");
    char tmpl[] = "/tmp/tarvik-shortcuts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    settings = std::make_shared<SettingsStore>(load_settings(folder / "settings.json", false, 10ms));
    main = test::MainWindowView::open();
    ASSERT_TRUE(main);
    install_shortcuts_ui(mw(), settings);
    ASSERT_NO_FATAL_FAILURE(install_settings(mw(), settings, {.direct_keys = true}));
    open();
  }
  void TearDown() override {
    settings_ui().window.reset();
    main.reset();
    settings.reset();
    fs::remove_all(folder);
    select_ui_language("en");
  }

  MainWindow& mw() { return main->facade(); }
  QQuickItem* row(int k) { return item("shortcut_row_" + std::to_string(k)); }
  QString text(const std::string& name) { return item(name)->property("text").toString(); }
  QString key_text(int k) { return text("shortcut_row_key_" + std::to_string(k)); }
  QString label(const std::string& name) {
    return QAccessible::queryAccessibleInterface(item(name))->text(QAccessible::Name);
  }
  // The list's state object, its focus ticks driven by the test.
  ShortcutListState* list() {
    QQuickItem* view = find("shortcut_list");
    auto* state = view ? view->property("listState").value<ShortcutListState*>() : nullptr;
    if (state) state->set_manual_timers(true);
    return state;
  }
  double content_y() { return item("shortcut_scroll_view")->property("contentY").toReal(); }

  void open() {
    ASSERT_NO_FATAL_FAILURE(open_settings(SettingsSection::KeyboardShortcuts));
    tick();
    ASSERT_NE(list(), nullptr);
  }
  void key_down(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString());
    QCoreApplication::sendEvent(window(), &down);
    settle();
  }
  void key_up(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString());
    QCoreApplication::sendEvent(window(), &up);
    settle();
  }
  void tick_list() {
    list()->tick();
    settle();
  }
  // Edit, the combination, Enter and its release.
  void capture(int key, Qt::KeyboardModifiers modifiers) {
    click(item("shortcut_edit_button"));
    press(key, modifiers);
    press(Qt::Key_Return);
  }
  int action_row(const char* english) {
    for (int k = 0; k < sw().shortcut_action_list().count(); ++k)
      if (sw().shortcut_action_list().row(k) == QLatin1String(english)) return k;
    ADD_FAILURE() << "no action " << english;
    return 0;
  }

  fs::path folder;
  SharedSettings settings;
  std::unique_ptr<test::MainWindowView> main;
};

TEST_F(ShortcutsPage, TheRowsOutliveAssignmentsAndALanguageSwitch) {
  std::vector<QPointer<QQuickItem>> rows;
  for (int k = 0; k < 65; ++k) rows.emplace_back(row(k));
  EXPECT_EQ(find("shortcut_row_65"), nullptr);
  EXPECT_EQ(text("shortcut_row_action_0"), "Toggle monitoring");
  EXPECT_EQ(key_text(0), "Ctrl+M");
  const int microphone = action_row("Enable or disable microphone");
  EXPECT_EQ(key_text(microphone), "Not assigned");
  sw().invoke_assign_global_shortcut(QStringLiteral("K"), microphone, true, false, false, false);
  settle();
  EXPECT_EQ(key_text(microphone), "Ctrl+K");
  ASSERT_TRUE(select_ui_language("es"));
  settle();
  EXPECT_EQ(text("shortcut_row_action_0"), "Alternar monitorización");
  EXPECT_EQ(key_text(microphone), "Ctrl+K");
  sw().invoke_assign_global_shortcut(QString(), microphone, false, false, false, false);
  settle();
  EXPECT_EQ(key_text(microphone), "Sin asignar");
  for (int k = 0; k < 65; ++k) EXPECT_EQ(rows[k].data(), find("shortcut_row_" + std::to_string(k))) << k;
}

TEST_F(ShortcutsPage, KeysMoveTheSelectionAndTheFocusFollowsOneTickLater) {
  click(row(0));
  EXPECT_EQ(focused(), row(0));
  press(Qt::Key_Down);
  EXPECT_EQ(sw().selected_shortcut_action(), 1);
  EXPECT_EQ(focused(), row(0));
  tick_list();
  EXPECT_EQ(focused(), row(1));
  // Modified keys are the window's: the selection stays.
  press(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(sw().selected_shortcut_action(), 1);
  press(Qt::Key_End);
  tick_list();
  EXPECT_EQ(focused(), row(64));
  EXPECT_NEAR(content_y(), 40 * 65 - item("shortcut_list")->height(), 0.01);
  list()->select_row(62);
  tick_list();
  press(Qt::Key_PageDown);
  EXPECT_EQ(sw().selected_shortcut_action(), 64);
  tick_list();
  EXPECT_EQ(focused(), row(64));
  // A program change moves the fill only.
  const double y = content_y();
  sw().set_selected_shortcut_action(10);
  tick_list();
  EXPECT_EQ(focused(), row(64));
  EXPECT_EQ(content_y(), y);
  item("shortcut_edit_button")->forceActiveFocus();
  settle();
  for (int k = 0; k < 65; ++k) EXPECT_EQ(row(k)->activeFocusOnTab(), k == 10) << k;
  // The selection survives the page.
  sw().set_current_section(SettingsSection::Encoder);
  settle();
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  settle();
  EXPECT_EQ(list()->current_row(), 10);
  EXPECT_EQ(content_y(), 0);
}

TEST_F(ShortcutsPage, TheCurrentRowIsFilledTheFocusedOneFramedAndBothReadable) {
  click(row(3));
  sw().set_selected_shortcut_action(2);
  settle();
  auto background = [&](int k) { return item("shortcut_row_background_" + std::to_string(k)); };
  auto border = [&](int k) { return background(k)->property("border").value<QObject*>(); };
  EXPECT_EQ(background(2)->property("color").value<QColor>(), QColor("#e5e5e5"));
  EXPECT_EQ(border(2)->property("width").toReal(), 0);
  EXPECT_EQ(background(3)->property("color").value<QColor>().alpha(), 0);
  EXPECT_EQ(border(3)->property("width").toReal(), 2);
  EXPECT_EQ(border(3)->property("color").value<QColor>(), QColor("#c2784b"));
  for (bool dark : {false, true}) {
    sw().set_dark_theme(dark);
    settle();
    for (int k : {2, 3, 4}) {  // current, focused, plain
      for (const char* part : {"action", "key"}) {
        const QColor color = item(std::string("shortcut_row_") + part + "_" + std::to_string(k))->property("color").value<QColor>();
        EXPECT_GE(test::contrast(color, background(k)->property("color").value<QColor>(), window()->color()), 4.5)
            << "row " << k << " " << part << (dark ? " dark" : " light");
      }
    }
  }
}

TEST_F(ShortcutsPage, ScreenReadersReadTheListAndItsRowsInBothLanguages) {
  const int microphone = action_row("Enable or disable microphone");
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const bool es = QByteArray(language) == "es";
    sw().set_selected_shortcut_action(4);
    settle();
    QAccessibleInterface* list_iface = QAccessible::queryAccessibleInterface(item("shortcut_list"));
    ASSERT_NE(list_iface, nullptr);
    EXPECT_EQ(list_iface->role(), QAccessible::List);
    EXPECT_EQ(list_iface->text(QAccessible::Name), es ? "Atajos de teclado" : "Keyboard shortcuts");
    ASSERT_EQ(list_iface->childCount(), 65);
    int selected = 0;
    for (int k = 0; k < 65; ++k) {
      QAccessibleInterface* r = QAccessible::queryAccessibleInterface(row(k));
      EXPECT_EQ(list_iface->child(k), r) << k;
      EXPECT_EQ(list_iface->indexOfChild(r), k) << k;
      EXPECT_EQ(r->role(), QAccessible::ListItem) << k;
      EXPECT_EQ(r->childCount(), 0) << k;
      EXPECT_TRUE(r->state().selectable) << k;
      selected += r->state().selected;
    }
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row(4))->state().selected);
    EXPECT_EQ(label("shortcut_row_0"), es ? "Alternar monitorización: Ctrl+M" : "Toggle monitoring: Ctrl+M");
    EXPECT_EQ(label("shortcut_row_" + std::to_string(microphone)),
              es ? "Activar o desactivar el micrófono: Sin asignar" : "Enable or disable microphone: Not assigned");
    // A pad's row names its center key with a colon already: the key follows a comma.
    const QString pad_row = label("shortcut_row_49");
    EXPECT_EQ(pad_row.count(QStringLiteral(": ")), 1) << pad_row.toStdString();
    EXPECT_TRUE(pad_row.endsWith(es ? ", Sin asignar" : ", Not assigned")) << pad_row.toStdString();
    EXPECT_EQ(label("shortcut_instruction"),
              es ? "Elige Editar o Añadir, pulsa la nueva combinación de teclas y después Enter para confirmarla. "
                   "Escape cancela."
                 : "Choose Edit or Add, press the new key combination, then press Enter to confirm. Escape cancels.");
    sw().set_selected_shortcut_action(microphone);
    settle();
    EXPECT_EQ(text("shortcut_edit_button"), es ? "Añadir" : "Add");
    EXPECT_EQ(label("shortcut_edit_button"),
              es ? "Añadir atajo para Activar o desactivar el micrófono" : "Add shortcut for Enable or disable microphone");
    // A reader's press selects the row as a click does.
    QAccessibleInterface* seventh = QAccessible::queryAccessibleInterface(row(7));
    ASSERT_NE(seventh->actionInterface(), nullptr);
    seventh->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(sw().selected_shortcut_action(), 7);
    tick_list();
    EXPECT_EQ(focused(), row(7));
  }
}

TEST_F(ShortcutsPage, ARemovalTakesTwoStepsAndOutlivesThePage) {
  ASSERT_TRUE(select_ui_language("es"));
  settle();
  EXPECT_EQ(text("shortcut_remove_button"), "Quitar");
  EXPECT_EQ(label("shortcut_remove_button"), "Quitar el atajo de Alternar monitorización");
  ASSERT_TRUE(select_ui_language("en"));
  const int microphone = action_row("Enable or disable microphone");
  sw().set_selected_shortcut_action(microphone);
  settle();
  EXPECT_FALSE(item("shortcut_remove_button")->isEnabled());
  EXPECT_EQ(label("shortcut_remove_button"), "Remove shortcut for Enable or disable microphone");
  sw().set_selected_shortcut_action(0);
  settle();
  click(item("shortcut_remove_button"));
  EXPECT_EQ(sw().shortcut_removal_pending(), 0);
  EXPECT_EQ(find("shortcut_remove_button"), nullptr);
  // The selection moves on; the pending action stays, across sections and hiding.
  sw().set_selected_shortcut_action(3);
  sw().set_current_section(SettingsSection::Servers);
  settle();
  sw().hide();
  open();
  EXPECT_EQ(label("shortcut_confirm_button"), "Confirm removal of shortcut for Toggle monitoring");
  EXPECT_EQ(text("shortcut_cancel_button"), "Cancel");
  const QString third = key_text(3);
  click(item("shortcut_confirm_button"));
  EXPECT_EQ(key_text(0), "Not assigned");
  EXPECT_EQ(key_text(3), third);
  EXPECT_EQ(text("shortcut_status"), "Shortcut removed.");
  EXPECT_EQ(sw().shortcut_removal_pending(), -1);
  EXPECT_TRUE(item("shortcut_remove_button")->isEnabled());
  EXPECT_TRUE(settings->current.shortcuts[0].empty());
  // Cancel changes nothing; Edit and Restore drop a pending removal.
  click(item("shortcut_remove_button"));
  click(item("shortcut_cancel_button"));
  EXPECT_EQ(key_text(3), third);
  EXPECT_EQ(text("shortcut_status"), "Shortcut removed.");
  click(item("shortcut_remove_button"));
  click(item("shortcut_edit_button"));
  EXPECT_EQ(sw().shortcut_removal_pending(), -1);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Capturing);
  EXPECT_EQ(sw().pending_action(), 3);
  click(item("shortcut_remove_button"));
  EXPECT_EQ(sw().shortcut_removal_pending(), 3);
  click(item("shortcut_restore_button"));
  EXPECT_EQ(sw().shortcut_removal_pending(), -1);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Idle);
  EXPECT_EQ(key_text(0), "Ctrl+M");
  EXPECT_NE(find("shortcut_remove_button"), nullptr);
}

// By the keyboard the buttons that give way hand the focus on: Remove to
// Confirm, Cancel back to Remove, and Confirm to the Edit button, which says
// the outcome.
TEST_F(ShortcutsPage, TheRemovalButtonsHandOnTheFocus) {
  sw().set_selected_shortcut_action(0);
  settle();
  item("shortcut_remove_button")->forceActiveFocus(Qt::TabFocusReason);
  settle();
  press(Qt::Key_Space);
  ASSERT_NE(find("shortcut_confirm_button"), nullptr);
  EXPECT_TRUE(item("shortcut_confirm_button")->hasActiveFocus());
  item("shortcut_cancel_button")->forceActiveFocus(Qt::TabFocusReason);
  settle();
  press(Qt::Key_Space);
  ASSERT_NE(find("shortcut_remove_button"), nullptr);
  EXPECT_TRUE(item("shortcut_remove_button")->hasActiveFocus());
  press(Qt::Key_Space);
  press(Qt::Key_Space);
  EXPECT_EQ(key_text(0), "Not assigned");
  EXPECT_TRUE(item("shortcut_edit_button")->hasActiveFocus());
  // Said once the reader has taken in the Edit button.
  QTRY_COMPARE_WITH_TIMEOUT(
      QAccessible::queryAccessibleInterface(item("shortcut_edit_button"))->text(QAccessible::Description),
      QStringLiteral("Shortcut removed."), 10000);
}

// Edit, the keys, Enter and its release as a presenter types them, down to
// the saved file and the main window's shortcut.
TEST_F(ShortcutsPage, ACapturedCombinationIsSavedAndWorksInTheMainWindow) {
  test::CallLog calls(mw(), {"monitoring_toggled"});
  mw().set_audio_ready(true);
  QQuickItem* edit = item("shortcut_edit_button");
  EXPECT_EQ(text("shortcut_edit_button"), "Edit");
  EXPECT_EQ(label("shortcut_edit_button"), "Edit shortcut for Toggle monitoring");
  // What a reader hears of each step: the button's new name, once, and the
  // status as the focused button's description.
  QSignalSpy renamed(accessible_attached(edit), SIGNAL(nameChanged()));
  auto spoken = [edit] { return QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Description); };
  click(edit);
  EXPECT_EQ(text("shortcut_edit_button"), "Press keys…");
  EXPECT_EQ(label("shortcut_edit_button"), "Press a key combination, then Enter to confirm for Toggle monitoring");
  EXPECT_EQ(text("shortcut_status"), "Press the new key combination. Press Enter to confirm or Escape to cancel.");
  EXPECT_EQ(spoken(), "Press the new key combination. Press Enter to confirm or Escape to cancel.");
  EXPECT_EQ(renamed.count(), 1);
  press(Qt::Key_Control, Qt::ControlModifier);
  press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(text("shortcut_edit_button"), "Confirm with Enter");
  EXPECT_EQ(label("shortcut_edit_button"), "Shortcut captured. Press Enter to confirm for Toggle monitoring");
  EXPECT_EQ(text("shortcut_status"), "Shortcut captured. Press Enter to confirm or Escape to cancel.");
  EXPECT_EQ(spoken(), "Ctrl+Shift+K. Confirm with Enter.");
  EXPECT_EQ(renamed.count(), 2);
  key_down(Qt::Key_Return);
  EXPECT_EQ(text("shortcut_edit_button"), "Edit");
  EXPECT_EQ(text("shortcut_status"), "Shortcut assigned.");
  EXPECT_EQ(spoken(), "Shortcut assigned.");
  EXPECT_EQ(renamed.count(), 3);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::JustEnded);
  key_up(Qt::Key_Return);
  EXPECT_EQ(sw().capture_state(), ShortcutCapture::Idle);
  EXPECT_EQ(focused(), edit);
  EXPECT_EQ(key_text(0), "Ctrl+Shift+K");

  // Escape drops a capture and leaves the window open.
  click(edit);
  press(Qt::Key_J, Qt::ControlModifier);
  press(Qt::Key_Escape);
  EXPECT_EQ(text("shortcut_status"), "Shortcut editing cancelled.");
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(key_text(0), "Ctrl+Shift+K");
  capture(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(text("shortcut_status"), "Shortcut already assigned. Choose another key.");

  queue_settings_if_changed(*settings);
  ASSERT_TRUE(stop_settings_saver(*settings));
  std::ifstream in(folder / "settings.json");
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto document = parse_settings_document(saved);
  ASSERT_TRUE(document) << saved;
  ASSERT_FALSE(document->shortcuts.empty()) << saved;
  EXPECT_EQ(document->shortcuts[0], "Ctrl+Shift+K");

  main->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main->window()));
  main->press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"monitoring_toggled(true)"}));
}

// A key another action holds is refused on Enter, and the capture goes on:
// the next combination is taken, said and saved; Escape still ends it.
TEST_F(ShortcutsPage, AfterARefusedKeyTheCaptureTakesTheNextOne) {
  sw().set_selected_shortcut_action(1);
  settle();
  const QString before = key_text(1);
  QQuickItem* edit = item("shortcut_edit_button");
  auto spoken = [edit] { return QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Description); };
  click(edit);
  press(Qt::Key_M, Qt::ControlModifier);  // Toggle monitoring's key
  press(Qt::Key_Return);
  EXPECT_EQ(text("shortcut_status"), "Shortcut already assigned. Choose another key.");
  EXPECT_EQ(spoken(), "Shortcut already assigned. Choose another key.");
  EXPECT_EQ(sw().capture_step(), ShortcutCapture::Waiting);
  EXPECT_EQ(text("shortcut_edit_button"), "Press keys…");
  EXPECT_EQ(key_text(1), before);
  press(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(text("shortcut_edit_button"), "Confirm with Enter");
  EXPECT_EQ(spoken(), "Ctrl+Alt+P. Confirm with Enter.");
  press(Qt::Key_Return);
  EXPECT_EQ(text("shortcut_status"), "Shortcut assigned.");
  EXPECT_EQ(key_text(1), "Ctrl+Alt+P");
  EXPECT_EQ(sw().capture_step(), ShortcutCapture::NoCapture);

  // Refused again, Escape cancels the capture that went on.
  click(edit);
  press(Qt::Key_M, Qt::ControlModifier);
  press(Qt::Key_Return);
  EXPECT_EQ(sw().capture_step(), ShortcutCapture::Waiting);
  press(Qt::Key_Escape);
  EXPECT_EQ(text("shortcut_status"), "Shortcut editing cancelled.");
  EXPECT_EQ(sw().capture_step(), ShortcutCapture::NoCapture);
  EXPECT_EQ(key_text(1), "Ctrl+Alt+P");
  EXPECT_TRUE(window()->isVisible());
}

// The row the combination goes to shows it while it waits for Enter; Escape
// brings the old key back, Enter keeps the new one.
TEST_F(ShortcutsPage, TheCapturedCombinationShowsInItsRowBeforeEnter) {
  const QString old_key = key_text(0);
  const QString next_key = key_text(1);
  ASSERT_NE(old_key, "Ctrl+Alt+P");
  click(item("shortcut_edit_button"));
  press(Qt::Key_Control, Qt::ControlModifier);
  press(Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(key_text(0), old_key) << "a lone modifier is no combination yet";
  press(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(text("shortcut_edit_button"), "Confirm with Enter");
  EXPECT_EQ(key_text(0), "Ctrl+Alt+P");
  EXPECT_EQ(key_text(1), next_key);
  press(Qt::Key_Escape);
  EXPECT_EQ(key_text(0), old_key);
  capture(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(text("shortcut_status"), "Shortcut assigned.");
  EXPECT_EQ(key_text(0), "Ctrl+Alt+P");
}

TEST_F(ShortcutsPage, RefusalsAndTheRestoreSpeakTheSettingsLanguageAndFollowASwitch) {
  ASSERT_TRUE(select_ui_language("es"));
  settings->current.language = "es";
  settle();
  capture(Qt::Key_K, Qt::NoModifier);
  EXPECT_EQ(text("shortcut_status"), "Usa una combinación con modificador para los atajos globales.");
  EXPECT_EQ(key_text(0), "Ctrl+M");
  click(item("shortcut_restore_button"));
  EXPECT_EQ(text("shortcut_status"), "Se restauraron los atajos predeterminados.");
  EXPECT_EQ(text("shortcut_restore_button"), "Restaurar atajos predeterminados");
  ASSERT_TRUE(select_ui_language("en"));
  settings->current.language = "en";
  settle();
  EXPECT_EQ(text("shortcut_restore_button"), "Restore default shortcuts");
  EXPECT_EQ(text("shortcut_status"), "Default shortcuts restored.");
}

// A refusal is the outcome of the capture that caused it: it shows until the
// presenter leaves, and the page they come back to (from another section,
// after a language switch, or with the window opened again) has no old
// outcome on it.
TEST_F(ShortcutsPage, ARefusalGoesOnceThePresenterComesBack) {
  sw().set_selected_shortcut_action(3);
  settle();
  capture(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(text("shortcut_status"), "Shortcut already assigned. Choose another key.");
  sw().set_current_section(SettingsSection::LanguageDisplay);
  settle();
  ASSERT_TRUE(select_ui_language("es"));
  settings->current.language = "es";
  settle();
  sw().set_current_section(SettingsSection::KeyboardShortcuts);
  settle();
  EXPECT_EQ(text("shortcut_status"), "");
  ASSERT_TRUE(select_ui_language("en"));
  settings->current.language = "en";
  settle();
  EXPECT_EQ(text("shortcut_status"), "");

  capture(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(text("shortcut_status"), "Shortcut already assigned. Choose another key.");
  sw().hide();
  open();
  EXPECT_EQ(text("shortcut_status"), "");
}

// The label names the action the combination will go to, whatever row the
// pointer selects meanwhile.
TEST_F(ShortcutsPage, DuringACaptureTheEditLabelNamesTheCapturedAction) {
  click(item("shortcut_edit_button"));
  press(Qt::Key_K, Qt::ControlModifier);
  list()->set_content_y(80);  // the presenter scrolls row 5 into sight
  settle();
  click(row(5));
  EXPECT_EQ(sw().selected_shortcut_action(), 5);
  EXPECT_TRUE(label("shortcut_edit_button").endsWith(QStringLiteral(" Toggle monitoring")))
      << label("shortcut_edit_button").toStdString();
  press(Qt::Key_Return);
  EXPECT_EQ(key_text(0), "Ctrl+K");
  EXPECT_NE(key_text(5), "Ctrl+K");
  // Once it ended the label follows the selection again.
  EXPECT_TRUE(label("shortcut_edit_button").endsWith(sw().shortcut_action_list().row(5)));
}

TEST_F(ShortcutsPage, ANarrowWindowKeepsTheListAndTheButtonsUsable) {
  window()->resize(650, 520);
  settle();
  QQuickItem* list_item = item("shortcut_list");
  EXPECT_NEAR(list_item->height(), 180, 0.01);
  EXPECT_GE(list_item->width(), 50);
  for (const char* name : {"shortcut_edit_button", "shortcut_remove_button", "shortcut_restore_button"}) {
    EXPECT_GE(item(name)->width(), 32) << name;
    EXPECT_GE(item(name)->height(), 32) << name;
  }
  // The page column gives the page at least what its area shows.
  QQuickItem* page = item("page_11");
  EXPECT_GE(page->height() + 16, item("page_area")->height() - 0.5);
  EXPECT_NEAR(test::window_rect(list_item).x() - test::window_rect(page).x(), 8, 0.01);
  EXPECT_NEAR(list_item->width(), page->width() - 16, 0.5);  // the layout rounds to pixels
}

// At the least size, in both languages, every row's key shows whole, and so
// does its action wherever the two fit side by side; the texts keep 8 around
// and between them, and rows whose texts fit their shares keep the 2 : 1
// columns of the header.
TEST_F(ShortcutsPage, AtTheLeastSizeEveryKeyShowsWhole) {
  window()->resize(650, 520);
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    settle();
    bool long_key = false;
    for (int k = 0; k < sw().shortcut_action_list().count(); ++k) {
      QQuickItem* action = item("shortcut_row_action_" + std::to_string(k));
      QQuickItem* key = item("shortcut_row_key_" + std::to_string(k));
      const std::string where = std::string(language) + " row " + std::to_string(k) + " \"" +
                                key->property("text").toString().toStdString() + "\"";
      long_key = long_key || key->property("text").toString() == "Ctrl+Shift+Backspace";
      const double cells = row(k)->width() - 24;
      EXPECT_FALSE(key->property("truncated").toBool()) << where;
      if (action->implicitWidth() + key->implicitWidth() <= cells) {
        EXPECT_FALSE(action->property("truncated").toBool()) << where;
      }
      EXPECT_NEAR(action->x(), 8, 0.01) << where;
      EXPECT_NEAR(key->x(), action->x() + action->width() + 8, 0.01) << where;
      EXPECT_NEAR(key->x() + key->width(), row(k)->width() - 8, 0.01) << where;
      if (action->implicitWidth() <= cells * 2 / 3 && key->implicitWidth() <= cells / 3) {
        EXPECT_NEAR(key->x(), item("shortcut_header_key")->x(), 0.5) << where;
      }
    }
    EXPECT_TRUE(long_key) << language << ": the default table has Ctrl+Shift+Backspace";
  }
  select_ui_language("en");
}

// The list grows into the height the page area has, at the default size and
// larger, in both languages: nothing stays empty under the restore button.
TEST_F(ShortcutsPage, TheListTakesTheFreeHeight) {
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    for (const QSize size : {QSize(760, 620), QSize(900, 900)}) {
      window()->resize(size);
      settle();
      const std::string where = std::string(language) + " " + std::to_string(size.height());
      const QRectF area = test::window_rect(item("page_area"));
      const QRectF list_rect = test::window_rect(item("shortcut_list"));
      const QRectF restore = test::window_rect(item("shortcut_restore_button"));
      EXPECT_GT(list_rect.height(), 180 + 40) << where;
      EXPECT_NEAR(restore.bottom(), area.bottom() - 16, 1.0) << where;
      EXPECT_EQ(item("page_scroll_bar")->property("policy").toInt(), 0) << where << ": nothing to scroll";
    }
  }
  select_ui_language("en");
}

}  // namespace
}  // namespace tarvik::shortcuts_page_view_test
