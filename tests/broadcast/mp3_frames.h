// Test helper: where the MP3 frames of a recorded or encoded stream begin,
// found by walking it from frame to frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "broadcast/shared_encoder.h"

namespace tarvik::test {

// The offsets of the frames of a stream that starts with a frame header,
// up to the first byte that is no header.
inline std::vector<std::size_t> frame_offsets(const std::string& s, std::size_t at = 0) {
  std::vector<std::size_t> out;
  while (at + 4 <= s.size()) {
    std::size_t len = mp3_frame_length(reinterpret_cast<const unsigned char*>(s.data() + at));
    if (len == 0) break;
    out.push_back(at);
    at += len;
  }
  return out;
}

// The number of frames when the stream is one unbroken chain of them from
// its first frame on (the last frame may be cut short); 0 when the chain
// breaks. A recording that starts inside a frame starts at the first place
// where three headers follow each other.
inline std::size_t chained_frames(const std::string& mp3) {
  std::size_t at = 0;
  while (at + 4 <= mp3.size() && frame_offsets(mp3, at).size() < 3) ++at;
  const auto frames = frame_offsets(mp3, at);
  if (frames.empty()) return 0;
  const std::size_t end = frames.back() + mp3_frame_length(reinterpret_cast<const unsigned char*>(mp3.data() + frames.back()));
  return end + 4 > mp3.size() ? frames.size() : 0;
}

}  // namespace tarvik::test
