/*
 * Writes a track list to a JSON playlist and reads one back, each on a detached thread that
 * answers through a send function. A save composes the whole text first and only then touches the
 * disk. An import reads the bytes under a size limit, parses them, checks version and ranges, and
 * joins relative tracks to the playlist's folder. Failures travel upwards as texts, and the worker
 * puts the heading in front. The jobs share nothing but an atomic counter that keeps their
 * temporary file names apart.
 */
#include "settings/playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/sanitize.h"
#include "util/atomic_file.h"
#include "util/utf8.h"
#include "util/thread.h"

namespace tarvik {

namespace {
std::atomic<std::uint64_t> g_playlist_temp_counter{0};

std::string os_error_text(const std::error_code& ec) {
  return system_error_text(ec) + " (os error " + std::to_string(ec.value()) + ")";
}

// A bare name such as "set.json" has an empty parent; "." stands in for it, so the result can be
// joined or compared like any other folder.
std::filesystem::path base_folder(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The remainder of `track` after `base` when it lies inside it, by component.
std::optional<std::filesystem::path> relative_inside(const std::filesystem::path& track,
                                                     const std::filesystem::path& base) {
  // Walks both paths one component at a time. With base /m/set, the track /m/set/a.mp3 leaves
  // a.mp3, while /m/set2/a.mp3 is outside because "set2" differs from "set"; a plain text prefix
  // would have matched it.
  auto t = track.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++t) {
    // "/m/set/" iterates as "/", "m", "set" and an empty last component. Leaving here, before t
    // advances, keeps the track's next component in the remainder.
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    if (t == track.end() || *t != *b) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; t != track.end(); ++t) rest /= *t;
  return rest;
}
}  // namespace

Result<std::string> compose_playlist_text(const std::filesystem::path& base, const PlaylistContents& contents) {
  const std::vector<std::filesystem::path>& tracks = contents.tracks;
  if (tracks.empty()) return fail("There are no current or upcoming tracks to save");
  std::string out;
  out.reserve(64 + tracks.size() * 64);
  JsonWriter w(out);
  w.raw("{");
  w.member(1, "version", true);
  w.unsigned_integer(1);
  w.member(1, "fade_seconds", false);
  w.unsigned_integer(contents.fade_seconds);
  w.member(1, "tracks", false);
  w.raw("[");
  for (size_t i = 0; i < tracks.size(); ++i) {
    w.element(2, i == 0);
    auto rel = relative_inside(tracks[i], base);
    // Tracks outside the base are written unchanged. The reference may point into rel, so rel has
    // to live until the string is written.
    const std::string& text = rel ? rel->native() : tracks[i].native();
    // One path that is not UTF-8 fails the whole save, since JSON text cannot carry it; the partly
    // built document is dropped.
    if (!w.string(text)) return fail("path contains invalid UTF-8 characters");
  }
  w.newline(1);
  w.raw("]");
  w.newline(0);
  w.raw("}");
  return out;
}

Result<void> write_playlist(const std::filesystem::path& target, const PlaylistContents& contents) {
  const auto base = base_folder(target);
  // Composed before any file is created, so an empty list or a bad path leaves an existing
  // playlist as it was.
  auto text = compose_playlist_text(base, contents);
  if (!text) return fail(text.error());
  const std::uint64_t n = g_playlist_temp_counter.fetch_add(1);
  // The process id separates running programs and the counter separates saves within one: process
  // 4711 with counter 2 gives ".tarvikdj-playlist-4711-2.tmp". The file lies beside the target
  // because a rename can replace a file only within one filesystem.
  const auto temp = base / (".tarvikdj-playlist-" + std::to_string(static_cast<long long>(::getpid())) + "-" +
                            std::to_string(n) + ".tmp");
  if (auto r = write_file_atomically(target, temp, *text); !r) return fail(os_error_text(r.error()));
  return {};
}

namespace {

// The document as written; only its three keys are allowed.
struct PlaylistDocument {
  std::uint8_t version = 0;
  std::uint32_t fade_seconds = 0;
  std::vector<std::filesystem::path> tracks;
};

// The keys must stay spelled as compose_playlist_text writes them and as playlist_problem_text
// compares them.
constexpr JsonField<PlaylistDocument> kPlaylistFields[] = {
    json_member<&PlaylistDocument::version>("version", true),
    json_member<&PlaylistDocument::fade_seconds>("fade_seconds", true),
    json_member<&PlaylistDocument::tracks>("tracks", true),
};
constexpr JsonRecord<PlaylistDocument> kPlaylistRecord{"struct PlaylistDocument", kPlaylistFields, 3, true};

// What the reader refused, in the words of someone who runs the show rather
// than of the JSON library, ending with where the reader stood.
std::string playlist_problem_text(const JsonFailure& f) {
  const std::string at = " at line " + std::to_string(f.line) + ", column " + std::to_string(f.column);
  // The key comes from the file being read, so it is sanitized before it goes into a text for the
  // user.
  const std::string entry = "the entry \"" + sanitize_text(f.key) + "\"";
  switch (f.problem) {
    case JsonProblem::Empty: return "the file is empty";
    case JsonProblem::ByteOrderMark: return "the file starts with a byte-order mark" + at;
    case JsonProblem::EndOfInput: return "the file ends before the playlist is complete" + at;
    case JsonProblem::TrailingText: return "there is more text after the end of the playlist" + at;
    case JsonProblem::DuplicateKey: return entry + " is given twice" + at;
    case JsonProblem::UnknownKey: return entry + " does not belong in a playlist" + at;
    case JsonProblem::MissingKey: return entry + " is missing" + at;
    case JsonProblem::WrongShape: return "the file does not hold a playlist" + at;
    case JsonProblem::WrongLength: return "a playlist needs a version, a crossfade time and a list of tracks" + at;
    // A bad value under a key not named here leaves the switch and gets the general JSON text.
    case JsonProblem::BadValue:
      if (f.key == "version") return "the version must be a whole number from 0 to 255" + at;
      if (f.key == "fade_seconds") return "the crossfade time must be a whole number of seconds" + at;
      if (f.key == "tracks") return "the tracks must be a list of file paths in quotes" + at;
      break;
    case JsonProblem::None:
    case JsonProblem::Syntax: break;
  }
  return "the file is not valid JSON" + at;
}

}  // namespace

Result<PlaylistContents> parse_playlist(std::string_view bytes, const std::filesystem::path& path) {
  constexpr std::string_view kInvalid = "Invalid Tarvik DJ playlist: ";
  // Our playlists are a JSON object (or the array of its three values). Text
  // that begins any other way (an M3U's "#EXTM3U" or bare file names, a
  // PLS's "[playlist]", a number, binary data) is another program's file: a
  // line and column would only mislead. A byte-order mark before a brace is
  // one of ours that an editor touched, and is said as such.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // The mark is skipped only for this first look. The parser below still gets the full bytes and
  // can report the mark itself.
  const std::string_view unmarked = bytes.starts_with(kBom) ? bytes.substr(kBom.size()) : bytes;
  const auto first = unmarked.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos) {
    const std::string_view rest = unmarked.substr(first);
    // A PLS header also starts with "[", so it needs its own test; an array such as [1, 5,
    // ["a.mp3"]] goes on to the parser. Empty or blank input skips this block and is refused
    // there.
    if ((rest.front() != '{' && rest.front() != '[') || rest.starts_with("[playlist]"))
      return fail(kTextNotOwnPlaylist);
  }
  auto parsed = JsonReader::parse_checked(bytes);
  if (!parsed) return fail(std::string(kInvalid) + playlist_problem_text(parsed.error()));
  PlaylistDocument doc;
  if (auto res = read_json_record(*parsed, kPlaylistRecord, doc); !res)
    return fail(std::string(kInvalid) + playlist_problem_text(parsed->failure()));
  if (doc.version != 1) return fail("Unsupported playlist version");
  PlaylistContents out;
  out.fade_seconds = doc.fade_seconds;
  out.tracks = std::move(doc.tracks);
  // Both ends are allowed: a fade of 0 or 30 and a list of 1 or 10000 tracks pass, while 31
  // seconds or 10001 tracks are refused.
  if (out.fade_seconds > kPlaylistMaxFadeSeconds || out.tracks.empty() || out.tracks.size() > kPlaylistMaxTracks)
    return fail("Playlist needs 1–10,000 paths and a crossfade between 0 and 30 seconds");
  // Must come before the joining below: base joined with an empty path is the folder itself, which
  // would no longer look empty.
  for (const auto& t : out.tracks)
    if (t.empty()) return fail("Playlist contains an empty path");
  // For /m/set/list.json the entry a.mp3 becomes /m/set/a.mp3, the reverse of what saving does. If
  // path itself is relative, the joined tracks are relative too.
  const auto base = base_folder(path);
  for (auto& t : out.tracks)
    if (!t.is_absolute()) t = base / t;
  return out;
}

