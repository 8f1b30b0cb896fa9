#include "media/streaming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "media/decode.h"
#include "tests/support/wait.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::fixture_dir;
using testing::wait_for_decoders;
using testing::make_fixture;
using testing::tone_source;

std::vector<Frame> reference(const std::filesystem::path& file) {
  std::vector<Frame> out;
  auto probed = probe_audio_file(file);
  EXPECT_TRUE(probed);
  if (!probed) return out;
  for (;;) {
    auto p = check_audio_packet(probed->decoder);
    if (!p || !*p) break;
    out.insert(out.end(), (*p)->frames.begin(), (*p)->frames.end());
  }
  return out;
}

// Waits out Pending answers, as the deck does block after block.
FrameRead read_when_ready(StreamingSource& s, std::uint64_t index, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const FrameRead r = s.streaming_read_frame(index);
    if (r.kind != FrameReadKind::Pending || std::chrono::steady_clock::now() > until) return r;
    std::this_thread::sleep_for(200us);
  }
}

// Reads from index on until the answer is no longer Frames.
struct Run {
  std::vector<Frame> frames;
  FrameReadKind last = FrameReadKind::Pending;
};
Run read_run(StreamingSource& s, std::uint64_t from, std::uint64_t max = ~0ull) {
  Run run;
  for (std::uint64_t i = from; run.frames.size() < max; ++i) {
    const FrameRead r = read_when_ready(s, i);
    run.last = r.kind;
    if (r.kind != FrameReadKind::Frames) break;
    run.frames.push_back(r.first);
  }
  return run;
}

TEST(LoadAudioTrack, ShortFileIsHeldWhole) {
  const auto file = make_fixture("short.flac", tone_source(1.5, 44100), "-metadata title=Short -metadata artist=Me");
  const std::size_t before = live_streaming_decoders();
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->frames.size(), 66150u);
  EXPECT_EQ(t->source, nullptr);
  EXPECT_EQ(t->length(), 66150u);
  EXPECT_EQ(t->sample_rate, 44100u);
  EXPECT_EQ(t->title, "Short");
  EXPECT_EQ(t->artist, "Me");
  EXPECT_EQ(live_streaming_decoders(), before);
  EXPECT_EQ(t->frames, reference(file));
}

TEST(LoadAudioTrack, LongerFileStreamsFromADecoderThread) {
  const auto file = make_fixture("three.flac", tone_source(3, 44100), "");
  const auto ref = reference(file);
  ASSERT_EQ(ref.size(), 132300u);
  ASSERT_TRUE(wait_for_decoders(0));
  {
    auto t = load_audio_track(file);
    ASSERT_TRUE(t) << t.error();
    ASSERT_NE(t->source, nullptr);
    EXPECT_TRUE(t->frames.empty());
    EXPECT_EQ(live_streaming_decoders(), 1u);
    auto& s = *t->source;
    EXPECT_EQ(s.streaming_length(), 132300u);
    EXPECT_FALSE(s.streaming_is_empty());
    EXPECT_GE(s.streaming_decoded_frames(), 88200u);  // the prefill
    // The prefill is readable at once.
    const FrameRead first = s.streaming_read_frame(0);
    ASSERT_EQ(first.kind, FrameReadKind::Frames);
    EXPECT_EQ(first.first, ref[0]);
    EXPECT_EQ(first.second, ref[1]);

    auto run = read_run(s, 0);
    EXPECT_EQ(run.last, FrameReadKind::End);
    ASSERT_EQ(run.frames.size(), ref.size());
    EXPECT_EQ(run.frames, ref);
    const FrameRead last = read_when_ready(s, 132299);
    ASSERT_EQ(last.kind, FrameReadKind::Frames);
    EXPECT_EQ(last.first, ref.back());
    EXPECT_EQ(last.second, ref.back());
    EXPECT_EQ(s.streaming_read_frame(132300).kind, FrameReadKind::End);
    EXPECT_EQ(s.streaming_take_error(), std::nullopt);
  }
  // Dropping the track ends its decoder thread.
  EXPECT_TRUE(wait_for_decoders(0, 5s));
}

