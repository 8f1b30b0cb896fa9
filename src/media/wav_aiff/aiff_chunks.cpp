/*
 * Turns the bodies of AIFF and AIFC chunks, and an ID3v2 tag held in memory, into sample codings,
 * data ranges, markers, comments, attachments and tags. Several parsers wrap the stream in a
 * BodyReader built with the chunk length, so a field is checked against the bytes left before it
 * is read. The two common-chunk parsers share one reader for the leading fields and differ in how
 * they choose the coding. Markers and comments are parsed on their own and joined by id in
 * build_marker_chapters. read_id3v2 walks frames over a span and passes them to id3_frame, which
 * appends tags to the revision.
 */
#include "media/wav_aiff/aiff_chunks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "util/utf8.h"

namespace tarvik::wav_aiff {

namespace {

constexpr bool BE = true;

// One to three channels get fixed speaker positions. From four up the count alone does not say
// where the speakers are, so the channels stay discrete.
ReaderResult<Channels> aiff_channels(std::uint16_t n) {
  switch (n) {
    case 0: return decode_error("aiff: invalid channel count");
    case 1: return positioned_channels_mask(FRONT_CENTRE);
    case 2: return positioned_channels_mask(FRONT_LEFT | FRONT_RIGHT);
    case 3: return positioned_channels_mask(FRONT_LEFT | FRONT_RIGHT | FRONT_CENTRE);
    default: return discrete_channels(n);
  }
}

struct CommonFields {
  std::uint16_t channels = 0;
  std::uint32_t frames = 0;
  std::uint16_t size = 0;
  std::uint32_t rate = 0;
};

// Takes 18 bytes in stored order: channels (2), frames (4), sample size (2) and the
// extended-precision rate (10). The AIFC parser relies on the reader standing right behind them,
// at the compression type.
ReaderResult<CommonFields> read_common_fields(ByteStream& s, BodyReader& r) {
  CommonFields f;
  WA_TRY(ch, r.u16(BE));
  WA_TRY(frames, r.u32(BE));
  WA_TRY(size, r.u16(BE));
  std::array<std::uint8_t, 10> ext{};
  WA_TRYV(r.read(ext.data(), ext.size()));
  WA_TRY(rate, read_extended_rate(std::span<const std::uint8_t, 10>(ext)));
  f.channels = ch;
  f.frames = frames;
  f.size = size;
  f.rate = rate;
  return f;
}

// Uncompressed big-endian PCM of 1 to 32 bits in the next whole-byte container.
ReaderResult<void> uncompressed_coding(SampleCoding& c, std::uint16_t size) {
  // The size is rounded up to whole bytes to pick the codec: 12 bits gives PcmS16Be with 16 coded
  // bits. Size 0 matches no range and ends in the error below.
  c.kind = SampleCoding::Kind::Pcm;
  if (size >= 1 && size <= 8) {
    c.codec = Codec::PcmS8;
    c.bits_per_coded_sample = 8;
  } else if (size >= 9 && size <= 16) {
    c.codec = Codec::PcmS16Be;
    c.bits_per_coded_sample = 16;
  } else if (size >= 17 && size <= 24) {
    c.codec = Codec::PcmS24Be;
    c.bits_per_coded_sample = 24;
  } else if (size >= 25 && size <= 32) {
    c.codec = Codec::PcmS32Be;
    c.bits_per_coded_sample = 32;
  } else {
    return decode_error("aiff: bits per sample for pcm must be between 1-32 bits");
  }
  // Keeps the size as written, so 12-bit audio has bits_per_sample 12 beside bits_per_coded_sample
  // 16. Block sizes are worked out from the coded figure.
  c.bits_per_sample = size;
  return {};
}

AiffCommon make_common(const CommonFields& f, SampleCoding coding) {
  AiffCommon a;
  a.coding = std::move(coding);
  a.sample_rate = f.rate;
  a.frame_count = f.frames;
  a.channel_count = f.channels;
  a.sample_size = f.size;
  return a;
}

}  // namespace

// Decodes an 80-bit extended float: a sign bit, a 15-bit exponent biased by 16383 and a 64-bit
// mantissa with an explicit integer bit. For 44100 the exponent is 0x400E and the mantissa starts
// with 0xAC44. The scale is then 2^(16398 - 16383 - 63) = 2^-48, which brings 0xAC44 << 48 back to
// 44100.
ReaderResult<std::uint32_t> read_extended_rate(std::span<const std::uint8_t, 10> b) {
  const bool negative = (b[0] & 0x80) != 0;
  int exp = ((b[0] & 0x7F) << 8) | b[1];
  std::uint64_t mant = 0;
  for (int i = 2; i < 10; ++i) mant = (mant << 8) | b[i];
  // The all-ones exponent stands for infinity and NaN, neither of which is a usable rate.
  if (exp == 0x7FFF) return decode_error("aiff: sample rate is not a real number");
  double value = 0.0;
  // countl_zero of 0 is 64, and shifting a 64-bit value by 64 is undefined, so a zero mantissa
  // skips this block and stays 0.0.
  if (mant != 0) {
    // Moves the highest set bit up to bit 63 and lowers the exponent by the same amount, so the
    // value does not change. The exponent may go negative here, which a signed int can hold.
    const int lz = std::countl_zero(mant);
    mant <<= lz;
    exp -= lz;
    // The conversion of the 64-bit mantissa rounds to nearest, ties to even.
    value = std::ldexp(static_cast<double>(mant), exp - 16383 - 63);
    // The extended format reaches far beyond double, so a finite stored number can still become
    // infinite in ldexp.
    if (std::isinf(value)) return decode_error("aiff: sample rate is not a real number");
    if (negative) value = -value;
  }
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. Large values are capped at 0xFFFFFFFF and fractions are cut off, so 44100.7 gives
  // 44100. Negative values and those below 1 leave 0 and are refused.
  std::uint32_t rate = 0;
  if (value >= 4294967295.0) rate = 0xFFFFFFFFu;
  else if (value > 0.0) rate = static_cast<std::uint32_t>(value);
  if (rate == 0) return decode_error("aiff: sample rate cannot be 0");
  return rate;
}

ReaderResult<std::uint32_t> read_extended_rate(ByteStream& s) {
  std::array<std::uint8_t, 10> ext{};
  WA_TRYV(s.read_exact(ext));
  return read_extended_rate(std::span<const std::uint8_t, 10>(ext));
}

// Reads a count byte and that many characters, then a pad byte if the total would be odd. With n =
// 4 the text takes 5 bytes and one more is skipped; with n = 5 it takes 6 and nothing is. An empty
// text still uses 2 bytes.
ReaderResult<std::string> read_counted_text(BodyReader& r) {
  WA_TRY(n, r.u8());
  // A one-byte count is at most 255, so the buffer fits the longest text.
  std::array<std::uint8_t, 255> buf{};
  WA_TRYV(r.read(buf.data(), n));
  if (n % 2 == 0) WA_TRYV(r.skip(1));
  return latin1_text(std::span<const std::uint8_t>(buf.data(), n));
}

ReaderResult<AiffCommon> read_aiff_common(ByteStream& s, std::uint32_t length) {
  BodyReader r(s, length, "aiff: malformed common chunk");
  WA_TRY(f, read_common_fields(s, r));
  SampleCoding c;
  WA_TRYV(uncompressed_coding(c, f.size));
  WA_TRY(ch, aiff_channels(f.channels));
  c.channels = std::move(ch);
  return make_common(f, std::move(c));
}

// The common fields are followed by a four-character compression type and a counted name. The type
// decides the codec, and the name is passed over unread.
ReaderResult<AiffCommon> read_aifc_common(ByteStream& s, std::uint32_t length) {
  BodyReader r(s, length, "aiff: malformed common chunk");
  WA_TRY(f, read_common_fields(s, r));
  Tag4 type{};
  WA_TRYV(r.read(type.data(), 4));
  WA_TRY(name_len, r.u8());
  // The count byte and the name together are padded to an even length, as in read_counted_text: a
  // name of 4 skips 5 bytes, a name of 5 skips 5.
  WA_TRYV(r.skip(name_len + (name_len % 2 == 0 ? 1u : 0u)));

  struct Fixed {
    const char* lower;
    const char* upper;
    std::uint16_t size;  // 0: any size accepted
    Codec codec;
    SampleCoding::Kind kind;
    const char* size_error;
  };
  using K = SampleCoding::Kind;
  // Each row accepts an all-lower or all-upper spelling; a mixed one such as "Sowt" matches
  // neither. A row with a nonzero size must have an error text, since that text is used when the
  // size differs.
  static constexpr Fixed TYPES[] = {
      {"raw ", "RAW ", 8, Codec::PcmU8, K::Pcm, "aiff: bits per sample for raw must be 8 bits"},
      {"sowt", "SOWT", 16, Codec::PcmS16Le, K::Pcm, "aiff: bits per sample for sowt must be 16 bits"},
      {"twos", "TWOS", 16, Codec::PcmS16Be, K::Pcm, "aiff: bits per sample for twos must be 16 bits"},
      // The odd text for in24 is the one users and tools have always seen.
      {"in24", "IN24", 24, Codec::PcmS24Be, K::Pcm, "aifc: bits per sample invalid for in14"},
      {"in32", "IN32", 32, Codec::PcmS32Be, K::Pcm, "aifc: bits per sample invalid for in32"},
      {"23ni", "23NI", 32, Codec::PcmS32Le, K::Pcm, "aifc: bits per sample invalid for 23ni"},
      {"fl32", "FL32", 0, CodecId::PcmF32Be, K::IeeeFloat, nullptr},
      {"fl64", "FL64", 0, CodecId::PcmF64Be, K::IeeeFloat, nullptr},
      {"alaw", "ALAW", 0, CodecId::PcmALaw, K::ALaw, nullptr},
      {"ulaw", "ULAW", 0, CodecId::PcmMuLaw, K::MuLaw, nullptr},
  };
  // Compares the four type bytes with the first four characters of s4, so s4 must have at least
  // that many.
  auto is = [&](const char* s4) { return std::equal(type.begin(), type.end(), s4); };

  SampleCoding c;
  // Uncompressed AIFC goes through the same size rules as plain AIFF.
  if (is("NONE") || is("none")) {
    WA_TRYV(uncompressed_coding(c, f.size));
  } else {
    const Fixed* found = nullptr;
    for (const auto& t : TYPES)
      if (is(t.lower) || is(t.upper)) found = &t;
    if (!found) return unsupported_error("aifc: compression type not supported");
    // A sowt chunk that declares 24 bits fails here, while an alaw chunk passes with any declared
    // size.
    if (found->size != 0 && f.size != found->size) return decode_error(found->size_error);
    c.kind = found->kind;
    c.codec = found->codec;
    // Only the PCM rows have a width to copy. For the others the bit fields of the coding keep
    // their defaults, and packet_layout sizes their blocks without them.
    if (found->kind == K::Pcm) c.bits_per_coded_sample = c.bits_per_sample = found->size;
  }
  WA_TRY(ch, aiff_channels(f.channels));
  c.channels = std::move(ch);
  return make_common(f, std::move(c));
}

// Reads the offset and block size, then moves the stream to the first sample byte. With length
// 1000 and offset 4, data_length is 1000 - 8 - 4 = 988.
ReaderResult<AiffSoundData> read_sound_data_header(ByteStream& s, std::uint32_t length) {
  // The two header fields need 8 bytes. This check also keeps length - 8u below from wrapping
  // around.
  if (length <= 7) return decode_error("aiff: invalid chunk size for sound chunk");
  WA_TRY(offset, read_u32(s, BE));
  WA_TRY(block, read_u32(s, BE));
  if (block != 0) return unsupported_error("aiff: no support for aiff block-aligned data");
  if (offset > length - 8u) return decode_error("aiff: sound data offset too large");
  WA_TRYV(skip_bytes(s, offset));
  // The position is taken after the skip, so data_start already includes the offset.
  return AiffSoundData{s.position(), std::uint64_t{length} - 8u - offset};
}

ReaderResult<std::vector<AiffMarker>> read_markers(ByteStream& s, std::uint32_t length) {
  BodyReader r(s, length, "aiff: malformed markers chunk");
  WA_TRY(count, r.u16(BE));
  // Nothing is reserved from the count, which comes from the file. Too high a count ends in an
  // error as soon as the body runs out.
  std::vector<AiffMarker> out;
  for (unsigned i = 0; i < count; ++i) {
    WA_TRY(id, r.u16(BE));
    WA_TRY(pos, r.u32(BE));
    WA_TRY(name, read_counted_text(r));
    // The id was read as unsigned bits and is reinterpreted as signed: 0xFFFF becomes -1.
    // build_marker_chapters depends on the sign.
    out.push_back(AiffMarker{static_cast<std::int16_t>(id), pos, std::move(name)});
  }
  return out;
}

ReaderResult<std::vector<AiffComment>> read_comments(ByteStream& s, std::uint32_t length) {
  BodyReader r(s, length, "aiff: malformed comments chunk");
  WA_TRY(count, r.u16(BE));
  std::vector<AiffComment> out;
  for (unsigned i = 0; i < count; ++i) {
    // The value is dropped, but reading it moves the reader on to the marker id.
    WA_TRYV(r.u32(BE));  // timestamp, not used
    WA_TRY(id, r.u16(BE));
    WA_TRY(len, r.u16(BE));
    WA_TRY(bytes, r.bytes(len));
    out.push_back(AiffComment{static_cast<std::int16_t>(id), latin1_text(bytes)});
  }
  return out;
}

// Names the attachment after the application signature. For "pdos" the name is the counted text
// that follows; any other signature is written as hexadecimal.
ReaderResult<Attachment> read_application(ByteStream& s, std::uint32_t length) {
  BodyReader r(s, length, "aiff: malformed application-specific chunk");
  Tag4 sig{};
  WA_TRYV(r.read(sig.data(), 4));
  Attachment a;
  if (sig == tag4("pdos")) {
    WA_TRY(name, read_counted_text(r));
    a.name = std::move(name);
  } else {
    static constexpr char HEX[] = "0123456789abcdef";
    const std::uint32_t v = (std::uint32_t{sig[0]} << 24) | (std::uint32_t{sig[1]} << 16) |
                            (std::uint32_t{sig[2]} << 8) | sig[3];
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      // Leading zero digits are left out, but the last digit is written regardless. The bytes 00
      // 00 00 1A give "1a", and four zero bytes give "0".
      if (d != 0 || started || shift == 0) {
        a.name.push_back(HEX[d]);
        started = true;
      }
    }
  }
  // The application's data is skipped, never read: it can claim gigabytes.
  return a;
}

