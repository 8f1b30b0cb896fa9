// The WAV and AIFF readers on files built in memory by our own writer: chunk
// walk, codings, packet layouts, reading, seeking, tags, and every error text.
#include "media/wav_aiff/aiff.h"
#include "media/wav_aiff/aiff_chunks.h"
#include "media/wav_aiff/common.h"
#include "media/wav_aiff/wave.h"
#include "media/wav_aiff/wave_chunks.h"
#include "tests/media/wav_aiff/builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

using namespace tarvik;
using namespace tarvik::wav_aiff;
using namespace wa_test;

namespace reader_test {
namespace {

// The first byte alone picks the reader, so files with a damaged marker such as "FORX" or "RIFX"
// still reach the reader whose error text is wanted. Empty input goes to the WAV reader.
ReaderResult<RiffReader> open_bytes(const Bytes& b) {
  if (!b.empty() && b[0] == 'F') return open_aiff_reader(ByteStream::from_memory(b));
  return open_wave_reader(ByteStream::from_memory(b));
}

// Success is turned into a text as well, so a file that should fail but opens shows up as a plain
// string mismatch.
std::string open_error(const Bytes& b) {
  auto r = open_bytes(b);
  if (r) return "opened";
  return r.error().text();
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The data is silence of frames * channels * 2 bytes, so 10,000 stereo frames make 40,000 bytes.
Bytes wav16(std::uint16_t channels, std::uint32_t frames, std::uint32_t rate = 44100) {
  return riff({{"fmt ", fmt_pcm(channels, rate, 16)}, {"data", zeros(frames * channels * 2)}});
}

// Returns the first match or null. The pointer refers into the revision and is valid only while
// that revision lives unchanged.
const Tag* find_tag(const MetadataRevision& rev, StandardTag t) {
  for (const auto& tag : rev.tags)
    if (tag.standard == t) return &tag;
  return nullptr;
}

}  // namespace

// ---- WAV ----

TEST(WaveReader, CanonicalFileAndItsPackets) {
  auto r = open_bytes(wav16(2, 10000));
  ASSERT_TRUE(r) << r.error().text();
  const Track& t = r->tracks().at(0);
  EXPECT_EQ(t.codec.codec, CodecId::PcmS16Le);
  EXPECT_EQ(t.codec.channels.kind, Channels::Kind::Positioned);
  EXPECT_EQ(t.codec.channels.positions, FRONT_LEFT | FRONT_RIGHT);
  EXPECT_EQ(t.codec.sample_rate, 44100u);
  EXPECT_EQ(t.codec.bits_per_sample, 16);
  EXPECT_EQ(t.frame_count, 10000u);
  ASSERT_TRUE(t.time_base);
  EXPECT_EQ(t.time_base->numer, 1u);
  EXPECT_EQ(t.time_base->denom, 44100u);
  // The sum is 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the data chunk's
  // header.
  EXPECT_EQ(r->data_start(), 44u);
  EXPECT_EQ(r->layout().block_size, 4u);
  EXPECT_EQ(r->format_info().short_name, "wave");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  for (;;) {
    auto p = r->read_packet();
    ASSERT_TRUE(p) << p.error().text();
    if (!*p) break;
    // A frame is 4 bytes, two channels of 16 bits, so size and duration must agree in every
    // packet.
    EXPECT_EQ((*p)->data.size(), (*p)->duration * 4);
    got.emplace_back((*p)->ts, (*p)->duration);
  }
  // 10,000 frames are 8 packets of 1152, together 9216, and a last one of 784.
  ASSERT_EQ(got.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], std::make_pair(i * 1152, std::uint64_t{1152}));
  EXPECT_EQ(got[8], std::make_pair(std::uint64_t{9216}, std::uint64_t{784}));
  // After the end, the end again.
  auto again = r->read_packet();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(WaveReader, SeekLandsOnPacketStarts) {
  auto r = open_bytes(wav16(2, 10000));
  ASSERT_TRUE(r);
  struct Case { std::int64_t ts; std::uint64_t actual; };
  // A seek goes to the start of the packet holding the frame: 1000 is in the first, 1152 starts
  // the second. The stream's end, 10000, is still accepted and gives the last packet. The final 0
  // checks going backwards.
  for (Case c : {Case{1000, 0}, Case{1152, 1152}, Case{10000, 9216}, Case{0, 0}}) {
    auto s = r->seek(SeekMode::Accurate, SeekToTimestamp{c.ts, 0});
    ASSERT_TRUE(s) << c.ts;
    EXPECT_EQ(s->required_ts, static_cast<std::uint64_t>(c.ts));
    EXPECT_EQ(s->actual_ts, c.actual);
    // Reading after the seek shows that the stream itself moved, not only the returned numbers.
    auto p = r->read_packet();
    ASSERT_TRUE(p && *p);
    EXPECT_EQ((*p)->ts, c.actual);
  }
  // One frame past the end, directly beyond the largest timestamp accepted above.
  auto bad = r->seek(SeekMode::Accurate, SeekToTimestamp{10001, 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "seek error: requested seek timestamp is out-of-range for stream");
  EXPECT_FALSE(r->seek(SeekMode::Accurate, SeekToTimestamp{-1, 0}));
  // A time goes through the time base: 0.1 s at 44.1 kHz is frame 4,410.
  auto time = r->seek(SeekMode::Accurate, SeekToTime{0, 100'000'000, std::nullopt});
  ASSERT_TRUE(time);
  EXPECT_EQ(time->required_ts, 4410u);
  // 4410 is 3 * 1152 + 954, so it lies in the fourth packet, which starts at 3456.
  EXPECT_EQ(time->actual_ts, 3456u);
}

TEST(WaveReader, AdpcmLayouts) {
  // IMA mono, block align 256: 505 frames per block, two blocks per packet.
  auto ima = open_bytes(riff({{"fmt ", fmt(17, 1, 22050, 256, 4, extra(2, 2))}, {"data", zeros(256 * 5)}}));
  ASSERT_TRUE(ima) << ima.error().text();
  EXPECT_EQ(ima->tracks()[0].codec.codec, CodecId::AdpcmImaWav);
  // The 4-byte block header holds one sample and the other 252 bytes two each: 504 + 1 = 505. The
  // two extra format bytes are zero, so the figure has to come from the block align.
  EXPECT_EQ(ima->layout().frames_per_block, 505u);
  EXPECT_EQ(ima->layout().max_blocks_per_packet, 2u);
  EXPECT_EQ(ima->tracks()[0].codec.bits_per_coded_sample, 4);
  // Five blocks make 2525 frames; with two blocks per packet the last packet has only one.
  EXPECT_EQ(ima->tracks()[0].frame_count, 5u * 505u);
  auto p = ima->read_packet();
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->duration, 1010u);
  EXPECT_EQ((*p)->data.size(), 512u);
  auto s = ima->seek(SeekMode::Accurate, SeekToTimestamp{1500, 0});
  ASSERT_TRUE(s);
  // Frame 1500 lies in the second packet, frames 1010 to 2019, which begins two blocks or 512
  // bytes into the data.
  EXPECT_EQ(s->actual_ts, 1010u);
  EXPECT_EQ(ima->stream_pos(), ima->data_start() + 512);

  // Microsoft stereo, block align 2,048: 2,036 frames per block, one per packet.
  auto ms = open_bytes(riff({{"fmt ", fmt(2, 2, 44100, 2048, 4, extra(32, 32))}, {"data", zeros(4096)}}));
  ASSERT_TRUE(ms) << ms.error().text();
  EXPECT_EQ(ms->tracks()[0].codec.codec, CodecId::AdpcmMs);
  // Each channel has a 7-byte header holding two samples. That leaves 2048 - 14 = 2034 bytes with
  // two samples each, so 2034 frames for two channels, plus the 2 from the headers.
  EXPECT_EQ(ms->layout().frames_per_block, 2036u);
  // One block is already longer than the 1152 frames of a PCM packet, yet a packet must hold at
  // least one whole block.
  EXPECT_EQ(ms->layout().max_blocks_per_packet, 1u);
  EXPECT_EQ(ms->layout().max_frames_per_packet, 2036u);
}

TEST(WaveReader, FormatForms) {
  struct Case {
    const char* name;
    Bytes fmt_body;
    CodecId codec;
    std::uint32_t positions;
    std::uint16_t bits;  // bits in the codec parameters
    std::uint64_t block;
  };
  // The bit depth depends on the form of the header: plain float and a-law or mu-law give 0, while
  // the extensible form reports its valid bits, so 20 valid bits in 24 give 20. The block size
  // still follows the container: 2 channels of 3 bytes are 6. Where a mask disagrees with the
  // channel count, the expected positions are the corrected ones.
  const Case cases[] = {
      {"pcm 8", fmt_pcm(1, 8000, 8), CodecId::PcmU8, FRONT_LEFT, 8, 1},
      {"pcm 24", fmt_pcm(2, 48000, 24), CodecId::PcmS24Le, 3, 24, 6},
      {"pcm 32", fmt_pcm(2, 48000, 32), CodecId::PcmS32Le, 3, 32, 8},
      {"pcm 18-byte", fmt(1, 2, 44100, 4, 16, extra(0)), CodecId::PcmS16Le, 3, 16, 4},
      {"pcm 40-byte", fmt(1, 2, 44100, 4, 16, extra(22, 22)), CodecId::PcmS16Le, 3, 16, 4},
      {"float 32", fmt(3, 2, 44100, 8, 32), CodecId::PcmF32Le, 3, 0, 8},
      {"float 64 18-byte", fmt(3, 1, 44100, 8, 64, extra(0)), CodecId::PcmF64Le, 1, 0, 8},
      {"a-law", fmt(6, 2, 8000, 2, 8, extra(0)), CodecId::PcmALaw, 3, 0, 2},
      {"mu-law", fmt(7, 1, 8000, 1, 8, extra(0)), CodecId::PcmMuLaw, 1, 0, 1},
      {"ext 24/20", fmt_ext(2, 48000, 24, 20, 0x3, 1), CodecId::PcmS24Le, 3, 20, 6},
      {"ext mask 0", fmt_ext(2, 48000, 16, 16, 0, 1), CodecId::PcmS16Le, 3, 16, 4},
      {"ext mask 0x3F on 2", fmt_ext(2, 48000, 16, 16, 0x3F, 1), CodecId::PcmS16Le, 3, 16, 4},
      {"ext mask 0x3 on 6", fmt_ext(6, 48000, 16, 16, 0x3, 1), CodecId::PcmS16Le, 0x3F, 16, 12},
      {"ext mu-law", fmt_ext(1, 8000, 8, 8, 0x4, 7), CodecId::PcmMuLaw, 0x4, 8, 1},
      {"ext float", fmt_ext(2, 96000, 32, 32, 0x3, 3), CodecId::PcmF32Le, 3, 32, 8},
      {"ext 32/24", fmt_ext(2, 48000, 32, 24, 0x3, 1), CodecId::PcmS32Le, 3, 24, 8},
  };
  for (const auto& c : cases) {
    // 120 bytes are a whole number of blocks for every size in the table, from 1 up to 12.
    auto r = open_bytes(riff({{"fmt ", c.fmt_body}, {"data", zeros(120)}}));
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    const auto& p = r->tracks()[0].codec;
    EXPECT_EQ(p.codec, c.codec) << c.name;
    EXPECT_EQ(p.channels.positions, c.positions) << c.name;
    EXPECT_EQ(p.bits_per_sample, c.bits) << c.name;
    EXPECT_EQ(r->layout().block_size, c.block) << c.name;
  }
}

TEST(WaveReader, AmbisonicChannels) {
  // Four channels of 32-bit float make 16-byte blocks, so 64 bytes hold 4 frames. The mask is 0
  // because the ambisonic sub-type does not assign speakers.
  auto r = open_bytes(riff({{"fmt ", fmt_ext(4, 48000, 32, 32, 0, 3, true)}, {"data", zeros(64)}}));
  ASSERT_TRUE(r) << r.error().text();
  const auto& ch = r->tracks()[0].codec.channels;
  EXPECT_EQ(ch.kind, Channels::Kind::Ambisonic);
  EXPECT_EQ(ch.acn, (std::vector<std::uint16_t>{0, 1, 2, 3}));
  auto five = open_bytes(riff({{"fmt ", fmt_ext(5, 48000, 16, 16, 0, 1, true)}, {"data", zeros(64)}}));
  ASSERT_TRUE(five);
  // The component numbers depend on the channel count and need not be consecutive: five channels
  // skip 3 to 6.
  EXPECT_EQ(five->tracks()[0].codec.channels.acn, (std::vector<std::uint16_t>{0, 1, 2, 7, 8}));
}

TEST(WaveReader, ChannelMaskAgreesWithCount) {
  // Two bits are set and six are needed, so the next four, bits 2 to 5, are added and give 0x3F.
  EXPECT_EQ(fix_channel_mask(0x3, 6), 0x3Fu);
  EXPECT_EQ(fix_channel_mask(0, 2), 0x3u);
  // With more bits than channels the lowest ones stay, here the first two of six.
  EXPECT_EQ(fix_channel_mask(0x3F, 2), 0x3u);
  EXPECT_EQ(fix_channel_mask(0x5, 3), 0xDu);  // filled above the highest bit, not into gaps
  EXPECT_EQ(fix_channel_mask(0x3FFFF, 18), 0x3FFFFu);
}

TEST(WaveReader, InfoListsBecomeRevisions) {
  Bytes title;
  text(title, "Song");
  // The trailing zero must not reach the value, which is expected as "Band". It also makes the
  // body 5 bytes long, so the walk has to pass a pad byte before the next entry.
  Bytes artist{'B', 'a', 'n', 'd', 0};
  OpenOptions opts;
  opts.revisions.push_back(MetadataRevision{{Tag{"old", "x", StandardTag::None}}});
  // The string literal is split after \x01 because b, a and d are hex digits too and would
  // otherwise be read as part of the escape. The last LIST stands behind the data chunk and must
  // not appear in the log.
  auto bytes = riff({{"fmt ", fmt_pcm(2, 44100, 16)},
                     {"LIST", info_list({{"INAM", title}, {"IART", artist}, {"\x01""bad", title}})},
                     {"LIST", info_list({{"INAM", title}})},
                     {"data", zeros(16)},
                     {"LIST", info_list({{"IART", title}})}});
  auto r = open_wave_reader(ByteStream::from_memory(bytes), std::move(opts));
  ASSERT_TRUE(r) << r.error().text();
  const auto& log = r->metadata();
  ASSERT_EQ(log.size(), 3u);  // the option's, then one per INFO list before the data
  // Revisions handed in with the options come first, ahead of those found in the file.
  EXPECT_EQ(log[0].tags[0].key, "old");
  ASSERT_EQ(log[1].tags.size(), 2u);  // the entry with an unprintable key is left out
  EXPECT_EQ(log[1].tags[0].key, "INAM");
  EXPECT_EQ(log[1].tags[0].value, "Song");
  EXPECT_EQ(log[1].tags[0].standard, StandardTag::TrackTitle);
  EXPECT_EQ(log[1].tags[1].value, "Band");
  EXPECT_EQ(log[1].tags[1].standard, StandardTag::Artist);
  EXPECT_EQ(log[2].tags.size(), 1u);
}

TEST(WaveReader, ChunkWalkStaysInStep) {
  // Odd-length LIST and unknown chunks: the pad byte is passed before the next chunk.
  Bytes odd;
  text(odd, "INFO");
  append(odd, chunk_bytes({"INAM", Bytes{'A', 'B', 'C'}}, false));
  // The list is 4 + 8 + 3 + 1 = 16 bytes before this and 15 after it. The builder then pads the
  // LIST chunk itself, so the file has one pad byte and not two.
  odd.pop_back();  // an odd LIST body whose own pad byte is the cursor's
  auto r = open_bytes(riff({{"junk", Bytes{1, 2, 3}}, {"LIST", odd}, {"fmt ", fmt_pcm(1, 8000, 16)}, {"data", zeros(8)}}));
  ASSERT_TRUE(r) << r.error().text();
  // In order: the RIFF header, junk with 8 + 3 + 1 bytes, the LIST header with its 15-byte body
  // and pad, the 24-byte format chunk and the data header, 80 in all.
  EXPECT_EQ(r->data_start(), 12u + 12u + 8u + odd.size() + 1u + 24u + 8u);
  EXPECT_EQ(r->metadata().back().tags.at(0).value, "ABC");

  // A format chunk longer than its fields: the data start is still right.
  auto longer = open_bytes(riff({{"fmt ", fmt(17, 1, 8000, 256, 4, extra(2, 2 + 6))}, {"data", zeros(256)}}));
  ASSERT_TRUE(longer) << longer.error().text();
  // The format body is 16 common bytes, the 2-byte extra size and 8 bytes behind it, although only
  // 2 of those are declared as extra.
  EXPECT_EQ(longer->data_start(), 12u + 8u + 26u + 8u);

  // Fewer than 8 bytes left in the RIFF body: the walk ends without an error.
  Bytes tail = riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"data", zeros(8)}});
  EXPECT_TRUE(open_bytes(tail));

  // An id3 chunk in a WAV file is skipped like any other.
  auto id3 = open_bytes(riff({{"id3 ", id3_title("T")}, {"fmt ", fmt_pcm(1, 8000, 16)}, {"data", zeros(8)}}));
  ASSERT_TRUE(id3);
  // The title inside the chunk must leave no revision behind, not even an empty one.
  EXPECT_TRUE(id3->metadata().empty());
}

