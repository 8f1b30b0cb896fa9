// Fuzzes the playlist reader (all checks after the file has been read).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = tarvik::parse_playlist(bytes, "/base/list.tarvikplaylist");
  if (r && (r->tracks.empty() || r->tracks.size() > tarvik::kPlaylistMaxTracks || r->fade_seconds > 30))
    __builtin_trap();
  return 0;
}
