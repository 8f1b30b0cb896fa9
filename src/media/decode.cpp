// Audio probing and packet decoding on FFmpeg, hardened: we open the file
// ourselves, FFmpeg reads it only through our I/O callbacks, every nested open
// is refused, and demuxers and decoders are limited to the formats we play.
// Worker threads only.
#include "media/decode.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
}

#include "media/wav_aiff/common.h"
#include "util/sanitize.h"
#include "util/utf8.h"

namespace tarvik {

namespace {

// FFmpeg's libraries, and the hundred-odd they pull in, are opened when the
// first file is probed (or by preload_decoder after the window is shown),
// not when the program starts.
#define TARVIK_FFMPEG_FUNCTIONS(X) \
  X(av_channel_layout_default) \
  X(av_dict_get) \
  X(av_find_best_stream) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_new_packet) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_unref) \
  X(av_probe_input_buffer2) \
  X(av_read_frame) \
  X(av_rescale_q) \
  X(av_sample_fmt_is_planar) \
  X(av_seek_frame) \
  X(av_strdup) \
  X(av_strerror) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_flush_buffers) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_open_input) \
  X(avio_alloc_context) \
  X(avio_context_free) \

struct Ffmpeg {
#define TARVIK_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  TARVIK_FFMPEG_FUNCTIONS(TARVIK_FFMPEG_POINTER)
#undef TARVIK_FFMPEG_POINTER
  std::string failure;  // why the libraries could not be opened; empty once open
};

const Ffmpeg& open_ffmpeg() {
  static const Ffmpeg loaded = [] {
    Ffmpeg f;
    // The versions built against; each library opens the ones it needs.
    const char* const names[] = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                 "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
    std::vector<void*> handles;
    for (const char* name : names) {
      void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* why = dlerror();
        f.failure = std::string("FFmpeg could not be loaded: ") + (why ? why : name);
        return f;
      }
      handles.push_back(h);
    }
    auto find = [&](const char* symbol) -> void* {
      for (void* h : handles)
        if (void* p = dlsym(h, symbol)) return p;
      return nullptr;
    };
#define TARVIK_FFMPEG_FIND(name)                                                     \
  f.name = reinterpret_cast<decltype(&::name)>(find(#name));                         \
  if (!f.name) {                                                                     \
    f.failure = std::string("FFmpeg could not be loaded: ") + #name + " is missing"; \
    return f;                                                                        \
  }
    TARVIK_FFMPEG_FUNCTIONS(TARVIK_FFMPEG_FIND)
#undef TARVIK_FFMPEG_FIND
    return f;
  }();
  return loaded;
}

// Only reached once probe_audio_file has opened the libraries.
const Ffmpeg& ff() { return open_ffmpeg(); }

// FFmpeg demuxers we accept, by the name FFmpeg gives them.
constexpr std::array<std::string_view, 9> kDemuxers = {
    "mp3", "aac", "flac", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "caf", "wav", "aiff"};
constexpr const char* kDemuxerWhitelist = "mp3,aac,flac,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,caf,wav,aiff";

constexpr std::array<AVCodecID, 34> kCodecs = {
    AV_CODEC_ID_MP1,       AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,       AV_CODEC_ID_AAC,
    AV_CODEC_ID_ALAC,      AV_CODEC_ID_FLAC,      AV_CODEC_ID_VORBIS,    AV_CODEC_ID_PCM_S8,
    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE,
    AV_CODEC_ID_PCM_U16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_U24LE,
    AV_CODEC_ID_PCM_U24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_U32LE,
    AV_CODEC_ID_PCM_U32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE,
    AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_ADPCM_MS,
    AV_CODEC_ID_ADPCM_IMA_WAV, AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_PCM_S24DAUD, AV_CODEC_ID_PCM_S16LE_PLANAR,
    AV_CODEC_ID_PCM_S24LE_PLANAR, AV_CODEC_ID_PCM_S32LE_PLANAR};

// Decoder names for FFmpeg's own checks while it reads stream info.
constexpr const char* kDecoderWhitelist =
    "mp1,mp1float,mp2,mp2float,mp3,mp3float,aac,aac_fixed,alac,flac,vorbis,"
    "pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_u16le,pcm_u16be,pcm_s24le,pcm_s24be,pcm_u24le,pcm_u24be,"
    "pcm_s32le,pcm_s32be,pcm_u32le,pcm_u32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw,"
    "adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,pcm_s24daud,pcm_s16le_planar,pcm_s24le_planar,pcm_s32le_planar";

bool codec_allowed(AVCodecID id) { return std::find(kCodecs.begin(), kCodecs.end(), id) != kCodecs.end(); }

// Codecs whose frames depend on the ones before: a seek starts this much
// early so the decoder is warmed up when the wanted frame comes.
bool needs_preroll(AVCodecID id) {
  return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AAC ||
         id == AV_CODEC_ID_VORBIS;
}

std::string av_error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  ff().av_strerror(err, buf, sizeof buf);
  return buf;
}

// What the presenter reads when the demuxer cannot make sense of a file:
// the library's error ("Invalid argument", "Invalid data found…") is an
// operating-system text that says nothing about the file.
std::string unreadable_file_text(int err) {
  if (err == AVERROR(ENOMEM)) return "Unsupported audio file: " + av_error_text(err);
  return kTextDamagedOrNotAudio;
}

void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { ff().av_log_set_level(AV_LOG_QUIET); });
}