TEST(WaveReader, LiveRecordingWithoutLengths) {
  // Both length fields hold 0xFFFFFFFF, which stands for an unknown length. The data really has
  // 2000 frames while the fact chunk says 1500, so the two sources can be told apart.
  Bytes b = riff({{"fmt ", fmt_pcm(2, 44100, 16)}, {"fact", u32le_body(1500)}, {"data", zeros(2000 * 4), 0xFFFFFFFFu}},
                 0xFFFFFFFFu);
  auto r = open_bytes(b);
  ASSERT_TRUE(r) << r.error().text();
  // Without a data length there is no known end, so reading runs until the stream gives out.
  EXPECT_FALSE(r->data_end());
  EXPECT_EQ(r->tracks()[0].frame_count, 1500u);  // from the fact chunk
  std::uint64_t frames = 0;
  for (;;) {
    auto p = r->read_packet();
    if (!p) {
      EXPECT_EQ(p.error().kind, ReaderErrorKind::UnexpectedEof);  // the normal end here
      break;
    }
    if (!*p) break;
    frames += (*p)->duration;
  }
  // Of the 2000 frames the first packet takes 1152. Only 848 remain for the second, which
  // therefore fails as a whole.
  EXPECT_EQ(frames, 1152u);  // the cut-off last packet is not delivered

  // With a known data length the fact chunk does not count.
  auto known = open_bytes(riff({{"fmt ", fmt_pcm(2, 44100, 16)}, {"fact", u32le_body(7)}, {"data", zeros(40)}}));
  ASSERT_TRUE(known);
  // 40 bytes at 4 per frame are 10 frames, not the 7 from the fact chunk.
  EXPECT_EQ(known->tracks()[0].frame_count, 10u);
  // Odd bytes after the last whole block are never delivered.
  auto odd = open_bytes(riff({{"fmt ", fmt_pcm(2, 44100, 16)}, {"data", zeros(43)}}));
  ASSERT_TRUE(odd);
  auto p = odd->read_packet();
  ASSERT_TRUE(p && *p);
  // 43 bytes are ten blocks of 4 and 3 bytes left over.
  EXPECT_EQ((*p)->data.size(), 40u);
}

