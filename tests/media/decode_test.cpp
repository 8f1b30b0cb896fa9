/*
 * Makes audio files with ffmpeg or byte by byte, opens them with probe_audio_file and pulls
 * packets with check_audio_packet, then compares error texts, frame counts, positions and samples.
 * Many tests go through decode_all or decode_file, which fold the packet loop into one Decoded
 * value. Seeking needs one decoded packet first, because that fixes the sample rate, and
 * frames_from keeps to this order. Later tests check that playlists, protocol names and FIFOs are
 * refused, and that a reader in a FormatRegistry takes precedence over the built-in demuxers.
 */
#include "media/decode.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tests/support/bytes_read.h"
#include "util/base64.h"

namespace tarvik::decode_test {
namespace {

using test::bytes_read_so_far;
using testing::fixture_dir;
using testing::make_fixture;
using testing::tone_source;

// Result of a whole decode. An error does not clear the rest: frames and positions gathered before
// the failure stay, and several tests count them. The positions hold one entry per packet, not per
// frame.
struct Decoded {
  std::string error;  // empty when the stream ended normally
  std::uint32_t rate = 0;
  std::vector<Frame> frames;
  std::vector<std::uint64_t> positions;
};

// Each call has three outcomes: an error, an empty optional at the end of the stream, or a packet.
// The first two end the loop, and only the error leaves a text in the result.
Decoded decode_all(TrackDecoder& d) {
  Decoded out;
  for (;;) {
    auto p = check_audio_packet(d);
    if (!p) {
      out.error = p.error();
      break;
    }
    if (!*p) break;
    out.positions.push_back((*p)->position);
    out.frames.insert(out.frames.end(), (*p)->frames.begin(), (*p)->frames.end());
  }
  // Read after the loop because the rate is 0 until a packet has been decoded. After a failure
  // part way through it still gives the rate of the frames already played.
  out.rate = d.sample_rate();
  return out;
}

// A failed probe lands in the same error field as a failed decode, with rate 0 and no frames, so a
// test can compare one string without caring which stage refused the file.
Decoded decode_file(const std::filesystem::path& path) {
  auto probed = probe_audio_file(path);
  if (!probed) {
    Decoded failed;
    failed.error = probed.error();
    return failed;
  }
  return decode_all(probed->decoder);
}

// Root mean square of one channel, summed in double so that long tracks keep their precision. No
// frames gives 0 instead of a division by zero, so a test that expects sound fails on an empty
// decode.
double rms(const std::vector<Frame>& f, bool right) {
  double s = 0;
  for (const auto& x : f) s += right ? x.right * x.right : x.left * x.left;
  return f.empty() ? 0 : std::sqrt(s / static_cast<double>(f.size()));
}

// ---- every format we read -------------------------------------------------

struct FormatCase {
  const char* name;
  const char* output;  // ffmpeg output options
  int rate;
  // The vorbis.ogg case sets this too although its codec is lossy: its frame count must also come
  // out exact, while the same codec in vorbis.mka gets the tolerance.
  bool exact_length;   // lossless: exactly rate * 3 frames
  // False for the raw mp2 and ADTS streams, whose artist and title are then not checked.
  bool tags;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, DecodesToStereoFloatFramesWithTags) {
  const auto& c = GetParam();
  const auto file = make_fixture(std::string("fmt_") + c.name, tone_source(3, c.rate),
                                 std::string("-metadata artist=Art -metadata title=Tit ") + c.output);
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed) << probed.error();
  if (c.tags) {
    EXPECT_EQ(probed->artist, "Art");
    EXPECT_EQ(probed->title, "Tit");
  }
  auto d = decode_all(probed->decoder);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.rate, static_cast<std::uint32_t>(c.rate));
  // The tone lasts three seconds, so 44100 Hz gives 132300 frames. The lossy tolerance of 2200
  // frames is about 50 ms at that rate.
  const auto expected = static_cast<std::int64_t>(3 * c.rate);
  if (c.exact_length) {
    EXPECT_EQ(static_cast<std::int64_t>(d.frames.size()), expected);
  } else {
    // Lossy codecs round up to whole codec frames and may keep encoder delay.
    EXPECT_NEAR(static_cast<double>(d.frames.size()), static_cast<double>(expected), 2200.0);
  }
  // The two channels stay apart: left 0.5 and right 0.25 amplitude sines.
  EXPECT_NEAR(rms(d.frames, false), 0.5 / std::sqrt(2.0), 0.03);
  // A sine of amplitude A has an RMS of A/√2, here about 0.354 on the left and 0.177 on the right.
  // The gap is far wider than the 0.03 tolerance, so swapped channels fail both checks.
  EXPECT_NEAR(rms(d.frames, true), 0.25 / std::sqrt(2.0), 0.03);
  // Positions grow and start at 0 (within the millisecond stamps of Matroska).
  ASSERT_FALSE(d.positions.empty());
  // Formats of exact length must start at 0. The others may start up to a hundredth of a second
  // late, which is 441 frames at 44100 Hz.
  EXPECT_LE(d.positions.front(), c.exact_length ? 0u : static_cast<std::uint64_t>(c.rate / 100));
  // Strictly greater, so a packet delivered twice or out of order fails even when the total frame
  // count happens to be right.
  for (std::size_t i = 1; i < d.positions.size(); ++i) EXPECT_GT(d.positions[i], d.positions[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, FormatTest,
    ::testing::Values(FormatCase{"mp3.mp3", "-c:a libmp3lame -b:a 192k", 44100, false, true},
                      FormatCase{"mp2.mp2", "-c:a mp2 -b:a 256k", 48000, false, false},
                      FormatCase{"adts.aac", "-c:a aac -b:a 192k", 44100, false, false},
                      FormatCase{"aac.m4a", "-c:a aac -b:a 192k", 44100, false, true},
                      FormatCase{"alac.m4a", "-c:a alac", 44100, true, true},
                      FormatCase{"flac.flac", "-c:a flac", 48000, true, true},
                      FormatCase{"vorbis.ogg", "-c:a libvorbis -q:a 6", 44100, true, true},
                      FormatCase{"vorbis.mka", "-c:a libvorbis -q:a 6", 44100, false, true},
                      FormatCase{"flac.mka", "-c:a flac", 44100, true, true},
                      FormatCase{"alac.caf", "-c:a alac", 44100, true, true},
                      FormatCase{"s16.wav", "-c:a pcm_s16le", 44100, true, true},
                      FormatCase{"s24.wav", "-c:a pcm_s24le", 96000, true, true},
                      FormatCase{"f32.wav", "-c:a pcm_f32le", 44100, true, true},
                      FormatCase{"u8.wav", "-c:a pcm_u8", 22050, true, true},
                      FormatCase{"alaw.wav", "-c:a pcm_alaw", 8000, true, true},
                      FormatCase{"mulaw.wav", "-c:a pcm_mulaw", 8000, true, true},
                      FormatCase{"adpcm_ms.wav", "-c:a adpcm_ms", 44100, false, true},
                      FormatCase{"adpcm_ima.wav", "-c:a adpcm_ima_wav", 44100, false, true},
                      FormatCase{"s16.aiff", "-c:a pcm_s16be -write_id3v2 1", 44100, true, true},
                      FormatCase{"ima_qt.mov", "-c:a adpcm_ima_qt", 44100, false, true}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "mp3.mp3"
      // becomes "mp3_mp3". The names must stay distinct after this change, or the suite is
      // rejected.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (ch == '.') ch = '_';
      return n;
    });

TEST(Decode, Id3v1TagAtTheEnd) {
  // Turning off the ID3v2 tag leaves the one appended below as the source of title and artist.
  const auto file = make_fixture("id3v1.mp3", tone_source(1, 44100), "-c:a libmp3lame -id3v2_version 0");
  auto bytes = testing::read_file(file);
  std::string tag = "TAG";
  // Pads the value with NUL bytes to its fixed width. The value must not be longer than n, because
  // the pad length is an unsigned subtraction that would wrap around.
  auto field = [&](const std::string& v, std::size_t n) { tag += v + std::string(n - v.size(), '\0'); };
  field("Old Title", 30);
  field("Someone", 30);
  field("", 30);
  field("2026", 4);
  field("", 30);
  // The genre byte completes the tag: 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size a
  // reader looks for at the very end of an MP3.
  tag += '\xff';
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  testing::write_file(file, bytes);
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed->title, "Old Title");
  EXPECT_EQ(probed->artist, "Someone");
  auto d = decode_all(probed->decoder);
  EXPECT_EQ(d.error, "");
  EXPECT_NEAR(static_cast<double>(d.frames.size()), 44100.0, 1200.0);
}

// ---- channel layouts and rates ---------------------------------------------

TEST(Decode, MonoIsDoubledInBothChannels) {
  const auto file = make_fixture("mono.flac", tone_source(1, 44100, 1), "-c:a flac");
  auto d = decode_file(file);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 44100u);
  for (const auto& f : d.frames) ASSERT_EQ(f.left, f.right);
  // Silence would also pass the equality loop above, so this makes sure that the tone itself came
  // through.
  EXPECT_GT(rms(d.frames, false), 0.3);
}