// A file that declares no length plays at once on the guess and is counted
// meanwhile; the count replaces the guess.
TEST(LoadAudioTrack, FileWithoutDeclaredLengthPlaysWhileItIsCounted) {
  const auto file = testing::guessed_length_mp3("noxing.mp3", 44100);
  const auto ref = reference(file);
  auto probed = probe_audio_file(file);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_FALSE(probed->declared_frames);
  ASSERT_TRUE(probed->estimated_frames);
  EXPECT_GT(*probed->estimated_frames, ref.size() * 3 / 2);

  ASSERT_TRUE(wait_for_decoders(0));
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  ASSERT_NE(t->source, nullptr);
  auto& s = *t->source;
  EXPECT_EQ(s.streaming_read_frame(0).kind, FrameReadKind::Frames);
  const std::uint64_t length = s.streaming_length();
  EXPECT_TRUE(length == *probed->estimated_frames || length == ref.size()) << length;  // the guess, or the count
  ASSERT_TRUE(test::wait_until([&] { return s.streaming_length_known(); }, 10s, 1ms));
  EXPECT_EQ(s.streaming_length(), ref.size());
  auto run = read_run(s, 0);
  EXPECT_EQ(run.last, FrameReadKind::End);
  ASSERT_EQ(run.frames.size(), ref.size());
  EXPECT_EQ(run.frames, ref);
  // Dropping the track ends the decoder and any count still running.
  t = fail("released");
  EXPECT_TRUE(wait_for_decoders(0, 5s));
}

// Every container streams the same frames as a straight decode, whether it
// declares its length or is counted first and sought back.
TEST(LoadAudioTrack, StreamsEveryFormatLikeAStraightDecode) {
  const std::pair<const char*, const char*> cases[] = {
      {"st.mp3", "-c:a libmp3lame"},          {"st_noxing.mp3", "-c:a libmp3lame -write_xing 0"},
      {"st.aac", "-c:a aac"},                 {"st.m4a", "-c:a aac"},
      {"st_alac.m4a", "-c:a alac"},           {"st.ogg", "-c:a libvorbis"},
      {"st.mka", "-c:a libvorbis"},           {"st.caf", "-c:a alac"},
      {"st.wav", "-c:a pcm_s16le"},           {"st.aiff", "-c:a pcm_s16be"},
      {"st_ms.wav", "-c:a adpcm_ms"},
  };
  for (const auto& [name, codec] : cases) {
    const auto file = make_fixture(name, tone_source(3, 44100), codec);
    const auto ref = reference(file);
    auto t = load_audio_track(file);
    ASSERT_TRUE(t) << name << ": " << t.error();
    ASSERT_NE(t->source, nullptr) << name;
    auto run = read_run(*t->source, 0);
    EXPECT_EQ(run.last, FrameReadKind::End) << name;
    EXPECT_EQ(t->source->streaming_length(), run.frames.size()) << name;
    ASSERT_NEAR(static_cast<double>(run.frames.size()), static_cast<double>(ref.size()), 2.0) << name;
    double worst = 0;
    for (std::size_t i = 0; i < std::min(ref.size(), run.frames.size()); ++i)
      worst = std::max<double>(worst, std::fabs(run.frames[i].left - ref[i].left));
    EXPECT_LT(worst, 0.02) << name;
  }
}

