// Playlist import and save in the whole program with the real engine on a
// private PulseAudio, the window offscreen: each outcome, added or refused,
// reaches the main status line (and so the spoken notice) as well as the
// queue's notice, in the window's language, whichever way the action came.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program.h"
#include "tests/support/program_on_pulse.h"
#include "tests/support/ui/program_run.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/main_window.h"

namespace tarvik::playlists_itest {
namespace {

namespace fs = std::filesystem;

class PlaylistsOnPulse : public test::ProgramOnPulse {
 protected:
  void SetUp() override {
    ProgramOnPulse::SetUp();
    if (HasFatalFailure()) return;
    std::ofstream(root / "simple.m3u") << "01 Morning Light.mp3\n02 Second Wave.flac\n";
    std::ofstream(root / "show.tarvikplaylist")
        << R"({"version": 1, "fade_seconds": 4, "tracks": ["01 Morning Light.mp3", "02 Second Wave.flac"]})";
  }
};

TEST_F(PlaylistsOnPulse, AnImportsOutcomeIsTheMainStatusLine) {
  test::qt_app();
  ScriptedDialogs dialogs;
  dialogs.answer_open({root / "simple.m3u"});
  dialogs.answer_open({root / "show.tarvikplaylist"});
  dialogs.answer_open({root / "simple.m3u"});
  dialogs.answer_open({root / "again.tarvikplaylist"});

  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    test::show_until_audio(w);
    auto shows = [&](const QString& line) {
      const bool shown = QTest::qWaitFor([&] { return w.status_text() == line; }, 20000);
      EXPECT_TRUE(shown) << "status line: " << w.status_text().toStdString() << "\nnot: " << line.toStdString();
      EXPECT_EQ(w.queue_notice(), line);
      return shown;
    };

    w.invoke_import_playlist();
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    shows(QStringLiteral("Could not import playlist: Not a Tarvik DJ playlist: only playlists saved by "
                         "Tarvik DJ can be imported"));
    w.invoke_import_playlist();
    QCoreApplication::sendPostedEvents();
    shows(QStringLiteral("Added 2 tracks to the queue."));
    // The switch rewrites the newest result in Spanish, not an older line.
    w.set_language(1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.status_text() == QStringLiteral("Se añadieron 2 pistas a la cola."); }, 20000))
        << w.status_text().toStdString();
    w.invoke_import_playlist();
    QCoreApplication::sendPostedEvents();
    shows(QStringLiteral("No se pudo importar la lista: No es una lista de reproducción de Tarvik DJ: solo se "
                         "pueden importar las listas guardadas con Tarvik DJ"));
    w.invoke_save_playlist();
    QCoreApplication::sendPostedEvents();
    shows(QStringLiteral("Lista de reproducción guardada."));
    return {};
  };

  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
  EXPECT_EQ(dialogs.shown().size(), 4u);
  EXPECT_TRUE(fs::exists(root / "again.tarvikplaylist"));
}

}  // namespace
}  // namespace tarvik::playlists_itest
