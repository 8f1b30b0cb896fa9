// DeckTrack: the one loaded-track type, for decks, queue entries and cart pads.
//
// A track either holds all of its decoded frames, or none and a streaming
// source that a decoder thread keeps filling. Frames are stereo 32-bit float at
// the file's own sample rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

struct Frame {
  float left = 0.0f;
  float right = 0.0f;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The answer of every frame request in the mixer.
// 32 bits wide, and after the frames in FrameRead: a FrameRead is copied as
// 16 + 4 bytes, and each part must come from one store of the same size, or
// every copy of a frame answer stalls the processor for a dozen cycles.
enum class FrameReadKind : std::uint32_t { Frames = 0, Pending = 1, End = 2, Failed = 3 };

struct FrameRead {
  Frame first{};   // the frame at the requested position (Frames only)
  Frame second{};  // the frame after it (Frames only)
  FrameReadKind kind = FrameReadKind::End;

  static FrameRead frames(Frame a, Frame b) noexcept { return {a, b, FrameReadKind::Frames}; }
  static FrameRead pending() noexcept { return {{}, {}, FrameReadKind::Pending}; }
  static FrameRead end() noexcept { return {{}, {}, FrameReadKind::End}; }
  static FrameRead failed() noexcept { return {{}, {}, FrameReadKind::Failed}; }
};

// The streaming part of a track. Used only by the thread that holds the track;
// no operation waits: a busy shared buffer answers Pending or nothing.
// Destroying the source stops its decoder thread.
class StreamingSource {
 public:
  virtual ~StreamingSource() = default;
  virtual std::uint64_t streaming_length() const noexcept = 0;
  // False while the length is a guess: a file that declares none plays at
  // once and is counted meanwhile.
  virtual bool streaming_length_known() const noexcept { return true; }
  bool streaming_is_empty() const noexcept { return streaming_length() == 0; }
  // The frame at index and its successor, when both are at hand.
  virtual std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t index) noexcept = 0;
  virtual FrameRead streaming_read_frame(std::uint64_t index) noexcept = 0;
  virtual std::uint64_t streaming_decoded_frames() const noexcept = 0;
  // Whether a read at index would find its frames decoded and at hand.
  virtual bool streaming_holds(std::uint64_t index) const noexcept { return streaming_decoded_frames() > index + 1; }
  // Whether a read at index finds nothing because the player has used up
  // every frame decoded ahead of it (not because a seek is being served).
  virtual bool streaming_ran_dry(std::uint64_t) const noexcept { return false; }
  // The position the player needs next; the decoder follows it.
  virtual void streaming_set_position(std::uint64_t index) noexcept = 0;
  virtual std::optional<std::string> streaming_take_error() = 0;
};

struct DeckTrack {
  std::string artist;
  std::string title;
  std::vector<Frame> frames;                // all frames, or empty while streaming
  std::unique_ptr<StreamingSource> source;  // present exactly when frames is empty
  std::uint32_t sample_rate = 48000;        // the file's own rate

  std::uint64_t length() const noexcept {
    return source ? source->streaming_length() : static_cast<std::uint64_t>(frames.size());
  }
  bool length_known() const noexcept { return !source || source->streaming_length_known(); }
};

// Reads a frame pair from decoded frames: the last frame is returned twice,
// reading at or past the end answers End. Inline: a deck reads one per frame.
inline FrameRead read_decoded_frame(const std::vector<Frame>& frames, std::uint64_t index) noexcept {
  const std::uint64_t count = frames.size();
  if (index >= count) return FrameRead::end();
  const std::uint64_t next = index + 1 < count ? index + 1 : count - 1;
  return FrameRead::frames(frames[index], frames[next]);
}

}  // namespace tarvik
