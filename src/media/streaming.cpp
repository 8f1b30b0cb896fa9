// Track loading, the streaming source and its decoder thread.
//
// The prefill is decoded straight into the ring, so a load touches only the
// pages it fills. A file that declares no length plays at once on the
// container's guess, while a counter thread with a decoder of its own counts
// it; the source says whether its length is known yet.
//
// Decoded frames move from the decoder thread to the reader through a
// lock-free ring of fixed size, allocated at load: the decoder writes frames
// after the last one it published, the reader gives frames back once it has
// moved past them. Neither side ever waits for the other, and the decoder
// copies and frees only its own packets, outside anything the reader touches.
//
// A seek starts a new run of frames (a segment: its first track frame and its
// first ring slot), published through a two-slot sequence so that the reader
// always sees a consistent pair.
#include "media/streaming.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "media/decode.h"
#include "util/realtime.h"
#include "util/sanitize.h"
#include "util/spsc_ring.h"
#include "util/utf8.h"
#include "util/thread.h"

namespace tarvik {

namespace {

std::atomic<std::size_t> g_live_decoders{0};
std::atomic<bool> g_decoders_held{false};

// Far enough ahead (or with the ring full) the decoder sleeps this long at
// most; the reader wakes it sooner when it seeks or waits for a frame. Half
// a second of the 4 s read-ahead is then decoded in one wake, not 0.1 s in five.
constexpr auto kDozeLimit = std::chrono::milliseconds(500);
// Room beyond the read-ahead: the reader's window and a packet or two.
constexpr std::uint64_t kRingSlack = 65536;
// Frames the reader keeps behind its position: a short step back (a
// resampler's pre-roll, the last frames after a decoding error) needs no seek.
constexpr std::uint64_t kKeepBehind = 4096;
// Tries at reading a segment that the decoder is just replacing.
constexpr int kSegmentTries = 4;

struct Segment {
  std::uint64_t start = 0;  // track index of the segment's first frame
  std::uint64_t base = 0;   // ring slot counter of that frame
};

// Ring slots are left uninitialised: a page is touched only when a frame is
// written into it.
struct FreeSlots {
  void operator()(Frame* p) const noexcept { ::operator delete(p); }
};
using Slots = std::unique_ptr<Frame[], FreeSlots>;

Slots allocate_slots(std::uint64_t count) {
  return Slots(static_cast<Frame*>(::operator new(static_cast<std::size_t>(count) * sizeof(Frame))));
}

// Ring size for a track at rate whose prefill holds frames so far.
std::uint64_t ring_frames(std::uint64_t rate, std::uint64_t frames) {
  return std::bit_ceil(std::max(frames, kReadAheadSeconds * std::max<std::uint64_t>(rate, 1)) + kRingSlack);
}

struct StreamingShared {
  explicit StreamingShared(std::uint64_t frames)
      : capacity(std::bit_ceil(frames)), mask(capacity - 1), slots(allocate_slots(capacity)) {}

  // Fixed once the decoder thread runs.
  std::uint64_t capacity;
  std::uint64_t mask;
  Slots slots;

  // The decoder's side.
  alignas(kCacheLine) std::atomic<std::uint64_t> written{0};  // slot counter after the last frame published
  std::atomic<std::uint64_t> segment_generation{0};
  std::atomic<std::uint64_t> segment_start[2]{};
  std::atomic<std::uint64_t> segment_base[2]{};
  std::atomic<std::uint64_t> length{0};   // the loader, then the decoder at end of file
  std::atomic<std::uint64_t> decoded{0};  // end of the last packet that is wholly in the ring
  std::atomic<bool> failed{false};        // set once, after error
  std::string error;
  // False while the length is a guess; then the counter thread and the
  // decoder at end of file both know it, and the end of file has the last word.
  std::atomic<bool> length_known{true};
  std::mutex length_lock;
  bool end_reached = false;  // under length_lock

  // The reader's side.
  alignas(kCacheLine) std::atomic<std::uint64_t> wanted{0};
  std::atomic<std::uint64_t> released{0};  // slots before this may be written again
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> nudges{0};  // the reader needs the decoder now