Result<PlaylistContents> read_playlist(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  // A file over the limit is refused on its size, unread; the buffer is the
  // file's size and one byte more, which shows a file that grew meanwhile.
  // What has no size (a pipe) is read in growing steps up to the limit.
  std::size_t want = 64 * 1024;
  if (struct stat st {}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kPlaylistSizeLimit) {
      ::close(fd);
      return fail("Playlist exceeds the 4 MiB limit");
    }
    // A file of 1000 bytes asks for 1001: the first read can bring 1000, and the spare byte lets
    // the next read return 0 and show the end without another round.
    want = static_cast<std::size_t>(st.st_size) + 1;
  }
  std::string bytes;
  std::size_t got = 0;
  int error = 0;
  bool ended = false;
  for (;;) {
    // Each round keeps the bytes already read and continues at got. The returned count becomes the
    // string's length, so the unread tail of the buffer never counts as content.
    bytes.resize_and_overwrite(want, [&](char* p, std::size_t n) {
      while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        // A signal interrupted the read before any data came; it is simply tried again. Other
        // errors are kept in error, because later calls may change errno.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error = errno;
        if (r <= 0) {
          ended = true;
          break;
        }
        got += static_cast<std::size_t>(r);
      }
      return got;
    });
    if (ended || got > kPlaylistSizeLimit) break;
    // From 65536 the size doubles up to 4194304 and then stops at 4194305. That last byte tells
    // input of exactly the limit, which is accepted, from longer input. A file that outgrew its
    // buffer goes on the same way.
    want = std::min(want * 2, kPlaylistSizeLimit + 1);
  }
  ::close(fd);
  if (error != 0) return fail(os_error_text(std::error_code(error, std::generic_category())));
  if (got > kPlaylistSizeLimit) return fail("Playlist exceeds the 4 MiB limit");
  return parse_playlist(bytes, path);
}