TEST(Decode, SurroundFailsAtTheFirstPacket) {
  const auto file = make_fixture("surround.wav", tone_source(1, 48000, 6), "-c:a pcm_s16le");
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed) << probed.error();
  // The probe accepts six channels and the refusal comes with the first packet. A caller therefore
  // cannot take a successful probe as proof that the track will play.
  auto p = check_audio_packet(probed->decoder);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Only mono and stereo tracks are supported");
}

TEST(Decode, ChangingSampleRateFails) {
  // Two raw MP3 streams of different rates back to back.
  const auto a = make_fixture("rate_a.mp3", tone_source(3, 44100), "-c:a libmp3lame -write_xing 0 -id3v2_version 0");
  // Without a Xing frame or an ID3v2 tag in either file, the frames of the second stream follow
  // directly on those of the first when the bytes are joined.
  const auto b = make_fixture("rate_b.mp3", tone_source(1, 32000), "-c:a libmp3lame -write_xing 0 -id3v2_version 0");
  auto bytes = testing::read_file(a);
  auto tail = testing::read_file(b);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const auto joined = fixture_dir() / "rate_joined.mp3";
  testing::write_file(joined, bytes);
  auto d = decode_file(joined);
  EXPECT_EQ(d.error, "Invalid or changing audio sample rate");
  // The refused packet does not alter the decoder's rate, which still describes the frames
  // returned before it.
  EXPECT_EQ(d.rate, 44100u);
  EXPECT_GE(d.frames.size(), 3u * 44100);  // the first stream played up to the change
}

