/*
 * Holds what the WAVE and AIFF readers share: bounded reads, the chunk walk, codec and channel
 * helpers, packet reading, format scoring and registration. next_chunk counts a chunk's body as
 * consumed when it returns the header, so the caller must bring the stream to the body's end, as
 * finish_chunk does, before asking for the next one. packet_layout turns a sample coding into
 * block and packet sizes, and RiffReader cuts the sample data by them. Timestamps are derived from
 * the stream position alone, so seeking only has to move the stream to a block boundary.
 */
#include "media/wav_aiff/common.h"

#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "media/wav_aiff/aiff.h"
#include "media/wav_aiff/wave.h"

#include <mutex>

namespace tarvik::wav_aiff {

ReaderResult<std::uint16_t> read_u16(ByteStream& s, bool be) { return be ? s.read_u16_be() : s.read_u16_le(); }
ReaderResult<std::uint32_t> read_u32(ByteStream& s, bool be) { return be ? s.read_u32_be() : s.read_u32_le(); }

ReaderResult<Tag4> read_tag(ByteStream& s) {
  Tag4 t{};
  WA_TRYV(s.read_exact(t));
  return t;
}

ReaderResult<void> read_into(ByteStream& s, std::uint8_t* dst, std::size_t n) {
  return s.read_exact(std::span<std::uint8_t>(dst, n));
}

ReaderResult<void> skip_bytes(ByteStream& s, std::uint64_t n) {
  // Guards the sum below: a skip that would wrap past 64 bits is reported as the end of the stream
  // instead of seeking backwards.
  if (n > std::numeric_limits<std::uint64_t>::max() - s.position()) return eof_error();
  return s.seek(s.position() + n);
}

// Returns nullopt when the stream does not know its length, which callers must keep apart from 0.
// A position beyond the end gives 0 rather than a wrapped difference.
std::optional<std::uint64_t> bytes_left(const ByteStream& s) {
  auto len = s.byte_length();
  if (!len) return std::nullopt;
  return *len > s.position() ? *len - s.position() : 0;
}

ReaderResult<void> check_fits_file(const ByteStream& s, std::uint64_t length) {
  // With an unknown length nothing can be checked, so the call succeeds and a short stream shows
  // up only when it is read.
  if (auto left = bytes_left(s); left && length > *left) return decode_error(std::string(CHUNK_PAST_FILE_END));
  return {};
}

// Checks the size against the file before allocating, so a false length in a small file does not
// reserve gigabytes. When the length is unknown, a failed allocation is turned into a decode error
// instead of an exception.
ReaderResult<std::vector<std::uint8_t>> read_bounded(ByteStream& s, std::uint64_t n) {
  if (auto r = check_fits_file(s, n); !r) return unexpected<ReaderError>(r.error());
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return decode_error(std::string(CHUNK_NO_MEMORY));
  } catch (const std::length_error&) {
    return decode_error(std::string(CHUNK_NO_MEMORY));
  }
  if (auto r = s.read_exact(out); !r) return unexpected<ReaderError>(r.error());
  return out;
}

std::string tag_text(const Tag4& t) { return std::string(reinterpret_cast<const char*>(t.data()), 4); }

// ---- chunk walk ----