void save_playlist_worker(PlaylistSend send, std::filesystem::path target, PlaylistContents contents) {
  // An exception that left a thread's function would end the whole program, so nothing may pass
  // this point.
  try {
    auto r = write_playlist(target, contents);
    send(PlaylistNotice{r ? std::string("Playlist saved.") : std::string(kTextPlaylistNotSaved) + ": " + r.error()});
  } catch (...) {
  }
}

void import_playlist_worker(PlaylistSend send, std::filesystem::path path) {
  try {
    auto r = read_playlist(path);
    if (r) {
      send(PlaylistImport{std::move(r->tracks), r->fade_seconds});
    } else {
      send(PlaylistNotice{std::string(kTextPlaylistNotImported) + ": " + r.error()});
    }
  } catch (...) {
  }
}

Result<void> start_save_playlist(PlaylistSend send, std::filesystem::path target, PlaylistContents contents) {
  try {
    // The thread outlives this call, so the lambda owns all it needs. It is mutable so that the
    // worker can take these values by move.
    start_detached_thread("playlist-save", [send = std::move(send), target = std::move(target),
                                            contents = std::move(contents)]() mutable {
      save_playlist_worker(std::move(send), std::move(target), std::move(contents));
    });
  } catch (const std::system_error&) {
    return fail(std::string(kTextPlaylistNotSaved) + ": " + kTextNoWorkerThread);
  }
  return {};
}

// Success here means only that the thread has started; what became of the file arrives later
// through send.
Result<void> start_import_playlist(PlaylistSend send, std::filesystem::path path) {
  try {
    start_detached_thread("playlist-load", [send = std::move(send), path = std::move(path)]() mutable {
      import_playlist_worker(std::move(send), std::move(path));
    });
  } catch (const std::system_error&) {
    return fail(std::string(kTextPlaylistNotImported) + ": " + kTextNoWorkerThread);
  }
  return {};
}

}  // namespace tarvik
