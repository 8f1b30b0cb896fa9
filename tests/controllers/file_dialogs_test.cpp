// Where the main window's file dialogs open: over the main window, in the
// folder last chosen in a dialog of the same kind (the deck loads and the
// queue's additions share "tracks"; import and save share "playlists"; cart
// sounds keep their own), else in the first folder; and that first folder,
// the Music folder when it exists, else home.
#include "controllers/file_dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "controllers/cart_ui.h"
#include "controllers/main_window_ui.h"
#include "controllers/queue_ui.h"
#include "settings/settings_file.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/wait.h"

namespace tarvik::file_dialogs_test {
namespace {

namespace fs = std::filesystem;

TEST(FileDialogFolders, EachKindOpensWhereItsLastFileWasChosenOverTheMainWindow) {
  test::qt_app();
  MainWindow window;
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  EngineCommandReceiver engine = std::move(rx);
  auto settings = std::make_shared<SettingsStore>();
  settings->current = default_settings();
  auto scripted = std::make_shared<ScriptedDialogs>();
  // One for the whole window, as start-up makes it.
  auto files = std::make_shared<FileDialogs>(scripted, "/home/presenter/Music");
  install_load_local_track(window, tx, new_shared_counter(), files);
  QueueViewState queue = install_queue_ui(window, tx, files);
  CartPanelState carts = install_cart_ui(window, tx, settings, files);
  QTemporaryDir archive;  // where the playlist is saved
  ASSERT_TRUE(archive.isValid());
  const fs::path archive_dir = archive.path().toStdString();

  // Each step: what the presenter does, the answer, where its dialog opened.
  struct Step {
    std::function<void(MainWindow&)> act;
    std::vector<fs::path> answer;  // none: cancelled
    fs::path opened_in;
  };
  const Step steps[] = {
      {[](MainWindow& w) { w.invoke_load_local_track(0); }, {"/shows/monday/opener.flac"}, "/home/presenter/Music"},
      // the queue's tracks start where the deck's track was
      {[](MainWindow& w) { w.invoke_add_local_tracks(); }, {}, "/shows/monday"},
      {[](MainWindow& w) { w.invoke_add_local_tracks(); }, {"/library/a.mp3", "/library/b.mp3"}, "/shows/monday"},
      {[](MainWindow& w) { w.invoke_load_local_track(1); }, {}, "/library"},
      // playlists and cart sounds have not been used yet
      {[](MainWindow& w) { w.invoke_import_playlist(); }, {"/playlists/week.tarvikplaylist"}, "/home/presenter/Music"},
      {[](MainWindow& w) { w.invoke_save_playlist(); }, {archive_dir / "monday.tarvikplaylist"}, "/playlists"},
      {[](MainWindow& w) { w.invoke_import_playlist(); }, {}, archive_dir},
      {[](MainWindow& w) { w.invoke_load_cart_sound(3); }, {"/jingles/station id.wav"}, "/home/presenter/Music"},
      {[](MainWindow& w) { w.invoke_load_cart_sound(4); }, {"relative.wav"}, "/jingles"},
      // a name without a folder moves nothing (it would mean the working folder)
      {[](MainWindow& w) { w.invoke_load_cart_sound(5); }, {}, "/jingles"},
      {[](MainWindow& w) { w.invoke_load_local_track(0); }, {}, "/library"},
  };
  for (const Step& step : steps) {
    if (step.answer.empty()) scripted->answer_cancel();
    else scripted->answer_open(step.answer);
  }
  for (const Step& step : steps) {
    step.act(window);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  }
  // The save (of an empty queue: refused) and the import each end with a
  // notice, and the deck's load with its result; their threads are done
  // before the folder goes and before the process ends (a loader still
  // opening its libraries while the process exits aborts it).
  int notices = 0;
  int load_results = 0;
  EXPECT_TRUE(test::wait_until(
      [&] {
        while (auto c = engine.try_recv()) {
          notices += std::holds_alternative<QueueNotice>(*c);
          load_results += std::holds_alternative<DeckLoadResult>(*c);
        }
        return notices == 2 && load_results == 1;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(5)));

  const auto& shown = scripted->shown();
  ASSERT_EQ(shown.size(), std::size(steps));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].folder, steps[i].opened_in) << "dialog " << i << ": " << shown[i].title.toStdString();
    EXPECT_EQ(shown[i].owner, window.window()) << "dialog " << i;
  }
  EXPECT_EQ(files->folder(FileKind::Tracks), "/library");
  EXPECT_EQ(files->folder(FileKind::Playlists), archive_dir);
  EXPECT_EQ(files->folder(FileKind::CartSounds), "/jingles");
}

// HOME (and the user folders' file) set for one case, restored after.
class HomeFolder {
 public:
  explicit HomeFolder(const QString& home)
      : home_(copy(std::getenv("HOME"))), config_(copy(std::getenv("XDG_CONFIG_HOME"))) {
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit().constData(), 1);
  }
  ~HomeFolder() {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
  }

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  static std::optional<std::string> copy(const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; }
  std::optional<std::string> home_;
  std::optional<std::string> config_;
};

TEST(FileDialogFolders, TheFirstFolderIsMusicWhenItExistsElseHomeNeverTheWorkingFolder) {
  test::qt_app();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const fs::path root = home.path().toStdString();
  const HomeFolder planted(home.path());
  EXPECT_EQ(default_dialog_folder(), root) << "no Music folder yet";
  ASSERT_TRUE(QDir(home.path()).mkdir("Music"));
  EXPECT_EQ(default_dialog_folder(), root / "Music");
  EXPECT_NE(default_dialog_folder(), fs::current_path());
  auto scripted = std::make_shared<ScriptedDialogs>();
  FileDialogs files(scripted);
  for (FileKind kind : {FileKind::Tracks, FileKind::Playlists, FileKind::CartSounds})
    EXPECT_EQ(files.folder(kind), root / "Music");
}

}  // namespace
}  // namespace tarvik::file_dialogs_test