// ---- recognition by content ------------------------------------------------

TEST(Decode, OpensByContentWhateverTheName) {
  const auto mp3 = make_fixture("content.mp3", tone_source(1, 44100), "-c:a libmp3lame");
  const auto flac = make_fixture("content.flac", tone_source(1, 44100), "-c:a flac");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {mp3, "mp3 named.wav"}, {flac, "flac named.mp3"}, {mp3, "nodot"}, {flac, ".hidden"}, {mp3, "trailing."},
  };
  // The names cover a wrong extension, no dot at all, a leading dot and a trailing dot.
  // Overwriting lets the copy succeed when an earlier run left the same name behind.
  for (const auto& [src, name] : cases) {
    const auto dst = fixture_dir() / name;
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    auto d = decode_file(dst);
    EXPECT_EQ(d.error, "") << name;
    EXPECT_GT(d.frames.size(), 40000u) << name;
  }
}

// Only the text after the last dot counts. A name without a dot, one whose only dot leads, ".."
// and an extension that is not valid UTF-8 give nullopt, whereas a trailing dot gives an empty
// string, which is a different answer from none.
TEST(Decode, ExtensionHint) {
  EXPECT_EQ(extension_hint("/a/b/song.mp3"), "mp3");
  EXPECT_EQ(extension_hint("/a/b/song.tar.flac"), "flac");
  EXPECT_EQ(extension_hint("/a/b/song"), std::nullopt);
  EXPECT_EQ(extension_hint("/a/b/.hidden"), std::nullopt);
  EXPECT_EQ(extension_hint("/a/b/.."), std::nullopt);
  EXPECT_EQ(extension_hint("/a/b/x.\xff"), std::nullopt);
  EXPECT_EQ(extension_hint("/a/b/x."), "");
}

// ---- damaged files -------------------------------------------------------

TEST(Decode, TruncatedFileEndsNormally) {
  for (const char* name : {"trunc.mp3", "trunc.flac", "trunc.wav", "trunc.m4a"}) {
    // An MP4 normally carries its index after the audio, where the cut would remove it. With
    // faststart the index sits at the front and survives, so the test measures missing audio and
    // not a missing header.
    const std::string codec = std::string(name).ends_with(".m4a") ? "-c:a alac -movflags +faststart" : "";
    const auto file = make_fixture(name, tone_source(3, 44100), codec);
    auto whole = decode_file(file);
    ASSERT_EQ(whole.error, "") << name;
    auto bytes = testing::read_file(file);
    // Two thirds of a three-second WAV is about 88200 of its 132300 frames, which lies between the
    // half (66150) and the whole that are checked below.
    bytes.resize(bytes.size() * 2 / 3 + 7);  // cut inside a packet
    testing::write_file(file, bytes);
    auto cut = decode_file(file);
    EXPECT_EQ(cut.error, "") << name;
    EXPECT_GT(cut.frames.size(), whole.frames.size() / 2) << name;
    EXPECT_LT(cut.frames.size(), whole.frames.size()) << name;
  }
}

// A file cut shorter while it plays (moved away half copied, a full disk) is
// no normal end: the frames before the cut play, then the deck says why it stopped.
TEST(Decode, FileCutWhileItPlaysSaysSo) {
  for (const char* name : {"cut_live.mp3", "cut_live.flac", "cut_live.wav", "cut_live.m4a"}) {
    const std::string codec = std::string(name).ends_with(".m4a") ? "-c:a alac -movflags +faststart" : "";
    const auto file = make_fixture(name, tone_source(20, 44100), codec);
    auto probed = probe_audio_file(file);
    ASSERT_TRUE(probed) << name << ": " << probed.error();
    // Probing and taking one packet before the cut means that the decoder has already seen the
    // file at its full length. This is what separates the case from a file that was short when
    // opened, which ends without an error.
    auto first = check_audio_packet(probed->decoder);
    ASSERT_TRUE(first && *first) << name;
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2 + 7);
    const auto rest = decode_all(probed->decoder);
    EXPECT_EQ(rest.error, kTextFileEndedEarly) << name;
    // Half of the 20 seconds remains, about 10. The bounds of 1 and 16 seconds leave room for
    // uneven bit rates, yet still prove that audio before the cut played and that the rest did
    // not.
    EXPECT_GT(rest.frames.size(), 44100u) << name;
    EXPECT_LT(rest.frames.size(), 16 * 44100u) << name;
  }
}

TEST(Decode, CorruptedMiddlePlaysTheFramesBeforeItThenFails) {
  const auto file = make_fixture("corrupt.flac", tone_source(4, 44100), "-c:a flac");
  auto clean = decode_file(file);
  ASSERT_EQ(clean.error, "");
  testing::corrupt_middle(file, 4000);
  auto d = decode_file(file);
  EXPECT_TRUE(d.error.starts_with("Cannot decode audio: ")) << d.error;
  // These two size checks also guard the loop below, which indexes the first 44100 frames of both
  // decodes. They are assertions so that a short result stops the test before that.
  ASSERT_GT(d.frames.size(), 44100u);
  ASSERT_LT(d.frames.size(), clean.frames.size());
  // FLAC is lossless, so the second before the damage must match the clean decode exactly. ASSERT
  // stops at the first difference instead of reporting thousands.
  for (std::size_t i = 0; i < 44100; ++i) ASSERT_EQ(d.frames[i], clean.frames[i]);
}

