#include "settings/playlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "settings/json_reader.h"
#include "settings/json_writer.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace tarvik {

namespace {
std::atomic<std::uint64_t> g_playlist_temp_counter{0};

std::string os_error_text(const std::error_code& ec) {
  return system_error_text(ec) + " (os error " + std::to_string(ec.value()) + ")";
}

std::filesystem::path base_folder(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The remainder of `track` after `base` when it lies inside it, by component.
std::optional<std::filesystem::path> relative_inside(const std::filesystem::path& track,
                                                     const std::filesystem::path& base) {
  auto t = track.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++t) {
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
  JsonPrettyWriter w(out);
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
    const std::string& text = rel ? rel->native() : tracks[i].native();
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
  auto text = compose_playlist_text(base, contents);
  if (!text) return fail(text.error());
  const std::uint64_t n = g_playlist_temp_counter.fetch_add(1);
  const auto temp = base / (".tarvikdj-playlist-" + std::to_string(static_cast<long long>(::getpid())) + "-" +
                            std::to_string(n) + ".tmp");
  if (auto r = write_file_atomically(target, temp, *text); !r) return fail(os_error_text(r.error()));
  return {};
}

Result<PlaylistContents> parse_playlist(std::string_view bytes, const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 3> keys = {"version", "fade_seconds", "tracks"};
  auto parsed = JsonReader::parse(bytes);
  if (!parsed) return fail("Invalid Tarvik DJ playlist: " + parsed.error());
  JsonReader& r = *parsed;
  std::uint8_t version = 0;
  PlaylistContents out;
  std::vector<std::string> tracks;
  // Only the three keys are allowed; anything else is an error, not skipped.
  Result<void> res;
  if (!r.done() && r.peek().kind == JsonKind::BeginObject) {
    r.next();
    std::array<bool, 3> seen{};
    while (res && r.peek().kind != JsonKind::EndObject) {
      const JsonToken& k = r.next();
      size_t idx = 3;
      for (size_t i = 0; i < 3; ++i)
        if (keys[i] == k.text) idx = i;
      if (idx == 3) {
        res = fail("unknown field `" + k.text + "`, expected one of `version`, `fade_seconds`, `tracks`");
        break;
      }
      if (seen[idx]) {
        res = fail("duplicate field `" + std::string(keys[idx]) + "`");
        break;
      }
      seen[idx] = true;
      if (idx == 0) {
        auto v = r.read_u8("version");
        if (!v) res = fail(v.error());
        else version = *v;
      } else if (idx == 1) {
        auto v = r.read_u32("fade_seconds");
        if (!v) res = fail(v.error());
        else out.fade_seconds = *v;
      } else {
        const JsonToken& open = r.next();
        if (open.kind != JsonKind::BeginArray) {
          res = fail("tracks: invalid type " + json_kind_name(open.kind) + ", expected a sequence");
          break;
        }
        while (r.peek().kind != JsonKind::EndArray) {
          auto s = r.read_string("track");
          if (!s) {
            res = fail(s.error());
            break;
          }
          tracks.push_back(std::move(*s));
        }
        if (res) r.next();
      }
    }
    if (res) {
      for (size_t i = 0; i < 3; ++i)
        if (!seen[i]) {
          res = fail("missing field `" + std::string(keys[i]) + "`");
          break;
        }
    }
  } else if (!r.done() && r.peek().kind == JsonKind::BeginArray) {
    auto field = [&](size_t i) -> Result<void> {
      if (i == 0) {
        auto v = r.read_u8("version");
        if (!v) return fail(v.error());
        version = *v;
      } else if (i == 1) {
        auto v = r.read_u32("fade_seconds");
        if (!v) return fail(v.error());
        out.fade_seconds = *v;
      } else {
        const JsonToken& open = r.next();
        if (open.kind != JsonKind::BeginArray)
          return fail("tracks: invalid type " + json_kind_name(open.kind) + ", expected a sequence");
        while (r.peek().kind != JsonKind::EndArray) {
          auto s = r.read_string("track");
          if (!s) return fail(s.error());
          tracks.push_back(std::move(*s));
        }
        r.next();
      }
      return {};
    };
    res = read_json_record(r, keys, "playlist", 3, 3, field);
  } else {
    res = fail("invalid type " + (r.done() ? std::string("value") : json_kind_name(r.peek().kind)) +
               ", expected struct PlaylistDocument");
  }
  if (!res) return fail("Invalid Tarvik DJ playlist: " + res.error());
  if (version != 1) return fail("Unsupported playlist version");
  if (out.fade_seconds > kPlaylistMaxFadeSeconds || tracks.empty() || tracks.size() > kPlaylistMaxTracks)
    return fail("Playlist needs 1–10,000 paths and a crossfade between 0 and 30 seconds");
  for (const auto& t : tracks)
    if (t.empty()) return fail("Playlist contains an empty path");
  const auto base = base_folder(path);
  out.tracks.reserve(tracks.size());
  for (auto& t : tracks) {
    std::filesystem::path p(std::move(t));
    out.tracks.push_back(p.is_absolute() ? std::move(p) : base / p);
  }
  return out;
}

Result<PlaylistContents> read_playlist(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  std::string bytes(kPlaylistSizeLimit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return fail(os_error_text(ec));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kPlaylistSizeLimit) return fail("Playlist exceeds the 4 MiB limit");
  bytes.resize(got);
  return parse_playlist(bytes, path);
}

void save_playlist_worker(PlaylistSend send, std::filesystem::path target, PlaylistContents contents) {
  try {
    auto r = write_playlist(target, contents);
    send(PlaylistNotice{r ? std::string("Playlist saved.") : "Could not save playlist: " + r.error()});
  } catch (...) {
  }
}

void import_playlist_worker(PlaylistSend send, std::filesystem::path path) {
  try {
    auto r = read_playlist(path);
    if (r) {
      send(PlaylistImport{std::move(r->tracks), r->fade_seconds});
    } else {
      send(PlaylistNotice{"Could not import playlist: " + r.error()});
    }
  } catch (...) {
  }
}

void start_save_playlist(PlaylistSend send, std::filesystem::path target, PlaylistContents contents) {
  std::thread(save_playlist_worker, std::move(send), std::move(target), std::move(contents)).detach();
}

void start_import_playlist(PlaylistSend send, std::filesystem::path path) {
  std::thread(import_playlist_worker, std::move(send), std::move(path)).detach();
}

}  // namespace tarvik