TEST(WaveReader, ErrorTexts) {
  const std::string M = "malformed stream: ", U = "unsupported feature: ";
  const std::string EXCEEDS = M + "riff: chunk length exceeds parent (list) chunk length";
  auto data = Ck{"data", zeros(8)};
  // Wraps a format body in an otherwise valid file, so the error can only come from that body.
  auto with_fmt = [&](Bytes f) { return riff({{"fmt ", std::move(f)}, data}); };
  Bytes rifx = riff({data});
  rifx[3] = 'X';
  // A RIFF body must at least hold its 4-byte form type, so a length of 2 cannot be valid.
  Bytes short_len = riff({data}, 2);
  Bytes avi = riff({data}, std::nullopt, "AVI ");
  struct Case { const char* name; Bytes file; std::string text; };
  // Each row must pass the checks that come before the one it is meant for. An extensible size of
  // 20 bits fails as not a multiple of 8, while 40 passes that and fails the list of PCM sizes.
  // The aligns are one byte too small: two channels need 2 * 7 = 14 bytes in Microsoft ADPCM and 2
  // * 4 = 8 in IMA. A plain format with 0 channels fails on the count, but the extensible one on
  // the resulting block size of 0.
  const std::vector<Case> cases = {
      {"marker", rifx, U + "wav: missing wave riff stream marker"},
      {"riff length", short_len, M + "wav: invalid riff length"},
      {"form", avi, U + "wav: riff form is not wave"},
      {"no data", riff({{"fmt ", fmt_pcm(1, 8000, 16)}}), U + "wav: missing data chunk"},
      {"data first", riff({data, {"fmt ", fmt_pcm(1, 8000, 16)}}), M + "wav: missing format chunk"},
      {"fact", riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"fact", zeros(8)}, data}), M + "wav: malformed fact chunk"},
      {"list", riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"LIST", zeros(2)}, data}), M + "wav: malformed list chunk"},
      {"fmt short", with_fmt(zeros(14)), M + "wav: malformed fmt chunk"},
      {"format tag", with_fmt(fmt(0x55, 2, 44100, 4, 16)), U + "wav: unsupported wave format"},
      {"pcm length", with_fmt(fmt(1, 2, 44100, 4, 16, extra(2, 2))), M + "wav: malformed fmt_pcm chunk"},
      {"pcm bits", with_fmt(fmt_pcm(2, 44100, 12)), M + "wav: bits per sample for fmt_pcm must be 8, 16, 24 or 32 bits"},
      {"ieee extra", with_fmt(fmt(3, 2, 44100, 8, 32, extra(2))), M + "wav: extra data not expected for fmt_ieee chunk"},
      {"ieee length", with_fmt(fmt(3, 2, 44100, 8, 32, extra(2, 2))), M + "wav: malformed fmt_ieee chunk"},
      {"ieee bits", with_fmt(fmt(3, 2, 44100, 4, 16)), M + "wav: bits per sample for fmt_ieee must be 32 or 64 bits"},
      {"adpcm bits", with_fmt(fmt(2, 2, 44100, 2048, 8, extra(32, 32))), M + "wav: bits per sample for fmt_adpcm must be 4 bits"},
      {"ms extra", with_fmt(fmt(2, 2, 44100, 2048, 4, extra(4, 4))), M + "wav: malformed fmt_adpcm chunk"},
      {"ms extra past body", with_fmt(fmt(2, 2, 44100, 2048, 4, extra(32, 2))), M + "wav: malformed fmt_adpcm chunk"},
      {"ima extra", with_fmt(fmt(17, 1, 44100, 256, 4, extra(0, 2))), M + "wav: malformed fmt_adpcm chunk"},
      {"adpcm short", with_fmt(fmt(17, 1, 44100, 256, 4, extra(2))), M + "wav: malformed fmt_adpcm chunk"},
      {"alaw length", with_fmt(fmt(6, 1, 8000, 1, 8, extra(2, 2))), M + "wav: malformed fmt_alaw chunk"},
      {"mulaw length", with_fmt(fmt(7, 1, 8000, 1, 8)), M + "wav: malformed fmt_mulaw chunk"},
      {"alaw extra past body", with_fmt(fmt(6, 1, 8000, 1, 8, extra(2))), M + "wav: malformed fmt_alaw chunk"},
      {"ext length", with_fmt(fmt(0xFFFE, 2, 44100, 4, 16, extra(22, 4))), M + "wav: malformed fmt_ext chunk"},
      {"ext extra size", with_fmt(fmt_ext(2, 44100, 16, 16, 3, 1, false, 20)), M + "wav: extra data size not 22 bytes for fmt_ext chunk"},
      {"ext bits", with_fmt(fmt_ext(2, 44100, 20, 20, 3, 1)), M + "wav: bits per coded sample for fmt_ext must be a multiple of 8"},
      {"ext pcm bits", with_fmt(fmt_ext(2, 44100, 40, 40, 3, 1)), M + "wav: bits per sample for fmt_ext PCM sub-type must be 8, 16, 24, or 32 bits"},
      {"ext pcm valid", with_fmt(fmt_ext(2, 44100, 24, 32, 3, 1)), M + "wav: valid bits per sample for fmt_ext PCM sub-type must be <= bits per sample"},
      {"ext ieee valid", with_fmt(fmt_ext(2, 44100, 32, 24, 3, 3)), M + "wav: valid bits per sample for fmt_ext IEEE sub-type must equal bits per sample"},
      {"ext ieee bits", with_fmt(fmt_ext(2, 44100, 16, 16, 3, 3)), M + "wav: bits per sample for fmt_ext IEEE sub-type must be 32 or 64 bits"},
      {"ext alaw", with_fmt(fmt_ext(1, 8000, 16, 16, 4, 6)), M + "wav: bits per sample for fmt_ext a-law sub-type must be 8 bits"},
      {"ext ulaw", with_fmt(fmt_ext(1, 8000, 16, 16, 4, 7)), M + "wav: bits per sample for fmt_ext u-law sub-type must be 8 bits"},
      {"ext code 2", with_fmt(fmt_ext(2, 44100, 16, 16, 3, 2)), U + "wav: unsupported fmt_ext sub-type"},
      {"ext code 4", with_fmt(fmt_ext(2, 44100, 16, 16, 3, 4)), U + "wav: unsupported fmt_ext sub-type"},
      {"ext ambisonic a-law", with_fmt(fmt_ext(1, 8000, 8, 8, 0, 6, true)), U + "wav: unsupported fmt_ext sub-type"},
      {"ext mask", with_fmt(fmt_ext(19, 44100, 16, 16, 0x3FFFF, 1)), U + "wav: too many channels in mask for fmt_ext"},
      {"ambisonic count", with_fmt(fmt_ext(10, 44100, 32, 32, 0, 3, true)), M + "wav: invalid ambisonic channel count"},
      {"27 channels", with_fmt(fmt_pcm(27, 44100, 16)), M + "riff: invalid channel count"},
      {"0 channels", with_fmt(fmt_pcm(0, 44100, 16)), M + "riff: invalid channel count"},
      {"ext 0 channels", with_fmt(fmt_ext(0, 44100, 16, 16, 0, 1)), M + "riff: block size is 0"},
      {"ms align", with_fmt(fmt(2, 2, 44100, 13, 4, extra(32, 32))), M + "riff (adpcm_ms): block align too small"},
      {"ima align", with_fmt(fmt(17, 2, 44100, 7, 4, extra(2, 2))), M + "riff (adpcm_ima_wav): block align too small"},
      {"data past riff", riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"data", zeros(8), 100}}), EXCEEDS},
      {"unknown data length in known riff", riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"data", zeros(8), 0xFFFFFFFFu}}), EXCEEDS},
      {"info entry past list", riff({{"fmt ", fmt_pcm(1, 8000, 16)}, {"LIST", info_list({{"INAM", zeros(4), 40}})}, data}), EXCEEDS},
  };
  // The whole text is compared, with its prefix, so a change of wording or of the order of checks
  // shows up here. The name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(open_error(c.file), c.text) << c.name;
}

