// Real files from sox, ffmpeg and our own writer, read by our WAV/AIFF reader
// through the prober, must give the coding we expect and exactly the samples
// that FFmpeg's own demuxer and decoder give for the same file.
#include "media/decode.h"
#include "media/streaming.h"
#include "media/wav_aiff/aiff.h"
#include "media/wav_aiff/wave.h"
#include "tests/media/wav_aiff/builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tarvik;
using namespace wa_test;

namespace files_test {
namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
    // final name is known only after the call.
    std::string t = (std::filesystem::temp_directory_path() / "tarvik-wavaiff-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    dir_ = t;
  }
  ~TempDir() {
    // The overload with an error code reports failure there instead of throwing, which would end
    // the program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Created on first use and shared by all tests of the process, then removed with its contents at
// normal exit. Tests therefore need distinct file names.
TempDir& tmp() {
  static TempDir d;
  return d;
}

// With an empty standard input a tool cannot wait for keys. Only exit status 0 counts as success.
bool run(const std::string& cmd) { return std::system((cmd + " </dev/null").c_str()) == 0; }

// A stereo signal with some noise so every bit of a sample matters.
const std::string FF_SOURCE =
    "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
    "'aevalsrc=0.6*sin(440*2*PI*t)+0.05*random(0)|0.3*sin(660*2*PI*t)-0.05*random(1):s=44100:d=0.7'";
// These are sox effects, which the command line takes after the output file; the two sines feed
// the two channels.
const std::string SOX_SOURCE = "synth 0.7 sine 440 sine 660 gain -3";

struct Decoded {
  std::string format;
  std::uint32_t rate = 0;
  std::vector<Frame> frames;
};

// Which demuxer is used depends on the registry passed in, so the same loop serves both sides of
// the comparison. The end of the stream is a successful result without a packet, while an error
// ends the whole decode.
Result<Decoded> decode_all(const std::string& path, const FormatRegistry& registry) {
  auto probed = probe_audio_file(path, registry);
  if (!probed) return fail(probed.error());
  Decoded d;
  d.format = probed->decoder.format_name();
  for (;;) {
    auto p = check_audio_packet(probed->decoder);
    if (!p) return fail(p.error());
    if (!*p) break;
    // Each packet must start at the number of frames collected so far, so a gap or an overlap
    // fails here instead of shifting the later comparison.
    if ((*p)->position != d.frames.size()) return fail("position " + std::to_string((*p)->position));
    d.frames.insert(d.frames.end(), (*p)->frames.begin(), (*p)->frames.end());
  }
  // Taken after the loop because decoding fixes the rate; the seek test below decodes one packet
  // first for the same reason.
  d.rate = probed->decoder.sample_rate();
  return d;
}

FormatRegistry& ours() {
  static FormatRegistry r;
  // The comma expression registers the readers and yields true. As the initializer of a static it
  // runs once, however often the registry is asked for.
  static bool once = (wav_aiff::register_wav_aiff_readers(r), true);
  (void)once;
  return r;
}

// Our writer: WAVE_FORMAT_EXTENSIBLE whose containers hold fewer significant bits.
std::string write_extensible(const std::string& name, std::uint16_t container, std::uint16_t valid) {
  const std::uint32_t frames = 30000;
  const unsigned bytes = container / 8u;
  Bytes data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      const double v = std::sin(i * (ch ? 0.0627 : 0.0313)) * 0.7;
      // Full scale is 2^(container - 1), 8388608 for 24 bits. The factor 0.7 keeps the peak near
      // 5.87 million, inside the signed range.
      auto s = static_cast<std::int64_t>(v * static_cast<double>(1LL << (container - 1)));
      // For 20 valid bits in 24 the shift is 4 and the mask clears the low 4 bits, so the
      // significant bits sit at the top of the container.
      s &= ~((std::int64_t{1} << (container - valid)) - 1);  // only the valid bits
      for (unsigned k = 0; k < bytes; ++k) data.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
    }
  }
  const std::string path = tmp() / name;
  // Two channels with mask 0x3, front left and right, and sub-type code 1, which is PCM.
  write_file(path, riff({{"fmt ", fmt_ext(2, 48000, container, valid, 0x3, 1)}, {"data", data}}));
  return path;
}

struct FileCase {
  std::string name;
  std::string command;  // {} is the output path; empty: written by our writer
  CodecId codec;
};

class GeneratedFiles : public ::testing::TestWithParam<FileCase> {};