TEST(Decode, ProbeFailuresNameTheirCause) {
  auto missing = probe_audio_file(fixture_dir() / "does-not-exist.mp3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open file: No such file or directory");

  const auto text = fixture_dir() / "notes.mp3";
  testing::write_text(text, "just some words, nothing that sounds\n");
  // Text, or an MP3 whose frames are garbage after its tag: the presenter
  // reads that the file is damaged or no audio, not the library's errno text.
  const auto corrupt = fixture_dir() / "corrupt.mp3";
  // An ID3v2.3 header that declares 10 bytes of body, followed by those 10 bytes as zeros. The
  // explicit length is needed because the literal holds NUL bytes, at the first of which the
  // string would otherwise end.
  std::string bytes = std::string("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0');
  // The remainder is at most 250, so the byte 0xff never occurs. Every MPEG audio frame starts
  // with 0xff, which means no frame can turn up in this filler by chance.
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
  testing::write_text(corrupt, bytes);
  for (const auto& bad : {text, corrupt}) {
    auto junk = probe_audio_file(bad);
    ASSERT_FALSE(junk) << bad;
    EXPECT_EQ(junk.error(), "Unsupported audio file: the file is damaged or is not audio") << bad;
  }

  // A zero-byte file says so, whatever its name promises.
  for (const char* name : {"empty.mp3", "empty.wav", "empty.flac", "empty"}) {
    const auto empty = fixture_dir() / name;
    testing::write_text(empty, "");
    auto probed = probe_audio_file(empty);
    ASSERT_FALSE(probed) << name;
    EXPECT_EQ(probed.error(), "Unsupported audio file: the file is empty") << name;
  }

  // Only the prefix is checked for a directory, since the cause that follows it is not fixed by
  // this test.
  auto folder = probe_audio_file(fixture_dir().path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("Cannot open file: ")) << folder.error();

  // A valid container with a video stream alone gets past format recognition and fails at the next
  // step, hence a message of its own.
  const auto video = make_fixture("video_only.mkv", "-f lavfi -i testsrc=d=1:s=64x64:r=5", "-c:v ffv1");
  auto novideo = probe_audio_file(video);
  ASSERT_FALSE(novideo);
  EXPECT_EQ(novideo.error(), "No audio track found");
}

// A file that yields no audio is refused after a bounded read, whatever its
// size: zeros (a sparse file) behind a name that promises audio, or behind
// real audio.
TEST(Decode, ZerosAreRefusedEarlyWhateverTheSize) {
  const auto tone = make_fixture("before_zeros.mp3", tone_source(3, 44100), "-c:a libmp3lame");
  struct Case {
    const char* name;
    bool audio_first;
    const char* error;
  };
  // The first case is refused by the probe and the second only while decoding, after its three
  // seconds have played. decode_file reports both in the same field, so one loop can check them.
  for (const Case& c : {Case{"zeros.mp3", false, "Unsupported audio file: the file holds no audio"},
                        Case{"zeros_after_audio.mp3", true, "Cannot read audio: the rest of the file holds no audio"}}) {
    const auto file = fixture_dir() / c.name;
    std::uint64_t audio_bytes = 0;
    if (c.audio_first) {
      std::filesystem::copy_file(tone, file);
      audio_bytes = std::filesystem::file_size(file);
    } else {
      testing::write_text(file, "");
    }
    // Growing the file adds 4 GiB that read as zeros. On file systems with sparse files this takes
    // hardly any disk space, and reading through to the end would make the test very slow.
    std::filesystem::resize_file(file, audio_bytes + (4ull << 30));
    const auto d = decode_file(file);
    EXPECT_EQ(d.error, c.error) << c.name;
    if (c.audio_first) {
      EXPECT_NEAR(static_cast<double>(d.frames.size()), 3 * 44100.0, 2000.0);
    }
    std::filesystem::remove(file);
  }
}

// A cover picture larger than that bound, in an ID3v2 tag before the audio,
// is no reason to refuse the file.
TEST(Decode, LargeCoverPictureBeforeTheAudio) {
  const auto tone = make_fixture("cover_audio.mp3", tone_source(2, 44100), "-c:a libmp3lame -id3v2_version 0");
  // Builds one ID3v2.3 frame: the id, the body size as four plain big-endian bytes, two flag bytes
  // and the body. The size here uses all 8 bits of each byte, unlike the size in the tag header
  // below.
  auto frame = [](const std::string& id, const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return id + std::string{char(n >> 24), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff), 0, 0} + body;
  };
  // Both bodies begin with a text encoding byte of 0. In APIC the MIME type follows, then picture
  // type 3 (front cover), an empty description and 24 MiB of filler. The lengths 6 and 14 keep the
  // embedded NULs.
  const std::string frames = frame("TIT2", std::string("\0Cover", 6)) +
                             frame("APIC", std::string("\0image/jpeg\0\3\0", 14) + std::string(24u << 20, '\xd5'));
  // The tag header stores its size in 7 bits per byte and does not count its own 10 bytes. Here n
  // is 16 for TIT2 plus 25165848 for APIC, 25165864 in all, which is written as 12, 0, 0, 40.
  const auto n = static_cast<std::uint32_t>(frames.size());
  std::string tag = std::string("ID3\3\0\0", 6) +
                    std::string{char(n >> 21 & 0x7f), char(n >> 14 & 0x7f), char(n >> 7 & 0x7f), char(n & 0x7f)} + frames;
  std::vector<unsigned char> bytes(tag.begin(), tag.end());
  const auto audio = testing::read_file(tone);
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  const auto file = fixture_dir() / "cover.mp3";
  testing::write_file(file, bytes);
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed->title, "Cover");
  const auto d = decode_all(probed->decoder);
  EXPECT_EQ(d.error, "");
  EXPECT_NEAR(static_cast<double>(d.frames.size()), 2 * 44100.0, 2000.0);
  std::filesystem::remove(file);
}