TEST(Score, ConfirmsByContent) {
  Bytes wav = wav16(1, 1);
  auto s = score_wave(wav);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->result, ScoreResult::Supported);
  EXPECT_EQ(s->confidence, 255);
  // Ten bytes end inside the form type, which occupies bytes 8 to 11, so there is not enough to
  // judge and the result is an error.
  auto short_file = score_wave(std::span<const std::uint8_t>(wav.data(), 10));
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().text(), "out of bounds");
  EXPECT_EQ(short_file.error().kind, ReaderErrorKind::UnexpectedEof);
  Bytes avi = riff({}, std::nullopt, "AVI ");
  // A foreign form type is a successful score that says unsupported, unlike the short input above.
  EXPECT_EQ(score_wave(avi)->result, ScoreResult::Unsupported);
  for (const char* type : {"AIFF", "AIFC"}) EXPECT_EQ(score_aiff(form(type, {}))->result, ScoreResult::Supported);
  EXPECT_EQ(score_aiff(form("8SVX", {}))->result, ScoreResult::Unsupported);
  EXPECT_EQ(score_aiff(wav)->result, ScoreResult::Unsupported);
}

// ---- AIFF ----

TEST(AiffReader, ExtendedRate) {
  // The exponent field 0x400E is 16398, less the bias 16383 gives 15. The leading bit of the
  // mantissa is then worth 2^15, and its top 16 bits, 0xAC44, read directly as 44100.
  const std::uint8_t r44[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  const std::uint8_t r48[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(*read_extended_rate(std::span<const std::uint8_t, 10>(r44)), 44100u);
  EXPECT_EQ(*read_extended_rate(std::span<const std::uint8_t, 10>(r48)), 48000u);
  // Takes its bytes by value so temporaries can be passed. The span has a fixed size, so the
  // vector must hold at least 10 bytes.
  auto rate_of = [](Bytes b) { return read_extended_rate(std::span<const std::uint8_t, 10>(b.data(), 10)); };
  // A rate too large for 32 bits is clamped to the largest value instead of wrapping round.
  EXPECT_EQ(*rate_of(ext80(1e10)), 4294967295u);
  // The fraction is cut off, not rounded: 22050.75 gives 22050. This is also why 0.5 below counts
  // as a rate of 0.
  EXPECT_EQ(*rate_of(ext80(22050.75)), 22050u);
  Bytes neg = ext80(44100);
  // The sign is the top bit of the first byte. Negative rates are refused with the same text as
  // zero.
  neg[0] |= 0x80;
  EXPECT_EQ(rate_of(neg).error().text(), "malformed stream: aiff: sample rate cannot be 0");
  EXPECT_EQ(rate_of(ext80(0.5)).error().text(), "malformed stream: aiff: sample rate cannot be 0");
  EXPECT_EQ(rate_of(zeros(10)).error().text(), "malformed stream: aiff: sample rate cannot be 0");
  // An exponent field of all ones marks an infinity, with the mantissa's fraction bits zero.
  Bytes inf = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rate_of(inf).error().text(), "malformed stream: aiff: sample rate is not a real number");
  // The exponent is 0x7FFE - 16383 = 16383. The number is finite in 80 bits, but a double ends
  // just below 2^1024.
  Bytes huge = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};  // beyond a double
  EXPECT_EQ(rate_of(huge).error().text(), "malformed stream: aiff: sample rate is not a real number");
  // The exponent is one higher than for 44100 above and the mantissa half as large: 0x5622 is
  // 22050, doubled again by the exponent.
  Bytes unnormal = {0x40, 0x0F, 0x56, 0x22, 0, 0, 0, 0, 0, 0};  // leading bit not set: 44,100 too
  EXPECT_EQ(*rate_of(unnormal), 44100u);
}

