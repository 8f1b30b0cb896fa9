// Track loading, the streaming source and its decoder thread.
//
// The ring of decoded frames is the one structure shared under a lock with the
// audio side. The decoder thread takes the lock waiting but holds it only to
// check the position, drop frames, append one packet or store a result; the
// reading side only ever tries the lock.
#include "media/streaming.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "media/decode.h"
#include "util/sanitize.h"

namespace tarvik {

namespace {

std::atomic<std::size_t> g_live_decoders{0};

constexpr auto kIdleSleep = std::chrono::milliseconds(3);

struct StreamingShared {
  // Behind mu:
  std::mutex mu;
  std::deque<Frame> ring;
  std::uint64_t first = 0;  // track index of ring.front()
  std::optional<std::string> error;
  // One writer each:
  std::atomic<std::uint64_t> wanted{0};   // the source
  std::atomic<bool> stop{false};          // the source, when destroyed
  std::atomic<std::uint64_t> length{0};   // the loader, then the decoder at end of file
  std::atomic<std::uint64_t> decoded{0};  // the decoder thread
};

class DecoderSource final : public StreamingSource {
 public:
  explicit DecoderSource(std::shared_ptr<StreamingShared> shared) : s_(std::move(shared)) {
    window_.reserve(kStreamingWindowFrames);
  }
  ~DecoderSource() override { s_->stop.store(true, std::memory_order_release); }

  std::uint64_t streaming_length() const noexcept override { return s_->length.load(std::memory_order_acquire); }

  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t a) noexcept override {
    s_->wanted.store(a, std::memory_order_release);
    if (a < window_start_ || a + 1 >= window_start_ + window_.size()) {
      std::unique_lock lock(s_->mu, std::try_to_lock);
      if (!lock.owns_lock()) return std::nullopt;
      if (a < s_->first || a - s_->first >= s_->ring.size()) return std::nullopt;
      window_.clear();
      const auto begin = s_->ring.begin() + static_cast<std::ptrdiff_t>(a - s_->first);
      const auto n = std::min<std::size_t>(kStreamingWindowFrames, static_cast<std::size_t>(s_->ring.end() - begin));
      window_.insert(window_.end(), begin, begin + static_cast<std::ptrdiff_t>(n));
      window_start_ = a;
    }
    if (a < window_start_) return std::nullopt;
    const std::uint64_t i = a - window_start_;
    if (i >= window_.size()) return std::nullopt;
    if (i + 1 < window_.size()) return std::pair{window_[i], window_[i + 1]};
    if (a + 1 == streaming_length()) return std::pair{window_[i], window_[i]};
    return std::nullopt;
  }

  FrameRead streaming_read_frame(std::uint64_t a) noexcept override {
    if (a >= streaming_length()) return FrameRead::end();
    if (auto pair = streaming_fetch_window(a)) return FrameRead::frames(pair->first, pair->second);
    std::unique_lock lock(s_->mu, std::try_to_lock);
    if (!lock.owns_lock()) return FrameRead::pending();
    if (!s_->error) return FrameRead::pending();
    // The decoder has stopped for good: every frame it left is still played,
    // the last one without a successor paired with itself.
    if (a >= s_->first && a - s_->first < s_->ring.size()) {
      const Frame f = s_->ring[static_cast<std::size_t>(a - s_->first)];
      return FrameRead::frames(f, f);
    }
    return FrameRead::failed();
  }

  std::uint64_t streaming_decoded_frames() const noexcept override {
    return s_->decoded.load(std::memory_order_acquire);
  }

  void streaming_set_position(std::uint64_t a) noexcept override {
    window_.clear();
    const std::uint64_t len = streaming_length();
    s_->wanted.store(len == 0 ? 0 : std::min(a, len - 1), std::memory_order_release);
  }