// A cover is part of the container's header: FLAC PICTURE blocks, an MP4's
// movie box (after the audio, as ffmpeg writes it, or before), a Vorbis
// comment over many Ogg pages, an ID3v2 tag. Whatever its size the file
// plays; a file of zeros under each name is still refused after a bounded read.
TEST(Decode, CoversOfAnySizeInEveryContainer) {
  const auto jpeg = make_fixture("cover_seed.jpg", "-f lavfi -i testsrc=s=32x32:d=1", "-frames:v 1");
  const auto seed = testing::read_file(jpeg);
  struct Format {
    const char* ext;
    const char* codec;
    bool picture_stream;  // the cover as an attached picture, else as a comment
  };
  const Format formats[] = {{"flac", "-c:a flac", true},
                            {"m4a", "-c:a aac", true},
                            {"m4a", "-c:a aac -movflags +faststart", true},
                            {"ogg", "-c:a libvorbis", false},
                            {"mp3", "-c:a libmp3lame", true}};
  // In MiB. Only the 20 reaches the FLAC limit, so the same list runs both the single cover and
  // the split one.
  for (const std::size_t mib : {1u, 9u, 20u}) {
    std::vector<unsigned char> picture = seed;
    // Keeps the real JPEG at the start, so the picture is still recognised as one, and fills up
    // with constant bytes to the size wanted.
    picture.resize(mib << 20, 0xd5);
    const auto cover = fixture_dir() / "cover.jpg";
    testing::write_file(cover, picture);
    // A FLAC block holds under 16 MiB: more is a front and a back cover.
    std::vector<unsigned char> half = seed;
    // Shifting by 19 instead of 20 gives half the size: 20 MiB becomes two pictures of 10 MiB,
    // each of which fits in a block while the total stays the same.
    half.resize(mib << 19, 0xd5);
    const auto half_cover = fixture_dir() / "half_cover.jpg";
    testing::write_file(half_cover, half);
    for (const Format& f : formats) {
      std::string input = tone_source(1, 44100);
      // Mapping only the audio of the first input leaves each branch below to add its own cover
      // stream or metadata.
      std::string output = std::string(f.codec) + " -map 0:a";
      const auto meta = fixture_dir() / "cover.ffmeta";
      if (f.picture_stream && std::string_view(f.ext) == "flac" && mib >= 16) {
        input += " -i '" + half_cover.string() + "' -i '" + half_cover.string() + "'";
        output += " -map 1:v -map 2:v -c:v copy -disposition:v attached_pic";
      } else if (f.picture_stream) {
        input += " -i '" + cover.string() + "'";
        // Copying the video stream keeps the picture bytes, filler included. Encoding it again
        // would shrink the cover and defeat the test.
        output += " -map 1:v -c:v copy -disposition:v attached_pic";
      } else {
        // FLAC's PICTURE block, in base64, as Vorbis comments carry a cover.
        auto be32 = [](std::string& b, std::uint32_t v) {
          for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(v >> shift & 0xff);
        };
        std::string block;
        be32(block, 3);
        be32(block, 10);
        block += "image/jpeg";
        // In order: description length 0, width 32, height 32, colour depth 24 and palette size 0.
        // The length of the picture and its bytes come after them.
        for (std::uint32_t v : {0u, 32u, 32u, 24u, 0u}) be32(block, v);
        be32(block, static_cast<std::uint32_t>(picture.size()));
        block.append(picture.begin(), picture.end());
        testing::write_text(meta, ";FFMETADATA1\nMETADATA_BLOCK_PICTURE=" + base64_encode(block) + "\n");
        input += " -f ffmetadata -i '" + meta.string() + "'";
        output += " -map_metadata 1";
      }
      const auto file = make_fixture(std::string("cover.") + f.ext, input, output);
      // Only the Ogg case writes this file. For the others remove finds nothing and returns false,
      // which is not an error.
      std::filesystem::remove(meta);
      // Shows that the cover really ended up in the file. Had ffmpeg dropped it, the decode below
      // would pass without testing anything.
      ASSERT_GT(std::filesystem::file_size(file), mib << 20) << f.ext << " " << mib << " MiB";
      const auto d = decode_file(file);
      EXPECT_EQ(d.error, "") << f.ext << " " << mib << " MiB";
      EXPECT_NEAR(static_cast<double>(d.frames.size()), 44100.0, 2000.0) << f.ext << " " << mib << " MiB";
      std::filesystem::remove(file);
    }
    std::filesystem::remove(cover);
    std::filesystem::remove(half_cover);
  }

  for (const Format& f : formats) {
    const auto zeros = fixture_dir() / (std::string("zeros.") + f.ext);
    testing::write_text(zeros, "");
    std::filesystem::resize_file(zeros, 2ull << 30);
    // The counter is a running total, so the cost of this probe is the difference between two
    // readings. Nothing else that reads may be placed between them.
    const std::uint64_t before = bytes_read_so_far();
    auto probed = probe_audio_file(zeros);
    // The file is 2 GiB and the limit 32 MiB, so a probe that scans on in search of a header fails
    // here. The m4a entry comes up twice because the two layouts share an extension, and the file
    // is made anew each time.
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_FALSE(probed) << f.ext;
    EXPECT_LT(read, 32u << 20) << f.ext;
    std::filesystem::remove(zeros);
  }
}