namespace {

// Adds but stops at the 64-bit maximum, so the running total in next_chunk cannot wrap to a small
// number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The same four bytes can mean different things in different containers, so the set decides which
// tags are known. nullopt makes next_chunk pass over the chunk.
std::optional<ChunkKind> kind_of(ChunkSet set, const Tag4& t) {
  switch (set) {
    case ChunkSet::Wave:
      if (t == tag4("fmt ")) return ChunkKind::Format;
      if (t == tag4("LIST")) return ChunkKind::List;
      if (t == tag4("fact")) return ChunkKind::Fact;
      if (t == tag4("data")) return ChunkKind::Data;
      return std::nullopt;
    case ChunkSet::Aiff:
      if (t == tag4("COMM")) return ChunkKind::Common;
      if (t == tag4("SSND")) return ChunkKind::SoundData;
      if (t == tag4("MARK")) return ChunkKind::Markers;
      if (t == tag4("APPL")) return ChunkKind::Application;
      if (t == tag4("COMT")) return ChunkKind::Comments;
      if (t == tag4("NAME") || t == tag4("AUTH") || t == tag4("(c) ") || t == tag4("ANNO")) return ChunkKind::Text;
      if (t == tag4("ID3 ")) return ChunkKind::Id3;
      return std::nullopt;
    // Inside an INFO list any tag is accepted as an entry, so none is skipped.
    case ChunkSet::Info: return ChunkKind::InfoEntry;
  }
  return std::nullopt;
}

}  // namespace

// Returns the next known chunk with the stream at the start of its body, skipping unknown ones. An
// empty optional means that a limited cursor has reached its end; an unlimited one ends with the
// stream's read error instead.
ReaderResult<std::optional<ChunkHeader>> next_chunk(ChunkCursor& c, ByteStream& s) {
  for (;;) {
    // Tested before the pad byte, so an odd last chunk whose padding is not counted in the parent
    // does not cause a read past it.
    if (c.limited && c.consumed >= c.end) return std::optional<ChunkHeader>{};
    // Chunks start at even offsets. A chunk of length 5 brings consumed from 0 to 13, so one byte
    // is read here and the next header starts at 14.
    if (c.consumed % 2 == 1) {
      auto pad = s.read_u8();
      if (!pad) return unexpected<ReaderError>(pad.error());
      c.consumed = sat_add(c.consumed, 1);
    }
    // Fewer than 8 bytes cannot hold a tag and a length, so such a remainder ends the walk without
    // an error. It also keeps the subtraction in the length check below from wrapping.
    if (c.limited && (c.end < c.consumed || c.end - c.consumed < 8)) return std::optional<ChunkHeader>{};
    auto t = read_tag(s);
    if (!t) return unexpected<ReaderError>(t.error());
    auto len = read_u32(s, c.big_endian);
    if (!len) return unexpected<ReaderError>(len.error());
    // With end 20 and consumed 0, a length of 12 fits exactly and 13 is refused.
    if (c.limited && *len > c.end - c.consumed - 8)
      return decode_error("riff: chunk length exceeds parent (list) chunk length");
    // Counts header and body together, before the body has been read or skipped.
    c.consumed = sat_add(c.consumed, sat_add(8, *len));
    if (auto kind = kind_of(c.set, *t)) return std::optional<ChunkHeader>(ChunkHeader{*kind, *t, *len, s.position()});
    if (auto r = skip_bytes(s, *len); !r) return unexpected<ReaderError>(r.error());
    if (c.limited && c.consumed >= c.end) return std::optional<ChunkHeader>{};
  }
}

// Moves the stream to the end of the body, whatever the parser left unread. The pad byte is left
// for next_chunk, which counts it in its cursor.
ReaderResult<void> finish_chunk(ByteStream& s, const ChunkHeader& h) {
  if (s.position() < h.body_end()) return skip_bytes(s, h.body_end() - s.position());
  if (s.position() > h.body_end()) return s.seek(h.body_end());  // cannot happen with BodyReader; kept for safety
  return {};
}

// Every BodyReader read passes through this check before touching the stream. A field that runs
// past the chunk therefore gives the chunk's own malformed error, not bytes of the next chunk.
ReaderResult<void> BodyReader::need(std::uint64_t n) const {
  if (n > left_) return decode_error(malformed_);
  return {};
}

ReaderResult<std::uint8_t> BodyReader::u8() {
  if (auto r = need(1); !r) return unexpected<ReaderError>(r.error());
  // The budget is lowered before the read, so a failing stream leaves left_ already reduced. The
  // other reads do the same.
  --left_;
  return s_.read_u8();
}