// The file is read three ways: opened directly to check the codec, decoded with our readers
// registered, and decoded with an empty registry for the reference samples.
TEST_P(GeneratedFiles, SameSamplesAsFfmpeg) {
  const FileCase& c = GetParam();
  std::string path = tmp() / c.name;
  if (c.command.empty()) {
    // The name selects the sample sizes, so a new row with an empty command also needs a branch
    // here, or it is written as 12 bits in 16.
    path = c.name == "ext_20in24.wav" ? write_extensible(c.name, 24, 20) : write_extensible(c.name, 16, 12);
  } else {
    std::string cmd = c.command;
    // The command must contain {}: without it find returns npos and replace throws. The quotes
    // keep the path one shell word.
    cmd.replace(cmd.find("{}"), 2, "'" + path + "'");
    ASSERT_TRUE(run(cmd)) << cmd;
  }

  // The coding our reader picks.
  auto stream = ByteStream::open_file(path);
  ASSERT_TRUE(stream);
  // The dot matters, since the temporary directory's own name contains "aiff". The pattern matches
  // both .aiff and .aifc.
  const bool aiff = path.find(".aif") != std::string::npos;
  auto reader = aiff ? wav_aiff::open_aiff_reader(std::move(*stream)) : wav_aiff::open_wave_reader(std::move(*stream));
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->tracks()[0].codec.codec, c.codec) << wav_aiff::codec_name(reader->tracks()[0].codec.codec);

  auto mine = decode_all(path, ours());
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(mine->format, aiff ? "aiff" : "wave");
  FormatRegistry none;
  auto theirs = decode_all(path, none);
  ASSERT_TRUE(theirs) << theirs.error();
  EXPECT_EQ(mine->rate, theirs->rate);
  // Keeps two empty or nearly empty decodes from passing as equal. The generated signals last 0.7
  // s, about 30,870 frames at 44.1 kHz.
  ASSERT_GT(theirs->frames.size(), 1000u);
  ASSERT_EQ(mine->frames.size(), theirs->frames.size());
  // Differences are counted so that a wrong decode gives one failure and not one for each frame.
  std::size_t differ = 0;
  for (std::size_t i = 0; i < mine->frames.size(); ++i)
    if (!(mine->frames[i] == theirs->frames[i])) ++differ;
  EXPECT_EQ(differ, 0u);
}

// The options stand between input and output, so ffmpeg applies them to the output file.
std::string ff(const std::string& args) { return FF_SOURCE + " " + args + " {}"; }
std::string sox(const std::string& args) { return "sox -n -r 44100 -c 2 " + args + " {} " + SOX_SOURCE; }