TEST(Decode, VideoPacketsAreSkipped) {
  const auto file = make_fixture("with_video.mkv",
                                 "-f lavfi -i testsrc=d=2:s=64x64:r=10 " + tone_source(2, 44100),
                                 "-map 0:v -map 1:a -c:v ffv1 -c:a flac");
  auto d = decode_file(file);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.frames.size(), 88200u);
}

// ---- hostile inputs ---------------------------------------------------------

// A loopback listener that records whether anyone connected.
class Listener {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
  // Connections complete in the listen queue without an accept, so one made during the test is
  // still there to be found later.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Returns at once because the socket is non-blocking: a negative result means that nobody is
  // waiting. Each call takes one connection off the queue, so a second call does not report the
  // same one again.
  bool someone_connected() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(Decode, PlaylistsAndProtocolsOpenNothing) {
  Listener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";
  const auto real = make_fixture("real.mp3", tone_source(1, 44100), "-c:a libmp3lame");

  // Each list names both the listener and a playable file. Following the first would show up as a
  // connection, following the second as a successful probe, so either is noticed.
  const auto hls = fixture_dir() / "hls.mp3";
  testing::write_text(hls, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                           "#EXTINF:10.0,\n" + url + "/seg.mp3\n#EXTINF:10.0,\n" + real.string() +
                           "\n#EXT-X-ENDLIST\n");
  const auto concat = fixture_dir() / "concat.mp3";
  testing::write_text(concat, "ffconcat version 1.0\nfile '" + url + "'\nfile '" + real.string() + "'\n");
  const auto m3u = fixture_dir() / "list.mp3";
  testing::write_text(m3u, "#EXTM3U\n#EXTINF:123,Artist - Title\n" + url + "\n" + real.string() + "\n");

  for (const auto& f : {hls, concat, m3u}) {
    auto r = probe_audio_file(f);
    ASSERT_FALSE(r) << f;
    EXPECT_TRUE(r.error().starts_with("Unsupported audio file: ")) << r.error();
  }
  // ffmpeg would read these as protocols. They must be treated as plain file names, and since no
  // such files exist the answer is the ordinary one for a missing path, even where the string
  // contains the path of a real file.
  const std::vector<std::string> paths = {"pipe:0", "subfile:,,start,0,end,0,,:" + real.string(), url,
                                          "concat:" + real.string() + "|" + real.string(), "file:" + real.string()};
  for (const auto& p : paths) {
    auto r = probe_audio_file(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), "Cannot open file: No such file or directory") << p;
  }
  // Asked once at the end, so it covers the playlists and the protocol names together.
  EXPECT_FALSE(listener.someone_connected());
}

TEST(Decode, FifoIsRefusedWithoutBlocking) {
  const auto fifo = fixture_dir() / "fifo.mp3";
  // A plain blocking open for reading waits until a FIFO has a writer, and this one never gets
  // any. If the check for a regular file came after such an open, the test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = probe_audio_file(fifo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot open file: Not a regular file");
}

// ---- seeking ----------------------------------------------------------------

// Seeks to frame and decodes from there applying the overlap rule of the
// streaming decoder: frames before the target are dropped.
std::vector<Frame> frames_from(const std::filesystem::path& file, std::uint64_t frame, std::size_t count,
                               std::uint64_t* first_position = nullptr) {
  auto probed = probe_audio_file(file);
  EXPECT_TRUE(probed);
  auto& d = probed->decoder;
  auto first = check_audio_packet(d);  // fixes the sample rate
  EXPECT_TRUE(first && *first);
  auto s = seek_decoder(d, frame);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  std::vector<Frame> out;
  bool first_seen = false;
  while (out.size() < count) {
    auto p = check_audio_packet(d);
    EXPECT_TRUE(p);
    if (!p || !*p) break;
    // Reports where the seek landed, even if that packet is then dropped entirely. When no packet
    // arrives, the caller's value stays as it was.
    if (!first_seen && first_position) *first_position = (*p)->position;
    first_seen = true;
    const std::uint64_t pos = (*p)->position;
    const auto& fr = (*p)->frames;
    // The absolute number of the next frame wanted. With a target of 250 and a packet of 100
    // frames at 200, skip is 50 and frames 250 to 299 are kept; a packet at 300 then has skip 0. A
    // packet wholly before the target is skipped in full.
    const std::uint64_t end = frame + out.size();
    const std::uint64_t skip = end > pos ? std::min<std::uint64_t>(end - pos, fr.size()) : 0;
    out.insert(out.end(), fr.begin() + static_cast<std::ptrdiff_t>(skip), fr.end());
  }
  // The last packet usually brings more than was asked for, so the surplus is cut off. Near the
  // end of the track the result is shorter than count.
  out.resize(std::min(out.size(), count));
  return out;
}