TEST(LoadAudioTrack, SeeksInsideAndBeyondTheDecodedWindow) {
  const auto file = make_fixture("ten.flac", tone_source(10, 44100), "");
  const auto ref = reference(file);
  ASSERT_EQ(ref.size(), 441000u);
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;

  // Inside the frames held: answered at once, no seek of the file.
  EXPECT_TRUE(s.streaming_holds(44100));
  s.streaming_set_position(44100);
  FrameRead r = s.streaming_read_frame(44100);
  ASSERT_EQ(r.kind, FrameReadKind::Frames);
  EXPECT_EQ(r.first, ref[44100]);

  // Far ahead: Pending until the decoder has sought there, then exact frames.
  const std::uint64_t far = 7 * 44100 + 123;
  s.streaming_set_position(far);
  const bool held_at_once = s.streaming_holds(far);
  r = s.streaming_read_frame(far);
  if (r.kind == FrameReadKind::Frames) EXPECT_EQ(r.first, ref[far]);  // only if this thread was held up
  else EXPECT_EQ(r.kind, FrameReadKind::Pending);
  if (r.kind == FrameReadKind::Pending) {
    EXPECT_FALSE(held_at_once);  // a wait for the decoder, not a stall
  }
  auto run = read_run(s, far, 20000);
  ASSERT_EQ(run.frames.size(), 20000u);
  for (std::size_t i = 0; i < run.frames.size(); ++i) ASSERT_EQ(run.frames[i], ref[far + i]) << i;
  EXPECT_TRUE(s.streaming_holds(far + 19998));  // read with its successor
  EXPECT_FALSE(s.streaming_holds(1000));  // given back: a read there seeks
  EXPECT_TRUE(s.streaming_holds(441000));  // past the end a read answers End at once

  // Back before the first frame held: the file is sought again.
  s.streaming_set_position(1000);
  run = read_run(s, 1000, 20000);
  ASSERT_EQ(run.frames.size(), 20000u);
  for (std::size_t i = 0; i < run.frames.size(); ++i) ASSERT_EQ(run.frames[i], ref[1000 + i]) << i;

  // Beyond the length the wanted position is the last frame.
  s.streaming_set_position(10'000'000);
  r = read_when_ready(s, 440999);
  ASSERT_EQ(r.kind, FrameReadKind::Frames);
  EXPECT_EQ(r.first, ref.back());
  EXPECT_EQ(s.streaming_read_frame(441000).kind, FrameReadKind::End);
}

// A track that waits on its deck costs nothing: once its decoder is far
// enough ahead it sleeps (a thread that polled every few milliseconds would
// wake hundreds of times a second), and a seek still wakes it at once.
TEST(LoadAudioTrack, AnIdleDecoderSleepsUntilTheReaderNeedsIt) {
  const auto file = make_fixture("idle.flac", tone_source(10, 44100), "");
  const auto ref = reference(file);
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (s.streaming_decoded_frames() < 4 * 44100 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  const std::uint64_t before = test::wakeups_of({"track-decoder"});
  std::this_thread::sleep_for(1s);
  EXPECT_LE(test::wakeups_of({"track-decoder"}) - before, 15u);

  const std::uint64_t far = 8 * 44100;
  s.streaming_set_position(far);
  const auto asked = std::chrono::steady_clock::now();
  const FrameRead r = read_when_ready(s, far);
  ASSERT_EQ(r.kind, FrameReadKind::Frames);
  EXPECT_EQ(r.first, ref[far]);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
}

TEST(LoadAudioTrack, DecoderStaysAtMostFourSecondsAhead) {
  const auto file = make_fixture("twelve.flac", tone_source(12, 44100), "");
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;
  ASSERT_EQ(read_when_ready(s, 0).kind, FrameReadKind::Frames);
  // Give the thread time to fill up; it must stop near 4 s (plus one packet).
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (s.streaming_decoded_frames() < 4 * 44100 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(s.streaming_decoded_frames(), 4u * 44100);
  EXPECT_LE(s.streaming_decoded_frames(), 4u * 44100 + 16384);
  // Moving on lets it decode further.
  ASSERT_EQ(read_when_ready(s, 3 * 44100).kind, FrameReadKind::Frames);
  const auto until2 = std::chrono::steady_clock::now() + 2s;
  while (s.streaming_decoded_frames() < 7 * 44100 && std::chrono::steady_clock::now() < until2)
    std::this_thread::sleep_for(2ms);
  EXPECT_GE(s.streaming_decoded_frames(), 7u * 44100);
}

TEST(LoadAudioTrack, LengthIsCorrectedAtTheEndOfTheFile) {
  // The header declares 12 s; the file holds about 9. Before anything is read
  // the decoder stays within its read-ahead, far from the real end, so the
  // declared length is what the source tells.
  const auto file = make_fixture("short_by_three.wav", tone_source(12, 44100), "-c:a pcm_s16le");
  auto bytes = testing::read_file(file);
  bytes.resize(bytes.size() * 3 / 4);
  testing::write_file(file, bytes);
  const auto ref = reference(file);
  ASSERT_LT(ref.size(), 12u * 44100);
  ASSERT_GT(ref.size(), (kPrefillSeconds + kReadAheadSeconds + 1) * 44100);
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;
  EXPECT_EQ(s.streaming_length(), 12u * 44100);
  auto run = read_run(s, 0);
  EXPECT_EQ(run.last, FrameReadKind::End);
  EXPECT_EQ(run.frames.size(), ref.size());
  EXPECT_EQ(s.streaming_length(), ref.size());
  EXPECT_EQ(s.streaming_read_frame(ref.size() + 10).kind, FrameReadKind::End);
}

TEST(LoadAudioTrack, CorruptPacketPlaysHeldFramesThenFails) {
  const auto file = make_fixture("corrupt_stream.flac", tone_source(8, 44100), "");
  const auto clean = reference(file);
  testing::corrupt_middle(file, 4000);
  ASSERT_TRUE(wait_for_decoders(0));
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;
  auto run = read_run(s, 0);
  EXPECT_EQ(run.last, FrameReadKind::Failed);
  ASSERT_GT(run.frames.size(), 3u * 44100);
  ASSERT_LT(run.frames.size(), 5u * 44100);
  for (std::size_t i = 0; i < run.frames.size(); ++i) ASSERT_EQ(run.frames[i], clean[i]) << i;
  auto error = s.streaming_take_error();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("Cannot decode audio: ")) << *error;
  EXPECT_EQ(s.streaming_take_error(), error);  // a copy; the engine reports it once
  // Frames held before the failure are still played after it is known.
  const std::uint64_t held = run.frames.size() - 100;
  const FrameRead again = s.streaming_read_frame(held);
  ASSERT_EQ(again.kind, FrameReadKind::Frames);
  EXPECT_EQ(again.first, clean[held]);
  // The decoder thread ended with the error although the track is still held.
  EXPECT_TRUE(wait_for_decoders(0));
}

TEST(LoadAudioTrack, Failures) {
  auto missing = load_audio_track(fixture_dir() / "missing.flac");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open file: No such file or directory");

  // A WAV whose data chunk is empty.
  const std::vector<unsigned char> empty_wav = {
      'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
      0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  const auto silent = fixture_dir() / "empty.wav";
  testing::write_file(silent, empty_wav);
  auto none = load_audio_track(silent);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "The file contains no decodable audio");

  const auto file = make_fixture("cancel.flac", tone_source(1, 44100), "");
  std::atomic<std::uint64_t> generation{5};
  auto cancelled = load_audio_track(file, LoadCancel{&generation, 4});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Loading cancelled");
  EXPECT_TRUE(load_audio_track(file, LoadCancel{&generation, 5}));
}

TEST(LoadAudioTrack, BlankTitleFallsBackToTheFileName) {
  const auto blank = make_fixture("Blank Title.flac", tone_source(0.5, 44100), "-metadata 'title=  \t '");
  auto t = load_audio_track(blank);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->title, "Blank Title.flac");
  const auto untagged = make_fixture("untagged.ogg", tone_source(0.5, 44100), "-c:a libvorbis");
  auto u = load_audio_track(untagged);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->title, "untagged.ogg");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// The reader runs right behind the decoder thread, so the thread decodes and
