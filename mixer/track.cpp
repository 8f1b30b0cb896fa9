/*
 * Answers a frame index with that decoded frame and its successor.
 */
#include "mixer/track.h"

namespace tarvik {

FrameRead read_decoded_frame(const std::vector<Frame>& frames, std::uint64_t index) noexcept {
  const std::uint64_t count = frames.size();
  // Also catches an empty vector, so count - 1 below cannot wrap.
  if (index >= count) return FrameRead::end();
  const std::uint64_t next = index + 1 < count ? index + 1 : count - 1;
  return FrameRead::frames(frames[index], frames[next]);
}

}  // namespace tarvik