TEST(Decode, SeeksAreSampleExactForWavAndFlac) {
  for (const char* name : {"seek.wav", "seek.flac"}) {
    const auto file = make_fixture(name, tone_source(5, 44100), "");
    auto ref = decode_file(file);
    ASSERT_EQ(ref.frames.size(), 5u * 44100);
    // The last target, 220490, lies 10 frames before the end, so n below becomes 10 instead of
    // 2000 and the read has to stop cleanly at the end of the file.
    for (std::uint64_t target : {0ull, 1ull, 4095ull, 44100ull, 123457ull, 5ull * 44100 - 10}) {
      std::uint64_t first = 0;
      auto got = frames_from(file, target, 2000, &first);
      EXPECT_LE(first, target) << name << " " << target;
      const std::size_t n = std::min<std::size_t>(2000, ref.frames.size() - target);
      ASSERT_EQ(got.size(), n) << name << " " << target;
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], ref.frames[target + i]) << name << " " << target << "+" << i;
    }
  }
}

TEST(Decode, LossySeeksLandAtOrBeforeTheTarget) {
  for (const char* fixture : {"seek.mp3|-c:a libmp3lame", "seek_noxing.mp3|-c:a libmp3lame -write_xing 0",
                           "seek.ogg|-c:a libvorbis", "seek.m4a|-c:a aac"}) {
    const std::string s = fixture;
    // Each entry packs the file name and the ffmpeg options into one string, divided at the bar.
    const auto bar = s.find('|');
    const auto file = make_fixture(s.substr(0, bar), tone_source(8, 44100), s.substr(bar + 1));
    auto ref = decode_file(file);
    ASSERT_EQ(ref.error, "");
    for (std::uint64_t target : {0ull, 50000ull, 200000ull}) {
      // Starts at the largest value, so if no packet follows the seek the comparison below fails
      // instead of passing on a leftover 0.
      std::uint64_t first = ~0ull;
      auto got = frames_from(file, target, 4096, &first);
      EXPECT_LE(first, target) << fixture << " " << target;
      ASSERT_EQ(got.size(), 4096u) << fixture;
      // Same audio as a straight decode, give or take codec warm-up.
      double err = 0;
      // Compares with the same absolute frames of the straight decode and keeps the largest
      // difference on the left channel. A decoder that reports a wrong position after seeking
      // shifts the wave against the reference and exceeds the limit.
      for (std::size_t i = 0; i < got.size(); ++i) err = std::max<double>(err, std::fabs(got[i].left - ref.frames[target + i].left));
      EXPECT_LT(err, 0.02) << fixture << " " << target;
    }
  }
}

TEST(Decode, SeekArithmeticFailures) {
  const auto file = make_fixture("seek_err.flac", tone_source(1, 44100), "");
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed);
  // No packet decoded yet: the rate is 0 and the time cannot be computed.
  auto s = seek_decoder(probed->decoder, 10);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Seek time out of range");
}

// ---- our own readers go first ------------------------------------------------

// A toy container: "TOYS", then raw 16-bit little-endian stereo frames.
class ToyReader final : public FormatReader {
 public:
  // The stream must know its length, since the frame count comes from it: 4004 bytes less the 4 of
  // the marker, at 4 bytes a frame, is 1000. The final seek puts the stream on the first frame,
  // where read_packet expects it.
  explicit ToyReader(ByteStream s) : stream_(std::move(s)) {
    Track t;
    // The same 7 is used in the packets and seek results. It differs from the track's index, which
    // is 0.
    t.id = 7;
    t.codec.codec = CodecId::PcmS16Le;
    t.codec.sample_rate = 8000;
    t.codec.channels.discrete = 2;
    t.codec.bits_per_sample = t.codec.bits_per_coded_sample = 16;
    t.codec.block_align = 4;
    t.time_base = TimeBase{1, 8000};
    t.frame_count = (*stream_.byte_length() - 4) / 4;
    tracks_.push_back(t);
    log_.push_back(MetadataRevision{{Tag{"INAM", "Old", StandardTag::TrackTitle}}});
    // The newest revision ends with a title of white space only, so picking simply the last title
    // tag would give a blank name.
    log_.push_back(MetadataRevision{{Tag{"INAM", "Toy", StandardTag::TrackTitle},
                                     Tag{"IART", "Maker", StandardTag::Artist},
                                     Tag{"INAM", " \t ", StandardTag::TrackTitle}}});
    stream_.seek(4);
  }
  FormatInfo format_info() const override { return {"toy", "Toy container", "toy"}; }
  MetadataLog& metadata() override { return log_; }
  const std::vector<Track>& tracks() const override { return tracks_; }
  // Delivers up to 100 frames at a time. An empty optional means the end, and it is also returned
  // when fewer than 4 bytes remain, so a partial frame is left unread.
  ReaderResult<std::optional<Packet>> read_packet() override {
    const std::uint64_t pos = stream_.position();
    if (pos + 4 > *stream_.byte_length()) return std::optional<Packet>{};
    const std::uint64_t frames = std::min<std::uint64_t>(100, (*stream_.byte_length() - pos) / 4);
    auto data = stream_.read_bytes(frames * 4);
    if (!data) return reader_fail(data.error());
    Packet p;
    p.track_id = 7;
    // The time base is 1/8000 at a rate of 8000 Hz, so timestamps count frames. At byte 404 the
    // timestamp is 100.
    p.ts = (pos - 4) / 4;
    p.duration = frames;
    p.data = std::move(*data);
    return std::optional<Packet>(std::move(p));
  }
  // Rounds down to a multiple of 100 frames, so a request for 250 lands on 200, at byte 804. Both
  // numbers are returned, because the caller has to drop the 50 frames between them. Only a
  // SeekToTimestamp is handled; std::get throws for another alternative.
  ReaderResult<SeekedTo> seek(SeekMode, const SeekTo& to) override {
    const auto ts = std::get<SeekToTimestamp>(to).ts;
    const std::uint64_t actual = static_cast<std::uint64_t>(ts) / 100 * 100;
    stream_.seek(4 + actual * 4);
    return SeekedTo{7, actual, static_cast<std::uint64_t>(ts)};
  }
  // Can only be called on an expiring reader, because it moves the stream out and leaves the
  // reader without one.
  ByteStream into_stream() && override { return std::move(stream_); }