  // Reader: wakes a dozing decoder. The empty lock orders this with a doze
  // that is just looking at `nudges`, so no nudge is lost.
  void nudge() noexcept {
    nudges.fetch_add(1, std::memory_order_release);
    { std::lock_guard lk(doze_mu); }
    doze_cv.notify_one();
  }
  // Decoder thread: sleeps until a nudge after `seen`, a stop, or `limit`.
  void doze(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lk(doze_mu);
    doze_cv.wait_for(lk, limit, [&] {
      return nudges.load(std::memory_order_acquire) != seen || stop.load(std::memory_order_acquire);
    });
  }
  std::mutex doze_mu;
  std::condition_variable doze_cv;

  Frame& slot(std::uint64_t counter) noexcept { return slots[counter & mask]; }

  // The loader, before the decoder thread starts: appends prefill frames at
  // slot counter `filled`, growing the ring when they would not fit.
  void prefill(std::uint64_t filled, const std::vector<Frame>& frames, std::uint64_t rate) {
    const std::uint64_t needed = filled + frames.size();
    if (needed > capacity) {
      const std::uint64_t grown = ring_frames(rate, needed);
      Slots bigger = allocate_slots(grown);
      std::copy_n(slots.get(), filled, bigger.get());
      capacity = grown;
      mask = grown - 1;
      slots = std::move(bigger);
    }
    std::copy(frames.begin(), frames.end(), slots.get() + filled);
  }

  void set_length_at_end(std::uint64_t frames) {
    std::lock_guard lock(length_lock);
    end_reached = true;
    length.store(frames, std::memory_order_release);
    length_known.store(true, std::memory_order_release);
  }

  void set_counted_length(std::uint64_t frames) {
    std::lock_guard lock(length_lock);
    if (end_reached) return;
    length.store(frames, std::memory_order_release);
    length_known.store(true, std::memory_order_release);
  }

  // Decoder thread: a new segment at the current end of the ring.
  void publish_segment(std::uint64_t start) noexcept {
    const std::uint64_t g = segment_generation.load(std::memory_order_relaxed) + 1;
    std::atomic_thread_fence(std::memory_order_release);
    segment_start[g & 1].store(start, std::memory_order_relaxed);
    segment_base[g & 1].store(written.load(std::memory_order_relaxed), std::memory_order_relaxed);
    segment_generation.store(g, std::memory_order_release);
  }

  // Either side: the current segment and the frames written into it.
  bool read_segment(Segment& seg, std::uint64_t& end_counter) const noexcept {
    for (int i = 0; i < kSegmentTries; ++i) {
      const std::uint64_t g = segment_generation.load(std::memory_order_acquire);
      seg.start = segment_start[g & 1].load(std::memory_order_relaxed);
      seg.base = segment_base[g & 1].load(std::memory_order_relaxed);
      end_counter = written.load(std::memory_order_acquire);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (segment_generation.load(std::memory_order_relaxed) == g) return true;
    }
    return false;
  }
};

class DecoderSource final : public StreamingSource {
 public:
  explicit DecoderSource(std::shared_ptr<StreamingShared> shared) : s_(std::move(shared)) {}
  ~DecoderSource() override {
    s_->stop.store(true, std::memory_order_release);
    s_->nudge();
  }

  std::uint64_t streaming_length() const noexcept override { return s_->length.load(std::memory_order_acquire); }
  bool streaming_length_known() const noexcept override { return s_->length_known.load(std::memory_order_acquire); }

  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t a) noexcept override {
    s_->wanted.store(a, std::memory_order_relaxed);
    if (a < window_start_ || a + 1 >= window_end_) refresh(a);
    if (a < window_start_ || a >= window_end_) {
      s_->nudge();  // not decoded yet: the decoder must not doze
      return std::nullopt;
    }
    const Frame f = s_->slot(window_base_ + (a - window_start_));
    if (a + 1 < window_end_) return std::pair{f, s_->slot(window_base_ + (a + 1 - window_start_))};
    if (a + 1 == streaming_length()) return std::pair{f, f};
    return std::nullopt;
  }

  FrameRead streaming_read_frame(std::uint64_t a) noexcept override {
    if (a >= streaming_length()) return FrameRead::end();
    if (auto pair = streaming_fetch_window(a)) return FrameRead::frames(pair->first, pair->second);
    if (!s_->failed.load(std::memory_order_acquire)) return FrameRead::pending();
    // The decoder has stopped for good: every frame it left is still played,
    // the last one without a successor paired with itself.
    if (a >= window_start_ && a < window_end_) {
      const Frame f = s_->slot(window_base_ + (a - window_start_));
      return FrameRead::frames(f, f);
    }
    return FrameRead::failed();
  }