ReaderResult<std::uint16_t> BodyReader::u16(bool be) {
  if (auto r = need(2); !r) return unexpected<ReaderError>(r.error());
  left_ -= 2;
  return read_u16(s_, be);
}

ReaderResult<std::uint32_t> BodyReader::u32(bool be) {
  if (auto r = need(4); !r) return unexpected<ReaderError>(r.error());
  left_ -= 4;
  return read_u32(s_, be);
}

ReaderResult<void> BodyReader::read(std::uint8_t* dst, std::size_t n) {
  if (auto r = need(n); !r) return r;
  left_ -= n;
  return read_into(s_, dst, n);
}

ReaderResult<void> BodyReader::skip(std::uint64_t n) {
  if (auto r = need(n); !r) return r;
  left_ -= n;
  return skip_bytes(s_, n);
}

// Passes two limits: the chunk's budget here, then the file's length in read_bounded before memory
// is allocated.
ReaderResult<std::vector<std::uint8_t>> BodyReader::bytes(std::uint64_t n) {
  if (auto r = need(n); !r) return unexpected<ReaderError>(r.error());
  left_ -= n;
  return read_bounded(s_, n);
}

// ---- codecs, channels, layout ----

std::string_view codec_name(CodecId c) noexcept {
  switch (c) {
    case CodecId::None: return "none";
    case CodecId::PcmU8: return "pcm_u8";
    case CodecId::PcmS8: return "pcm_s8";
    case CodecId::PcmS16Le: return "pcm_s16le";
    case CodecId::PcmS16Be: return "pcm_s16be";
    case CodecId::PcmS24Le: return "pcm_s24le";
    case CodecId::PcmS24Be: return "pcm_s24be";
    case CodecId::PcmS32Le: return "pcm_s32le";
    case CodecId::PcmS32Be: return "pcm_s32be";
    case CodecId::PcmF32Le: return "pcm_f32le";
    case CodecId::PcmF32Be: return "pcm_f32be";
    case CodecId::PcmF64Le: return "pcm_f64le";
    case CodecId::PcmF64Be: return "pcm_f64be";
    case CodecId::PcmALaw: return "pcm_alaw";
    case CodecId::PcmMuLaw: return "pcm_mulaw";
    case CodecId::AdpcmMs: return "adpcm_ms";
    case CodecId::AdpcmImaWav: return "adpcm_ima_wav";
    case CodecId::AdpcmImaQt: return "adpcm_ima_qt";
  }
  return "";
}

// Gives the bytes of one sample in one channel. The 0 for other codecs makes packet_layout reject
// them where it uses this value.
unsigned codec_sample_bytes(CodecId c) noexcept {
  switch (c) {
    case CodecId::PcmU8: case CodecId::PcmS8: case CodecId::PcmALaw: case CodecId::PcmMuLaw: return 1;
    case CodecId::PcmS16Le: case CodecId::PcmS16Be: return 2;
    case CodecId::PcmS24Le: case CodecId::PcmS24Be: return 3;
    case CodecId::PcmS32Le: case CodecId::PcmS32Be: case CodecId::PcmF32Le: case CodecId::PcmF32Be: return 4;
    case CodecId::PcmF64Le: case CodecId::PcmF64Be: return 8;
    default: return 0;
  }
}

Channels positioned_channels_mask(std::uint32_t mask) {
  Channels c;
  c.kind = Channels::Kind::Positioned;
  c.positions = mask;
  return c;
}

Channels discrete_channels(std::uint16_t n) {
  Channels c;
  c.kind = Channels::Kind::Discrete;
  c.discrete = n;
  return c;
}

Channels ambisonic_list(std::vector<std::uint16_t> acn) {
  Channels c;
  c.kind = Channels::Kind::Ambisonic;
  c.acn = std::move(acn);
  return c;
}

