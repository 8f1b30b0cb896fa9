#include "media/cart_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio_fixtures.h"
#include "util/thread.h"

using namespace tarvik;
using namespace std::chrono_literals;

namespace cart_loader_test {
namespace {

DeckTrack whole_track(std::size_t n, std::uint32_t rate = 44100) {
  DeckTrack t;
  t.sample_rate = rate;
  t.frames.resize(n);
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) t.frames[i] = {static_cast<float>(i), -1.0f};
  return t;
}

// A stand-in streaming source: frames [0, available) are at hand; frame i is (i, -i).
class FakeSource final : public StreamingSource {
 public:
  FakeSource(std::uint64_t length, std::uint64_t available) : length_(length), available_(available) {}
  std::uint64_t streaming_length() const noexcept override { return length_.load(); }
  bool streaming_length_known() const noexcept override { return known_.load(); }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t i) noexcept override {
    if (i >= available()) return std::nullopt;
    const auto f = [](std::uint64_t k) { return Frame{static_cast<float>(k), -static_cast<float>(k)}; };
    return std::pair{f(i), f(std::min(i + 1, length_.load() - 1))};
  }
  FrameRead streaming_read_frame(std::uint64_t) noexcept override { return FrameRead::pending(); }
  std::uint64_t streaming_decoded_frames() const noexcept override { return available(); }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override {
    std::lock_guard l(mu_);
    return error_;
  }
  void set_error(std::string e) {
    std::lock_guard l(mu_);
    error_ = std::move(e);
  }

  // The frame count as a counter another thread may keep raising after the
  // source is gone.
  std::shared_ptr<std::atomic<std::uint64_t>> feed() {
    if (!feed_) feed_ = std::make_shared<std::atomic<std::uint64_t>>(available_.load());
    return feed_;
  }

  std::atomic<std::uint64_t> length_;
  std::atomic<std::uint64_t> available_;
  std::atomic<bool> known_{true};

 private:
  std::uint64_t available() const noexcept { return feed_ ? feed_->load() : available_.load(); }
  std::shared_ptr<std::atomic<std::uint64_t>> feed_;
  std::mutex mu_;
  std::optional<std::string> error_;
};

DeckTrack streaming_track(std::unique_ptr<FakeSource> source, std::uint32_t rate = 32000) {
  DeckTrack t;
  t.sample_rate = rate;
  t.source = std::move(source);
  return t;
}

std::atomic<std::uint64_t> g_cell{5};

Result<std::shared_ptr<const CartAudio>> load_with(DeckTrack track, std::chrono::milliseconds stall = kCartStallTimeout) {
  auto shared = std::make_shared<DeckTrack>(std::move(track));
  CartDecodeFn decode = [shared](const std::filesystem::path&, const std::atomic<std::uint64_t>&,
                                 std::uint64_t) -> Result<DeckTrack> { return std::move(*shared); };
  return load_cart_audio("/x.wav", g_cell, 5, decode, stall);
}

// Polls like the engine loop until a result arrives or the time is up.
std::optional<CartLoadResult> poll_until(CartLoader& loader, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = poll_cart_loader(loader)) return r;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// A decoder for tests of supersession: a path named "slow…" blocks until its
// generation changes (then it answers "Loading cancelled", as the track
// loader does); any other path gives a short track whose first frame tells
// the path's length.
Result<DeckTrack> gated_decode(const std::filesystem::path& path, const std::atomic<std::uint64_t>& gen,
                               std::uint64_t wanted) {
  if (path.filename().string().starts_with("slow")) {
    while (gen.load() == wanted) std::this_thread::sleep_for(1ms);
    return fail(kTextCartLoadCancelled);
  }
  DeckTrack t = whole_track(16, 48000);
  t.frames[0] = {static_cast<float>(path.string().size()), 0.0f};
  return t;
}

}  // namespace

