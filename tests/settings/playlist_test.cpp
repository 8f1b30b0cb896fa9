/*
 * Saves playlists with write_playlist, reads them back with read_playlist, and hands text straight
 * to parse_playlist to pin down its refusals. Refused text falls into three kinds: no playlist at
 * all, a playlist of the wrong shape, and a well-formed one whose values are out of bounds. Many
 * messages are compared word for word, and localize is given the same English sentences to turn
 * into Spanish. The last test goes through the start functions, whose outcomes arrive as messages
 * in a callback. Tests that touch the disk each work in their own TempDir.
 */
#include "settings/playlist.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "settings/message_table.h"
#include "test_dirs.h"
#include "tests/support/bytes_read.h"

namespace tarvik::playlist_test {
namespace {
using test::bytes_read_so_far;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The queue's current track (if any) first, then the upcoming ones.
PlaylistContents contents_of(std::optional<fs::path> current, std::vector<fs::path> upcoming, std::uint32_t fade) {
  // An absent current track adds nothing, so contents_of(std::nullopt, {}, 3) has an empty track
  // list, which is the input the writer refuses.
  PlaylistContents c;
  if (current) c.tracks.push_back(*current);
  for (auto& p : upcoming) c.tracks.push_back(p);
  c.fade_seconds = fade;
  return c;
}

// The three values are pasted in as raw JSON, neither quoted nor checked, so a caller can put -1,
// 1.0 or a quoted string where a number or list belongs. doc("1", "0", "[]") gives {"version": 1,
// "fade_seconds": 0, "tracks": []}.
std::string doc(const std::string& version, const std::string& fade, const std::string& tracks) {
  return "{\"version\": " + version + ", \"fade_seconds\": " + fade + ", \"tracks\": " + tracks + "}";
}

// Tracks below the playlist's own folder are stored relative to it and the others in full. That
// lets a folder of music and its list move together.
TEST(Playlist, WritesRelativePathsAndReadsThemBackFromAnotherFolder) {
  TempDir d;
  fs::create_directories(d.path / "show" / "sub");
  const auto target = d.path / "show" / "list.tarvikplaylist";
  // The quotes in the second name need escaping in JSON, and the third track lies outside the show
  // folder. None of the three audio files is created, so writing must not depend on their being
  // there.
  auto snap = contents_of(d.path / "show" / "a.mp3", {d.path / "show" / "sub" / "b \"q\".flac", "/elsewhere/c.wav"}, 5);
  ASSERT_TRUE(write_playlist(target, snap));
  const std::string text = read_file(target);
  EXPECT_EQ(text,
            "{\n  \"version\": 1,\n  \"fade_seconds\": 5,\n  \"tracks\": [\n    \"a.mp3\",\n"
            "    \"sub/b \\\"q\\\".flac\",\n    \"/elsewhere/c.wav\"\n  ]\n}");
  // The two entries are the sub folder and the playlist itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path / "show"), {}), 2);  // no temporary left

  // After the rename the old folder no longer exists, so the first two tracks come out right only
  // if the reader joins them to the folder of the file it was given.
  fs::rename(d.path / "show", d.path / "moved");
  auto r = read_playlist(d.path / "moved" / "list.tarvikplaylist");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->fade_seconds, 5u);
  ASSERT_EQ(r->tracks.size(), 3u);
  EXPECT_EQ(r->tracks[0], d.path / "moved" / "a.mp3");
  EXPECT_EQ(r->tracks[1], d.path / "moved" / "sub" / "b \"q\".flac");
  EXPECT_EQ(r->tracks[2], fs::path("/elsewhere/c.wav"));
}

// The three failures come from different stages: the contents, the encoding of a path, and the
// file system.
TEST(Playlist, WriteFailures) {
  TempDir d;
  EXPECT_EQ(write_playlist(d.path / "p.json", contents_of(std::nullopt, {}, 3)).error(),
            "There are no current or upcoming tracks to save");
  // The empty list is refused before the target is created, so no empty or partial file appears.
  EXPECT_FALSE(fs::exists(d.path / "p.json"));
  // The byte 0xff occurs nowhere in UTF-8, so this path cannot be written as JSON text.
  EXPECT_EQ(write_playlist(d.path / "p.json", contents_of("/m/\xff.mp3", {}, 3)).error(),
            "path contains invalid UTF-8 characters");
  // The writer does not create the missing folder. Error 2 is the system's "no such file or
  // directory"; only the end of the message is compared, which leaves the wording before it free.
  auto r = write_playlist(d.path / "missing" / "p.json", contents_of("/a.mp3", {}, 3));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with(" (os error 2)")) << r.error();
}

