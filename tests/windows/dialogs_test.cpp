// The desktop's message box shows outside text as plain text and returns on
// OK; the scripted dialogs answer in order and record what was asked.
#include "windows/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::dialogs_test {
namespace {

TEST(WidgetDialogs, MessageBoxShowsPlainTextAndReturnsOnOk) {
  test::qt_app();
  QString seen_text;
  Qt::TextFormat seen_format = Qt::AutoText;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen_text = box->text();
    seen_format = box->textFormat();
    seen_icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  WidgetDialogs dialogs;
  dialogs.message(nullptr, MessageIcon::Error, "Could not save settings", "<b>disk</b> full");
  EXPECT_EQ(seen_text, "<b>disk</b> full");
  EXPECT_EQ(seen_format, Qt::PlainText);
  EXPECT_EQ(seen_icon, QMessageBox::Critical);
}

// The toolkit's own texts follow the window language: the box's button and
// the file dialog's labels are Spanish with the window, English again after.
TEST(WidgetDialogs, ToolkitTextsFollowTheWindowLanguage) {
  test::qt_app();
  const auto ok_text = [] {
    QString seen;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = box->button(QMessageBox::Ok)->text();
      box->button(QMessageBox::Ok)->click();
    });
    WidgetDialogs().message(nullptr, MessageIcon::Information, "Title", "Text");
    return seen.remove(QLatin1Char('&'));
  };
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(ok_text(), "Aceptar");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Ver en:");
  ASSERT_TRUE(select_ui_language("en"));
  EXPECT_EQ(ok_text(), "OK");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// Typing a name into the file dialog selects nothing in its file list (Qt's
// own matching selected rows at every key, and a screen reader fell behind
// taking them in), and the typed name is the answer, also over a row that
// was selected before the typing began.
TEST(WidgetDialogs, TypingANameSelectsNoRowsAndTheTypedNameIsTheAnswer) {
  test::qt_app();
  // A folder of this run's own: a test program run beside this one must not
  // change the rows under it.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarvik-dialogs-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.wav", "ab.wav", "abc.wav", "b.wav"}) std::ofstream(folder / name) << "x";
  for (const char* before : {"", "b.wav"}) {
    int selections = -1;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      // Whatever fails below, the dialog closes and the test goes on.
      auto work = [&] {
        ASSERT_TRUE(list && edit);
        // The folder's rows are read in the background.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 4; }, 10000));
        if (*before) {
          // By its name: the model may not have sorted its rows yet.
          QModelIndex row;
          for (int r = 0; r < 4 && !row.isValid(); ++r)
            if (list->model()->index(r, 0, list->rootIndex()).data().toString() == before)
              row = list->model()->index(r, 0, list->rootIndex());
          ASSERT_TRUE(row.isValid()) << before;
          list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        QSignalSpy changed(list->selectionModel(), &QItemSelectionModel::selectionChanged);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("abc.wav"));
        selections = static_cast<int>(changed.count());
        EXPECT_FALSE(list->selectionModel()->hasSelection()) << before;
        QTest::keyClick(edit, Qt::Key_Return);
      };
      work();
      if (dialog->isVisible()) dialog->reject();
    });
    const auto chosen = WidgetDialogs().open_file(nullptr, "Load", "Audio (*.wav)", folder);
    EXPECT_EQ(selections, *before ? 1 : 0) << "only the one clearing";
    ASSERT_TRUE(chosen) << before;
    EXPECT_EQ(chosen->filename(), "abc.wav") << before;
  }
  std::filesystem::remove_all(folder);
}

// An accessibility client reading the open dialog's whole tree meets every
// file of the folder in the file list and no cell that is not there, also in
// a folder where no file matches (Qt 6.4 alone counts the model's top level
// and writes "QAccessibleTable::child: Invalid index" for each missing cell).
TEST(WidgetDialogs, AReaderFindsEveryFileOfTheListAndNoMissingCell) {
  test::qt_app();
  QAccessible::setActive(true);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarvik-dialogs-reader-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.wav", "b.wav", "c.wav", "notes.txt"}) std::ofstream(folder / name) << "x";
  static int invalid = 0;
  static QtMessageHandler earlier = nullptr;
  earlier = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QStringLiteral("Invalid index"))) ++invalid;
    if (earlier) earlier(type, context, text);
  });
  struct Case {
    const char* filter;
    int files;
  } const cases[] = {{"Audio (*.wav)", 3}, {"Playlists (*.m3u)", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    invalid = 0;
    QStringList seen;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto work = [&] {
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_TRUE(list);
        // The folder's rows are read in the background.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == c.files; }, 10000));
        QTest::qWait(200);
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* a, int depth) {
          if (!a || depth > 16) return;
          for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            if (!child) continue;
            if (a->object() == list && child->role() == QAccessible::ListItem && i % 4 == 0)
              seen << child->text(QAccessible::Name);
            walk(child, depth + 1);
          }
        };
        walk(QAccessible::queryAccessibleInterface(dialog), 0);
      };
      work();
      dialog->reject();
    });
    WidgetDialogs().open_file(nullptr, "Load", QString::fromLatin1(c.filter), folder);
    EXPECT_EQ(invalid, 0);
    seen.sort();
    EXPECT_EQ(seen, c.files ? QStringList({"a.wav", "b.wav", "c.wav"}) : QStringList());
  }
  qInstallMessageHandler(earlier);
  std::filesystem::remove_all(folder);
}

TEST(ScriptedDialogs, AnswersInOrderAndCancelsWhenTheScriptRunsOut) {
  ScriptedDialogs dialogs;
  dialogs.answer_open({"/music/a.mp3", "/music/b.flac"});
  dialogs.answer_cancel();
  dialogs.answer_open({"/shows/monday.tarvikplaylist"});
  EXPECT_EQ(dialogs.open_files(nullptr, "Add local tracks", "Audio (*.mp3)", "/music").size(), 2u);
  EXPECT_FALSE(dialogs.open_file(nullptr, "Load a local audio track", "Audio (*.mp3)", "/music"));
  EXPECT_EQ(dialogs.save_file(nullptr, "Save playlist", "Playlists (*.tarvikplaylist)", "/shows", "tarvikplaylist"),
            std::filesystem::path("/shows/monday.tarvikplaylist"));
  EXPECT_FALSE(dialogs.open_file(nullptr, "Load", "*", {}));
  dialogs.message(nullptr, MessageIcon::Warning, "Title", "Text");
  ASSERT_EQ(dialogs.shown().size(), 5u);
  EXPECT_EQ(dialogs.shown()[2].default_suffix, "tarvikplaylist");
  EXPECT_EQ(dialogs.shown()[2].folder, "/shows");
  EXPECT_EQ(dialogs.shown()[4].kind, ScriptedDialogs::Kind::Message);
  EXPECT_EQ(dialogs.shown()[4].icon, MessageIcon::Warning);
}

}  // namespace
}  // namespace tarvik::dialogs_test
