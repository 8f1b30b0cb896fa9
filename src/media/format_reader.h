// Container readers of our own, registered with the audio prober ahead of
// FFmpeg, and the buffered byte stream they read from.
//
// The prober (media/decode) opens the file itself, then asks every registered
// reader whose four-byte marker starts the file to confirm it by content
// (`score`). A reader that answers Supported is opened and used instead of
// FFmpeg's demuxers; its packets are still decoded by FFmpeg's codec decoders,
// picked by `CodecId`. A registration whose `replaces` names an FFmpeg demuxer
// (for example "wav") takes that demuxer out of FFmpeg's list.
//
//   format_registry().add(FormatRegistration{ .short_name = "wave", ... });
//
// Readers run on the worker thread that opened the file (loader, decoder and
// BPM threads), never on the audio engine thread; an opened reader is owned by
// one thread at a time and moves between threads whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/expected.h"

namespace tarvik {

// ---- errors ---------------------------------------------------------------

enum class ReaderErrorKind : std::uint8_t {
  Io,             // the byte source failed; message is the system's text
  UnexpectedEof,  // the stream ended inside a read (a cut-off file ends normally)
  Decode,         // malformed data
  Unsupported,    // a legal feature this reader does not handle
  Unseekable,     // seek errors
  ForwardOnly,
  OutOfRange,
};

// The I/O message of a read that met the end of a file before the length it
// had when it was opened: the file was cut while it was read.
inline constexpr std::string_view kFileEndedEarly = "the file ended early";

struct ReaderError {
  ReaderErrorKind kind = ReaderErrorKind::Io;
  std::string message;

  // The printable text: "malformed stream: {}", "unsupported feature: {}",
  // "seek error: {}" with the seek kind's text, or the I/O message itself.
  std::string text() const;

  static ReaderError io(std::string m) { return {ReaderErrorKind::Io, std::move(m)}; }
  static ReaderError eof() { return {ReaderErrorKind::UnexpectedEof, "unexpected end of file"}; }
  static ReaderError eof(std::string m) { return {ReaderErrorKind::UnexpectedEof, std::move(m)}; }
  static ReaderError decode(std::string m) { return {ReaderErrorKind::Decode, std::move(m)}; }
  static ReaderError unsupported(std::string m) { return {ReaderErrorKind::Unsupported, std::move(m)}; }
  static ReaderError seek(ReaderErrorKind k) { return {k, {}}; }
};

template <typename T>
using ReaderResult = expected<T, ReaderError>;

inline unexpected<ReaderError> reader_fail(ReaderError e) { return unexpected<ReaderError>(std::move(e)); }

// ---- byte stream ----------------------------------------------------------

// A buffered, seekable byte source over a regular file (64 KiB buffer) or over
// bytes in memory (tests). Move-only; owns the file descriptor.
class ByteStream {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Opens a regular file read-only. Anything else (FIFO, device, folder) is
  // refused so a load can never block on or stream from a non-file. The error
  // is the system's text.
  static Result<ByteStream> open_file(const std::filesystem::path& path);
  static ByteStream from_memory(std::vector<std::uint8_t> bytes);

  ByteStream(ByteStream&& other) noexcept;
  ByteStream& operator=(ByteStream&& other) noexcept;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream();

  // Reads up to dst.size() bytes; 0 means the end of the stream.
  ReaderResult<std::size_t> read(std::span<std::uint8_t> dst);
  // Reads exactly dst.size() bytes, or fails with UnexpectedEof.
  ReaderResult<void> read_exact(std::span<std::uint8_t> dst);
  ReaderResult<void> read_exact(std::uint8_t* dst, std::size_t n) { return read_exact(std::span<std::uint8_t>(dst, n)); }
  ReaderResult<std::vector<std::uint8_t>> read_bytes(std::size_t n);
  ReaderResult<std::uint8_t> read_u8();
  ReaderResult<std::uint16_t> read_u16_le();
  ReaderResult<std::uint16_t> read_u16_be();
  ReaderResult<std::uint32_t> read_u32_le();
  ReaderResult<std::uint32_t> read_u32_be();
  ReaderResult<std::uint64_t> read_u64_le();
  ReaderResult<std::uint64_t> read_u64_be();
  // Moves forward n bytes; moving past the end leaves the stream at the end
  // and fails with UnexpectedEof.
  ReaderResult<void> skip(std::uint64_t n);
  // Absolute seek; the read-ahead buffer is discarded. Past the end is allowed
  // (the next read then reports the end).
  ReaderResult<void> seek(std::uint64_t position);

  std::uint64_t position() const noexcept { return pos_; }
  std::optional<std::uint64_t> byte_length() const noexcept { return length_; }
  bool is_seekable() const noexcept { return true; }

 private:
  ByteStream() = default;
  ReaderResult<std::size_t> raw_read(std::uint64_t offset, std::uint8_t* dst, std::size_t n);
  ReaderResult<void> fill();