// Text must first have the right shape. Then the version is checked, then the track count and
// crossfade together, and last the paths themselves. Inputs with several faults show which check
// speaks first.
TEST(Playlist, ReadChecksInOrder) {
  TempDir d;
  const auto p = d.path / "p.json";
  auto read_text = [&](const std::string& text) {
    write_file(p, text);
    return read_playlist(p);
  };
  // Builds a JSON array of n equal names: tracks(3) gives ["a","a","a"] and tracks(0) gives [].
  auto tracks = [](size_t n, const std::string& name = "a") {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + name + "\"";
    return s + "]";
  };
  // The accepted edges: one track with 30 seconds, then 10,000 tracks with 0 seconds.
  EXPECT_TRUE(read_text(doc("1", "30", tracks(1))));
  EXPECT_TRUE(read_text(doc("1", "0", tracks(10000))));
  // A playlist may also be an array of its values in the order version, crossfade, tracks, and
  // whitespace may follow it.
  EXPECT_TRUE(read_text("[1, 3, [\"/a\"]]\n"));
  const std::string kCount = "Playlist needs 1–10,000 paths and a crossfade between 0 and 30 seconds";
  // One step past each edge: 31 seconds, no tracks, 10,001 tracks. All three share one message.
  EXPECT_EQ(read_text(doc("1", "31", tracks(1))).error(), kCount);
  EXPECT_EQ(read_text(doc("1", "0", "[]")).error(), kCount);
  EXPECT_EQ(read_text(doc("1", "0", tracks(10001))).error(), kCount);
  EXPECT_EQ(read_text(doc("2", "0", tracks(1))).error(), "Unsupported playlist version");
  // Version, crossfade and track count are all wrong here, and the version is the one reported.
  EXPECT_EQ(read_text(doc("2", "31", "[]")).error(), "Unsupported playlist version");
  EXPECT_EQ(read_text(doc("1", "0", "[\"\"]")).error(), "Playlist contains an empty path");
  // Both the crossfade and the path are wrong; the range check comes before the look at single
  // paths.
  EXPECT_EQ(read_text(doc("1", "31", "[\"\"]")).error(), kCount);
  // These fail while the values are being read, before any range check, and so carry the "Invalid"
  // prefix. A crossfade of 31 fits its type and gets the range message above, while 4294967296 is
  // 2^32, one more than 32 unsigned bits can hold, and is refused here. 1.0 is refused too,
  // although it equals a whole number.
  const std::vector<std::string> bads = {doc("256", "0", tracks(1)), doc("-1", "0", tracks(1)), doc("1", "-1", tracks(1)), doc("1", "4294967296", tracks(1)),
        doc("1", "1.0", tracks(1)), doc("1", "0", "[1]"), doc("1", "0", "\"a\""),
        std::string("{\"version\": 1, \"fade_seconds\": 0, \"tracks\": [\"a\"], \"x\": 1}"),
        "{\"version\": 1, \"version\": 1, \"fade_seconds\": 0, \"tracks\": [\"a\"]}",
        "{\"version\": 1, \"tracks\": [\"a\"]}", doc("1", "0", tracks(1)) + " x", "[1, 0]", "[1, 0, [\"a\"], 4]",
        std::string("")};
  for (const std::string& bad : bads) {
    auto r = read_text(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Invalid Tarvik DJ playlist: ")) << bad << " -> " << r.error();
  }
  // A file that does not exist gives an error with some text; the wording is left open.
  EXPECT_FALSE(read_playlist(d.path / "nope.json").error().empty());
}

// Another program's list (M3U, PLS, a bare list of paths) is refused as such,
// without a line and column, in both languages.
TEST(Playlist, AnotherProgramsListIsNoTarvikPlaylist) {
  // Fixed bytes of no text at all, as from an image or a sound file.
  const std::string noise("\x9c\x03\xf7\x00\x41\xe2\x7f\x10\xd9\x5b\x00\xff\x22", 13);
  // Several of these begin as JSON could: null and the quoted name are complete JSON values, but
  // neither an object nor an array, and [playlist] opens with a bracket. The byte-order mark
  // before #EXTM3U does not change the verdict, whereas the next test has one before a brace and
  // gets a message of its own. The length 13 is passed for the noise because it contains zero
  // bytes, at which a plain C string would end.
  const std::vector<std::string> texts = {
      "#EXTM3U\n#EXTINF:123,A - B\n/music/a.mp3\n", "/music/a.mp3\n/music/b.mp3\n",
      // File names that start with a digit or with a letter of a JSON word.
      "01 Morning Light.mp3\n02 Second Wave.flac\n", "this is not a playlist\n", "false start.mp3\n",
      "null\n", "-5 dB.wav\n", "\"quoted.mp3\"\n",
      "[playlist]\nFile1=/music/a.mp3\nNumberOfEntries=1\n", "  \n#EXTM3U\n", "\xEF\xBB\xBF#EXTM3U\n/music/a.mp3\n",
      noise};
  for (const std::string& text : texts) {
    auto r = parse_playlist(text, "/shows/p.m3u");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "Not a Tarvik DJ playlist: only playlists saved by Tarvik DJ can be imported") << text;
    // The prefix and the reason are joined in English first and translated as one sentence, so
    // both halves have to be recognised inside it.
    EXPECT_EQ(localize("es", "Could not import playlist: " + r.error()),
              "No se pudo importar la lista: No es una lista de reproducción de Tarvik DJ: solo se pueden importar las "
              "listas guardadas con Tarvik DJ");
  }
}

