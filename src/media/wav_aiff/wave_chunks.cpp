/*
 * Turns the body of a format chunk into a sample coding and the body of an INFO list into tags.
 * read_wave_format reads the 16 bytes shared by all forms, then passes them with the half-read
 * body to one parser per format tag, which checks the chunk length, picks the codec and sets the
 * channels. fill_codec_parameters later copies that coding into the track's parameters. The
 * parsers may stop before the end of the chunk, so the caller has to move the stream to the
 * declared end afterwards.
 */
#include "media/wav_aiff/wave_chunks.h"

#include "util/utf8.h"

#include <array>
#include <algorithm>
#include <bit>

namespace tarvik::wav_aiff {

namespace {

// The last 12 bytes of an extensible sub-format are compared with these two tails; the one that
// matches decides whether channels come from the speaker mask or from the ambisonic table.
constexpr std::array<std::uint8_t, 12> STANDARD_TAIL = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::array<std::uint8_t, 12> AMBISONIC_TAIL = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44,
                                                         0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};

// For forms without a speaker mask: the lowest c positions are taken in order, so 2 channels give
// mask 3, front left and front right.
ReaderResult<Channels> positioned_channels(std::uint16_t c) {
  if (c < 1 || c > MAX_POSITIONS) return decode_error("riff: invalid channel count");
  return positioned_channels_mask(static_cast<std::uint32_t>((std::uint64_t{1} << c) - 1));
}

// The channel count alone picks the component indices. 1, 4, 9 and 16 are complete sets counted
// from 0; others are fixed selections, such as 0 to 8 plus 14 and 15 for 11 channels. Counts
// without an entry, such as 10, are refused.
ReaderResult<Channels> ambisonic_channels(std::uint16_t c) {
  std::vector<std::uint16_t> acn;
  auto range = [&](int a, int b) {
    for (int i = a; i <= b; ++i) acn.push_back(static_cast<std::uint16_t>(i));
  };
  switch (c) {
    case 1: range(0, 0); break;
    case 2: acn = {0, 2}; break;
    case 3: range(0, 2); break;
    case 4: range(0, 3); break;
    case 5: acn = {0, 1, 2, 7, 8}; break;
    case 6: acn = {0, 1, 2, 3, 7, 8}; break;
    case 7: acn = {0, 1, 2, 7, 8, 14, 15}; break;
    case 8: acn = {0, 1, 2, 3, 7, 8, 14, 15}; break;
    case 9: range(0, 8); break;
    case 11: range(0, 8); acn.push_back(14); acn.push_back(15); break;
    case 16: range(0, 15); break;
    default: return decode_error("wav: invalid ambisonic channel count");
  }
  return ambisonic_list(std::move(acn));
}


}  // namespace

std::uint64_t fix_channel_mask(std::uint64_t m, std::uint32_t c) {
  const unsigned p = static_cast<unsigned>(std::popcount(m));
  if (p == c) return m;
  if (p < c) {
    // Missing channels are added just above the highest bit set, not in gaps below it: mask 0x3
    // with 4 channels starts at bit 2 and becomes 0xF.
    unsigned next = m == 0 ? 0 : 64 - static_cast<unsigned>(std::countl_zero(m));
    for (unsigned k = 0; k < c - p; ++k, ++next) {
      // Stops before a shift by 64, which would be undefined; a channel count can be far larger
      // than the mask has bits.
      if (next >= 64) return m | (std::uint64_t{1} << 63);
      m |= std::uint64_t{1} << next;
    }
    return m;
  }
  // Surplus positions are dropped from the top: mask 0x3F with 2 channels loses bits 5 to 2 and
  // becomes 0x3. The mask cannot be 0 here, since k bits are still set at each step and k is above
  // c.
  for (unsigned k = p; k > c; --k) m &= ~(std::uint64_t{1} << (63 - std::countl_zero(m)));
  return m;
}