// Works out how many bytes and frames the smallest decodable block has and how many blocks go into
// a packet. On success block_size and frames_per_block are nonzero, which RiffReader needs because
// it divides by both.
ReaderResult<PacketLayout> packet_layout(const SampleCoding& coding) {
  const std::uint64_t n = coding.channels.count();
  PacketLayout l;
  using K = SampleCoding::Kind;
  if (coding.kind == K::Adpcm) {
    const std::uint64_t b = coding.block_align;
    if (coding.codec == Codec::AdpcmMs) {
      // The 7-byte header per channel must fit, or the subtraction below would wrap. Zero channels
      // pass this test and are caught by the next one, before n is used as a divisor.
      if (b < 7 * n) return decode_error("riff (adpcm_ms): block align too small");
      if (n == 0) return decode_error("riff: block size is 0");
      // Each channel's header holds two samples and the remaining bytes hold 4 bits per sample. A
      // stereo block of 1024 bytes gives (1024 - 14) * 8 / 8 + 2 = 1012 frames.
      l.frames_per_block = (b - 7 * n) * 8 / (n * 4) + 2;
    } else {
      if (b < 4 * n) return decode_error("riff (adpcm_ima_wav): block align too small");
      if (n == 0) return decode_error("riff: block size is 0");
      // Here the header takes 4 bytes per channel and holds one sample. A stereo block of 1024
      // bytes gives (1024 - 8) * 8 / 8 + 1 = 1017 frames.
      l.frames_per_block = (b - 4 * n) * 8 / (n * 4) + 1;
    }
    if (b == 0) return decode_error("riff: block size is 0");
    l.block_size = b;
    // Taking the larger value first makes the quotient at least 1, so a block longer than the
    // usual packet still goes out whole.
    l.max_blocks_per_packet = std::max(MAX_FRAMES_PER_PACKET, l.frames_per_block) / l.frames_per_block;
    l.max_frames_per_packet = l.frames_per_block * l.max_blocks_per_packet;
    return l;
  }
  switch (coding.kind) {
    case K::Pcm:
    // One frame is one block: 24 coded bits in stereo give 3 * 2 = 6 bytes. Coded bits below 8
    // divide to 0 and are refused after the switch.
    case K::Extensible: l.block_size = (coding.bits_per_coded_sample / 8u) * n; break;
    case K::IeeeFloat: l.block_size = n * codec_sample_bytes(coding.codec); break;
    case K::ALaw:
    case K::MuLaw: l.block_size = n; break;
    case K::Adpcm: break;
  }
  if (l.block_size == 0) return decode_error("riff: block size is 0");
  l.frames_per_block = 1;
  l.max_blocks_per_packet = MAX_FRAMES_PER_PACKET;
  l.max_frames_per_packet = MAX_FRAMES_PER_PACKET;
  return l;
}

// ---- reader ----

RiffReader::RiffReader(FormatInfo info, ByteStream stream, PacketLayout layout, std::uint64_t data_start,
                       std::optional<std::uint64_t> data_end, Track track, MetadataLog metadata,
                       std::optional<ChapterGroup> chapters, std::vector<Attachment> attachments)
    : info_(std::move(info)),
      stream_(std::move(stream)),
      layout_(layout),
      data_start_(data_start),
      data_end_(data_end),
      metadata_(std::move(metadata)),
      chapters_(std::move(chapters)),
      attachments_(std::move(attachments)) {
  // This is the only track, which is why packets and seeks use track id 0 and tracks_.front().
  tracks_.push_back(std::move(track));
}