// Every refusal of the document's shape is said in plain words and ends with
// where the reader stood: the offending key or value, the closing brace for a
// missing key, the place the syntax broke down.
TEST(Playlist, ReadErrorsArePlainAndNameTheirLineAndColumn) {
  // The message leaves out the "Invalid Tarvik DJ playlist: " prefix, which the loop below adds.
  struct Case {
    std::string text;
    std::string message;
  };
  // Lines and columns start at 1, and for a key or value the column is that of its last byte. In
  // the version 256 case the digits take columns 13 to 15, so 15 is reported. Text that breaks off
  // is placed one past its end: the last line there has 15 bytes, giving column 16. In the control
  // character case the column still counts the escapes as typed, although the name is shown as
  // "ab". An empty file has no position.
  const std::vector<Case> cases = {
      {"{\"version\": 1, \"fade_seconds\": 0, \"tracks\": [\"a\"], \"x\": 1}",
       "the entry \"x\" does not belong in a playlist at line 1, column 54"},
      {"{\n  \"version\": 1,\n  \"version\": 1,\n  \"fade_seconds\": 0,\n  \"tracks\": [\"a\"]\n}",
       "the entry \"version\" is given twice at line 3, column 11"},
      {"{\"version\": 1,\n \"tracks\": [\"a\"]\n}", "the entry \"fade_seconds\" is missing at line 3, column 1"},
      {"{\"version\": 256, \"fade_seconds\": 0, \"tracks\": [\"a\"]}",
       "the version must be a whole number from 0 to 255 at line 1, column 15"},
      {"{\"version\": 1, \"fade_seconds\": \"3\", \"tracks\": [\"a\"]}",
       "the crossfade time must be a whole number of seconds at line 1, column 34"},
      {"{\"version\": 1, \"fade_seconds\": -1, \"tracks\": [\"a\"]}",
       "the crossfade time must be a whole number of seconds at line 1, column 33"},
      {"{\"version\": 1, \"fade_seconds\": 0,\n  \"tracks\": [\"a\", 7]}",
       "the tracks must be a list of file paths in quotes at line 2, column 19"},
      {"{\"version\": 1, \"fade_seconds\": 0, \"tracks\": \"a.mp3\"}",
       "the tracks must be a list of file paths in quotes at line 1, column 51"},
      // Columns count bytes: the two-byte "é" moves the next key by two.
      {"{\"\xc3\xa9\": 1}", "the entry \"\xc3\xa9\" does not belong in a playlist at line 1, column 5"},
      // A key's control characters are not repeated.
      {"{\"a\\u0007b\\n\": 1}", "the entry \"ab\" does not belong in a playlist at line 1, column 13"},
      {"[1, 0]", "a playlist needs a version, a crossfade time and a list of tracks at line 1, column 6"},
      {"[1, 0, [\"a\"], 4]", "a playlist needs a version, a crossfade time and a list of tracks at line 1, column 16"},
      {"\xEF\xBB\xBF  {\"version\": 1}", "the file starts with a byte-order mark at line 1, column 1"},
      {"{\"version\": 1,, }", "the file is not valid JSON at line 1, column 15"},
      {"{\"version\": 1, \"fade_seconds\": 0, \"tracks\": [\"a\"]}\n\n x",
       "there is more text after the end of the playlist at line 3, column 2"},
      {"{\"version\": 1, \"fade_seconds\": 0,\n  \"tracks\": [\"a", "the file ends before the playlist is complete at line 2, column 16"},
      {"", "the file is empty"},
      {" \n\t", "the file is empty"},
      {"\xEF\xBB\xBF{}", "the file starts with a byte-order mark at line 1, column 1"},
  };
  for (const Case& c : cases) {
    auto r = parse_playlist(c.text, "/shows/p.tarvikplaylist");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), "Invalid Tarvik DJ playlist: " + c.message) << c.text;
    // Every one of them has its Spanish form.
    const std::string shown = localize("es", "Could not import playlist: " + r.error());
    // The position has to be translated as well, so the English " at line " must be gone.
    EXPECT_TRUE(shown.starts_with("No se pudo importar la lista: Lista de reproducción de Tarvik DJ no válida: ") &&
                shown.find(" at line ") == std::string::npos)
        << shown;
  }
}

