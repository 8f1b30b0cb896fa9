// Audio probing and packet decoding: turns an audio file into stereo 32-bit
// float frames, one packet at a time, with a frame position, and seeks.
//
// The file is opened here and handed to the container reader as a byte
// stream: first to our own readers registered in format_registry() (asked by
// content), otherwise to FFmpeg through a custom I/O context that cannot open
// anything else. FFmpeg's demuxers and decoders are limited to MP3 (layers
// 1-3), ADTS AAC, FLAC, MP4/M4A, Matroska/WebM, Ogg, CAF, WAV and AIFF, and
// to the MP3, AAC, ALAC, FLAC, Vorbis, PCM and ADPCM codecs.
//
// FFmpeg's libraries are opened at the first probe (or preload_decoder), not
// at start-up. Worker threads only (loader, decoder, queue, cart and BPM threads). A
// TrackDecoder is owned by one thread at a time and moved between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/format_reader.h"
#include "mixer/track.h"
#include "util/expected.h"

namespace tarvik {

// A file the decoder cannot read: damaged, or audio in no form it knows.
inline constexpr const char* kTextDamagedOrNotAudio = "Unsupported audio file: the file is damaged or is not audio";
// A file cut shorter while it was being decoded.
inline constexpr const char* kTextFileEndedEarly = "Playback stopped: the file ended early";

class TrackDecoder {
 public:
  struct Impl;
  explicit TrackDecoder(std::unique_ptr<Impl> impl);
  TrackDecoder(TrackDecoder&&) noexcept;
  TrackDecoder& operator=(TrackDecoder&&) noexcept;
  ~TrackDecoder();

  std::optional<TimeBase> time_base() const noexcept;
  std::int64_t start_timestamp() const noexcept;
  std::uint32_t track_id() const noexcept;
  // 0 until the first decoded packet fixes it.
  std::uint32_t sample_rate() const noexcept;
  // The container reader in use ("mp3", "flac", "wave", ...).
  std::string format_name() const;

  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct ProbedTrack {
  std::string title;
  std::string artist;
  TrackDecoder decoder;
  // Present only when the track declares a non-zero frame count that is not
  // an estimate (a bitrate guess is not a declaration).
  std::optional<std::uint64_t> declared_frames;
  // The container's guess when nothing is declared (from the bitrate).
  std::optional<std::uint64_t> estimated_frames;
};

struct DecodedPacket {
  std::uint64_t position = 0;  // frame index of the first frame, at the track's rate
  std::vector<Frame> frames;
};

// The extension hint of a path: the text after the last '.' of its final
// component, none when there is no such component, no dot, or only a leading dot.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

// Opens the decoding libraries now, once: the first probe opens them
// otherwise. Any thread; start-up runs it on a worker once the window is shown.
void preload_decoder();

Result<ProbedTrack> probe_audio_file(const std::filesystem::path& path);
Result<ProbedTrack> probe_audio_file(const std::filesystem::path& path, const FormatRegistry& registry);

// The next decoded packet of the selected track, none at the end of the stream.
Result<std::optional<DecodedPacket>> check_audio_packet(TrackDecoder& decoder);

// Positions the reader so the next packets start at or before frame and
// resets the codec decoder.
Result<void> seek_decoder(TrackDecoder& decoder, std::uint64_t frame);

}  // namespace tarvik