TEST(CartLoader, WholeTrackBecomesCartAudio) {
  auto r = load_with(whole_track(1000, 44100));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)->frames.size(), 1000u);
  EXPECT_EQ((*r)->sample_rate, 44100u);
  EXPECT_EQ((*r)->frames[3], (Frame{3.0f, -1.0f}));
}

TEST(CartLoader, SlotLimitForWholeAndStreamingTracks) {
  EXPECT_TRUE(load_with(whole_track(kCartSlotMaxFrames)).has_value());
  auto over = load_with(whole_track(kCartSlotMaxFrames + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Cart audio exceeds the 32 MiB limit");

  // Declared too long: refused before any copying.
  auto declared = load_with(streaming_track(std::make_unique<FakeSource>(kCartSlotMaxFrames + 1, 0)));
  ASSERT_FALSE(declared.has_value());
  EXPECT_EQ(declared.error(), "Cart audio exceeds the 32 MiB limit");
  // A length that grows past the limit while copying is cut off at the limit.
  FakeSource frames(kCartSlotMaxFrames + 10, kCartSlotMaxFrames + 10);
  // The fake reports the limit at the start and more once copying has begun.
  struct Growing final : StreamingSource {
    FakeSource* inner;
    mutable int calls = 0;
    std::uint64_t streaming_length() const noexcept override {
      return ++calls > 1 ? kCartSlotMaxFrames + 10 : kCartSlotMaxFrames;
    }
    std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t i) noexcept override {
      return inner->streaming_fetch_window(i);
    }
    FrameRead streaming_read_frame(std::uint64_t i) noexcept override { return inner->streaming_read_frame(i); }
    std::uint64_t streaming_decoded_frames() const noexcept override { return 0; }
    void streaming_set_position(std::uint64_t) noexcept override {}
    std::optional<std::string> streaming_take_error() override { return {}; }
  };
  auto growing = std::make_unique<Growing>();
  growing->inner = &frames;
  DeckTrack t;
  t.source = std::move(growing);
  auto grown = load_with(std::move(t));
  ASSERT_FALSE(grown.has_value());
  EXPECT_EQ(grown.error(), "Cart audio exceeds the 32 MiB limit");
}

TEST(CartLoader, StreamingTrackIsCopiedWhole) {
  auto src = std::make_unique<FakeSource>(50000, 0);
  FakeSource* raw = src.get();
  std::thread decoder([raw] {
    for (std::uint64_t a = 0; a <= 50000; a += 5000) {
      raw->available_.store(a);
      std::this_thread::sleep_for(2ms);
    }
  });
  auto r = load_with(streaming_track(std::move(src), 32000));
  decoder.join();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)->sample_rate, 32000u);
  ASSERT_EQ((*r)->frames.size(), 50000u);
  EXPECT_EQ((*r)->frames[49999], (Frame{49999.0f, -49999.0f}));
  EXPECT_EQ((*r)->frames.capacity(), 50000u);  // reserved once for the whole length
}

// A length still being counted is a guess, here too short: the copy goes on
// past it until the count is in.
TEST(CartLoader, StreamingTrackOfAGuessedLengthIsCopiedToItsCountedEnd) {
  auto src = std::make_unique<FakeSource>(30000, 50000);
  src->known_ = false;
  FakeSource* raw = src.get();
  std::thread counter([raw] {
    std::this_thread::sleep_for(20ms);
    raw->length_.store(50000);
    raw->known_.store(true);
  });
  auto r = load_with(streaming_track(std::move(src)));
  counter.join();
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ((*r)->frames.size(), 50000u);
  EXPECT_EQ((*r)->frames[49999], (Frame{49999.0f, -49999.0f}));
}

