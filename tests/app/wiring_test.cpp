/*
 * Checks the two conversions around the playlist queue. What a worker hands to playlist_sink must
 * come out of the engine channel as ImportQueue and QueueNotice commands, and playlist_contents
 * must turn a QueueSnapshot into a track list and fade. The sink tests keep the receiving end
 * themselves and read it with try_recv, so no engine has to run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/wiring.h"

using namespace tarvik;
namespace fs = std::filesystem;

TEST(PlaylistSink, WorkersReachTheEngineAsQueueCommands) {
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  PlaylistSend send = playlist_sink(tx);
  send(PlaylistImport{{"/music/a.mp3", "/music/b.mp3"}, 7});
  send(PlaylistNotice{"Saved the queue."});
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  auto* import = std::get_if<ImportQueue>(&*first);
  ASSERT_TRUE(import);
  EXPECT_EQ(import->paths.size(), 2u);
  EXPECT_EQ(import->fade_seconds, 7u);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  auto* notice = std::get_if<QueueNotice>(&*second);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text, "Saved the queue.");
}

TEST(PlaylistSink, ImportWorkerEndToEnd) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/tarvik-plsink-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path list = dir / "show.json";
  // The temporary stream closes at the end of this statement, so the worker finds the file fully
  // written.
  std::ofstream(list) << R"({"version":1,"fade_seconds":5,"tracks":["a.mp3","/abs/b.mp3"]})";
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  // The loop stops at the first empty receive, so it relies on the worker having sent its import
  // before this call returns.
  import_playlist_worker(playlist_sink(tx), list);
  bool imported = false;
  while (auto c = rx.try_recv()) {
    if (auto* import = std::get_if<ImportQueue>(&*c)) {
      imported = true;
      EXPECT_EQ(import->fade_seconds, 5u);
      ASSERT_EQ(import->paths.size(), 2u);
      // The relative entry is resolved against the directory of the list, not the working
      // directory.
      EXPECT_EQ(import->paths[0], dir / "a.mp3");
    }
  }
  EXPECT_TRUE(imported);
  fs::remove_all(dir);
}

TEST(Wiring, PlaylistContentsAreTheCurrentThenTheUpcomingTracks) {
  QueueSnapshot snap;
  snap.upcoming.push_back(QueueEntry{"/m/b.mp3", "b", 2});
  snap.upcoming.push_back(QueueEntry{"/m/c.mp3", "c", 3});
  snap.crossfade_seconds = 7;
  PlaylistContents without_current = playlist_contents(snap);
  EXPECT_EQ(without_current.tracks, (std::vector<fs::path>{"/m/b.mp3", "/m/c.mp3"}));
  EXPECT_EQ(without_current.fade_seconds, 7u);
  snap.current = QueueEntry{"/m/a.mp3", "a", 1};
  EXPECT_EQ(playlist_contents(snap).tracks, (std::vector<fs::path>{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}));
  EXPECT_TRUE(playlist_contents(QueueSnapshot{}).tracks.empty());
}
