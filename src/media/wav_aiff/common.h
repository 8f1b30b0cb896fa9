// The shared layer of our own WAV and AIFF/AIFC reader: the byte stream the
// readers parse from, the chunk walk with its bounds and pad bytes, the sample
// coding of a file and the packet layout derived from it, and reading packets
// and seeking, which both container forms do the same way.
//
// Threads: whichever worker thread opened the file (loaders, decoder threads,
// BPM worker); a reader is owned by one thread at a time and moves whole. Never
// used on the audio engine thread.
#pragma once

#include "media/format_reader.h"
#include "util/expected.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvik::wav_aiff {

// ---- errors and stream helpers ----

inline unexpected<ReaderError> decode_error(std::string m) { return reader_fail(ReaderError::decode(std::move(m))); }
inline unexpected<ReaderError> unsupported_error(std::string m) {
  return reader_fail(ReaderError::unsupported(std::move(m)));
}
inline unexpected<ReaderError> eof_error(std::string m = "unexpected end of file") {
  return reader_fail(ReaderError::eof(std::move(m)));
}
inline unexpected<ReaderError> seek_error(ReaderErrorKind k) { return reader_fail(ReaderError::seek(k)); }

// Metadata lengths come from the file: every one is checked against the bytes
// the file really has left, and kept bodies are capped, so a tiny crafted file
// cannot make us allocate gigabytes.
inline constexpr std::uint64_t MAX_TEXT_BYTES = 64 * 1024;
inline constexpr std::uint64_t MAX_ID3_BYTES = 1024 * 1024;
inline constexpr std::string_view CHUNK_PAST_FILE_END = "riff: chunk length exceeds the end of the file";
inline constexpr std::string_view CHUNK_NO_MEMORY = "riff: not enough memory for chunk";

using Tag4 = std::array<std::uint8_t, 4>;
constexpr Tag4 tag4(const char (&s)[5]) {
  return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
          static_cast<std::uint8_t>(s[3])};
}
std::string tag_text(const Tag4& t);

ReaderResult<std::uint16_t> read_u16(ByteStream& s, bool big_endian);
ReaderResult<std::uint32_t> read_u32(ByteStream& s, bool big_endian);
ReaderResult<Tag4> read_tag(ByteStream& s);
ReaderResult<void> read_into(ByteStream& s, std::uint8_t* dst, std::size_t n);
// Moves forward n bytes. Moving past the end of the file is allowed (a
// truncated last chunk); the next read then reports the end.
ReaderResult<void> skip_bytes(ByteStream& s, std::uint64_t n);
// Bytes between the position and the end of the file, when its length is known.
std::optional<std::uint64_t> bytes_left(const ByteStream& s);

// Checks a metadata length against what the file has left (when known).
ReaderResult<void> check_fits_file(const ByteStream& s, std::uint64_t length);
// Reads n bytes into a fresh buffer, refusing lengths past the end of the file
// and turning an allocation failure into a malformed-stream error.
ReaderResult<std::vector<std::uint8_t>> read_bounded(ByteStream& s, std::uint64_t n);

// ---- the chunk walk ----

enum class ChunkSet : std::uint8_t { Wave, Aiff, Info };
enum class ChunkKind : std::uint8_t {
  Format, List, Fact, Data,                                  // WAVE
  Common, SoundData, Markers, Application, Comments, Text, Id3,  // AIFF
  InfoEntry,                                                 // INFO list
};

struct ChunkHeader {
  ChunkKind kind{};
  Tag4 tag{};
  std::uint32_t length = 0;
  std::uint64_t body_start = 0;  // absolute stream position of the body
  std::uint64_t body_end() const noexcept { return body_start + length; }
};

struct ChunkCursor {
  bool limited = true;
  std::uint64_t end = 0;       // body bytes to walk
  std::uint64_t consumed = 0;  // saturating
  bool big_endian = false;
  ChunkSet set = ChunkSet::Wave;
};

// The next chunk of the cursor's set, or none at the end of the chunks. Chunks
// outside the set are skipped.
ReaderResult<std::optional<ChunkHeader>> next_chunk(ChunkCursor& c, ByteStream& s);
// After a chunk's body was parsed: continue at its declared end, whatever the
// parser read, so the walk stays in step.
ReaderResult<void> finish_chunk(ByteStream& s, const ChunkHeader& h);

// Reads the fields of one chunk body without ever running past its end: a
// field that would is a decode error with the given message.
class BodyReader {
 public:
  BodyReader(ByteStream& s, std::uint64_t length, std::string malformed)
      : s_(s), left_(length), malformed_(std::move(malformed)) {}
  std::uint64_t left() const noexcept { return left_; }
  ReaderResult<void> need(std::uint64_t n) const;
  ReaderResult<std::uint8_t> u8();
  ReaderResult<std::uint16_t> u16(bool be);
  ReaderResult<std::uint32_t> u32(bool be);
  ReaderResult<void> read(std::uint8_t* dst, std::size_t n);
  ReaderResult<void> skip(std::uint64_t n);
  ReaderResult<std::vector<std::uint8_t>> bytes(std::uint64_t n);  // bounded by the file too
  const std::string& malformed() const noexcept { return malformed_; }