TEST(CartLoader, StreamingFailures) {
  EXPECT_EQ(kCartStallTimeout, 10s);
  // The decoder stops delivering frames: stalled after the time-out, with the
  // copy's progress restarting the clock (so a slow but moving decoder is fine).
  // The decoder moves every 20 ms for 400 ms against a time-out of 250 ms; the
  // stall may come only once the last step is older than the time-out. A pause
  // that the scheduler stretched past the time-out leaves nothing to judge, so
  // that run is repeated.
  constexpr auto timeout = 250ms;
  bool judged = false;
  for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
    auto src = std::make_unique<FakeSource>(10000, 0);
    auto feed = src->feed();
    std::vector<std::chrono::steady_clock::time_point> steps;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread slow([feed, &steps] {
      for (int i = 1; i <= 20; ++i) {
        std::this_thread::sleep_for(20ms);
        steps.push_back(std::chrono::steady_clock::now());
        feed->store(i * 100);
      }
    });
    auto stalled = load_with(streaming_track(std::move(src)), timeout);
    const auto returned = std::chrono::steady_clock::now();
    slow.join();
    auto previous = t0;
    bool paced = true;
    for (auto t : steps) {
      paced = paced && t - previous < timeout;
      previous = t;
    }
    if (!paced) continue;
    judged = true;
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), "Cart audio decoding stalled");
    EXPECT_GE(returned - t0, 400ms + timeout);
    EXPECT_GE(returned - steps.back(), timeout);
  }
  EXPECT_TRUE(judged) << "the decoder's steps never came within the time-out";

  auto broken = std::make_unique<FakeSource>(10000, 10);
  broken->set_error("Cannot decode audio: bad frame");
  auto e = load_with(streaming_track(std::move(broken)));
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "Cannot decode audio: bad frame");

  // A superseded generation stops the copy.
  g_cell.store(6);
  auto cancelled = load_with(streaming_track(std::make_unique<FakeSource>(10000, 10000)));
  g_cell.store(5);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "Loading cancelled");

  // The decoder's own failure is the answer.
  CartDecodeFn failing = [](const std::filesystem::path&, const std::atomic<std::uint64_t>&,
                            std::uint64_t) -> Result<DeckTrack> { return fail("Cannot open file: gone"); };
  auto f = load_cart_audio("/gone.wav", g_cell, 5, failing);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(), "Cannot open file: gone");
}

TEST(CartLoader, OnlyTheNewestRequestOfASlotArrives) {
  CartLoader loader = start_cart_loader(gated_decode);
  // A load in progress superseded by a newer one: only the second result arrives.
  request_cart_load(loader, 3, std::filesystem::path("/slow-a.wav"));
  poll_cart_loader(loader);  // handed to the worker, which blocks on it
  std::this_thread::sleep_for(20ms);
  request_cart_load(loader, 3, std::filesystem::path("/b.wav"));
  auto r = poll_until(loader);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->slot, 3u);
  EXPECT_EQ(r->generation, 2u);
  ASSERT_TRUE(r->audio.has_value());
  EXPECT_EQ((*r->audio)->frames[0].left, 6.0f);  // "/b.wav"
  EXPECT_FALSE(poll_until(loader, 100ms).has_value());

  // Two requests in quick succession, both still pending: only the second is ever sent.
  request_cart_load(loader, 9, std::filesystem::path("/first.wav"));
  request_cart_load(loader, 9, std::filesystem::path("/second-one.wav"));
  EXPECT_EQ(loader.pending.size(), 1u);
  r = poll_until(loader);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r->audio)->frames[0].left, 15.0f);
  EXPECT_FALSE(poll_until(loader, 100ms).has_value());

  // Requests for different slots all arrive, oldest first.
  for (std::uint64_t s : {0u, 1u, 2u, 15u})
    request_cart_load(loader, s, std::filesystem::path("/pad" + std::to_string(s) + ".wav"));
  for (std::uint64_t s : {0u, 1u, 2u, 15u}) {
    r = poll_until(loader);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->slot, s);
  }
  request_cart_load(loader, 16, std::filesystem::path("/nowhere.wav"));  // not a slot
  EXPECT_TRUE(loader.pending.empty());
}