AVCodecID to_av_codec(CodecId id) {
  switch (id) {
    case CodecId::None: return AV_CODEC_ID_NONE;
    case CodecId::PcmU8: return AV_CODEC_ID_PCM_U8;
    case CodecId::PcmS8: return AV_CODEC_ID_PCM_S8;
    case CodecId::PcmS16Le: return AV_CODEC_ID_PCM_S16LE;
    case CodecId::PcmS16Be: return AV_CODEC_ID_PCM_S16BE;
    case CodecId::PcmS24Le: return AV_CODEC_ID_PCM_S24LE;
    case CodecId::PcmS24Be: return AV_CODEC_ID_PCM_S24BE;
    case CodecId::PcmS32Le: return AV_CODEC_ID_PCM_S32LE;
    case CodecId::PcmS32Be: return AV_CODEC_ID_PCM_S32BE;
    case CodecId::PcmF32Le: return AV_CODEC_ID_PCM_F32LE;
    case CodecId::PcmF32Be: return AV_CODEC_ID_PCM_F32BE;
    case CodecId::PcmF64Le: return AV_CODEC_ID_PCM_F64LE;
    case CodecId::PcmF64Be: return AV_CODEC_ID_PCM_F64BE;
    case CodecId::PcmALaw: return AV_CODEC_ID_PCM_ALAW;
    case CodecId::PcmMuLaw: return AV_CODEC_ID_PCM_MULAW;
    case CodecId::AdpcmMs: return AV_CODEC_ID_ADPCM_MS;
    case CodecId::AdpcmImaWav: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case CodecId::AdpcmImaQt: return AV_CODEC_ID_ADPCM_IMA_QT;
  }
  return AV_CODEC_ID_NONE;
}

// How much of a file FFmpeg may read without giving a packet of the track.
// A demuxer's parser keeps what it has not framed yet, so without a bound a
// file of zeros named .mp3 is held in memory whole before it is refused.
constexpr std::uint64_t kNoAudioBytes = 8u << 20;
constexpr const char* kNoAudioText = "the file holds no audio";

// Every nested open (playlists, references, fragments) is refused.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// ---- the decoder state ----------------------------------------------------

struct TrackDecoder::Impl {
  // FFmpeg's demuxer reading our byte stream.
  std::optional<ByteStream> stream;
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  int stream_index = -1;
  // Bytes FFmpeg read since the last packet of the track; past the bound
  // every read fails and over_bound tells why.
  std::uint64_t unframed = 0;
  std::uint64_t bound = kNoAudioBytes;
  bool over_bound = false;
  // A read met the end of the file before the length it had when opened.
  bool ended_early = false;
  // Or one of our own readers.
  std::unique_ptr<FormatReader> reader;

  AVCodecContext* codec = nullptr;
  AVCodecID codec_id = AV_CODEC_ID_NONE;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  bool held = false;      // pkt holds a packet read ahead by a seek
  bool held_end = false;  // the read ahead met the end of the stream
  bool draining = false;  // the end of the stream was sent to the codec
  bool finished = false;  // the codec gave its last frame
  bool last_packet_at_eof = false;

  std::optional<TimeBase> time_base;
  std::int64_t start_ts = 0;
  std::uint32_t track_id = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t next_position = 0;  // where the frames decoded so far end
  bool next_known = true;           // false right after a seek
  bool first_frame_seen = false;    // the start is taken from the first frame decoded
  std::string name;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    ff().av_frame_free(&frame);
    ff().av_packet_free(&pkt);
    ff().avcodec_free_context(&codec);
    if (fmt) ff().avformat_close_input(&fmt);
    if (avio) {
      ff().av_freep(&avio->buffer);
      ff().avio_context_free(&avio);
    }
  }
};

TrackDecoder::TrackDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrackDecoder::TrackDecoder(TrackDecoder&&) noexcept = default;
TrackDecoder& TrackDecoder::operator=(TrackDecoder&&) noexcept = default;
TrackDecoder::~TrackDecoder() = default;
std::optional<TimeBase> TrackDecoder::time_base() const noexcept { return impl_->time_base; }
std::int64_t TrackDecoder::start_timestamp() const noexcept { return impl_->start_ts; }
std::uint32_t TrackDecoder::track_id() const noexcept { return impl_->track_id; }
std::uint32_t TrackDecoder::sample_rate() const noexcept { return impl_->sample_rate; }
std::string TrackDecoder::format_name() const { return impl_->name; }