// Reads as many whole blocks as the data range and the packet limit allow. An empty optional means
// the end of the data.
ReaderResult<std::optional<Packet>> RiffReader::read_packet() {
  const std::uint64_t p = stream_.position();
  // Without a known end the data runs on until the stream itself stops.
  const std::uint64_t e = data_end_.value_or(std::numeric_limits<std::uint64_t>::max());
  if (p >= e) return std::optional<Packet>{};
  const std::uint64_t remaining = e - p;
  // A remainder smaller than a block cannot be decoded and ends the track. With 4-byte blocks and
  // 10 bytes left, two blocks are delivered and the last 2 bytes are not.
  if (remaining < layout_.block_size) return std::optional<Packet>{};
  // The division gives the index of the current block. Should the position lie before data_start_,
  // the unsigned difference wraps, and the test on the next line discards the result.
  const std::uint64_t ts = (p - data_start_) / layout_.block_size * layout_.frames_per_block;
  if (p < data_start_ || static_cast<std::int64_t>(ts) < 0) return std::optional<Packet>{};
  const std::uint64_t blocks = std::min(remaining / layout_.block_size, layout_.max_blocks_per_packet);
  Packet pkt;
  pkt.track_id = 0;
  pkt.ts = ts;
  pkt.duration = blocks * layout_.frames_per_block;
  const std::uint64_t bytes = blocks * layout_.block_size;
  // A file cut short ends inside this read; do not allocate for bytes it lacks.
  if (auto left = bytes_left(stream_); left && bytes > *left) {
    // Uses up what is left and reports the end of the file, without returning a shorter packet.
    WA_TRYV(skip_bytes(stream_, *left));
    return eof_error();
  }
  try {
    pkt.data.resize(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return decode_error(std::string(CHUNK_NO_MEMORY));
  }
  WA_TRYV(stream_.read_exact(pkt.data));
  return std::optional<Packet>(std::move(pkt));
}

// Goes to the start of the packet that holds the wanted timestamp. actual_ts can therefore lie
// before required_ts, and the caller has to drop the frames between them.
ReaderResult<SeekedTo> RiffReader::seek_packet(SeekMode, const SeekTo& to) {
  const Track& track = tracks_.front();
  std::int64_t ts = 0;
  if (const auto* t = std::get_if<SeekToTime>(&to)) {
    if (!track.time_base || track.time_base->numer == 0) return seek_error(ReaderErrorKind::Unseekable);
    // Seconds times the denominator can exceed 64 bits, hence the 128-bit arithmetic. With a time
    // base of 1/44100, 1.5 seconds gives 44100 + 22050 = 66150.
    const unsigned __int128 d = track.time_base->denom;
    const unsigned __int128 n = track.time_base->numer;
    const unsigned __int128 v = (static_cast<unsigned __int128>(t->seconds) * d +
                                 static_cast<unsigned __int128>(t->nanoseconds) * d / 1'000'000'000u) /
                                n;
    if (v > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()))
      return seek_error(ReaderErrorKind::OutOfRange);
    ts = static_cast<std::int64_t>(v);
  } else {
    ts = std::get<SeekToTimestamp>(to).ts;
  }
  if (ts < 0) return seek_error(ReaderErrorKind::OutOfRange);
  const auto uts = static_cast<std::uint64_t>(ts);
  // A timestamp equal to the frame count is accepted, so seeking to the very end is allowed.
  if (track.frame_count && uts > *track.frame_count) return seek_error(ReaderErrorKind::OutOfRange);
  // Rounds down to a packet boundary, which is also a block boundary because a packet is a whole
  // number of blocks. If packets held 1000 frames, 2500 would become 2000.
  const std::uint64_t pt = uts - uts % layout_.max_frames_per_packet;
  const unsigned __int128 byte = static_cast<unsigned __int128>(data_start_) +
                                 static_cast<unsigned __int128>(pt / layout_.frames_per_block) * layout_.block_size;
  if (byte > std::numeric_limits<std::uint64_t>::max()) return seek_error(ReaderErrorKind::OutOfRange);
  const auto pos = static_cast<std::uint64_t>(byte);
  if (stream_.is_seekable()) {
    WA_TRYV(stream_.seek(pos));
  } else {
    // Without seeking, the stream can only skip forward, so a target behind the current position
    // is refused.
    if (pos < stream_.position()) return seek_error(ReaderErrorKind::ForwardOnly);
    WA_TRYV(skip_bytes(stream_, pos - stream_.position()));
  }
  SeekedTo r;
  r.track_id = 0;
  r.required_ts = uts;
  r.actual_ts = pt;
  return r;
}

// ---- probing ----

namespace {
// Needs 12 bytes: the marker at 0, a size at 4 that is not looked at, and the form type at 8. A
// shorter window is an error, while a mismatch is a normal result with a default score.
ReaderResult<Score> score_form(std::span<const std::uint8_t> w, const char (&marker)[5], std::initializer_list<Tag4> forms) {
  if (w.size() < 12) return eof_error("out of bounds");
  Tag4 m{w[0], w[1], w[2], w[3]};
  Tag4 f{w[8], w[9], w[10], w[11]};
  if (m != tag4(marker)) return Score{};
  for (const auto& form : forms)
    if (f == form) return Score{ScoreResult::Supported, 255};
  return Score{};
}
}  // namespace

ReaderResult<Score> score_wave(std::span<const std::uint8_t> w) { return score_form(w, "RIFF", {tag4("WAVE")}); }
ReaderResult<Score> score_aiff(std::span<const std::uint8_t> w) {
  return score_form(w, "FORM", {tag4("AIFF"), tag4("AIFC")});
}

// Stops at the first NUL, so padding or anything else behind it is dropped. Bytes from 0x80 up
// become two in UTF-8: 0xE9 turns into C3 A9.
std::string latin1_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    append_utf8(out, b);  // Latin-1 is the first 256 code points
  }
  return out;
}