TEST(AiffReader, Codings) {
  struct Case {
    const char* name;
    std::string form_type;
    Bytes comm_body;
    CodecId codec;
    Channels::Kind kind;
    std::uint32_t count;
    std::uint16_t bits;
    std::uint64_t block;
  };
  using K = Channels::Kind;
  // PCM sizes round up to whole bytes, so 12 bits are stored in 2 but still reported as 12. For
  // float, a-law and mu-law the declared size is ignored: "fl32" with 16 still takes 4 bytes per
  // sample, and its bit depth is 0. Compression types are accepted in all lower or all upper case.
  // Six channels get no speaker positions.
  const Case cases[] = {
      {"16 stereo", "AIFF", comm(2, 10, 16, 44100), CodecId::PcmS16Be, K::Positioned, 2, 16, 4},
      {"12 bit", "AIFF", comm(2, 10, 12, 44100), CodecId::PcmS16Be, K::Positioned, 2, 12, 4},
      {"8 bit mono", "AIFF", comm(1, 10, 8, 8000), CodecId::PcmS8, K::Positioned, 1, 8, 1},
      {"24 bit", "AIFF", comm(3, 10, 24, 48000), CodecId::PcmS24Be, K::Positioned, 3, 24, 9},
      {"32 bit 6ch", "AIFF", comm(6, 10, 32, 48000), CodecId::PcmS32Be, K::Discrete, 6, 32, 24},
      {"none", "AIFC", aifc_comm(2, 10, 16, 44100, "NONE", "not compressed"), CodecId::PcmS16Be, K::Positioned, 2, 16, 4},
      {"sowt", "AIFC", aifc_comm(2, 10, 16, 44100, "sowt"), CodecId::PcmS16Le, K::Positioned, 2, 16, 4},
      {"TWOS", "AIFC", aifc_comm(2, 10, 16, 44100, "TWOS"), CodecId::PcmS16Be, K::Positioned, 2, 16, 4},
      {"raw", "AIFC", aifc_comm(1, 10, 8, 8000, "raw "), CodecId::PcmU8, K::Positioned, 1, 8, 1},
      {"in24", "AIFC", aifc_comm(2, 10, 24, 44100, "in24"), CodecId::PcmS24Be, K::Positioned, 2, 24, 6},
      {"23ni", "AIFC", aifc_comm(2, 10, 32, 44100, "23ni"), CodecId::PcmS32Le, K::Positioned, 2, 32, 8},
      {"fl32 says 16", "AIFC", aifc_comm(2, 10, 16, 44100, "fl32", "Float"), CodecId::PcmF32Be, K::Positioned, 2, 0, 8},
      {"FL64", "AIFC", aifc_comm(1, 10, 64, 44100, "FL64"), CodecId::PcmF64Be, K::Positioned, 1, 0, 8},
      {"alaw", "AIFC", aifc_comm(1, 10, 16, 8000, "alaw"), CodecId::PcmALaw, K::Positioned, 1, 0, 1},
      {"ULAW", "AIFC", aifc_comm(2, 10, 8, 8000, "ULAW"), CodecId::PcmMuLaw, K::Positioned, 2, 0, 2},
  };
  for (const auto& c : cases) {
    auto r = open_bytes(form(c.form_type, {{"COMM", c.comm_body}, {"SSND", ssnd(zeros(48))}}));
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    const auto& p = r->tracks()[0].codec;
    EXPECT_EQ(p.codec, c.codec) << c.name;
    EXPECT_EQ(p.channels.kind, c.kind) << c.name;
    EXPECT_EQ(p.channels.count(), c.count) << c.name;
    EXPECT_EQ(p.bits_per_sample, c.bits) << c.name;
    EXPECT_EQ(p.bits_per_coded_sample, c.bits) << c.name;
    EXPECT_EQ(r->layout().block_size, c.block) << c.name;
    // The frame count comes from the sound data and not from the 10 frames in the common chunk.
    // Three channels of 24 bits make 9-byte blocks, so 48 bytes give 5 whole ones.
    EXPECT_EQ(r->tracks()[0].frame_count, 48 / c.block) << c.name;
    EXPECT_EQ(r->format_info().short_name, "aiff");
  }
  auto mono = open_bytes(form("AIFF", {{"COMM", comm(1, 0, 16, 44100)}, {"SSND", ssnd({})}}));
  // A single AIFF channel is placed in the centre, whereas the plain mono WAV cases above expect
  // front left.
  EXPECT_EQ(mono->tracks()[0].codec.channels.positions, FRONT_CENTRE);
  auto three = open_bytes(form("AIFF", {{"COMM", comm(3, 0, 16, 44100)}, {"SSND", ssnd({})}}));
  EXPECT_EQ(three->tracks()[0].codec.channels.positions, FRONT_LEFT | FRONT_RIGHT | FRONT_CENTRE);
}