  std::uint64_t streaming_decoded_frames() const noexcept override {
    return s_->decoded.load(std::memory_order_acquire);
  }

  // The reader has played every frame decoded from where it is (no seek is
  // being served): the read-ahead ran dry.
  bool streaming_ran_dry(std::uint64_t a) const noexcept override {
    if (seeking_ || a >= streaming_length() || s_->failed.load(std::memory_order_acquire)) return false;
    Segment seg;
    std::uint64_t end = 0;
    if (!s_->read_segment(seg, end) || a < seg.start) return false;
    const std::uint64_t last = std::min(a + 1, streaming_length() - 1);
    return seg.base + (last - seg.start) >= end;
  }

  bool streaming_holds(std::uint64_t a) const noexcept override {
    const std::uint64_t len = streaming_length();
    if (a >= len) return true;  // a read answers End
    Segment seg;
    std::uint64_t end = 0;
    if (!s_->read_segment(seg, end) || a < seg.start) return false;
    // The frame and its successor (the last frame stands alone).
    const std::uint64_t last = std::min(a + 1, len - 1);
    const std::uint64_t at = seg.base + (a - seg.start);
    return at >= std::max(released_, seg.base) && seg.base + (last - seg.start) < end;
  }

  void streaming_set_position(std::uint64_t a) noexcept override {
    const std::uint64_t len = streaming_length();
    const std::uint64_t w = len == 0 ? 0 : std::min(a, len - 1);
    s_->wanted.store(w, std::memory_order_relaxed);
    s_->nudge();
    window_start_ = window_end_ = 0;
    // Outside the frames held, none of them is needed any more: the decoder
    // gets the room for the frames it seeks to.
    Segment seg;
    std::uint64_t end = 0;
    if (!s_->read_segment(seg, end)) return;
    const std::uint64_t from = std::max(released_, seg.base);
    if (w >= seg.start && w - seg.start < end - seg.base && seg.base + (w - seg.start) >= from) {
      release_before(seg.base + (w - seg.start));
    } else {
      release(end);
      seeking_ = true;  // until the decoder has frames from w
    }
  }

  std::optional<std::string> streaming_take_error() override {
    if (!s_->failed.load(std::memory_order_acquire)) return std::nullopt;
    return s_->error;
  }

 private:
  // Looks up frame a in the ring; afterwards the window covers what is held
  // from a on (at most kStreamingWindowFrames), or nothing.
  void refresh(std::uint64_t a) noexcept {
    window_start_ = window_end_ = 0;
    Segment seg;
    std::uint64_t end = 0;
    if (!s_->read_segment(seg, end)) return;  // a seek is being published: nothing there is decoded yet
    if (a < seg.start) return;
    const std::uint64_t at = seg.base + (a - seg.start);
    if (at < std::max(released_, seg.base) || at >= end) return;
    release_before(at);  // frames before a are played
    seeking_ = false;
    window_start_ = a;
    window_base_ = at;
    window_end_ = a + std::min<std::uint64_t>(end - at, kStreamingWindowFrames);
  }

  void release_before(std::uint64_t counter) noexcept { release(counter > kKeepBehind ? counter - kKeepBehind : 0); }

  void release(std::uint64_t counter) noexcept {
    if (counter <= released_) return;
    released_ = counter;
    s_->released.store(counter, std::memory_order_release);
  }