namespace {

// The fields every fmt chunk starts with, and where the chunk's body is read.
struct FmtStart {
  ByteStream& s;
  // Reads from the same stream as s and has already used up the 16 common bytes.
  BodyReader& r;
  // The whole chunk's length, common bytes included, so the parsers compare it with totals such as
  // 18 or 40.
  std::uint32_t length;
  std::uint16_t format_tag, channels, align, bits;
};

using FmtStep = ReaderResult<void>;
using K = SampleCoding::Kind;

FmtStep read_fmt_pcm(const FmtStart& h, SampleCoding& c) {
  if (h.length != 16 && h.length != 18 && h.length != 40) return decode_error("wav: malformed fmt_pcm chunk");
  // The extension size is read but its value is not checked; with the 22 bytes skipped next, a
  // 40-byte chunk is used up exactly: 16 + 2 + 22.
  if (h.length >= 18) WA_TRYV(h.r.u16(false));
  if (h.length == 40) WA_TRYV(h.r.skip(22));
  c.kind = K::Pcm;
  switch (h.bits) {
    case 8: c.codec = Codec::PcmU8; break;
    case 16: c.codec = Codec::PcmS16Le; break;
    case 24: c.codec = Codec::PcmS24Le; break;
    case 32: c.codec = Codec::PcmS32Le; break;
    default: return decode_error("wav: bits per sample for fmt_pcm must be 8, 16, 24 or 32 bits");
  }
  c.bits_per_coded_sample = c.bits_per_sample = h.bits;
  WA_TRY(ch, positioned_channels(h.channels));
  c.channels = ch;
  return {};
}

FmtStep read_fmt_ieee(const FmtStart& h, SampleCoding& c) {
  if (h.length != 16 && h.length != 18 && h.length != 40) return decode_error("wav: malformed fmt_ieee chunk");
  if (h.length == 18) {
    WA_TRY(extra, h.r.u16(false));
    if (extra != 0) return decode_error("wav: extra data not expected for fmt_ieee chunk");
  }
  // Skips the size field and the extension in one step, 2 + 22 bytes, without looking at either.
  if (h.length == 40) WA_TRYV(h.r.skip(24));
  c.kind = K::IeeeFloat;
  if (h.bits == 32) c.codec = CodecId::PcmF32Le;
  else if (h.bits == 64) c.codec = CodecId::PcmF64Le;
  else return decode_error("wav: bits per sample for fmt_ieee must be 32 or 64 bits");
  WA_TRY(ch, positioned_channels(h.channels));
  c.channels = ch;
  return {};
}

// Microsoft (tag 2) or IMA (17) ADPCM.
FmtStep read_fmt_adpcm(const FmtStart& h, SampleCoding& c) {
  const bool ms = h.format_tag == 2;
  if (h.bits != 4) return decode_error("wav: bits per sample for fmt_adpcm must be 4 bits");
  if (h.length < 20) return decode_error("wav: malformed fmt_adpcm chunk");
  // A second reader over the remaining bytes, so that running out is reported with the ADPCM
  // message. It does not advance h.r, whose count is out of date from here on.
  BodyReader extra_r(h.s, h.r.left(), "wav: malformed fmt_adpcm chunk");
  WA_TRY(extra, extra_r.u16(false));
  // The Microsoft form needs at least 32 extra bytes, the IMA form exactly 2. The smallest IMA
  // chunk is thus 16 + 2 + 2 = 20 bytes, while a Microsoft one needs 50.
  if (ms ? extra < 32 : extra != 2) return decode_error("wav: malformed fmt_adpcm chunk");
  // The codec's own data (MS coefficients) is not needed: skipped.
  WA_TRYV(extra_r.skip(extra));
  c.kind = K::Adpcm;
  c.codec = ms ? Codec::AdpcmMs : Codec::AdpcmImaWav;
  c.block_align = h.align;
  c.bits_per_coded_sample = 4;
  WA_TRY(ch, positioned_channels(h.channels));
  c.channels = ch;
  return {};
}

// A-law (tag 6) or mu-law (7).
FmtStep read_fmt_law(const FmtStart& h, SampleCoding& c) {
  const bool alaw = h.format_tag == 6;
  const char* bad = alaw ? "wav: malformed fmt_alaw chunk" : "wav: malformed fmt_mulaw chunk";
  if (h.length != 18) return decode_error(bad);
  BodyReader extra_r(h.s, h.r.left(), bad);
  WA_TRY(extra, extra_r.u16(false));
  // Length 18 leaves nothing behind the size field, so any extra size but 0 fails here as
  // malformed.
  WA_TRYV(extra_r.skip(extra));
  c.kind = alaw ? K::ALaw : K::MuLaw;
  c.codec = alaw ? CodecId::PcmALaw : CodecId::PcmMuLaw;
  WA_TRY(ch, positioned_channels(h.channels));
  c.channels = ch;
  return {};
}

// The codec of an extensible chunk's sub-type `code` at `bits` (`valid` of them used).
FmtStep extensible_codec(std::uint8_t code, std::uint16_t bits, std::uint16_t valid, SampleCoding& c) {
  switch (code) {
    case 1:
      // The caller has already refused widths that are not multiples of 8, so this range leaves
      // just 8, 16, 24 and 32, and the last branch of the codec choice below means 32.
      if (bits < 1 || bits > 32)
        return decode_error("wav: bits per sample for fmt_ext PCM sub-type must be 8, 16, 24, or 32 bits");
      // Fewer valid bits than the container holds are fine: 24 valid bits in 32 give the 32-bit
      // codec, and the 24 is kept in bits_per_sample.
      if (valid > bits)
        return decode_error("wav: valid bits per sample for fmt_ext PCM sub-type must be <= bits per sample");
      c.codec = bits == 8 ? Codec::PcmU8 : bits == 16 ? Codec::PcmS16Le : bits == 24 ? Codec::PcmS24Le
                                                                                      : Codec::PcmS32Le;
      return {};
    case 3:
      if (valid != bits)
        return decode_error("wav: valid bits per sample for fmt_ext IEEE sub-type must equal bits per sample");
      if (bits != 32 && bits != 64)
        return decode_error("wav: bits per sample for fmt_ext IEEE sub-type must be 32 or 64 bits");
      c.codec = bits == 32 ? CodecId::PcmF32Le : CodecId::PcmF64Le;
      return {};
    case 6:
      if (bits != 8) return decode_error("wav: bits per sample for fmt_ext a-law sub-type must be 8 bits");
      c.codec = CodecId::PcmALaw;
      return {};
    default:  // 7, the only other sub-type let through
      if (bits != 8) return decode_error("wav: bits per sample for fmt_ext u-law sub-type must be 8 bits");
      c.codec = CodecId::PcmMuLaw;
      return {};
  }
}

// Reads 2 + 2 + 4 + 16 bytes behind the common start, which makes the minimum of 40. Longer chunks
// are accepted and their remainder is left unread.
FmtStep read_fmt_extensible(const FmtStart& h, SampleCoding& c) {
  if (h.length < 40) return decode_error("wav: malformed fmt_ext chunk");
  WA_TRY(extra, h.r.u16(false));
  if (extra != 22) return decode_error("wav: extra data size not 22 bytes for fmt_ext chunk");
  WA_TRY(valid, h.r.u16(false));
  if (h.bits % 8 != 0) return decode_error("wav: bits per coded sample for fmt_ext must be a multiple of 8");
  WA_TRY(mask, h.r.u32(false));
  std::array<std::uint8_t, 16> guid{};
  WA_TRYV(h.r.read(guid.data(), guid.size()));
  // The sub-type is a 4-byte little-endian number; with its upper three bytes 0, the first byte
  // alone is the code.
  const bool zero_high = guid[1] == 0 && guid[2] == 0 && guid[3] == 0;
  const bool std_tail = std::equal(STANDARD_TAIL.begin(), STANDARD_TAIL.end(), guid.begin() + 4);
  const bool amb_tail = std::equal(AMBISONIC_TAIL.begin(), AMBISONIC_TAIL.end(), guid.begin() + 4);
  const std::uint8_t code = guid[0];
  const bool known = code == 1 || code == 3 || code == 6 || code == 7;
  // The ambisonic tail is accepted with PCM and float only; A-law and mu-law need the standard
  // tail. extensible_codec relies on this check, as its default branch takes any other code for
  // mu-law.
  if (!zero_high || !known || !(std_tail || (amb_tail && (code == 1 || code == 3))))
    return unsupported_error("wav: unsupported fmt_ext sub-type");
  WA_TRYV(extensible_codec(code, h.bits, valid, c));
  if (amb_tail) {
    WA_TRY(ch, ambisonic_channels(h.channels));
    c.channels = std::move(ch);
  } else {
    const std::uint64_t fixed = fix_channel_mask(mask, h.channels);
    // Bits above 17 are not in the WAVE mask order. They can also come from the repair: mask
    // 0x20000 with 2 channels gains bit 18 and is refused. Passing this test also makes the cast
    // to 32 bits lossless.
    if (fixed >> 18) return unsupported_error("wav: too many channels in mask for fmt_ext");
    c.channels = positioned_channels_mask(static_cast<std::uint32_t>(fixed));
  }
  c.kind = K::Extensible;
  c.sub_format = guid;
  c.bits_per_coded_sample = h.bits;
  c.bits_per_sample = valid;
  return {};
}

}  // namespace