  std::optional<std::string> streaming_take_error() override {
    std::unique_lock lock(s_->mu, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return s_->error;
  }

 private:
  std::shared_ptr<StreamingShared> s_;
  std::vector<Frame> window_;
  std::uint64_t window_start_ = 0;
};

void decoder_thread(TrackDecoder decoder, std::shared_ptr<StreamingShared> s, std::uint32_t rate) noexcept {
  pthread_setname_np(pthread_self(), "track-decoder");
  const std::uint64_t ahead = kReadAheadSeconds * static_cast<std::uint64_t>(rate);
  bool finished = false;
  auto store_error = [&](std::string text) {
    std::lock_guard lock(s->mu);
    s->error = std::move(text);
  };
  try {
    for (;;) {
      if (s->stop.load(std::memory_order_acquire)) break;
      const std::uint64_t w = s->wanted.load(std::memory_order_acquire);
      std::unique_lock lock(s->mu);
      if (w < s->first || w > s->first + s->ring.size()) {
        lock.unlock();
        auto sought = seek_decoder(decoder, w);
        lock.lock();
        if (!sought) {
          s->error = sought.error();
          break;
        }
        s->ring.clear();
        s->first = w;
        finished = false;
      }
      const std::uint64_t behind = w >= s->first ? w - s->first : 0;
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(behind, s->ring.size()));
      s->ring.erase(s->ring.begin(), s->ring.begin() + static_cast<std::ptrdiff_t>(k));
      s->first += k;
      if (s->ring.size() >= ahead || finished) {
        lock.unlock();
        std::this_thread::sleep_for(kIdleSleep);
        continue;
      }
      lock.unlock();

      auto packet = check_audio_packet(decoder);
      if (!packet) {
        store_error(packet.error());
        break;
      }
      if (!*packet) {
        {
          std::lock_guard relock(s->mu);
          s->length.store(s->first + s->ring.size(), std::memory_order_release);
        }
        finished = true;
        continue;
      }
      const std::uint64_t p = (*packet)->position;
      const auto& frames = (*packet)->frames;
      const std::uint64_t n = frames.size();
      s->decoded.store(p + n, std::memory_order_release);
      {
        std::lock_guard relock(s->mu);
        const std::uint64_t end = s->first + s->ring.size();
        const std::uint64_t overlap = end > p ? std::min(end - p, n) : 0;
        s->ring.insert(s->ring.end(), frames.begin() + static_cast<std::ptrdiff_t>(overlap), frames.end());
      }
      finished = false;
    }
  } catch (const std::exception& e) {
    store_error(std::string("Cannot decode audio: ") + e.what());
  } catch (...) {
    store_error("Cannot decode audio: unknown error");
  }
  g_live_decoders.fetch_sub(1, std::memory_order_acq_rel);
}

std::string title_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  return utf8_lossy(name);
}

}  // namespace

std::size_t live_streaming_decoders() noexcept { return g_live_decoders.load(std::memory_order_acquire); }

Result<DeckTrack> load_audio_track(const std::filesystem::path& path, std::optional<LoadCancel> cancel) {
  auto cancelled = [&] { return cancel && cancel->cancelled(); };
  if (cancelled()) return fail("Loading cancelled");
  auto probed = probe_audio_file(path);
  if (!probed) return fail(probed.error());
  TrackDecoder& decoder = probed->decoder;

  std::vector<Frame> prefill;
  bool whole = false;
  for (;;) {
    const std::uint64_t r = decoder.sample_rate();
    if (r != 0 && prefill.size() >= kPrefillSeconds * r) break;
    if (cancelled()) return fail("Loading cancelled");
    auto packet = check_audio_packet(decoder);
    if (!packet) return fail(packet.error());
    if (!*packet) {
      whole = true;
      break;
    }
    auto& frames = (*packet)->frames;
    prefill.insert(prefill.end(), frames.begin(), frames.end());
  }
  if (prefill.empty()) return fail("The file contains no decodable audio");

  DeckTrack track;
  track.artist = std::move(probed->artist);
  track.title = std::move(probed->title);
  track.sample_rate = decoder.sample_rate();
  if (whole) {
    track.frames = std::move(prefill);
  } else {
    std::uint64_t length = 0;
    if (probed->declared_frames) {
      length = *probed->declared_frames;
    } else {
      length = prefill.size();
      for (;;) {
        auto packet = check_audio_packet(decoder);
        if (!packet) return fail(packet.error());
        if (!*packet) break;
        length += (*packet)->frames.size();
        if (cancelled()) return fail("Loading cancelled");
      }
      if (auto s = seek_decoder(decoder, prefill.size()); !s) return fail(s.error());
    }
    auto shared = std::make_shared<StreamingShared>();
    const std::uint64_t decoded = prefill.size();
    shared->ring.assign(prefill.begin(), prefill.end());
    std::vector<Frame>().swap(prefill);
    shared->length.store(length, std::memory_order_release);
    shared->decoded.store(decoded, std::memory_order_release);
    auto source = std::make_unique<DecoderSource>(shared);
    g_live_decoders.fetch_add(1, std::memory_order_acq_rel);
    try {
      std::thread(decoder_thread, std::move(*probed).decoder, shared, track.sample_rate).detach();
    } catch (const std::system_error& e) {
      g_live_decoders.fetch_sub(1, std::memory_order_acq_rel);
      return fail(std::string("Cannot start the decoder thread: ") + e.what());
    }
    track.source = std::move(source);
  }
  if (track.title.empty()) track.title = title_from_path(path);
  return track;
}

}  // namespace tarvik