// The limit counts the bytes of the file and is inclusive.
TEST(Playlist, SizeLimit) {
  TempDir d;
  const auto p = d.path / "p.json";
  std::string base = doc("1", "0", "[\"a\"]");
  // Spaces after the document are legal JSON, so padding brings the file to exactly the limit
  // without changing what it says.
  std::string exact = base + std::string(kPlaylistSizeLimit - base.size(), ' ');
  write_file(p, exact);
  EXPECT_TRUE(read_playlist(p));
  write_file(p, exact + " ");
  EXPECT_EQ(read_playlist(p).error(), "Playlist exceeds the 4 MiB limit");

  // Far over the limit (a sparse gigabyte): refused on its size, unread.
  std::filesystem::resize_file(p, std::uint64_t{1} << 30);
  // The counter is a running total, so only the difference matters. Reading up to the 4 MiB limit
  // before refusing would give the same message but fail the bound of 4096 bytes.
  const std::uint64_t before = bytes_read_so_far();
  EXPECT_EQ(read_playlist(p).error(), "Playlist exceeds the 4 MiB limit");
  EXPECT_LT(bytes_read_so_far() - before, 4096u);
}

// Each start is followed by a wait for its message before the next one begins, so the position in
// got tells which job a message belongs to. A second message from one job would shift the later
// positions.
TEST(Playlist, WorkersReportOnce) {
  TempDir d;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<PlaylistMessage> got;
  // The callback holds references to mu, cv and got, so these must outlive every job that may
  // still call it.
  PlaylistSend send = [&](PlaylistMessage m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  };
  // The predicate is tested before sleeping, so a message that arrived earlier is not missed. The
  // ten-second limit turns a lost message into a failed test instead of a hang.
  auto wait_for = [&](size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(10), [&] { return got.size() >= n; });
  };
  const auto target = d.path / "list.tarvikplaylist";
  ASSERT_TRUE(start_save_playlist(send, target, contents_of(d.path / "x.mp3", {}, 4)));
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(std::get<PlaylistNotice>(got[0]).text, "Playlist saved.");
  // The return value only says that the job was started. Saving an empty list starts normally, and
  // its failure comes as a notice.
  ASSERT_TRUE(start_save_playlist(send, d.path / "empty.json", PlaylistContents{}));
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(std::get<PlaylistNotice>(got[1]).text,
            "Could not save playlist: There are no current or upcoming tracks to save");
  ASSERT_TRUE(start_import_playlist(send, target));
  ASSERT_TRUE(wait_for(3));
  // A successful import sends a PlaylistImport, a failed one a PlaylistNotice. imp refers into
  // got, whose elements may move when another message is added, so it is used up before the next
  // start.
  const auto& imp = std::get<PlaylistImport>(got[2]);
  EXPECT_EQ(imp.fade_seconds, 4u);
  EXPECT_EQ(imp.paths, std::vector<fs::path>{d.path / "x.mp3"});
  ASSERT_TRUE(start_import_playlist(send, d.path / "missing.json"));
  ASSERT_TRUE(wait_for(4));
  EXPECT_TRUE(std::get<PlaylistNotice>(got[3]).text.starts_with("Could not import playlist: "));
}

}  // namespace
}  // namespace tarvik::playlist_test