  std::shared_ptr<StreamingShared> s_;
  std::uint64_t window_start_ = 0;  // track index of the window's first frame
  std::uint64_t window_end_ = 0;
  std::uint64_t window_base_ = 0;  // ring slot counter of window_start_
  std::uint64_t released_ = 0;
  bool seeking_ = false;  // a seek beyond the frames held is not served yet
};

// The decoder thread's packet that did not fit into the ring yet.
struct PendingFrames {
  std::vector<Frame> frames;
  std::size_t offset = 0;
  std::uint64_t end = 0;  // the packet's end position, published as decoded once all of it is in
  bool empty() const noexcept { return offset >= frames.size(); }
  void clear() noexcept {
    frames.clear();
    offset = 0;
  }
};

// Writes as much of p as there is room for; true when all of it is in.
bool append(StreamingShared& s, PendingFrames& p) noexcept {
  const std::uint64_t w = s.written.load(std::memory_order_relaxed);
  const std::uint64_t r = s.released.load(std::memory_order_acquire);
  const std::uint64_t room = s.capacity - (w - std::min(r, w));
  const std::uint64_t n = std::min<std::uint64_t>(room, p.frames.size() - p.offset);
  for (std::uint64_t i = 0; i < n; ++i) s.slot(w + i) = p.frames[p.offset + i];
  p.offset += n;
  s.written.store(w + n, std::memory_order_release);
  if (!p.empty()) return false;
  s.decoded.store(p.end, std::memory_order_release);
  return true;
}

void decoder_thread(TrackDecoder decoder, std::shared_ptr<StreamingShared> s, std::uint32_t rate) noexcept {
  const std::uint64_t ahead = kReadAheadSeconds * static_cast<std::uint64_t>(rate);
  bool finished = false;
  PendingFrames pending;
  auto store_error = [&](std::string text) {
    s->error = std::move(text);
    s->failed.store(true, std::memory_order_release);
  };
  // Above normal load: a deck whose read-ahead runs dry falls silent.
  if (!request_realtime(kFeederPriority)) run_at_normal_priority();
  try {
    for (;;) {
      if (s->stop.load(std::memory_order_acquire)) break;
      const std::uint64_t nudged = s->nudges.load(std::memory_order_acquire);
      if (g_decoders_held.load(std::memory_order_acquire)) {
        s->doze(nudged, std::chrono::milliseconds(1));
        continue;
      }
      // The reader stores its wanted position before it gives frames back, so
      // reading them in the other order never sees frames given back beyond it.
      const std::uint64_t given_back = s->released.load(std::memory_order_acquire);
      const std::uint64_t w = s->wanted.load(std::memory_order_relaxed);
      // Only this thread changes the segment: read it as it is.
      const std::uint64_t g = s->segment_generation.load(std::memory_order_relaxed);
      const std::uint64_t start = s->segment_start[g & 1].load(std::memory_order_relaxed);
      const std::uint64_t base = s->segment_base[g & 1].load(std::memory_order_relaxed);
      const std::uint64_t written = s->written.load(std::memory_order_relaxed);
      const std::uint64_t released = std::clamp(given_back, base, written);
      const std::uint64_t first = start + (released - base);
      const std::uint64_t end = start + (written - base);
      if (w < first || w > end) {
        pending.clear();
        if (auto sought = seek_decoder(decoder, w); !sought) {
          store_error(sought.error());
          break;
        }
        s->publish_segment(w);
        finished = false;
        continue;
      }
      if (!pending.empty()) {
        if (!append(*s, pending)) s->doze(nudged, kDozeLimit);  // the ring is full
        continue;
      }
      if (end - w >= ahead || finished) {
        s->doze(nudged, kDozeLimit);
        continue;
      }
      auto packet = check_audio_packet(decoder);
      if (!packet) {
        store_error(packet.error());
        break;
      }
      if (!*packet) {
        s->set_length_at_end(end);
        finished = true;
        continue;
      }
      const std::uint64_t p = (*packet)->position;
      const std::uint64_t n = (*packet)->frames.size();
      const std::uint64_t overlap = end > p ? std::min(end - p, n) : 0;
      pending.frames = std::move((*packet)->frames);
      pending.offset = static_cast<std::size_t>(overlap);
      pending.end = p + n;
      append(*s, pending);
      finished = false;
    }
  } catch (const std::exception& e) {
    store_error(std::string("Cannot decode audio: ") + e.what());
  } catch (...) {
    store_error("Cannot decode audio: unknown error");
  }
  g_live_decoders.fetch_sub(1, std::memory_order_acq_rel);
}

// Frames from the decoder's next packet to the end of the stream; none when
// stopped() said so between packets.
template <typename Stop>
Result<std::optional<std::uint64_t>> count_to_end(TrackDecoder& decoder, Stop stopped) {
  std::uint64_t frames = 0;
  for (;;) {
    if (stopped()) return std::optional<std::uint64_t>{};
    auto packet = check_audio_packet(decoder);
    if (!packet) return fail(packet.error());
    if (!*packet) return std::optional<std::uint64_t>{frames};
    frames += (*packet)->frames.size();
  }
}

// Counts a track that declares no length with a decoder of its own, while the
// track plays. A file it cannot read leaves the length to the decoder thread,
// which meets the same fault or the end of the file itself.
void length_counter_thread(const std::filesystem::path& path, const std::shared_ptr<StreamingShared>& s) noexcept {
  try {
    auto stopped = [&] {
      return s->stop.load(std::memory_order_acquire) || s->length_known.load(std::memory_order_acquire);
    };
    if (auto probed = probe_audio_file(path); probed && !stopped()) {
      auto counted = count_to_end(probed->decoder, stopped);
      if (counted && *counted) s->set_counted_length(**counted);
    }
  } catch (...) {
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

void hold_streaming_decoders(bool held) noexcept { g_decoders_held.store(held, std::memory_order_release); }

Result<DeckTrack> load_audio_track(const std::filesystem::path& path, std::optional<LoadCancel> cancel) {
  auto cancelled = [&] { return cancel && cancel->cancelled(); };
  if (cancelled()) return fail("Loading cancelled");
  auto probed = probe_audio_file(path);
  if (!probed) return fail(probed.error());
  TrackDecoder& decoder = probed->decoder;

  // The prefill goes straight into the ring, made once the first packet
  // gives the rate.
  std::shared_ptr<StreamingShared> shared;
  std::uint64_t filled = 0;
  bool whole = false;
  for (;;) {
    const std::uint64_t r = decoder.sample_rate();
    if (r != 0 && filled >= kPrefillSeconds * r) break;
    if (cancelled()) return fail("Loading cancelled");
    auto packet = check_audio_packet(decoder);
    if (!packet) return fail(packet.error());
    if (!*packet) {
      whole = true;
      break;
    }
    const auto& frames = (*packet)->frames;
    if (!shared) shared = std::make_shared<StreamingShared>(ring_frames(decoder.sample_rate(), frames.size()));
    shared->prefill(filled, frames, decoder.sample_rate());
    filled += frames.size();
  }
  if (filled == 0) return fail("The file contains no decodable audio");

  DeckTrack track;
  track.artist = std::move(probed->artist);
  track.title = std::move(probed->title);
  track.sample_rate = decoder.sample_rate();
  if (whole) {
    track.frames.assign(shared->slots.get(), shared->slots.get() + filled);
  } else {
    std::uint64_t length = 0;
    bool known = true;
    if (probed->declared_frames) {
      length = *probed->declared_frames;
    } else if (probed->estimated_frames) {
      // Plays at once on the container's guess; counted meanwhile.
      length = std::max(*probed->estimated_frames, filled + 1);
      known = false;
    } else {
      auto rest = count_to_end(decoder, cancelled);
      if (!rest) return fail(rest.error());
      if (!*rest) return fail("Loading cancelled");
      length = filled + **rest;
      if (auto s = seek_decoder(decoder, filled); !s) return fail(s.error());
    }
    shared->written.store(filled, std::memory_order_release);
    shared->length.store(length, std::memory_order_release);
    shared->length_known.store(known, std::memory_order_release);
    shared->decoded.store(filled, std::memory_order_release);
    auto source = std::make_unique<DecoderSource>(shared);
    g_live_decoders.fetch_add(1, std::memory_order_acq_rel);
    try {
      start_detached_thread("track-decoder", [decoder = std::move(*probed).decoder, shared,
                                              rate = track.sample_rate]() mutable {
        decoder_thread(std::move(decoder), std::move(shared), rate);
      });
    } catch (const std::system_error& e) {
      g_live_decoders.fetch_sub(1, std::memory_order_acq_rel);
      return fail(std::string("Cannot start the decoder thread: ") + thread_start_error(e));
    }
    if (!known) {
      g_live_decoders.fetch_add(1, std::memory_order_acq_rel);
      try {
        start_detached_thread("track-counter", [path, shared] { length_counter_thread(path, shared); });
      } catch (const std::system_error&) {
        g_live_decoders.fetch_sub(1, std::memory_order_acq_rel);  // the end of the file still tells the length
      }
    }
    track.source = std::move(source);
  }
  if (track.title.empty()) track.title = title_from_path(path);
  return track;
}

}  // namespace tarvik
