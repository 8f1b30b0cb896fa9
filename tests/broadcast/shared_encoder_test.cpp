// Shared encoders: one LAME encoder per bitrate, its packets offered to the
// queue of every worker that listens, and where MP3 frames begin.
#include "broadcast/shared_encoder.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/broadcast/mp3_frames.h"

namespace tarvik::shared_encoder_test {
namespace {

using test::frame_offsets;

BroadcastFrames tone_block(std::size_t index, int rate = 48000) {
  BroadcastFrames f{};
  for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
    double t = static_cast<double>(index * BLOCK_FRAMES + i) / rate;
    f[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t));
    f[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 659.25 * t));
  }
  return f;
}

// LAME with the live settings on its own: what one encoder makes of blocks
// 0..n-1, and the stream offset where each call's output starts.
struct Reference {
  std::string bytes;
  std::vector<std::size_t> chunk_starts;
};
Reference reference(std::size_t n, int kbps, int rate = 48000) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 2);
  lame_set_in_samplerate(gf, rate);
  lame_set_brate(gf, kbps);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 0);
  lame_init_params(gf);
  Reference r;
  std::vector<unsigned char> buf(kMp3BufferBytes);
  for (std::size_t i = 0; i < n; ++i) {
    auto f = tone_block(i, rate);
    int k = lame_encode_buffer_interleaved_ieee_float(gf, f.data(), 256, buf.data(), static_cast<int>(buf.size()));
    if (k > 0) {
      r.chunk_starts.push_back(r.bytes.size());
      r.bytes.append(reinterpret_cast<char*>(buf.data()), k);
    }
  }
  lame_close(gf);
  return r;
}

std::string bytes_of(const std::vector<std::shared_ptr<const Mp3Packet>>& packets) {
  std::string s;
  for (auto& p : packets) s.append(p->bytes.begin(), p->bytes.end());
  return s;
}

std::vector<std::shared_ptr<const Mp3Packet>> take_all(Receiver<WorkerBlock>& q) {
  std::vector<std::shared_ptr<const Mp3Packet>> out;
  while (auto b = q.try_recv()) out.push_back(b->packet);
  return out;
}

SharedFlag flag() { return std::make_shared<std::atomic<bool>>(false); }

// A server's hold on the encoder at kbps (none, and a failure, if refused).
std::unique_ptr<EncoderLease> lease(SharedEncoders& encoders, std::uint32_t kbps) {
  auto l = encoders.acquire(kbps);
  if (!l) ADD_FAILURE() << l.error().text;
  return l ? std::move(*l) : nullptr;
}

TEST(Mp3FrameLength, ReadsLayerThreeHeadersOnly) {
  struct Case {
    unsigned char h[4];
    std::size_t length;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x94, 0x00}, 384},   // MPEG-1, 128 kbit/s, 48 kHz
      {{0xFF, 0xFB, 0xE4, 0x00}, 960},   // 320 kbit/s, 48 kHz
      {{0xFF, 0xFB, 0x90, 0x00}, 417},   // 128 kbit/s, 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x00}, 418},   // the same, padded
      {{0xFF, 0xF3, 0x84, 0x00}, 192},   // MPEG-2, 64 kbit/s, 24 kHz
      {{0xFF, 0xE3, 0x84, 0x00}, 384},   // MPEG-2.5, 64 kbit/s, 12 kHz
      {{0xFF, 0xFD, 0x94, 0x00}, 0},     // Layer II
      {{0xFF, 0xEB, 0x94, 0x00}, 0},     // reserved version
      {{0xFF, 0xFB, 0xF4, 0x00}, 0},     // bitrate index 15
      {{0xFF, 0xFB, 0x0C, 0x00}, 0},     // free format, reserved rate
      {{0xFE, 0xFB, 0x94, 0x00}, 0},     // no sync
  };
  for (const auto& c : cases) EXPECT_EQ(mp3_frame_length(c.h), c.length) << int(c.h[1]) << " " << int(c.h[2]);
}