TEST(AiffReader, SoundDataAndChunksAfterIt) {
  Bytes data(40);
  // Every byte is different, so the comparison of the packet below also proves that reading starts
  // at the right byte.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  auto r = open_bytes(form("AIFF", {{"COMM", comm(2, 0, 16, 44100)}, {"SSND", ssnd(data, 4)}, {"NAME", Bytes{'T'}}}));
  ASSERT_TRUE(r) << r.error().text();
  // The FORM header, the common chunk with its 18-byte body, the sound chunk's header, its offset
  // and block fields, and the 4 offset bytes that have to be skipped: 58 in all.
  EXPECT_EQ(r->data_start(), 12u + 8u + 18u + 8u + 8u + 4u);
  EXPECT_EQ(*r->data_end() - r->data_start(), 40u);  // chunk length − 12
  EXPECT_EQ(r->tracks()[0].frame_count, 10u);
  EXPECT_EQ(r->stream_pos(), r->data_start());  // back at the data after reading the NAME behind it
  EXPECT_EQ(r->metadata().back().tags.at(0).value, "T");
  auto p = r->read_packet();
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->data, data);

  // No sound data: 0 frames, the first packet request is the end.
  auto none = open_bytes(form("AIFF", {{"COMM", comm(2, 100, 16, 44100)}}));
  ASSERT_TRUE(none) << none.error().text();
  // The 100 frames declared in the common chunk do not count without sound data.
  EXPECT_EQ(none->tracks()[0].frame_count, 0u);
  auto end = none->read_packet();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);

  // A common chunk longer than its fields, and markers with trailing bytes:
  // the walk continues at each chunk's declared end.
  Bytes long_comm = comm(2, 0, 16, 44100);
  long_comm.resize(long_comm.size() + 4);
  Bytes marks;
  // A marker list is a 16-bit count, then for each marker a 16-bit id, a 32-bit frame position and
  // a padded name.
  be16(marks, 1);
  be16(marks, 1);
  be32(marks, 0);
  append(marks, pstring("a"));
  // With these 6 bytes the chunk is longer than its one marker. A walk that went on from the last
  // field parsed would take them for a chunk header.
  marks.resize(marks.size() + 6);
  auto stepped = open_bytes(form("AIFF", {{"COMM", long_comm}, {"MARK", marks}, {"SSND", ssnd(data)}}));
  ASSERT_TRUE(stepped) << stepped.error().text();
  // The common body is 18 + 4 = 22 bytes. The last 16 are the sound chunk's header and its offset
  // and block fields.
  EXPECT_EQ(stepped->data_start(), 12u + 8u + 22u + 8u + marks.size() + 16u);
}

TEST(AiffReader, MarkersCommentsAndApplications) {
  Bytes marks;
  be16(marks, 2);
  be16(marks, 1);
  be32(marks, 0);
  append(marks, pstring("start"));
  be16(marks, 2);
  be32(marks, 44100);
  append(marks, pstring("one"));
  Bytes comts;
  be16(comts, 3);
  // Id 2 belongs to the second marker, 0 to the file as a whole, and 7 matches no marker. Each
  // entry has a 4-byte time stamp, the id, the text length and the text. All three texts have an
  // even length, so no pad byte is needed.
  for (auto [id, msg] : {std::pair<int, std::string>{2, "at one"}, {0, "file"}, {7, "lost"}}) {
    be32(comts, 0);
    be16(comts, static_cast<std::uint16_t>(id));
    be16(comts, static_cast<std::uint16_t>(msg.size()));
    text(comts, msg);
  }
  // For the signature "pdos" the application's name follows as a counted string. "ABCD" has no
  // such name and is listed by its signature in hex, so 'A' is 41.
  Bytes pdos;
  text(pdos, "pdos");
  append(pdos, pstring("Editor"));
  pdos.resize(pdos.size() + 100);
  Bytes abcd;
  text(abcd, "ABCD");
  abcd.resize(10);
  auto r = open_bytes(form("AIFF", {{"COMM", comm(2, 0, 16, 44100)},
                                    {"MARK", marks},
                                    {"COMT", comts},
                                    {"APPL", pdos},
                                    {"APPL", abcd},
                                    {"ANNO", Bytes{'n', 'o', 't', 'e'}},
                                    {"AUTH", Bytes{'M', 'e'}},
                                    {"SSND", ssnd({})}}));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(r->chapters());
  const auto& ch = r->chapters()->chapters;
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].start_ts, 0u);
  EXPECT_EQ(ch[1].start_ts, 44100u);  // one second in the 1/44,100 time base
  EXPECT_EQ(ch[0].tags.at(0).key, "NAME");
  EXPECT_EQ(ch[0].tags.at(0).value, "start");
  // The marker's name comes first, and the comment that refers to it is added behind.
  ASSERT_EQ(ch[1].tags.size(), 2u);
  EXPECT_EQ(ch[1].tags[1].key, "COMMMENT");
  EXPECT_EQ(ch[1].tags[1].value, "at one");
  const auto& tags = r->metadata().back().tags;
  // The file's comment comes last although COMT stands before ANNO and AUTH, because comments are
  // sorted out against the markers after the walk.
  ASSERT_EQ(tags.size(), 3u);  // ANNO, AUTH, then the file's comment; the one for marker 7 is dropped
  EXPECT_EQ(tags[0].standard, StandardTag::Comment);
  EXPECT_EQ(tags[1].key, "AUTH");
  EXPECT_NE(tags[1].standard, StandardTag::Artist);
  EXPECT_EQ(tags[2].value, "file");
  ASSERT_EQ(r->attachments().size(), 2u);
  EXPECT_EQ(r->attachments()[0].name, "Editor");
  EXPECT_EQ(r->attachments()[1].name, "41424344");
  EXPECT_TRUE(r->attachments()[0].data.empty());  // application data is skipped
}