ReaderResult<Tag> read_text_chunk(ByteStream& s, const Tag4& tag, std::uint32_t length) {
  // Bytes beyond the cap stay unread in the stream, so the caller has to move to the end of the
  // chunk itself.
  WA_TRY(bytes, read_bounded(s, std::min<std::uint64_t>(length, MAX_TEXT_BYTES)));
  Tag t;
  t.key = tag_text(tag);
  t.value = latin1_text(bytes);
  if (tag == tag4("NAME")) t.standard = StandardTag::TrackTitle;
  else if (tag == tag4("ANNO")) t.standard = StandardTag::Comment;
  else if (tag == tag4("(c) ")) t.standard = StandardTag::Copyright;
  else if (tag == tag4("AUTH")) t.standard = StandardTag::Other;  // never the artist
  return t;
}

// Makes one chapter per marker, in file order, and attaches the comments by marker id. Comments
// with id 0 belong to the whole file and go to tags, even when there are no markers and the result
// is nullopt.
std::optional<ChapterGroup> build_marker_chapters(std::uint32_t rate, const std::vector<AiffMarker>& markers,
                                                  const std::vector<AiffComment>& comments, std::vector<Tag>& tags) {
  ChapterGroup group;
  std::vector<std::pair<std::int16_t, std::size_t>> index;  // id → chapter, first one wins
  for (const auto& m : markers) {
    Chapter ch;
    ch.start_ts = m.position;  // frames: the track's time base is 1 / rate
    ch.tags.push_back(Tag{"NAME", m.name, StandardTag::None});
    // Ids of zero or less are not indexed, though their markers still become chapters. With ids 1,
    // 2, 2 the index maps 1 to chapter 0 and 2 to chapter 1, so the third chapter gets no
    // comments.
    if (m.id > 0 && std::none_of(index.begin(), index.end(), [&](const auto& e) { return e.first == m.id; }))
      index.emplace_back(m.id, group.chapters.size());
    group.chapters.push_back(std::move(ch));
  }
  for (const auto& c : comments) {
    Tag t{"COMMMENT", c.text, StandardTag::Comment};
    if (c.marker_id == 0) {
      tags.push_back(std::move(t));
    } else if (c.marker_id > 0) {
      auto it = std::find_if(index.begin(), index.end(), [&](const auto& e) { return e.first == c.marker_id; });
      // A comment whose id has no indexed marker is dropped, as is one with a negative id.
      if (it != index.end()) group.chapters[it->second].tags.push_back(std::move(t));
    }
  }
  if (group.chapters.empty()) return std::nullopt;
  return group;
}