// hands over packets the whole time: a frame that the decoder has already
// reported decoded must never be answered Pending.
TEST(StreamingHandOver, DecodedFramesAreNeverPendingWhileTheDecoderWorks) {
  const auto file = make_fixture("hammer.flac", tone_source(40, 44100), "");
  auto t = load_audio_track(file);
  ASSERT_TRUE(t) << t.error();
  auto& s = *t->source;
  const std::uint64_t length = s.streaming_length();
  std::uint64_t pending_but_decoded = 0, pending_but_held = 0, waits = 0;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (std::uint64_t a = 0; a < length && std::chrono::steady_clock::now() < give_up;) {
    const std::uint64_t decoded = s.streaming_decoded_frames();
    const bool held = s.streaming_holds(a);
    const FrameRead r = s.streaming_read_frame(a);
    if (r.kind == FrameReadKind::Frames) {
      ++a;
      continue;
    }
    ASSERT_EQ(r.kind, FrameReadKind::Pending) << a;
    if (a + 1 < decoded) ++pending_but_decoded;
    if (held) ++pending_but_held;
    ++waits;
    std::this_thread::yield();
  }
  std::printf("reader waited %llu times for the decoder\n", static_cast<unsigned long long>(waits));
  EXPECT_EQ(pending_but_decoded, 0u);
  EXPECT_EQ(pending_but_held, 0u);
  EXPECT_EQ(s.streaming_read_frame(length).kind, FrameReadKind::End);
}

}  // namespace
}  // namespace tarvik