TEST(AiffReader, Id3ChunkHidesTextChunks) {
  auto r = open_bytes(form("AIFF", {{"COMM", comm(2, 0, 16, 44100)},
                                    {"NAME", Bytes{'X'}},
                                    {"ID3 ", id3_title("Y")},
                                    {"SSND", ssnd(zeros(8))}}));
  ASSERT_TRUE(r) << r.error().text();
  // The text chunks form the first revision and the ID3 tag a later one. Whoever takes the last
  // revision therefore gets "Y", while "X" stays available.
  ASSERT_EQ(r->metadata().size(), 2u);
  EXPECT_EQ(find_tag(r->metadata()[0], StandardTag::TrackTitle)->value, "X");
  const Tag* title = find_tag(r->metadata().back(), StandardTag::TrackTitle);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->value, "Y");
}

TEST(AiffReader, Id3Frames) {
  // v2.4 UTF-8 title with two values, a UTF-16 artist, a comment, and a picture skipped.
  Bytes body;
  auto frame = [&](const char* id, const Bytes& data) {
    text(body, id);
    // In v2.4 frame sizes carry 7 bits per byte as well. The picture's 300 bytes are written as 0,
    // 0, 2, 44, which read as a plain number would be 556 and throw the walk off the next frame.
    const auto n = static_cast<std::uint32_t>(data.size());
    body.push_back(static_cast<std::uint8_t>((n >> 21) & 0x7F));
    body.push_back(static_cast<std::uint8_t>((n >> 14) & 0x7F));
    body.push_back(static_cast<std::uint8_t>((n >> 7) & 0x7F));
    body.push_back(static_cast<std::uint8_t>(n & 0x7F));
    body.push_back(0);
    body.push_back(0);
    append(body, data);
  };
  frame("APIC", Bytes(300, 0xFF));
  // Encoding 3 is UTF-8. The zero byte separates two values, which are expected joined as "A; B".
  frame("TIT2", Bytes{3, 'A', 0, 'B'});
  // Encoding 1 is UTF-16 with a byte order mark, here FF FE for little-endian. The second
  // character, E9 00, is U+00E9 and becomes C3 A9 in UTF-8.
  frame("TPE1", Bytes{1, 0xFF, 0xFE, 'Z', 0, 0xE9, 0});
  // After the encoding byte come the language "eng" and an empty description ended by a zero, and
  // only then the text "hi".
  frame("COMM", Bytes{0, 'e', 'n', 'g', 0, 'h', 'i'});
  Bytes tag;
  text(tag, "ID3");
  tag.push_back(4);
  tag.push_back(0);
  tag.push_back(0);
  const auto n = static_cast<std::uint32_t>(body.size() + 20);  // with padding
  tag.push_back(static_cast<std::uint8_t>((n >> 21) & 0x7F));
  tag.push_back(static_cast<std::uint8_t>((n >> 14) & 0x7F));
  tag.push_back(static_cast<std::uint8_t>((n >> 7) & 0x7F));
  tag.push_back(static_cast<std::uint8_t>(n & 0x7F));
  append(tag, body);
  tag.resize(tag.size() + 20);
  auto rev = read_id3v2(tag);
  ASSERT_TRUE(rev) << rev.error().text();
  EXPECT_EQ(find_tag(*rev, StandardTag::TrackTitle)->value, "A; B");
  EXPECT_EQ(find_tag(*rev, StandardTag::Artist)->value, "Z\xC3\xA9");
  EXPECT_EQ(find_tag(*rev, StandardTag::Comment)->value, "hi");
  EXPECT_EQ(rev->tags.size(), 3u);
  // A tag cut short by the cap ends early without an error.
  auto cut = read_id3v2(std::span<const std::uint8_t>(tag.data(), 40));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->tags.empty());
  EXPECT_EQ(read_id3v2(Bytes{'I', 'D', '3', 9, 0, 0, 0, 0, 0, 0}).error().text(),
            "unsupported feature: id3v2: unsupported id3v2 version");
  EXPECT_EQ(read_id3v2(Bytes{'T', 'A', 'G'}).error().text(), "malformed stream: id3v2: missing id3v2 header");
}