  int fd_ = -1;
  std::vector<std::uint8_t> memory_;  // backing bytes when fd_ < 0
  std::optional<std::uint64_t> length_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
  std::size_t buf_len_ = 0;
  std::uint64_t pos_ = 0;        // logical read position
};

// ---- tracks, tags, packets ------------------------------------------------

// Codecs our readers can hand to the codec decoders.
enum class CodecId : std::uint16_t {
  None,
  PcmU8, PcmS8,
  PcmS16Le, PcmS16Be, PcmS24Le, PcmS24Be, PcmS32Le, PcmS32Be,
  PcmF32Le, PcmF32Be, PcmF64Le, PcmF64Be,
  PcmALaw, PcmMuLaw,
  AdpcmMs, AdpcmImaWav, AdpcmImaQt,
};

// How the channels of a track are described.
struct Channels {
  enum class Kind : std::uint8_t { Positioned, Discrete, Ambisonic };
  Kind kind = Kind::Discrete;
  std::uint32_t positions = 0;      // Positioned: speaker bit mask (WAVE order in bits 0-17)
  std::uint16_t discrete = 0;       // Discrete: channel count
  std::vector<std::uint16_t> acn;   // Ambisonic: components by ACN number, in channel order
  std::uint32_t count() const noexcept;
};

struct TimeBase {
  std::uint32_t numer = 0;
  std::uint32_t denom = 1;
};

struct CodecParameters {
  CodecId codec = CodecId::None;
  std::uint32_t sample_rate = 0;
  Channels channels;
  std::uint16_t bits_per_sample = 0;        // significant bits (PCM), 0 when not given
  std::uint16_t bits_per_coded_sample = 0;  // container width (PCM; 4 for ADPCM)
  std::uint32_t block_align = 0;            // bytes per block (ADPCM; PCM frame size)
  std::uint64_t frames_per_block = 1;
  std::uint64_t max_frames_per_packet = 0;
};

struct Track {
  std::uint32_t id = 0;
  CodecParameters codec;
  std::optional<TimeBase> time_base;
  std::int64_t start_ts = 0;
  std::optional<std::uint64_t> frame_count;
};

enum class StandardTag : std::uint8_t { None, Artist, TrackTitle, Album, AlbumArtist, Comment, Date, Genre,
                                        TrackNumber, Copyright, Encoder, Other };

struct Tag {
  std::string key;    // the container's own key (for RIFF INFO the four-character tag)
  std::string value;  // UTF-8 text
  StandardTag standard = StandardTag::None;
};

struct MetadataRevision {
  std::vector<Tag> tags;
};

// Revisions oldest first; the prober reads only the newest.
using MetadataLog = std::vector<MetadataRevision>;

struct Chapter {
  std::uint64_t start_ts = 0;
  std::optional<std::uint64_t> end_ts;
  std::vector<Tag> tags;
};
struct ChapterGroup {
  std::vector<Chapter> chapters;
};

struct Attachment {
  std::string name;
  std::string media_type;
  std::vector<std::uint8_t> data;
};

struct Packet {
  std::uint32_t track_id = 0;
  std::uint64_t ts = 0;        // in the track's time base (frames for our readers)
  std::uint64_t duration = 0;
  std::uint32_t trim_start = 0;
  std::uint32_t trim_end = 0;
  std::vector<std::uint8_t> data;
};

enum class SeekMode : std::uint8_t { Coarse, Accurate };

struct SeekToTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::optional<std::uint32_t> track_id;
};
struct SeekToTimestamp {
  std::int64_t ts = 0;
  std::uint32_t track_id = 0;
};
using SeekTo = std::variant<SeekToTime, SeekToTimestamp>;

struct SeekedTo {
  std::uint32_t track_id = 0;
  std::uint64_t actual_ts = 0;    // where the next packet starts
  std::uint64_t required_ts = 0;  // what was asked; the caller drops actual..required
};

struct FormatInfo {
  std::string short_name;
  std::string long_name;
  std::string identity;  // e.g. "wav", "aiff"
};

struct OpenOptions {
  MetadataLog revisions;                 // earlier revisions, placed before the reader's own
  std::optional<ChapterGroup> chapters;
};

// ---- the reader -----------------------------------------------------------

class FormatReader {
 public:
  virtual ~FormatReader() = default;
  virtual FormatInfo format_info() const = 0;
  virtual std::span<const Attachment> attachments() const { return {}; }
  virtual const std::optional<ChapterGroup>& chapters() const {
    static const std::optional<ChapterGroup> none;
    return none;
  }
  virtual MetadataLog& metadata() = 0;
  virtual const std::vector<Track>& tracks() const = 0;
  // The default audio track; the first track unless a reader knows better.
  virtual const Track* default_track() const {
    const auto& t = tracks();
    return t.empty() ? nullptr : &t.front();
  }
  // The next packet, none at the end of the stream, or an error.
  virtual ReaderResult<std::optional<Packet>> read_packet() = 0;
  virtual ReaderResult<SeekedTo> seek(SeekMode mode, const SeekTo& to) = 0;
  // Gives back the byte stream; the reader is left empty.
  virtual ByteStream into_stream() && = 0;
};

// ---- registration ---------------------------------------------------------

enum class ScoreResult : std::uint8_t { Unsupported, Supported };
struct Score {
  ScoreResult result = ScoreResult::Unsupported;
  std::uint8_t confidence = 0;
};

struct FormatRegistration {
  std::string short_name;
  std::string long_name;
  std::string identity;
  std::vector<std::string> extensions;   // hints, lower case, without the dot
  std::vector<std::string> media_types;
  std::array<std::uint8_t, 4> marker{};  // the stream starts with these bytes
  // Names of FFmpeg demuxers this reader takes over (e.g. "wav").
  std::vector<std::string> replaces;
  // The window starts at the marker and holds up to kScoreWindow bytes (fewer
  // for a short file).
  std::function<ReaderResult<Score>(std::span<const std::uint8_t> window)> score;
  // The stream is positioned at the marker.
  std::function<ReaderResult<std::unique_ptr<FormatReader>>(ByteStream stream, OpenOptions options)> open;
};

inline constexpr std::size_t kScoreWindow = 4096;

// The readers asked before FFmpeg, in registration order. Thread-safe.
class FormatRegistry {
 public:
  void add(FormatRegistration reg);
  std::vector<FormatRegistration> snapshot() const;

 private:
  mutable std::mutex mu_;
  std::vector<FormatRegistration> regs_;
};

// The process-wide registry the prober uses.
FormatRegistry& format_registry();

}  // namespace tarvik