TEST(CartLoader, ClearingAPadCancelsItsLoad) {
  CartLoader loader = start_cart_loader(gated_decode);
  request_cart_load(loader, 12, std::filesystem::path("/slow.wav"));
  poll_cart_loader(loader);
  std::this_thread::sleep_for(20ms);
  request_cart_load(loader, 12, std::nullopt);
  EXPECT_TRUE(loader.pending.empty());
  EXPECT_EQ((*loader.generations)[12].load(), 2u);
  EXPECT_FALSE(poll_until(loader, 200ms).has_value());

  // A result that finished before the clear is dropped by the poll.
  request_cart_load(loader, 4, std::filesystem::path("/quick.wav"));
  poll_cart_loader(loader);
  std::this_thread::sleep_for(100ms);  // the worker has sent it
  request_cart_load(loader, 4, std::nullopt);
  EXPECT_FALSE(poll_until(loader, 100ms).has_value());
}

TEST(CartLoader, DecoderErrorsArriveAsResults) {
  CartLoader loader = start_cart_loader([](const std::filesystem::path& p, const std::atomic<std::uint64_t>&,
                                           std::uint64_t) -> Result<DeckTrack> {
    if (p == "/throws.wav") throw std::runtime_error("boom");
    return fail("Unsupported audio file: " + p.string());
  });
  request_cart_load(loader, 7, std::filesystem::path("/x.txt"));
  auto r = poll_until(loader);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->audio.has_value());
  EXPECT_EQ(r->audio.error(), "Unsupported audio file: /x.txt");
  // A decoder that throws does not end the worker.
  request_cart_load(loader, 7, std::filesystem::path("/throws.wav"));
  r = poll_until(loader);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->audio.error(), "Cannot decode audio: boom");
  request_cart_load(loader, 8, std::filesystem::path("/y.txt"));
  EXPECT_TRUE(poll_until(loader).has_value());
}

// The system refused the loader's thread: each load fails at once with a
// text the pad shows, instead of loading for ever.
TEST(CartLoader, ARefusedWorkerThreadFailsEveryLoad) {
  refuse_thread_starts("cart-loader");
  CartLoader loader = start_cart_loader();
  refuse_thread_starts("");
  for (std::uint64_t slot : {3u, 12u}) {
    request_cart_load(loader, slot, std::filesystem::path("/x.wav"));
    auto r = poll_until(loader);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->slot, slot);
    EXPECT_EQ(r->generation, 1u);
    ASSERT_FALSE(r->audio.has_value());
    EXPECT_EQ(r->audio.error(), "Cart loader stopped");
  }
}

TEST(CartLoader, DecodesARealFileWithTheTrackLoader) {
  const auto path = tarvik::testing::make_fixture("cart.wav", tarvik::testing::tone_source(0.5, 44100), "-c:a pcm_s16le");
  CartLoader loader = start_cart_loader();
  request_cart_load(loader, 10, path);
  auto r = poll_until(loader, 10s);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->audio.has_value()) << r->audio.error();
  EXPECT_EQ((*r->audio)->sample_rate, 44100u);
  EXPECT_EQ((*r->audio)->frames.size(), 22050u);

  // Longer than the prefill: comes through the streaming copy.
  const auto longer = tarvik::testing::make_fixture("cart-long.flac", tarvik::testing::tone_source(3.0, 44100), "-c:a flac");
  request_cart_load(loader, 11, longer);
  r = poll_until(loader, 20s);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->audio.has_value()) << r->audio.error();
  EXPECT_EQ((*r->audio)->frames.size(), 132300u);
  EXPECT_NEAR((*r->audio)->frames[100].left, 0.5f * std::sin(2 * std::numbers::pi * 440 * 100 / 44100.0), 1e-3);

  request_cart_load(loader, 10, tarvik::testing::fixture_dir() / "missing.wav");
  r = poll_until(loader, 10s);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->audio.has_value());
  EXPECT_TRUE(r->audio.error().starts_with("Cannot open file: ")) << r->audio.error();
}
}  // namespace cart_loader_test