// ---- ID3v2 ----

namespace {

// Joins four bytes of 7 bits each, ignoring the top bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
std::uint32_t synchsafe(const std::uint8_t* p) {
  return (std::uint32_t{p[0] & 0x7Fu} << 21) | (std::uint32_t{p[1] & 0x7Fu} << 14) |
         (std::uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Drops one 00 after each FF, undoing the stuffing that keeps false MPEG sync patterns out of a
// tag. FF 00 00 becomes FF 00. The result is never longer than the input.
std::vector<std::uint8_t> unsynchronise(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
  }
  return out;
}


// Splits the text of a frame into its NUL-separated strings, decoded to UTF-8.
std::vector<std::string> id3_strings(std::uint8_t enc, std::span<const std::uint8_t> b) {
  std::vector<std::string> out;
  std::string cur;
  // Encoding 1 is UTF-16 with a byte order mark and 2 is big-endian UTF-16 without one. The other
  // branch handles Latin-1 (0) and UTF-8 (3).
  if (enc == 1 || enc == 2) {
    bool big = enc == 2;
    std::size_t i = 0;
    auto unit = [&](std::size_t k) -> std::uint16_t {
      return big ? static_cast<std::uint16_t>((b[k] << 8) | b[k + 1]) : static_cast<std::uint16_t>((b[k + 1] << 8) | b[k]);
    };
    // Each string may have its own byte order mark, so the check is armed again after every NUL. A
    // string without a mark keeps the order in force, which is little-endian at first.
    bool at_start = true;
    // Needs two bytes for a unit; an odd byte at the end is ignored.
    while (i + 1 < b.size()) {
      if (at_start && enc == 1) {
        if (b[i] == 0xFF && b[i + 1] == 0xFE) { big = false; i += 2; at_start = false; continue; }
        if (b[i] == 0xFE && b[i + 1] == 0xFF) { big = true; i += 2; at_start = false; continue; }
      }
      at_start = false;
      std::uint32_t u = unit(i);
      i += 2;
      if (u == 0) {
        out.push_back(std::move(cur));
        // A moved-from string has an unspecified value, so it is cleared before the next text is
        // collected.
        cur.clear();
        at_start = true;
        continue;
      }
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the
      // second unit is no low surrogate, i stays put and that unit is decoded on its own next.
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < b.size()) {
        std::uint32_t lo = unit(i);
        if (lo >= 0xDC00 && lo < 0xE000) {
          i += 2;
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else {
          u = 0xFFFD;
        }
      } else if (u >= 0xD800 && u < 0xE000) {
        u = 0xFFFD;
      }
      append_utf8(cur, u);
    }
  } else {
    for (std::uint8_t c : b) {
      if (c == 0) {
        out.push_back(std::move(cur));
        cur.clear();
      } else if (enc == 3) {
        cur.push_back(static_cast<char>(c));
      } else {
        append_utf8(cur, c);
      }
    }
  }
  // A last string needs no terminator, but an empty one at the end is not added: "A" with or
  // without its NUL gives one string.
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

StandardTag id3_standard(std::string_view id) {
  static constexpr std::pair<const char*, StandardTag> MAP[] = {
      {"TIT2", StandardTag::TrackTitle}, {"TT2", StandardTag::TrackTitle}, {"TPE1", StandardTag::Artist},
      {"TP1", StandardTag::Artist},      {"TALB", StandardTag::Album},     {"TAL", StandardTag::Album},
      {"TPE2", StandardTag::AlbumArtist}, {"TP2", StandardTag::AlbumArtist}, {"TCON", StandardTag::Genre},
      {"TCO", StandardTag::Genre},       {"TYER", StandardTag::Date},      {"TYE", StandardTag::Date},
      {"TDRC", StandardTag::Date},       {"TRCK", StandardTag::TrackNumber}, {"TRK", StandardTag::TrackNumber},
      {"TCOM", StandardTag::Other},   {"TCM", StandardTag::Other},   {"TCOP", StandardTag::Copyright},
      {"TCR", StandardTag::Copyright},   {"TENC", StandardTag::Encoder},   {"TEN", StandardTag::Encoder},
      {"TSSE", StandardTag::Encoder},    {"TSS", StandardTag::Encoder},    {"TPUB", StandardTag::Other},
      {"TLAN", StandardTag::Other},   {"COMM", StandardTag::Comment},   {"COM", StandardTag::Comment},
  };
  for (const auto& [k, v] : MAP)
    if (id == k) return v;
  return StandardTag::None;
}

// The first body byte gives the text encoding. Text frames become one tag, while user text and
// comment frames are split into description and value. Frames of other kinds add nothing.
void id3_frame(MetadataRevision& rev, std::string_view id, std::span<const std::uint8_t> body) {
  if (body.empty()) return;
  const std::uint8_t enc = body[0];
  if (enc > 3) return;
  const bool comment = id == "COMM" || id == "COM";
  if (id[0] == 'T' && id != "TXXX" && id != "TXX") {
    auto parts = id3_strings(enc, body.subspan(1));
    // Several strings in one frame are joined, skipping empty ones: "Rock" NUL "Pop" becomes
    // "Rock; Pop".
    std::string value;
    for (const auto& p : parts) {
      if (p.empty()) continue;
      if (!value.empty()) value += "; ";
      value += p;
    }
    if (value.size() > MAX_TEXT_BYTES) return;
    rev.tags.push_back(Tag{std::string(id), std::move(value), id3_standard(id)});
  } else if (id == "TXXX" || id == "TXX" || comment) {
    std::size_t skip = comment ? 4 : 1;  // encoding (+ language)
    if (body.size() < skip) return;
    auto parts = id3_strings(enc, body.subspan(skip));
    // Empty strings count here: description, then value.
    std::string desc = parts.size() > 0 ? parts[0] : std::string();
    // With a single string present, it counts as the description and the value stays empty.
    std::string value = parts.size() > 1 ? parts[1] : std::string();
    if (value.size() > MAX_TEXT_BYTES) return;
    std::string key = std::string(id);
    // The description goes into the key, so a comment described as "x" is stored under "COMM:x".
    if (!desc.empty()) key += ":" + desc;
    rev.tags.push_back(Tag{std::move(key), std::move(value), comment ? StandardTag::Comment : StandardTag::None});
  }
}

}  // namespace

ReaderResult<MetadataRevision> read_id3v2(std::span<const std::uint8_t> in) {
  if (in.size() < 10 || in[0] != 'I' || in[1] != 'D' || in[2] != '3')
    return decode_error("id3v2: missing id3v2 header");
  const std::uint8_t major = in[3];
  const std::uint8_t flags = in[5];
  if (major < 2 || major > 4) return unsupported_error("id3v2: unsupported id3v2 version");
  MetadataRevision rev;
  // The declared size leaves out the 10-byte header and is limited to what the buffer holds, so a
  // shortened tag can still be walked.
  const std::size_t size = std::min<std::size_t>(synchsafe(&in[6]), in.size() - 10);
  std::span<const std::uint8_t> body = in.subspan(10, size);
  // Declared out here because body becomes a view of it and is used until the function returns.
  std::vector<std::uint8_t> resynced;
  // Before version 2.4 the flag covers the whole tag, so it is undone before any size inside is
  // read. In 2.4 it is handled frame by frame, further down.
  if ((flags & 0x80) && major < 4) {
    resynced = unsynchronise(body);
    body = resynced;
  }
  if (major == 2 && (flags & 0x40)) return rev;  // compressed v2.2 tags are not read
  std::size_t p = 0;
  if (major >= 3 && (flags & 0x40)) {
    if (body.size() < 4) return rev;
    // The 2.3 size does not count its own four bytes, hence the + 4: a stored 6 skips 10. The 2.4
    // size counts the whole extended header.
    const std::uint32_t ext = major == 3 ? be32(&body[0]) + 4 : synchsafe(&body[0]);
    if (ext > body.size()) return rev;
    p = ext;
  }
  // Version 2.2 has 3-letter ids and 3-byte sizes without flags; later ones have 4-letter ids,
  // 4-byte sizes and 2 flag bytes.
  const std::size_t header = major == 2 ? 6 : 10;
  while (p + header <= body.size()) {
    const std::uint8_t* h = &body[p];
    if (h[0] == 0) break;  // padding
    std::string id(reinterpret_cast<const char*>(h), major == 2 ? 3 : 4);
    for (char ch : id)
      if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return rev;
    std::uint32_t fsize = 0;
    std::uint16_t fflags = 0;
    if (major == 2) {
      fsize = (std::uint32_t{h[3]} << 16) | (std::uint32_t{h[4]} << 8) | h[5];
    } else {
      fsize = major == 3 ? be32(h + 4) : synchsafe(h + 4);
      fflags = static_cast<std::uint16_t>((h[8] << 8) | h[9]);
    }
    p += header;
    // The loop condition guarantees p <= body.size() here, so the subtraction cannot wrap.
    if (fsize > body.size() - p) break;  // cut short by the cap, or broken: stop here
    std::span<const std::uint8_t> data = body.subspan(p, fsize);
    // Moves to the next frame before the flags are looked at, so the continue statements below
    // skip just this frame.
    p += fsize;
    // Holds the resynchronised bytes while data points at them, and so must live until id3_frame
    // returns.
    std::vector<std::uint8_t> frame_resynced;
    if (major == 3) {
      if (fflags & 0x00C0) continue;  // compressed or encrypted
      // A grouped frame has one extra byte before its content.
      if (fflags & 0x0020) {
        if (data.empty()) continue;
        data = data.subspan(1);
      }
    } else if (major == 4) {
      if (fflags & 0x000C) continue;  // compressed or encrypted
      // The 2.4 extras are stripped in stored order, first the group byte and then the four-byte
      // data length, before the content is resynchronised.
      if (fflags & 0x0040) {
        if (data.empty()) continue;
        data = data.subspan(1);
      }
      if (fflags & 0x0001) {
        if (data.size() < 4) continue;
        data = data.subspan(4);
      }
      if ((fflags & 0x0002) || (flags & 0x80)) {
        frame_resynced = unsynchronise(data);
        data = frame_resynced;
      }
    }
    id3_frame(rev, id, data);
  }
  return rev;
}

}  // namespace tarvik::wav_aiff