INSTANTIATE_TEST_SUITE_P(
    Table, GeneratedFiles,
    ::testing::Values(
        FileCase{"ff_u8.wav", ff("-c:a pcm_u8"), CodecId::PcmU8},
        FileCase{"ff_s16.wav", ff("-c:a pcm_s16le"), CodecId::PcmS16Le},
        FileCase{"ff_s24.wav", ff("-c:a pcm_s24le"), CodecId::PcmS24Le},
        FileCase{"ff_s32.wav", ff("-c:a pcm_s32le"), CodecId::PcmS32Le},
        FileCase{"ff_f32.wav", ff("-c:a pcm_f32le"), CodecId::PcmF32Le},
        FileCase{"ff_f64.wav", ff("-c:a pcm_f64le"), CodecId::PcmF64Le},
        FileCase{"ff_alaw.wav", ff("-c:a pcm_alaw"), CodecId::PcmALaw},
        FileCase{"ff_mulaw.wav", ff("-c:a pcm_mulaw"), CodecId::PcmMuLaw},
        FileCase{"ff_adpcm_ms.wav", ff("-c:a adpcm_ms"), CodecId::AdpcmMs},
        FileCase{"ff_adpcm_ima.wav", ff("-c:a adpcm_ima_wav"), CodecId::AdpcmImaWav},
        FileCase{"ff_adpcm_ima_mono.wav", ff("-ac 1 -c:a adpcm_ima_wav"), CodecId::AdpcmImaWav},
        FileCase{"sox_u8.wav", sox("-b 8 -e unsigned-integer"), CodecId::PcmU8},
        FileCase{"sox_s16.wav", sox("-b 16"), CodecId::PcmS16Le},
        FileCase{"sox_s24.wav", sox("-b 24"), CodecId::PcmS24Le},
        FileCase{"sox_f32.wav", sox("-e floating-point -b 32"), CodecId::PcmF32Le},
        FileCase{"sox_alaw.wav", sox("-e a-law"), CodecId::PcmALaw},
        FileCase{"sox_ulaw.wav", sox("-e u-law"), CodecId::PcmMuLaw},
        FileCase{"sox_ms.wav", sox("-e ms-adpcm"), CodecId::AdpcmMs},
        FileCase{"sox_ima.wav", sox("-e ima-adpcm"), CodecId::AdpcmImaWav},
        FileCase{"ext_20in24.wav", "", CodecId::PcmS24Le},
        FileCase{"ext_12in16.wav", "", CodecId::PcmS16Le},
        FileCase{"sox_8.aiff", sox("-b 8"), CodecId::PcmS8},
        FileCase{"sox_16.aiff", sox("-b 16"), CodecId::PcmS16Be},
        FileCase{"sox_24.aiff", sox("-b 24"), CodecId::PcmS24Be},
        FileCase{"sox_32.aiff", sox("-b 32"), CodecId::PcmS32Be},
        FileCase{"ff_s8.aiff", ff("-c:a pcm_s8"), CodecId::PcmS8},
        FileCase{"ff_s16.aiff", ff("-c:a pcm_s16be"), CodecId::PcmS16Be},
        FileCase{"ff_s24.aiff", ff("-c:a pcm_s24be"), CodecId::PcmS24Be},
        FileCase{"sox_none.aifc", sox("-b 16"), CodecId::PcmS16Be},
        FileCase{"ff_sowt.aifc", ff("-c:a pcm_s16le -f aiff"), CodecId::PcmS16Le},
        FileCase{"ff_fl32.aifc", ff("-c:a pcm_f32be -f aiff"), CodecId::PcmF32Be},
        FileCase{"ff_alaw.aifc", ff("-c:a pcm_alaw -f aiff"), CodecId::PcmALaw},
        FileCase{"ff_ulaw.aifc", ff("-c:a pcm_mulaw -f aiff"), CodecId::PcmMuLaw}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique: "ff_u8.wav" becomes "ff_u8_wav".
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---- through the track loader ----

TEST(WavAiffLoading, Id3TitleWinsOverName) {
  const std::string path = tmp() / "titled.aiff";
  // The common chunk declares 0 frames, so the expected length of 1000 can only come from the
  // sound data: 4000 bytes at 4 per frame.
  write_file(path, form("AIFF", {{"COMM", comm(2, 0, 16, 44100)},
                                 {"NAME", Bytes{'X'}},
                                 {"ID3 ", id3_title("Y")},
                                 {"SSND", ssnd(Bytes(4000, 0))}}));
  auto t = load_audio_track(path);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->title, "Y");
  EXPECT_EQ(t->length(), 1000u);
}

TEST(WavAiffLoading, NoSoundDataIsNoDecodableAudio) {
  const std::string path = tmp() / "silent.aiff";
  // The 100 declared frames must not count when there is no sound data chunk.
  write_file(path, form("AIFF", {{"COMM", comm(2, 100, 16, 44100)}}));
  auto t = load_audio_track(path);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "The file contains no decodable audio");
}

TEST(WavAiffLoading, RejectedFileIsNotHandedToFfmpeg) {
  // FFmpeg would play this (it ignores the fact chunk's size); ours refuses it.
  const std::string path = tmp() / "badfact.wav";
  // The fact body has 8 bytes instead of a single 32-bit frame count. The rest of the file is
  // valid, so only that chunk can cause the refusal.
  write_file(path, riff({{"fmt ", fmt_pcm(2, 44100, 16)}, {"fact", Bytes(8, 0)}, {"data", Bytes(4000, 0)}}));
  auto t = load_audio_track(path);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "Unsupported audio file: malformed stream: wav: malformed fact chunk");
}

TEST(WavAiffLoading, SeekThroughTheDecoder) {
  const std::string path = tmp() / "seek.wav";
  ASSERT_TRUE(run(FF_SOURCE + " -c:a pcm_s16le '" + path + "'"));
  auto all = decode_all(path, ours());
  ASSERT_TRUE(all) << all.error();
  auto probed = probe_audio_file(path, ours());
  ASSERT_TRUE(probed);
  ASSERT_TRUE(check_audio_packet(probed->decoder));  // fixes the rate
  ASSERT_TRUE(seek_decoder(probed->decoder, 5000));
  std::vector<Frame> got;
  std::uint64_t first = 0;
  // Asking for 3000 frames takes the check over several packets after the seek, not just the
  // first.
  while (got.size() < 3000) {
    auto p = check_audio_packet(probed->decoder);
    ASSERT_TRUE(p && *p);
    if (got.empty()) first = (*p)->position;
    got.insert(got.end(), (*p)->frames.begin(), (*p)->frames.end());
  }
  // The decoder may land on a packet start before the target but not after it. The comparison
  // therefore begins at the position the first packet reports.
  ASSERT_LE(first, 5000u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], all->frames[first + i]) << i;
}

}  // namespace
}  // namespace files_test