 private:
  ByteStream& s_;
  std::uint64_t left_;
  std::string malformed_;
};

// ---- sample coding, channels and the packet layout ----

using Codec = CodecId;
std::string_view codec_name(CodecId c) noexcept;
// Bytes of one sample; 0 for the block-coded ADPCM codecs.
unsigned codec_sample_bytes(CodecId c) noexcept;

// Speaker positions: bits 0-17 in the WAVE speaker-mask order, 18-25 further ones.
inline constexpr std::uint32_t FRONT_LEFT = 1u << 0;
inline constexpr std::uint32_t FRONT_RIGHT = 1u << 1;
inline constexpr std::uint32_t FRONT_CENTRE = 1u << 2;
inline constexpr unsigned MAX_POSITIONS = 26;

Channels positioned_channels_mask(std::uint32_t mask);
Channels discrete_channels(std::uint16_t n);
Channels ambisonic_list(std::vector<std::uint16_t> acn);

struct SampleCoding {
  enum class Kind : std::uint8_t { Pcm, Adpcm, IeeeFloat, Extensible, ALaw, MuLaw };
  Kind kind = Kind::Pcm;
  Codec codec = Codec::PcmS16Le;
  Channels channels;
  std::uint16_t bits_per_coded_sample = 0;  // Pcm, Extensible (container width), Adpcm (4)
  std::uint16_t bits_per_sample = 0;        // Pcm; Extensible: valid bits
  std::uint16_t block_align = 0;            // Adpcm
  std::array<std::uint8_t, 16> sub_format{};  // Extensible
};

struct PacketLayout {
  std::uint64_t block_size = 0;
  std::uint64_t frames_per_block = 0;
  std::uint64_t max_blocks_per_packet = 0;
  std::uint64_t max_frames_per_packet = 0;
};
inline constexpr std::uint64_t MAX_FRAMES_PER_PACKET = 1152;

ReaderResult<PacketLayout> packet_layout(const SampleCoding& coding);

// ---- the opened reader ----

// The state and operations both readers share once a file is open.
class RiffReader final : public FormatReader {
 public:
  RiffReader(FormatInfo info, ByteStream stream, PacketLayout layout, std::uint64_t data_start,
             std::optional<std::uint64_t> data_end, Track track, MetadataLog metadata,
             std::optional<ChapterGroup> chapters, std::vector<Attachment> attachments);

  FormatInfo format_info() const override { return info_; }
  RiffReader& inner() noexcept { return *this; }
  std::span<const Attachment> attachments() const override { return attachments_; }
  const std::optional<ChapterGroup>& chapters() const override { return chapters_; }
  MetadataLog& metadata() override { return metadata_; }
  const MetadataLog& metadata() const noexcept { return metadata_; }
  ReaderResult<SeekedTo> seek(SeekMode mode, const SeekTo& to) override { return seek_packet(mode, to); }
  ReaderResult<SeekedTo> seek_packet(SeekMode mode, const SeekTo& to);
  const std::vector<Track>& tracks() const override { return tracks_; }
  // A packet, or none at the end of the stream.
  ReaderResult<std::optional<Packet>> read_packet() override;
  // Gives back the byte stream; the reader is spent.
  ByteStream into_stream() && override { return std::move(stream_); }

  const PacketLayout& layout() const noexcept { return layout_; }
  std::uint64_t data_start() const noexcept { return data_start_; }
  std::optional<std::uint64_t> data_end() const noexcept { return data_end_; }
  std::uint64_t stream_pos() const noexcept { return stream_.position(); }

 private:
  FormatInfo info_;
  ByteStream stream_;
  PacketLayout layout_;
  std::uint64_t data_start_;
  std::optional<std::uint64_t> data_end_;
  std::vector<Track> tracks_;
  MetadataLog metadata_;
  std::optional<ChapterGroup> chapters_;
  std::vector<Attachment> attachments_;
};

// ---- probing ----

// Both take the first bytes of a candidate, starting at its marker.
ReaderResult<Score> score_wave(std::span<const std::uint8_t> window);
ReaderResult<Score> score_aiff(std::span<const std::uint8_t> window);

// ISO-8859-1 bytes to UTF-8, ending before the first zero byte.
std::string latin1_text(std::span<const std::uint8_t> bytes);

// Adds the WAV and the AIFF reader to a registry, so the prober asks them
// before FFmpeg and FFmpeg's own wav and aiff demuxers are no longer used.
void register_wav_aiff_readers(FormatRegistry& registry);
// Registers with the process-wide registry, once.
void ensure_wav_aiff_registered();

}  // namespace tarvik::wav_aiff

// Early return of an error inside the parsers.
#define WA_TRY(var, expr)                                  \
  auto var##_res = (expr);                                 \
  if (!var##_res) return ::tarvik::unexpected<::tarvik::ReaderError>(var##_res.error()); \
  auto var = std::move(*var##_res)

#define WA_TRYV(expr)                                                                 \
  do {                                                                                \
    if (auto wa_r_ = (expr); !wa_r_) return ::tarvik::unexpected<::tarvik::ReaderError>(wa_r_.error()); \
  } while (0)