// The common start, then the body of the format tag's own kind.
ReaderResult<WaveFormat> read_wave_format(ByteStream& s, std::uint32_t length) {
  // The common fields take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
  if (length < 16) return decode_error("wav: malformed fmt chunk");
  BodyReader r(s, length, "wav: malformed fmt chunk");
  WA_TRY(format_tag, r.u16(false));
  WA_TRY(channels, r.u16(false));
  WA_TRY(rate, r.u32(false));
  WA_TRY(avg, r.u32(false));
  WA_TRY(align, r.u16(false));
  WA_TRY(bits, r.u16(false));
  // Holds references to s and r, so the parsers continue reading right behind the common fields.
  const FmtStart h{s, r, length, format_tag, channels, align, bits};

  WaveFormat f;
  f.sample_rate = rate;
  f.avg_bytes_per_sec = avg;
  f.channel_count = channels;
  f.block_align = align;
  FmtStep step;
  switch (format_tag) {
    case 1: step = read_fmt_pcm(h, f.coding); break;
    case 3: step = read_fmt_ieee(h, f.coding); break;
    case 2:
    case 17: step = read_fmt_adpcm(h, f.coding); break;
    case 6:
    case 7: step = read_fmt_law(h, f.coding); break;
    case 0xFFFE: step = read_fmt_extensible(h, f.coding); break;
    default: return unsupported_error("wav: unsupported wave format");
  }
  if (!step) return unexpected<ReaderError>(step.error());
  return f;
}

