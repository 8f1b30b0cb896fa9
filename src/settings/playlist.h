// Playlist files: a list of tracks (the play queue's current and upcoming
// ones) with its crossfade time as a small JSON document, tracks inside the playlist's folder
// stored relative to it. Saving and importing each run on a short-lived
// thread of their own, which reports once through the given send function
// (the caller turns the message into the engine's ImportQueue / QueueNotice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "util/expected.h"

namespace tarvik {

inline constexpr std::size_t kPlaylistSizeLimit = 4194304;
inline constexpr std::size_t kPlaylistMaxTracks = 10000;
inline constexpr std::uint32_t kPlaylistMaxFadeSeconds = 30;
// A file that is no playlist of this program at all (an M3U, a PLS, any
// other text): only the program's own playlists are read.
inline constexpr const char* kTextNotOwnPlaylist =
    "Not a Tarvik DJ playlist: only playlists saved by Tarvik DJ can be imported";

// The heads of the workers' failure texts, "{head}: {reason}".
inline constexpr const char* kTextPlaylistNotSaved = "Could not save playlist";
inline constexpr const char* kTextPlaylistNotImported = "Could not import playlist";

struct PlaylistContents {
  std::vector<std::filesystem::path> tracks;
  std::uint32_t fade_seconds = 0;
};

// The document text for a list of tracks written relative to `base`.
Result<std::string> compose_playlist_text(const std::filesystem::path& base, const PlaylistContents& contents);
Result<void> write_playlist(const std::filesystem::path& target, const PlaylistContents& contents);
Result<PlaylistContents> read_playlist(const std::filesystem::path& path);
// The checks of reading on bytes already in memory (`path` resolves relative tracks).
Result<PlaylistContents> parse_playlist(std::string_view bytes, const std::filesystem::path& path);

struct PlaylistImport {  // becomes ImportQueue
  std::vector<std::filesystem::path> paths;
  std::uint32_t fade_seconds = 0;
};
struct PlaylistNotice {  // becomes QueueNotice
  std::string text;
};
using PlaylistMessage = std::variant<PlaylistImport, PlaylistNotice>;
// Sends one message to the engine, waiting while its channel is full; a
// failed send is ignored by the workers.
using PlaylistSend = std::function<void(PlaylistMessage)>;

void save_playlist_worker(PlaylistSend send, std::filesystem::path target, PlaylistContents contents);
void import_playlist_worker(PlaylistSend send, std::filesystem::path path);

// Start the workers on detached threads of their own. A thread the system
// refuses is the failure text "{head}: {kTextNoWorkerThread}" (util/thread.h)
// for the caller to show; nothing is sent then.
Result<void> start_save_playlist(PlaylistSend send, std::filesystem::path target, PlaylistContents contents);
Result<void> start_import_playlist(PlaylistSend send, std::filesystem::path path);

}  // namespace tarvik