// LAME hands its frames over in pieces that end anywhere; the walker must
// find every frame that begins in a piece, however the stream is cut, and
// find its way back after bytes that are no frame at all.
TEST(Mp3FrameWalker, FindsTheFirstFrameOfEveryPiece) {
  for (int rate : {48000, 44100}) {  // 44.1 kHz pads some frames
    Reference r = reference(400, 128, rate);
    const std::vector<std::size_t> frames = frame_offsets(r.bytes);
    ASSERT_GT(frames.size(), 80u);
    // The very first header is known only once it is whole; every later
    // frame follows the one before.
    auto first_in = [&](std::size_t from, std::size_t to) {
      for (std::size_t f : frames)
        if (f >= from && f < to && (f > 0 || to >= 4)) return f - from;
      return kNoFrameStart;
    };
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{97}, std::size_t{1000}}) {
      Mp3FrameWalker walker;
      const auto* data = reinterpret_cast<const unsigned char*>(r.bytes.data());
      for (std::size_t at = 0; at < r.bytes.size(); at += piece) {
        std::size_t n = std::min(piece, r.bytes.size() - at);
        ASSERT_EQ(walker.walk({data + at, n}), first_in(at, at + n)) << rate << " piece " << piece << " at " << at;
      }
    }
    // LAME's own pieces, after some bytes that are not a frame.
    Mp3FrameWalker walker;
    const unsigned char junk[] = {0x00, 0xFF, 0xFF, 0x12, 0xFF};
    EXPECT_EQ(walker.walk(junk), kNoFrameStart);
    r.chunk_starts.push_back(r.bytes.size());
    for (std::size_t i = 0; i + 1 < r.chunk_starts.size(); ++i) {
      std::size_t from = r.chunk_starts[i], to = r.chunk_starts[i + 1];
      EXPECT_EQ(walker.walk({reinterpret_cast<const unsigned char*>(r.bytes.data()) + from, to - from}),
                first_in(from, to));
    }
  }
}

TEST(SharedEncoders, ServersAtOneBitrateShareOneEncoderAndItsBytes) {
  auto encoders = std::make_shared<SharedEncoders>(48000);
  auto a = lease(*encoders, 320);
  auto b = lease(*encoders, 320);
  auto c = lease(*encoders, 128);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(encoders->encoders(), 2u);
  EXPECT_EQ(encoders->encoding(), 0u);  // nobody listens yet
  auto qa = a->listen(flag());
  auto qb = b->listen(flag());
  auto qc = c->listen(flag());
  EXPECT_EQ(encoders->encoding(), 2u);

  auto text = std::make_shared<const std::string>("Artist - Title");
  std::vector<std::shared_ptr<const Mp3Packet>> pa, pb, pc;
  for (std::size_t i = 0; i < 200; ++i) {
    encoders->encode_block(text, tone_block(i));
    for (auto& p : take_all(qa)) pa.push_back(p);
    for (auto& p : take_all(qb)) pb.push_back(p);
    for (auto& p : take_all(qc)) pc.push_back(p);
  }
  // One packet object per block and bitrate, handed to both servers.
  ASSERT_EQ(pa.size(), pb.size());
  for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i], pb[i]) << i;
  // Empty packets only carry the first text: a worker wakes for audio.
  for (std::size_t i = 1; i < pa.size(); ++i) EXPECT_FALSE(pa[i]->bytes.empty()) << i;
  // Encoded once: exactly what one encoder of each bitrate makes.
  EXPECT_EQ(bytes_of(pa), reference(200, 320).bytes);
  EXPECT_EQ(bytes_of(pc), reference(200, 128).bytes);
  EXPECT_EQ(pa.front()->text, text);
}