void fill_codec_parameters(CodecParameters& p, const SampleCoding& coding, std::uint32_t sample_rate) {
  p.sample_rate = sample_rate;
  p.channels = coding.channels;
  p.codec = coding.codec;
  // Cleared first because the caller may fill the same parameters again from a later format chunk.
  // Plain float, A-law and mu-law keep 0, but in extensible form they carry the valid bits.
  p.bits_per_sample = 0;
  p.bits_per_coded_sample = 0;
  if (coding.kind == SampleCoding::Kind::Pcm || coding.kind == SampleCoding::Kind::Extensible) {
    p.bits_per_sample = coding.bits_per_sample;
    p.bits_per_coded_sample = coding.bits_per_sample;
  } else if (coding.kind == SampleCoding::Kind::Adpcm) {
    // FFmpeg's IMA decoder reads its sample width from here.
    p.bits_per_coded_sample = coding.bits_per_coded_sample;
  }
}

std::optional<Tag> riff_info_tag(const Tag4& key, std::span<const std::uint8_t> value) {
  for (std::uint8_t b : key)
    if (b < 0x20 || b > 0x7E) return std::nullopt;
  // n counts the bytes before the first zero, or the whole value when it has none; both decodings
  // below use just these bytes.
  std::size_t n = 0;
  while (n < value.size() && value[n] != 0) ++n;
  std::string_view raw(reinterpret_cast<const char*>(value.data()), n);
  // INFO texts have no declared encoding: UTF-8 when they are valid UTF-8, else Latin-1.
  const bool utf8 = is_valid_utf8(raw);
  Tag t;
  t.key = tag_text(key);
  t.value = utf8 ? std::string(raw) : latin1_text(value.first(n));
  static constexpr std::pair<const char*, StandardTag> MAP[] = {
      {"INAM", StandardTag::TrackTitle}, {"IART", StandardTag::Artist},    {"IPRD", StandardTag::Album},
      {"ICMT", StandardTag::Comment},    {"ICRD", StandardTag::Date},      {"IGNR", StandardTag::Genre},
      {"ICOP", StandardTag::Copyright},  {"ISFT", StandardTag::Encoder},   {"ITRK", StandardTag::TrackNumber},
      {"IPRT", StandardTag::TrackNumber}, {"IMUS", StandardTag::Other}, {"IENG", StandardTag::Other},
      {"ISBJ", StandardTag::Other}, {"ILNG", StandardTag::Other}, {"IRTD", StandardTag::Other},
      {"IPUB", StandardTag::Other},
  };
  // A key missing from the table still gives a tag, with its text but no standard meaning assigned
  // here.
  for (const auto& [k, v] : MAP)
    if (t.key == k) t.standard = v;
  return t;
}

ReaderResult<MetadataRevision> read_info_list(ByteStream& s, std::uint64_t length) {
  ChunkCursor cur;
  cur.set = ChunkSet::Info;
  cur.big_endian = false;
  cur.limited = true;
  // Keeps the walk inside the list, so chunks that follow it in the file are not taken for
  // entries.
  cur.end = length;
  MetadataRevision rev;
  for (;;) {
    WA_TRY(h, next_chunk(cur, s));
    if (!h) break;
    // Texts are capped; the rest of a long entry is skipped.
    WA_TRYV(check_fits_file(s, h->length));
    // A 100000-byte entry yields its first 65536 bytes, and finish_chunk then passes over the
    // other 34464. The full length was checked against the file before, so a capped entry cannot
    // hide one that runs past the end.
    WA_TRY(bytes, read_bounded(s, std::min<std::uint64_t>(h->length, MAX_TEXT_BYTES)));
    WA_TRYV(finish_chunk(s, *h));
    // An entry with an unprintable key is dropped without ending the list, whereas a read error
    // above gives up the whole list.
    if (auto tag = riff_info_tag(h->tag, bytes)) rev.tags.push_back(std::move(*tag));
  }
  return rev;
}

}  // namespace tarvik::wav_aiff