TEST(AiffReader, ErrorTexts) {
  const std::string M = "malformed stream: ", U = "unsupported feature: ";
  const Ck c16{"COMM", comm(2, 0, 16, 44100)};
  // 8 bytes of silence, two frames of the 16-bit stereo format above.
  const Ck sd{"SSND", ssnd(zeros(8))};
  auto aifc = [&](std::uint16_t size, const char* type) {
    return form("AIFC", {{"COMM", aifc_comm(2, 0, size, 44100, type)}, sd});
  };
  Bytes forx = form("AIFF", {c16, sd});
  forx[3] = 'X';
  Bytes appl_short;
  text(appl_short, "pdos");
  // The name claims 10 characters but only one follows inside the chunk.
  appl_short.push_back(10);
  appl_short.push_back('a');
  Bytes ssnd_block;
  be32(ssnd_block, 0);
  be32(ssnd_block, 4);
  Bytes ssnd_offset;
  // The chunk has 16 bytes, so 8 are left behind the two fields, and an offset of 9 points one
  // byte past them.
  be32(ssnd_offset, 9);
  be32(ssnd_offset, 0);
  ssnd_offset.resize(16);
  struct Case { const char* name; Bytes file; std::string text; };
  // As with the WAV rows, a file may break more than one rule to fix which is reported: "size
  // before channels" has 0 channels and a wrong sample size, and the size is named first. The FORM
  // length 3 is too small for its 4-byte type. "aifc comm without type" uses the 18-byte body that
  // is valid in a plain AIFF. Mixed case is refused although "sowt" and "TWOS" are accepted.
  const std::vector<Case> cases = {
      {"marker", forx, U + "aiff: missing aiff riff stream marker"},
      {"length", form("AIFF", {c16, sd}, 3), M + "aiff: invalid riff length"},
      {"form", form("AIFX", {c16, sd}), U + "aiff: riff form is not aiff or aifc"},
      {"two comm", form("AIFF", {c16, c16, sd}), M + "aiff: multiple common chunks"},
      {"two ssnd", form("AIFF", {c16, sd, sd}), M + "aiff: multiple sound data chunks"},
      {"two mark", form("AIFF", {c16, {"MARK", zeros(2)}, {"MARK", zeros(2)}, sd}), M + "aiff: multiple markers chunks"},
      {"two comt", form("AIFF", {c16, {"COMT", zeros(2)}, {"COMT", zeros(2)}, sd}), M + "aiff: multiple comments chunks"},
      {"no comm", form("AIFF", {sd}), M + "aiff: missing common element"},
      {"channels", form("AIFF", {{"COMM", comm(0, 0, 16, 44100)}, sd}), M + "aiff: invalid channel count"},
      {"size 0", form("AIFF", {{"COMM", comm(2, 0, 0, 44100)}, sd}), M + "aiff: bits per sample for pcm must be between 1-32 bits"},
      {"size 33", form("AIFF", {{"COMM", comm(2, 0, 33, 44100)}, sd}), M + "aiff: bits per sample for pcm must be between 1-32 bits"},
      {"raw", aifc(16, "raw "), M + "aiff: bits per sample for raw must be 8 bits"},
      {"sowt", aifc(8, "sowt"), M + "aiff: bits per sample for sowt must be 16 bits"},
      {"twos", aifc(24, "twos"), M + "aiff: bits per sample for twos must be 16 bits"},
      {"in24", aifc(16, "in24"), M + "aifc: bits per sample invalid for in14"},
      {"in32", aifc(16, "IN32"), M + "aifc: bits per sample invalid for in32"},
      {"23ni", aifc(16, "23ni"), M + "aifc: bits per sample invalid for 23ni"},
      {"mixed case", aifc(16, "Sowt"), U + "aifc: compression type not supported"},
      {"other type", aifc(16, "ima4"), U + "aifc: compression type not supported"},
      {"size before channels", form("AIFC", {{"COMM", aifc_comm(0, 0, 8, 44100, "sowt")}, sd}), M + "aiff: bits per sample for sowt must be 16 bits"},
      {"rate 0", form("AIFF", {{"COMM", comm(2, 0, 16, 0)}, sd}), M + "aiff: sample rate cannot be 0"},
      {"ssnd short", form("AIFF", {c16, {"SSND", zeros(6)}}), M + "aiff: invalid chunk size for sound chunk"},
      {"ssnd block", form("AIFF", {c16, {"SSND", ssnd_block}}), U + "aiff: no support for aiff block-aligned data"},
      {"ssnd offset", form("AIFF", {c16, {"SSND", ssnd_offset}}), M + "aiff: sound data offset too large"},
      {"appl name", form("AIFF", {c16, {"APPL", appl_short}, sd}), M + "aiff: malformed application-specific chunk"},
      {"comm short", form("AIFF", {{"COMM", zeros(10)}, sd}), M + "aiff: malformed common chunk"},
      {"aifc comm without type", form("AIFC", {c16, sd}), M + "aiff: malformed common chunk"},
      {"chunk past form", form("AIFF", {c16, {"SSND", zeros(8), 100}}), M + "riff: chunk length exceeds parent (list) chunk length"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_error(c.file), c.text) << c.name;
}

TEST(AiffReader, LongTextIsCapped) {
  // Longer than the cap, so the value is cut to MAX_TEXT_BYTES. The walk must still go on at the
  // chunk's declared end, which the 2 frames of sound data found below confirm.
  Bytes name(100 * 1024, 'a');
  auto r = open_bytes(form("AIFF", {{"COMM", comm(2, 0, 16, 44100)}, {"NAME", name}, {"SSND", ssnd(zeros(8))}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->metadata().back().tags.at(0).value.size(), MAX_TEXT_BYTES);
  EXPECT_EQ(r->tracks()[0].frame_count, 2u);
}

// ---- hostile files ----

namespace {
// The kernel reports the peak of the process, in KiB on Linux. It never falls, so memory that was
// taken and freed again still shows in the difference.
long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

TEST(HostileFiles, HugeDeclaredLengthsAreRefusedWithoutAllocating) {
  // A 200-byte WAV with unknown RIFF length and a 3 GiB INFO entry.
  Bytes info;
  text(info, "INFO");
  text(info, "INAM");
  // 3 * 2^30 still fits in an unsigned 32-bit field. The entry is put together by hand, with only
  // 100 bytes behind its length.
  le32(info, 3u << 30);
  info.resize(info.size() + 100, 'x');
  // The RIFF length is unknown, so the chunk cannot be refused for exceeding its parent and has to
  // be measured against the end of the file. The LIST length is deliberately not 0xFFFFFFFF, which
  // would mean unknown.
  Bytes wav = riff({{"fmt ", fmt_pcm(2, 44100, 16)}, {"LIST", info, 0xFFFFFF00u}}, 0xFFFFFFFFu);
  // The builder produced 156 bytes; the rest is filled with zeros.
  wav.resize(200);
  // An AIFF whose FORM and APPL chunk claim 4 GiB.
  Bytes appl;
  text(appl, "abcd");
  appl.resize(64);
  Bytes aiff = form("AIFF", {{"COMM", comm(2, 0, 16, 44100)}, {"APPL", appl, 0xFFFFFF00u}}, 0xFFFFFFFFu);
  // An ID3 and a text chunk that claim more than the file holds.
  Bytes id3 = form("AIFF", {{"COMM", comm(2, 0, 16, 44100)}, {"ID3 ", id3_title("x"), 0x7FFFFFF0u}}, 0xFFFFFFFFu);
  // One comment with a zero time stamp and marker 0 claims 65,535 characters, but the chunk ends
  // right after that length. All the chunk lengths are correct here, so the error has to come from
  // the comment parser.
  Bytes comt = form("AIFF", {{"COMM", comm(2, 0, 16, 44100)}, {"COMT", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}}});

  // Measured after the files are built, so that their own memory is not counted as growth.
  const long before = max_rss_kib();
  const auto t0 = std::chrono::steady_clock::now();
  const std::string past_end = "malformed stream: riff: chunk length exceeds the end of the file";
  EXPECT_EQ(open_error(wav), past_end);
  EXPECT_EQ(open_error(aiff), past_end);
  EXPECT_EQ(open_error(id3), past_end);
  EXPECT_EQ(open_error(comt), "malformed stream: aiff: malformed comments chunk");
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // A buffer of the declared size, if filled, would far exceed 64 MiB, while the test files
  // themselves are only a few hundred bytes.
  EXPECT_LT(max_rss_kib() - before, 64 * 1024) << "KiB grown";
  EXPECT_LT(elapsed, std::chrono::seconds(2));  // generous: milliseconds in practice
}
}  // namespace reader_test