// Adds one entry per container family. Each pairs a scorer, which looks only at the first bytes,
// with an opener that moves its concrete reader to the heap as a FormatReader.
void register_wav_aiff_readers(FormatRegistry& registry) {
  FormatRegistration wave;
  wave.short_name = std::string(WAVE_FORMAT_INFO.short_name);
  wave.long_name = std::string(WAVE_FORMAT_INFO.long_name);
  wave.identity = std::string(WAVE_FORMAT_INFO.identity);
  wave.extensions = {"wav", "wave"};
  wave.media_types = {"audio/vnd.wave", "audio/x-wav", "audio/wav", "audio/wave"};
  wave.marker = tag4("RIFF");
  wave.replaces = {"wav"};
  wave.score = [](std::span<const std::uint8_t> w) { return score_wave(w); };
  wave.open = [](ByteStream s, OpenOptions o) -> ReaderResult<std::unique_ptr<FormatReader>> {
    WA_TRY(r, open_wave_reader(std::move(s), std::move(o)));
    return std::unique_ptr<FormatReader>(std::make_unique<RiffReader>(std::move(r)));
  };
  registry.add(std::move(wave));

  FormatRegistration aiff;
  aiff.short_name = std::string(AIFF_FORMAT_INFO.short_name);
  aiff.long_name = std::string(AIFF_FORMAT_INFO.long_name);
  aiff.identity = std::string(AIFF_FORMAT_INFO.identity);
  aiff.extensions = {"aiff", "aif", "aifc"};
  aiff.media_types = {"audio/aiff", "audio/x-aiff", "sound/aiff", "audio/x-pn-aiff"};
  aiff.marker = tag4("FORM");
  aiff.replaces = {"aiff"};
  aiff.score = [](std::span<const std::uint8_t> w) { return score_aiff(w); };
  aiff.open = [](ByteStream s, OpenOptions o) -> ReaderResult<std::unique_ptr<FormatReader>> {
    WA_TRY(r, open_aiff_reader(std::move(s), std::move(o)));
    return std::unique_ptr<FormatReader>(std::make_unique<RiffReader>(std::move(r)));
  };
  registry.add(std::move(aiff));
}

// May be called repeatedly and from several threads: call_once lets one caller register while the
// others wait for it. If registration throws, the flag stays unset and a later call tries again.
void ensure_wav_aiff_registered() {
  static std::once_flag once;
  std::call_once(once, [] { register_wav_aiff_readers(format_registry()); });
}

}  // namespace tarvik::wav_aiff