namespace {

// ---- FFmpeg I/O on our byte stream ----------------------------------------

int avio_read(void* opaque, std::uint8_t* buf, int size) {
  auto& d = *static_cast<TrackDecoder::Impl*>(opaque);
  if (d.unframed >= d.bound) {
    d.over_bound = true;
    return AVERROR(EIO);
  }
  auto r = d.stream->read(std::span<std::uint8_t>(buf, static_cast<std::size_t>(size)));
  if (!r) {
    if (r.error().kind == ReaderErrorKind::Io && r.error().message == kFileEndedEarly) d.ended_early = true;
    return AVERROR(EIO);
  }
  if (*r == 0) return AVERROR_EOF;
  d.unframed += *r;
  return static_cast<int>(*r);
}

std::int64_t avio_seek(void* opaque, std::int64_t offset, int whence) {
  auto* s = &*static_cast<TrackDecoder::Impl*>(opaque)->stream;
  const std::int64_t size = s->byte_length() ? static_cast<std::int64_t>(*s->byte_length()) : -1;
  if (whence & AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(s->position()) + offset; break;
    case SEEK_END:
      if (size < 0) return AVERROR(ENOSYS);
      target = size + offset;
      break;
    default: return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  if (!s->seek(static_cast<std::uint64_t>(target))) return AVERROR(EIO);
  return target;
}

// ---- tags -----------------------------------------------------------------

bool key_is(const char* key, std::string_view want) {
  const std::size_t n = std::strlen(key);
  if (n != want.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

void take_tag(std::string& kept, std::string_view value) {
  std::string s = sanitize_text(value);
  if (!s.empty()) kept = std::move(s);
}

void read_av_tags(const AVDictionary* dict, std::string& artist, std::string& title) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff().av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (key_is(e->key, "artist")) take_tag(artist, e->value ? e->value : "");
    else if (key_is(e->key, "title")) take_tag(title, e->value ? e->value : "");
  }
}

// ---- codec ----------------------------------------------------------------

Result<void> open_codec(TrackDecoder::Impl& d, AVCodecID id, const AVCodecParameters* par,
                        const CodecParameters* own) {
  if (!codec_allowed(id)) return fail("Unsupported codec: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
  const AVCodec* codec = ff().avcodec_find_decoder(id);
  if (!codec) return fail("Unsupported codec: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
  d.codec = ff().avcodec_alloc_context3(codec);
  if (!d.codec) return fail("Unsupported codec: " + av_error_text(AVERROR(ENOMEM)));
  if (par) {
    const int r = ff().avcodec_parameters_to_context(d.codec, par);
    if (r < 0) return fail("Unsupported codec: " + av_error_text(r));
  } else {
    d.codec->codec_type = AVMEDIA_TYPE_AUDIO;
    d.codec->codec_id = id;
    d.codec->sample_rate = static_cast<int>(std::min<std::uint32_t>(own->sample_rate, INT32_MAX));
    ff().av_channel_layout_default(&d.codec->ch_layout, static_cast<int>(own->channels.count()));
    d.codec->block_align = static_cast<int>(std::min<std::uint32_t>(own->block_align, INT32_MAX));
    d.codec->bits_per_coded_sample = own->bits_per_coded_sample;
    d.codec->bits_per_raw_sample = own->bits_per_sample;
  }
  if (d.time_base) d.codec->pkt_timebase = AVRational{static_cast<int>(d.time_base->numer),
                                                      static_cast<int>(d.time_base->denom)};
  d.codec->thread_count = 1;
  d.codec->codec_whitelist = ff().av_strdup(kDecoderWhitelist);
  const int r = ff().avcodec_open2(d.codec, codec, nullptr);
  if (r < 0) return fail("Unsupported codec: " + av_error_text(r));
  d.codec_id = id;
  d.pkt = ff().av_packet_alloc();
  d.frame = ff().av_frame_alloc();
  if (!d.pkt || !d.frame) return fail("Unsupported codec: " + av_error_text(AVERROR(ENOMEM)));
  return {};
}

// ---- probing with our own readers -----------------------------------------

// Some registered reader claims the stream: its result (reader or text).
std::optional<Result<std::unique_ptr<FormatReader>>> try_own_readers(ByteStream& stream,
                                                                     const std::vector<FormatRegistration>& regs) {
  std::vector<std::uint8_t> window(kScoreWindow);
  auto got = stream.read(window);
  if (!got) return Result<std::unique_ptr<FormatReader>>(fail("Unsupported audio file: " + got.error().text()));
  window.resize(*got);
  const FormatRegistration* best = nullptr;
  std::uint8_t best_conf = 0;
  for (const auto& reg : regs) {
    if (window.size() < 4 || std::memcmp(window.data(), reg.marker.data(), 4) != 0 || !reg.score) continue;
    auto s = reg.score(window);
    if (!s) return Result<std::unique_ptr<FormatReader>>(fail("Unsupported audio file: " + s.error().text()));
    if (s->result == ScoreResult::Supported && (!best || s->confidence > best_conf)) {
      best = &reg;
      best_conf = s->confidence;
    }
  }
  stream.seek(0);
  if (!best) return std::nullopt;
  auto opened = best->open(std::move(stream), OpenOptions{});
  if (!opened) return Result<std::unique_ptr<FormatReader>>(fail("Unsupported audio file: " + opened.error().text()));
  return Result<std::unique_ptr<FormatReader>>(std::move(*opened));
}

Result<ProbedTrack> open_with_reader(std::unique_ptr<FormatReader> reader) {
  auto d = std::make_unique<TrackDecoder::Impl>();
  std::string artist, title;
  const MetadataLog& log = reader->metadata();
  if (!log.empty()) {
    for (const Tag& t : log.back().tags) {
      if (t.standard == StandardTag::Artist) take_tag(artist, t.value);
      else if (t.standard == StandardTag::TrackTitle) take_tag(title, t.value);
    }
  }
  const Track* track = reader->default_track();
  if (!track) return fail("No audio track found");
  if (track->codec.codec == CodecId::None) return fail("No audio codec parameters");
  if (track->time_base && track->time_base->numer != 0 && track->time_base->denom != 0) d->time_base = track->time_base;
  d->start_ts = track->start_ts;
  d->track_id = track->id;
  d->name = reader->format_info().short_name;
  const CodecParameters params = track->codec;
  std::optional<std::uint64_t> declared;
  if (track->frame_count && *track->frame_count != 0) declared = track->frame_count;
  d->reader = std::move(reader);
  if (auto r = open_codec(*d, to_av_codec(params.codec), nullptr, &params); !r) return fail(r.error());
  return ProbedTrack{std::move(title), std::move(artist), TrackDecoder(std::move(d)), declared, std::nullopt};
}

// ---- probing with FFmpeg --------------------------------------------------

std::string allowed_demuxers(const std::vector<FormatRegistration>& regs) {
  std::string list;
  for (std::string_view name : kDemuxers) {
    bool replaced = false;
    for (const auto& reg : regs)
      for (const auto& r : reg.replaces)
        if (name == r) replaced = true;
    if (replaced) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

bool demuxer_allowed(const char* name, const std::vector<FormatRegistration>& regs) {
  for (std::string_view n : kDemuxers) {
    if (n != name) continue;
    for (const auto& reg : regs)
      for (const auto& r : reg.replaces)
        if (n == r) return false;
    return true;
  }
  return false;
}

// The ID3v2 tags at the start (cover pictures can be large), which FFmpeg
// reads whole before the stream.
std::uint64_t leading_id3_bytes(ByteStream& s) {
  std::uint64_t at = 0;
  for (;;) {
    std::array<std::uint8_t, 10> h{};
    if (!s.seek(at) || !s.read_exact(h) || std::memcmp(h.data(), "ID3", 3) != 0) break;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (h[static_cast<std::size_t>(i)] & 0x7f);
    at += 10 + size + ((h[5] & 0x10) ? 10 : 0);
  }
  return at;
}

// FLAC's metadata blocks after "fLaC" at `at` (a PICTURE block holds a cover
// whole): where the first frame starts, or `at` when they do not end in the file.
std::uint64_t flac_metadata_end(ByteStream& s, std::uint64_t at, std::uint64_t length) {
  std::uint64_t pos = at + 4;
  for (;;) {
    std::array<std::uint8_t, 4> h{};
    if (!s.seek(pos) || !s.read_exact(h) || (h[0] & 0x7f) == 127) return at;
    pos += 4 + (std::uint64_t{h[1]} << 16 | std::uint64_t{h[2]} << 8 | h[3]);
    if (pos > length) return at;
    if (h[0] & 0x80) return pos;
  }
}

// Ogg's header pages from `at`: they carry granule position 0, and a header
// packet too long for one page (a comment with a cover) continues on pages
// that end no packet (-1). Where the last page of the headers ends.
std::uint64_t ogg_headers_end(ByteStream& s, std::uint64_t at) {
  std::uint64_t pos = at, end = at;
  s.seek(at);
  for (;;) {
    std::array<std::uint8_t, 27> h{};
    std::array<std::uint8_t, 255> lacing{};
    if (!s.read_exact(h) || std::memcmp(h.data(), "OggS", 4) != 0 || !s.read_exact(lacing.data(), h[26])) return end;
    std::uint64_t granule = 0;
    for (int i = 13; i >= 6; --i) granule = granule << 8 | h[static_cast<std::size_t>(i)];
    std::uint64_t body = 0;
    for (std::size_t i = 0; i < h[26]; ++i) body += lacing[i];
    if (!s.skip(body)) return end;
    pos += 27 + h[26] + body;
    if (granule == 0) end = pos;
    else if (granule != ~std::uint64_t{0}) return end;
  }
}

// An MP4's boxes other than the media data (the movie box holds a cover whole
// and may come before or after the audio): their bytes together.
std::uint64_t mp4_header_bytes(ByteStream& s, std::uint64_t length) {
  std::uint64_t pos = 0, total = 0;
  for (int box = 0; box < 64 && pos < length; ++box) {
    std::array<std::uint8_t, 16> h{};
    if (!s.seek(pos) || !s.read_exact(h.data(), 8)) break;
    std::uint64_t size = std::uint64_t{h[0]} << 24 | std::uint64_t{h[1]} << 16 | std::uint64_t{h[2]} << 8 | h[3];
    if (size == 1) {
      if (!s.read_exact(h.data() + 8, 8)) break;
      size = 0;
      for (std::size_t i = 8; i < 16; ++i) size = size << 8 | h[i];
    }
    const std::string_view type(reinterpret_cast<const char*>(h.data()) + 4, 4);
    if (box == 0 && type != "ftyp") return 0;
    if (size < 8 || size > length - pos) break;
    if (type != "mdat" && type != "free" && type != "skip" && type != "wide") total += size;
    pos += size;
  }
  return total;
}

// What FFmpeg reads before the first packet of a file that holds audio: the
// tags and headers at its start, however large their pictures.
std::uint64_t leading_metadata_bytes(ByteStream& s) {
  const std::uint64_t length = s.byte_length().value_or(0);
  const std::uint64_t id3 = leading_id3_bytes(s);
  std::array<std::uint8_t, 8> m{};
  std::uint64_t bytes = id3;
  if (s.seek(id3) && s.read_exact(m)) {
    if (std::memcmp(m.data(), "fLaC", 4) == 0) bytes = flac_metadata_end(s, id3, length);
    else if (std::memcmp(m.data(), "OggS", 4) == 0) bytes = ogg_headers_end(s, id3);
    else if (id3 == 0 && std::memcmp(m.data() + 4, "ftyp", 4) == 0) bytes = mp4_header_bytes(s, length);
  }
  s.seek(0);
  return bytes;
}

Result<ProbedTrack> open_with_ffmpeg(ByteStream stream, const std::optional<std::string>& hint,
                                     const std::vector<FormatRegistration>& regs) {
  auto d = std::make_unique<TrackDecoder::Impl>();
  d->stream.emplace(std::move(stream));
  auto* buffer = static_cast<unsigned char*>(ff().av_malloc(ByteStream::kBufferSize));
  if (!buffer) return fail("Unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
  d->bound = kNoAudioBytes + leading_metadata_bytes(*d->stream);
  d->avio = ff().avio_alloc_context(buffer, static_cast<int>(ByteStream::kBufferSize), 0, d.get(), avio_read,
                               nullptr, avio_seek);
  if (!d->avio) {
    ff().av_free(buffer);
    return fail("Unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
  }
  // The name only carries the extension hint; nothing is opened by it.
  const std::string name = hint ? "audio." + *hint : "audio";
  const AVInputFormat* ifmt = nullptr;
  int r = ff().av_probe_input_buffer2(d->avio, &ifmt, name.c_str(), nullptr, 0, 0);
  if (d->over_bound) return fail(std::string("Unsupported audio file: ") + kNoAudioText);
  if (r < 0) return fail(unreadable_file_text(r));
  if (!ifmt || !demuxer_allowed(ifmt->name, regs)) return fail(unreadable_file_text(AVERROR_INVALIDDATA));

  AVFormatContext* ic = ff().avformat_alloc_context();
  if (!ic) return fail("Unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
  ic->pb = d->avio;
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  ic->io_open = refuse_io_open;
  ic->format_whitelist = ff().av_strdup(allowed_demuxers(regs).c_str());
  ic->codec_whitelist = ff().av_strdup(kDecoderWhitelist);
  ic->protocol_whitelist = ff().av_strdup("none");
  r = ff().avformat_open_input(&ic, name.c_str(), ifmt, nullptr);  // frees ic on failure
  if (r >= 0) d->fmt = ic;
  if (d->over_bound) return fail(std::string("Unsupported audio file: ") + kNoAudioText);
  if (r < 0) return fail(unreadable_file_text(r));
  d->name = ifmt->name;
  r = ff().avformat_find_stream_info(ic, nullptr);
  if (d->over_bound) return fail(std::string("Unsupported audio file: ") + kNoAudioText);
  if (r < 0) return fail(unreadable_file_text(r));
  d->unframed = 0;
  d->bound = kNoAudioBytes;

  std::string artist, title;
  read_av_tags(ic->metadata, artist, title);

  const int idx = ff().av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (idx < 0) return fail("No audio track found");
  AVStream* st = ic->streams[idx];
  read_av_tags(st->metadata, artist, title);
  if (!st->codecpar || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return fail("No audio codec parameters");
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (static_cast<int>(i) != idx) ic->streams[i]->discard = AVDISCARD_ALL;
  d->stream_index = idx;
  d->track_id = static_cast<std::uint32_t>(st->id >= 0 ? st->id : idx);
  if (st->time_base.num > 0 && st->time_base.den > 0)
    d->time_base = TimeBase{static_cast<std::uint32_t>(st->time_base.num), static_cast<std::uint32_t>(st->time_base.den)};
  d->start_ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

  // A length guessed from the bitrate is no declaration. Containers that
  // declare only the whole file's duration (Matroska) declare it for the track.
  std::optional<std::uint64_t> declared;
  const int rate = st->codecpar->sample_rate;
  if (rate > 0) {
    __int128 num = 0, den = 1;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && d->time_base) {
      num = static_cast<__int128>(st->duration) * d->time_base->numer * rate;
      den = d->time_base->denom;
    } else if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
      num = static_cast<__int128>(ic->duration) * rate;
      den = AV_TIME_BASE;
    }
    const __int128 frames = (num + den / 2) / den;
    if (frames > 0 && frames <= static_cast<__int128>(std::numeric_limits<std::int64_t>::max()))
      declared = static_cast<std::uint64_t>(frames);
  }
  std::optional<std::uint64_t> estimated;
  if (ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) estimated = std::exchange(declared, std::nullopt);
  if (auto c = open_codec(*d, st->codecpar->codec_id, st->codecpar, nullptr); !c) return fail(c.error());
  return ProbedTrack{std::move(title), std::move(artist), TrackDecoder(std::move(d)), declared, estimated};
}

}  // namespace

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (utf8_lossy(ext) != ext) return std::nullopt;
  return ext;
}

Result<ProbedTrack> probe_audio_file(const std::filesystem::path& path) {
  wav_aiff::ensure_wav_aiff_registered();
  return probe_audio_file(path, format_registry());
}

void preload_decoder() { (void)open_ffmpeg(); }

Result<ProbedTrack> probe_audio_file(const std::filesystem::path& path, const FormatRegistry& registry) {
  if (const std::string& failure = open_ffmpeg().failure; !failure.empty()) return fail(failure);
  quiet_ffmpeg();
  auto stream = ByteStream::open_file(path);
  if (!stream) return fail("Cannot open file: " + stream.error());
  // The probers would each blame something else ("Invalid argument", "No audio
  // track found") for what is only an empty file.
  if (stream->byte_length() == 0u) return fail("Unsupported audio file: the file is empty");
  const auto hint = extension_hint(path);
  const auto regs = registry.snapshot();
  if (!regs.empty()) {
    auto own = try_own_readers(*stream, regs);
    if (own) {
      if (!*own) return fail(own->error());
      return open_with_reader(std::move(**own));
    }
  }
  return open_with_ffmpeg(std::move(*stream), hint, regs);
}

// ---- packets --------------------------------------------------------------

namespace {

enum class Pull { Packet, End };

// Fills d.pkt with the next packet of the selected track.
Result<Pull> pull_packet(TrackDecoder::Impl& d) {
  if (d.held) {
    d.held = false;
    return Pull::Packet;
  }
  if (d.held_end) {
    d.held_end = false;
    return Pull::End;
  }
  for (;;) {
    if (d.reader) {
      auto p = d.reader->read_packet();
      if (!p) {
        if (p.error().kind == ReaderErrorKind::UnexpectedEof) return Pull::End;
        if (p.error().kind == ReaderErrorKind::Io && p.error().message == kFileEndedEarly) d.ended_early = true;
        return fail("Cannot read audio: " + p.error().text());
      }
      if (!*p) return Pull::End;
      if ((*p)->track_id != d.track_id) continue;
      ff().av_packet_unref(d.pkt);
      if (ff().av_new_packet(d.pkt, static_cast<int>((*p)->data.size())) < 0)
        return fail("Cannot read audio: " + av_error_text(AVERROR(ENOMEM)));
      if (!(*p)->data.empty()) std::memcpy(d.pkt->data, (*p)->data.data(), (*p)->data.size());
      d.pkt->pts = d.pkt->dts = static_cast<std::int64_t>(std::min<std::uint64_t>((*p)->ts, INT64_MAX));
      d.pkt->duration = static_cast<std::int64_t>(std::min<std::uint64_t>((*p)->duration, INT64_MAX));
      d.pkt->stream_index = 0;
      return Pull::Packet;
    }
    ff().av_packet_unref(d.pkt);
    const int r = ff().av_read_frame(d.fmt, d.pkt);
    if (d.over_bound) return fail(std::string("Cannot read audio: the rest of the file holds no audio"));
    if (r == AVERROR_EOF) return Pull::End;
    if (r < 0) return fail("Cannot read audio: " + av_error_text(r));
    if (d.pkt->stream_index != d.stream_index) continue;
    d.unframed = 0;
    return Pull::Packet;
  }
}

// Frames at the decoder's rate in ticks of the time base (ticks themselves
// without a time base).
Result<std::uint64_t> ticks_to_frames(const TrackDecoder::Impl& d, std::uint64_t ticks) {
  if (!d.time_base) return ticks;
  const unsigned __int128 total = static_cast<unsigned __int128>(ticks) * d.time_base->numer;
  const unsigned __int128 secs = total / d.time_base->denom;
  const unsigned __int128 rem = total % d.time_base->denom;
  if (secs > std::numeric_limits<std::uint64_t>::max()) return fail("Audio timestamp out of range");
  const auto nanos = static_cast<std::uint64_t>(rem * 1'000'000'000u / d.time_base->denom);
  const double frames =
      std::round((static_cast<double>(static_cast<std::uint64_t>(secs)) + static_cast<double>(nanos) * 1e-9) *
                 static_cast<double>(d.sample_rate));
  if (!(frames > 0.0)) return std::uint64_t{0};
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Frames per tick of the time base, rounded up: how far a timestamp may be
// from the exact position of its first frame.
std::uint64_t position_tolerance(const TrackDecoder::Impl& d) {
  if (!d.time_base) return 0;
  const unsigned __int128 num = static_cast<unsigned __int128>(d.sample_rate) * d.time_base->numer;
  return static_cast<std::uint64_t>((num + d.time_base->denom - 1) / d.time_base->denom);
}

// One sample of type T at byte `p`, as a float: integers scaled to -1..1.
template <typename T>
float sample_value(const std::uint8_t* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::is_same_v<T, std::uint8_t>) return (static_cast<float>(v) - 128.0f) / 128.0f;
  else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(v) / 32768.0f;
  else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<float>(static_cast<double>(v) / 2147483648.0);
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
  else return static_cast<float>(v);  // float, double
}

// Frames skip..n of f as stereo frames (mono doubled, the last channel on the
// right), appended to out; a sample that is no number gives 0. One loop per
// sample type, so the type is not looked at per sample.
template <typename T>
void append_frames(const AVFrame* f, bool planar, int channels, int skip, int n, std::vector<Frame>& out) {
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(n - skip));
  Frame* dst = out.data() + start;
  const std::size_t step = planar ? sizeof(T) : sizeof(T) * static_cast<std::size_t>(channels);
  const std::uint8_t* left = f->extended_data[0];
  const std::uint8_t* right = planar ? f->extended_data[channels - 1] : f->extended_data[0] + sizeof(T) * (channels - 1);
  left += step * static_cast<std::size_t>(skip);
  right += step * static_cast<std::size_t>(skip);
  for (int i = skip; i < n; ++i, left += step, right += step, ++dst) {
    float l = sample_value<T>(left);
    float r = channels == 1 ? l : sample_value<T>(right);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    *dst = Frame{l, r};
  }
}

void append_frames(const AVFrame* f, AVSampleFormat fmt, bool planar, int channels, int skip, int n,
                   std::vector<Frame>& out) {
  switch (fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P: return append_frames<std::uint8_t>(f, planar, channels, skip, n, out);
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return append_frames<std::int16_t>(f, planar, channels, skip, n, out);
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return append_frames<std::int32_t>(f, planar, channels, skip, n, out);
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P: return append_frames<std::int64_t>(f, planar, channels, skip, n, out);
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return append_frames<float>(f, planar, channels, skip, n, out);
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: return append_frames<double>(f, planar, channels, skip, n, out);
    default: out.resize(out.size() + static_cast<std::size_t>(n - skip), Frame{0.0f, 0.0f});
  }
}

// Checks one decoded frame and appends it to out.
Result<void> take_frame(TrackDecoder::Impl& d, std::optional<DecodedPacket>& out) {
  const AVFrame* f = d.frame;
  const int channels = f->ch_layout.nb_channels;
  if (channels != 1 && channels != 2) return fail("Only mono and stereo tracks are supported");
  if (f->sample_rate <= 0 || (d.sample_rate != 0 && static_cast<std::uint32_t>(f->sample_rate) != d.sample_rate))
    return fail("Invalid or changing audio sample rate");
  d.sample_rate = static_cast<std::uint32_t>(f->sample_rate);
  int skip = 0;  // priming frames stamped before the start of the track
  if (!out) {
    std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    std::uint64_t pos = d.next_position;
    if (ts != AV_NOPTS_VALUE && !d.first_frame_seen && !d.reader && ts > d.start_ts) {
      // The first frame of the track, decoded before any seek, is where the
      // track starts; some containers stamp it after their declared start
      // (the codec delay of Vorbis in Matroska).
      d.start_ts = ts;
    }
    d.first_frame_seen = true;
    if (ts != AV_NOPTS_VALUE) {
      std::int64_t rel = 0;
      if (__builtin_sub_overflow(ts, d.start_ts, &rel)) rel = d.start_ts > 0 ? INT64_MIN : INT64_MAX;
      if (rel >= 0) {
        auto p = ticks_to_frames(d, static_cast<std::uint64_t>(rel));
        if (!p) return fail(p.error());
        pos = *p;
      } else {
        auto early = ticks_to_frames(d, rel == INT64_MIN ? static_cast<std::uint64_t>(INT64_MAX) + 1
                                                         : static_cast<std::uint64_t>(-rel));
        if (!early) return fail(early.error());
        skip = static_cast<int>(std::min<std::uint64_t>(*early, static_cast<std::uint64_t>(f->nb_samples)));
        pos = 0;
      }
    }
    if (skip == f->nb_samples) return {};  // all priming
    // Timestamps are only as precise as their time base (milliseconds in
    // Matroska): a packet stamped within one tick of where the frames so far
    // end follows them directly, so no frame is lost or repeated.
    if (d.next_known && ts != AV_NOPTS_VALUE && skip == 0) {
      const std::uint64_t tol = position_tolerance(d);
      const std::uint64_t diff = pos > d.next_position ? pos - d.next_position : d.next_position - pos;
      if (diff <= tol) pos = d.next_position;
    }
    out.emplace();
    out->position = pos;
  }
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff().av_sample_fmt_is_planar(fmt) != 0;
  append_frames(f, fmt, planar, channels, skip, f->nb_samples, out->frames);
  return {};
}

}  // namespace

namespace {

// A file cut off inside its last packet hands the codec a partial packet,
// which FFmpeg's codecs reject; that is the normal end of a truncated file.
bool packet_reaches_end(const TrackDecoder::Impl& d) {
  if (d.reader || !d.stream || !d.stream->byte_length()) return false;
  const std::uint64_t length = *d.stream->byte_length();
  if ((d.pkt->flags & AV_PKT_FLAG_CORRUPT) && d.stream->position() >= length) return true;
  return d.pkt->pos >= 0 && static_cast<std::uint64_t>(d.pkt->pos) + static_cast<std::uint64_t>(d.pkt->size) >= length;
}

Result<std::optional<DecodedPacket>> end_after_cut_packet(TrackDecoder::Impl& d) {
  d.finished = true;
  return std::optional<DecodedPacket>{};
}

}  // namespace

namespace {

Result<std::optional<DecodedPacket>> next_audio_packet(TrackDecoder::Impl& d) {
  std::optional<DecodedPacket> out;
  for (;;) {
    while (!d.finished) {
      const int r = ff().avcodec_receive_frame(d.codec, d.frame);
      if (r == AVERROR(EAGAIN)) break;
      if (r == AVERROR_EOF) {
        d.finished = true;
        break;
      }
      if (r < 0) {
        if (d.last_packet_at_eof) {
          if (out && !out->frames.empty()) break;
          return end_after_cut_packet(d);
        }
        return fail("Cannot decode audio: " + av_error_text(r));
      }
      auto t = take_frame(d, out);
      ff().av_frame_unref(d.frame);
      if (!t) return fail(t.error());
    }
    if (out && !out->frames.empty()) {
      d.next_position = out->position + out->frames.size();
      d.next_known = true;
      return out;
    }
    out.reset();
    if (d.finished) return std::optional<DecodedPacket>{};
    if (d.draining) {  // a codec that says "again" after the end: nothing more will come
      d.finished = true;
      continue;
    }
    auto pulled = pull_packet(d);
    if (!pulled) return fail(pulled.error());
    if (*pulled == Pull::End) {
      d.draining = true;
      const int r = ff().avcodec_send_packet(d.codec, nullptr);
      if (r < 0 && r != AVERROR_EOF) return fail("Cannot decode audio: " + av_error_text(r));
      continue;
    }
    d.last_packet_at_eof = packet_reaches_end(d);
    const int r = ff().avcodec_send_packet(d.codec, d.pkt);
    ff().av_packet_unref(d.pkt);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      if (d.last_packet_at_eof) return end_after_cut_packet(d);
      return fail("Cannot decode audio: " + av_error_text(r));
    }
  }
}

}  // namespace

// However the demuxer or codec took the cut (an end, a read error, a partial
// packet), a file that got shorter under the decoder says so.
Result<std::optional<DecodedPacket>> check_audio_packet(TrackDecoder& decoder) {
  auto& d = decoder.impl();
  auto r = next_audio_packet(d);
  if (d.ended_early && (!r || !*r)) return fail(kTextFileEndedEarly);
  return r;
}

// ---- seeking --------------------------------------------------------------

namespace {

Result<std::int64_t> seek_timestamp(const TrackDecoder::Impl& d, std::uint64_t frame) {
  std::int64_t ts = 0;
  if (d.time_base) {
    const double seconds = static_cast<double>(frame) / static_cast<double>(d.sample_rate);
    if (!std::isfinite(seconds) || std::floor(seconds) > 9223372036854775808.0) return fail("Seek time out of range");
    double whole_d = std::floor(seconds);
    auto whole = static_cast<unsigned __int128>(whole_d);
    auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole_d) * 1e9));
    if (nanos >= 1'000'000'000u) {
      whole += 1;
      nanos = 0;
    }
    const unsigned __int128 den = d.time_base->denom;
    const unsigned __int128 t = (whole * den + nanos * den / 1'000'000'000u) / d.time_base->numer;
    if (t > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()))
      return fail("Seek timestamp out of range");
    ts = static_cast<std::int64_t>(t);
  } else {
    if (frame > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("Seek index out of range");
    ts = static_cast<std::int64_t>(frame);
  }
  std::int64_t out = 0;
  if (__builtin_add_overflow(std::max<std::int64_t>(ts, 0), d.start_ts, &out)) return fail("Seek timestamp out of range");
  return out;
}

void reset_codec(TrackDecoder::Impl& d) {
  ff().avcodec_flush_buffers(d.codec);
  d.held = d.held_end = d.draining = d.finished = d.last_packet_at_eof = false;
  ff().av_packet_unref(d.pkt);
}

// FFmpeg's demuxers may land after the wanted timestamp (bitrate-based MP3
// seeks, sparse indexes). Our readers' accurate mode promises the next
// packets start at or before it, so step back until they do.
Result<void> ffmpeg_seek(TrackDecoder::Impl& d, std::int64_t target) {
  std::int64_t want = target;
  AVStream* st = d.fmt->streams[d.stream_index];
  std::int64_t floor_ts = d.start_ts;
  if (needs_preroll(d.codec_id) && d.time_base) {
    // 100 ms earlier in the stream's time base; below the start too, so the
    // priming packets of a gapless file are decoded (and dropped) again.
    const std::int64_t pre = ff().av_rescale_q(100, AVRational{1, 1000}, st->time_base);
    floor_ts = d.start_ts - pre;
    want = target - pre;
  }
  std::int64_t step = ff().av_rescale_q(1, AVRational{1, 1}, st->time_base);
  if (step <= 0) step = 1;
  for (int attempt = 0;; ++attempt) {
    // A demuxer may read far to find a place without holding what it read.
    d.bound = std::numeric_limits<std::uint64_t>::max();
    const int r = ff().av_seek_frame(d.fmt, d.stream_index, want, AVSEEK_FLAG_BACKWARD);
    d.bound = kNoAudioBytes;
    d.unframed = 0;
    if (r < 0) {
      if (want < d.start_ts) {  // some demuxers refuse the start's preroll
        want = floor_ts = d.start_ts;
        continue;
      }
      return fail("Cannot seek audio: " + av_error_text(r));
    }
    reset_codec(d);
    auto pulled = pull_packet(d);
    if (!pulled) return fail(pulled.error());
    if (*pulled == Pull::End) {
      d.held_end = true;
      return {};
    }
    const std::int64_t pts = d.pkt->pts != AV_NOPTS_VALUE ? d.pkt->pts : d.pkt->dts;
    if (pts == AV_NOPTS_VALUE || pts <= target || want <= floor_ts || attempt >= 8) {
      d.held = true;
      return {};
    }
    want = attempt >= 7 ? floor_ts : std::max(floor_ts, want - step);
    if (step < std::numeric_limits<std::int64_t>::max() / 2) step *= 2;
  }
}

}  // namespace

Result<void> seek_decoder(TrackDecoder& decoder, std::uint64_t frame) {
  auto& d = decoder.impl();
  d.first_frame_seen = true;
  auto ts = seek_timestamp(d, frame);
  if (!ts) return fail(ts.error());
  if (d.reader) {
    auto r = d.reader->seek(SeekMode::Accurate, SeekToTimestamp{*ts, d.track_id});
    if (!r && r.error().kind == ReaderErrorKind::Io && r.error().message == kFileEndedEarly)
      return fail(kTextFileEndedEarly);
    if (!r) return fail("Cannot seek audio: " + r.error().text());
    reset_codec(d);
    d.next_position = frame;
    d.next_known = false;
    return {};
  }
  auto r = ffmpeg_seek(d, *ts);
  if (!r && d.ended_early) return fail(kTextFileEndedEarly);
  if (!r) return r;
  d.next_position = frame;
  d.next_known = false;
  return {};
}

}  // namespace tarvik
