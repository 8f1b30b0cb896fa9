// The desktop's message box shows outside text as plain text and returns on
// OK; the scripted dialogs answer in order and record what was asked.
#include "windows/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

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