TEST(SharedEncoders, AServerThatFallsBehindLosesOnlyItsOwnQueue) {
  auto encoders = std::make_shared<SharedEncoders>(48000);
  auto fast = lease(*encoders, 192);
  auto slow = lease(*encoders, 192);
  ASSERT_TRUE(fast && slow);
  SharedFlag fast_overflow = flag(), slow_overflow = flag();
  auto qf = fast->listen(fast_overflow);
  auto qs = slow->listen(slow_overflow);  // never read
  auto text = std::make_shared<const std::string>("");
  std::vector<std::shared_ptr<const Mp3Packet>> got;
  const std::size_t blocks = 400;  // ~90 frames, far more than one queue holds
  for (std::size_t i = 0; i < blocks; ++i) {
    encoders->encode_block(text, tone_block(i));
    for (auto& p : take_all(qf)) got.push_back(p);
  }
  EXPECT_TRUE(slow_overflow->load());
  EXPECT_FALSE(fast_overflow->load());
  EXPECT_EQ(bytes_of(got), reference(blocks, 192).bytes);  // nothing lost, nothing reset
  EXPECT_EQ(take_all(qs).size(), kListenerQueueCapacity);

  // The slow one reconnects: a new queue, the same running encoder, and its
  // audio starts where a frame starts.
  slow.reset();
  EXPECT_EQ(encoders->encoders(), 1u);
  auto again = lease(*encoders, 192);
  ASSERT_TRUE(again);
  auto qa = again->listen(flag());
  std::string joined, fast_after;
  std::size_t frame_start = kNoFrameStart;
  for (std::size_t i = blocks; i < blocks + 60; ++i) {
    encoders->encode_block(text, tone_block(i));
    for (auto& p : take_all(qa)) {
      if (frame_start == kNoFrameStart && p->frame_start != kNoFrameStart) {
        frame_start = p->frame_start;
        joined.append(p->bytes.begin() + static_cast<std::ptrdiff_t>(p->frame_start), p->bytes.end());
      } else if (frame_start != kNoFrameStart) {
        joined.append(p->bytes.begin(), p->bytes.end());
      }
    }
    for (auto& p : take_all(qf)) fast_after.append(p->bytes.begin(), p->bytes.end());
  }
  ASSERT_NE(frame_start, kNoFrameStart);
  ASSERT_GT(joined.size(), 1000u);
  EXPECT_TRUE(fast_after.ends_with(joined));
  const std::string whole = reference(blocks + 60, 192).bytes;
  const auto frames = frame_offsets(whole);
  const std::size_t at = whole.size() - joined.size();
  EXPECT_TRUE(std::find(frames.begin(), frames.end(), at) != frames.end()) << at;
}

TEST(SharedEncoders, TheLastServerFlushesAndClosesTheEncoder) {
  auto encoders = std::make_shared<SharedEncoders>(48000);
  auto a = lease(*encoders, 128);
  auto b = lease(*encoders, 128);
  ASSERT_TRUE(a && b);
  auto qa = a->listen(flag());
  auto qb = b->listen(flag());
  auto text = std::make_shared<const std::string>("");
  for (std::size_t i = 0; i < 50; ++i) encoders->encode_block(text, tone_block(i));
  // Another server still streams from it: no tail, the encoder goes on.
  EXPECT_TRUE(a->finish().empty());
  a.reset();
  EXPECT_EQ(encoders->encoders(), 1u);
  EXPECT_EQ(encoders->encoding(), 1u);
  EXPECT_FALSE(b->finish().empty());
  EXPECT_EQ(encoders->encoders(), 0u);  // the next server gets a fresh one
  b.reset();
  auto c = lease(*encoders, 128);
  ASSERT_TRUE(c);
  EXPECT_EQ(encoders->encoders(), 1u);
  c.reset();
  EXPECT_EQ(encoders->encoders(), 0u);
}

// A server that still held the encoder while connecting, when the last one
// streaming from it left, starts it afresh: no stale audio leads its stream.
TEST(SharedEncoders, AnEncoderNobodyStreamsFromStartsAfresh) {
  auto encoders = std::make_shared<SharedEncoders>(48000);
  auto streaming = lease(*encoders, 128);
  auto connecting = lease(*encoders, 128);
  ASSERT_TRUE(streaming && connecting);
  auto q = streaming->listen(flag());
  auto text = std::make_shared<const std::string>("");
  for (std::size_t i = 500; i < 540; ++i) encoders->encode_block(text, tone_block(i));
  streaming.reset();
  EXPECT_EQ(encoders->encoders(), 1u);
  auto qc = connecting->listen(flag());
  std::vector<std::shared_ptr<const Mp3Packet>> got;
  for (std::size_t i = 0; i < 100; ++i) {
    encoders->encode_block(text, tone_block(i));
    for (auto& p : take_all(qc)) got.push_back(p);
  }
  EXPECT_EQ(bytes_of(got), reference(100, 128).bytes);
}

TEST(SharedEncoders, SetUpFailuresNameTheSetting) {
  auto encoders = std::make_shared<SharedEncoders>(0);
  auto e = encoders->acquire(128);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text, "Unsupported MP3 sample rate");
  EXPECT_TRUE(e.error().unsupported);
  EXPECT_EQ(encoders->encoders(), 0u);
}

}  // namespace
}  // namespace tarvik::shared_encoder_test
