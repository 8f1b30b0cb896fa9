// Loading a deck from the main window: the file dialog (a scripted one here),
// the generation each load takes, what a refused begin leaves, the texts in
// both languages, and a real file reaching the engine's channel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <thread>
#include <variant>

#include "tests/support/wav_writer.h"
#include "controllers/main_window_ui.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::deck_load_handler_test {
namespace {

using namespace std::chrono_literals;

// 0.1 s of 16-bit stereo silence at 48 kHz.
void write_wav(const std::filesystem::path& path) {
  test::write_pcm16_wav(path, 4800, [](std::uint32_t) { return 0; });
}

class DeckLoadHandler : public ::testing::Test {
 protected:
  DeckLoadHandler() {
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    commands = std::move(tx);
    engine = std::move(rx);
    install_load_local_track(window, commands, counter, std::make_shared<FileDialogs>(dialogs, "/start"));
  }
  // The commands that arrive within `wait` (the loader thread sends late),
  // or until `enough` holds for them: a loaded machine's loaders can take
  // longer than any fixed wait, so what must come is counted.
  std::vector<EngineCommand> received(std::chrono::milliseconds wait = 0ms,
                                      const std::function<bool(const std::vector<EngineCommand>&)>& enough = {}) {
    std::vector<EngineCommand> out;
    const auto end = std::chrono::steady_clock::now() + wait;
    do {
      while (auto c = engine.try_recv()) out.push_back(std::move(*c));
      if (enough && enough(out)) break;
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(5ms);
    } while (true);
    return out;
  }

  QApplication& app = test::qt_app();
  MainWindow window;
  EngineCommandSender commands;
  EngineCommandReceiver engine;
  SharedCounter counter = new_shared_counter();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  const std::vector<ScriptedDialogs::Shown>& shown = dialogs->shown();
};

// The press returns before the dialog opens (a screen reader's action waits
// for its reply until the press returns), and a window gone by then opens none.
TEST_F(DeckLoadHandler, TheDialogOpensAfterThePressHasReturned) {
  dialogs->answer_cancel();
  window.invoke_load_local_track(0);
  EXPECT_TRUE(shown.empty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(shown.size(), 1u);

  auto other = std::make_shared<ScriptedDialogs>();
  {
    MainWindow gone;
    install_load_local_track(gone, commands, counter, std::make_shared<FileDialogs>(other, "/start"));
    gone.invoke_load_local_track(1);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(other->shown().empty());
}

TEST_F(DeckLoadHandler, NoDialogForADeckThatIsNotAOrBAndACancelSpendsNothing) {
  window.invoke_load_local_track(2);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  window.invoke_load_local_track(-1);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_TRUE(shown.empty());
  dialogs->answer_cancel();
  window.invoke_load_local_track(0);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Load a local audio track");
  EXPECT_EQ(shown[0].text, "Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.aiff *.aif)");
  EXPECT_EQ(counter->load(), 0u);
  EXPECT_TRUE(received().empty());
}

TEST_F(DeckLoadHandler, EachLoadTakesTheNextGenerationAndARefusedBeginStartsNoLoader) {
  QTemporaryDir dir;
  const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "Opening.wav";
  write_wav(wav);

  dialogs->answer_open({wav});
  window.invoke_load_local_track(0);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_EQ(window.status_text(), "Decoding local audio…");
  dialogs->answer_open({wav});
  window.invoke_load_local_track(0);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  // Both begins, then each loader's path and result, with their generations.
  std::vector<EngineCommand> got = received(30s, [](const std::vector<EngineCommand>& so_far) {
    return std::count_if(so_far.begin(), so_far.end(),
                         [](const EngineCommand& c) { return std::holds_alternative<DeckLoadResult>(c); }) >= 2;
  });
  std::vector<std::uint64_t> begins, results;
  for (auto& c : got) {
    if (auto* b = std::get_if<BeginDeckLoad>(&c)) {
      EXPECT_EQ(b->deck, 0u);
      begins.push_back(b->generation);
    }
    if (auto* r = std::get_if<DeckLoadResult>(&c)) {
      EXPECT_TRUE(r->result.has_value());
      results.push_back(r->generation);
    }
  }
  EXPECT_EQ(begins, (std::vector<std::uint64_t>{1, 2}));
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::uint64_t>{1, 2}));

  // A full channel refuses the begin: the failure shows, no loader runs, and
  // the generation stays spent.
  for (std::size_t i = 0; i < ENGINE_COMMAND_CAPACITY; ++i) ASSERT_TRUE(commands.try_send(StopAllCarts{}));
  dialogs->answer_open({wav});
  window.invoke_load_local_track(1);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_EQ(window.status_text(), "Audio command could not be sent: sending on a full channel");
  EXPECT_EQ(counter->load(), 3u);
  EXPECT_EQ(received(300ms).size(), ENGINE_COMMAND_CAPACITY);  // nothing of the refused load
  dialogs->answer_open({wav});
  window.invoke_load_local_track(1);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  got = received(30s, [](const std::vector<EngineCommand>& so_far) {
    return std::any_of(so_far.begin(), so_far.end(),
                       [](const EngineCommand& c) { return std::holds_alternative<DeckLoadResult>(c); });
  });
  ASSERT_FALSE(got.empty());
  ASSERT_TRUE(std::holds_alternative<BeginDeckLoad>(got[0]));
  EXPECT_EQ(std::get<BeginDeckLoad>(got[0]).generation, 4u);
  EXPECT_EQ(std::get<BeginDeckLoad>(got[0]).deck, 1u);
}

TEST_F(DeckLoadHandler, SpanishTitleAndStatus) {
  window.set_language(1);
  QTemporaryDir dir;
  const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "x.wav";
  write_wav(wav);
  dialogs->answer_open({wav});
  window.invoke_load_local_track(1);
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Cargar una pista de audio local");
  EXPECT_EQ(window.status_text(), "Decodificando audio local…");
  received(2000ms);
}

TEST_F(DeckLoadHandler, TheAudioFilterMatchesItsExtensionsInAnyLetterCase) {
  QTemporaryDir dir;
  for (const char* name : {"a.MP3", "b.Flac", "c.wav", "d.AIF", "e.m4a", "f.txt", "g.mp4"})
    std::ofstream(std::filesystem::path(dir.path().toStdString()) / name) << "x";
  // The patterns inside the filter's parentheses, as the desktop's dialog reads them.
  const QString filter = audio_file_filter();
  const QString inner = filter.mid(filter.indexOf('(') + 1).chopped(1);
  const QStringList found = QDir(dir.path()).entryList(inner.split(' '), QDir::Files, QDir::Name);
  EXPECT_EQ(found, (QStringList{"a.MP3", "b.Flac", "c.wav", "d.AIF", "e.m4a"}));
}

}  // namespace
}  // namespace tarvik::deck_load_handler_test