 private:
  ByteStream stream_;
  std::vector<Track> tracks_;
  MetadataLog log_;
};

FormatRegistration toy_registration(std::vector<std::string> replaces = {}) {
  FormatRegistration reg;
  reg.short_name = "toy";
  reg.long_name = "Toy container";
  reg.identity = "toy";
  reg.marker = {'T', 'O', 'Y', 'S'};
  reg.replaces = std::move(replaces);
  // Reports an error, not a low score, when it is given fewer than 8 bytes. The tiny file in the
  // test below relies on this.
  reg.score = [](std::span<const std::uint8_t> w) -> ReaderResult<Score> {
    if (w.size() < 8) return reader_fail(ReaderError::eof("out of bounds"));
    return Score{ScoreResult::Supported, 255};
  };
  reg.open = [](ByteStream s, OpenOptions) -> ReaderResult<std::unique_ptr<FormatReader>> {
    return std::unique_ptr<FormatReader>(std::make_unique<ToyReader>(std::move(s)));
  };
  return reg;
}

TEST(Decode, RegisteredReaderIsAskedFirstByContent) {
  std::vector<unsigned char> bytes = {'T', 'O', 'Y', 'S'};
  for (int i = 0; i < 1000; ++i) {
    // The right channel mirrors the left, which makes a swap visible by its sign. The largest
    // value, 999 * 16 = 15984, fits in 16 bits.
    const std::int16_t l = static_cast<std::int16_t>(i * 16), r = static_cast<std::int16_t>(-i * 16);
    bytes.push_back(static_cast<unsigned char>(l & 0xFF));
    bytes.push_back(static_cast<unsigned char>((l >> 8) & 0xFF));
    bytes.push_back(static_cast<unsigned char>(r & 0xFF));
    bytes.push_back(static_cast<unsigned char>((r >> 8) & 0xFF));
  }
  const auto file = fixture_dir() / "toy.wav";  // the name does not matter
  testing::write_file(file, bytes);
  FormatRegistry registry;
  registry.add(toy_registration());
  auto probed = probe_audio_file(file, registry);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed->decoder.format_name(), "toy");
  EXPECT_EQ(probed->title, "Toy");  // newest revision; the blank one does not win
  EXPECT_EQ(probed->artist, "Maker");
  // Taken from the frame count the reader gave its track, before any packet was decoded.
  EXPECT_EQ(probed->declared_frames, 1000u);
  auto d = decode_all(probed->decoder);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 1000u);
  EXPECT_EQ(d.rate, 8000u);
  EXPECT_FLOAT_EQ(d.frames[10].left, 160.0f / 32768.0f);
  EXPECT_FLOAT_EQ(d.frames[10].right, -160.0f / 32768.0f);
  // The first decoder has been read to its end, so the seek is tried on a new one. One packet is
  // decoded before it to make the sample rate known.
  auto probed2 = probe_audio_file(file, registry);
  ASSERT_TRUE(probed2);
  ASSERT_TRUE(check_audio_packet(probed2->decoder));
  ASSERT_TRUE(seek_decoder(probed2->decoder, 250));
  auto p = check_audio_packet(probed2->decoder);
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->position, 200u);  // the packet holding 250; the caller drops the rest
  // Frame 50 of the packet at 200 is frame 250 of the track, whose left sample was written as
  // 4000, or about 0.122 after division by 32768.
  EXPECT_FLOAT_EQ((*p)->frames[50].left, 250.0f * 16 / 32768.0f);

  // A file too short for the reader's score fails with its text.
  const auto tiny = fixture_dir() / "tiny.toy";
  // Five bytes carry the marker, so the toy reader is chosen, but they fall short of the 8 its
  // score needs.
  testing::write_file(tiny, {'T', 'O', 'Y', 'S', 0});
  auto t = probe_audio_file(tiny, registry);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "Unsupported audio file: out of bounds");
}

TEST(Decode, ReplacedDemuxerIsNotUsed) {
  const auto wav = make_fixture("replaced.wav", tone_source(1, 44100), "-c:a pcm_s16le");
  FormatRegistry registry;
  // The toy reader takes the place of the wav demuxer, yet its marker does not match a WAV file,
  // so nothing is left that opens it.
  registry.add(toy_registration({"wav"}));
  auto r = probe_audio_file(wav, registry);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Unsupported audio file: ")) << r.error();
  FormatRegistry empty;
  // The same file opens with an empty registry, which ties the refusal above to the replacement
  // and not to the fixture.
  EXPECT_TRUE(probe_audio_file(wav, empty));
}

}  // namespace
}  // namespace tarvik::decode_test
