/*
 * Changes a deck's tempo on a thread of its own and hands the result to the deck through a ring.
 * The worker reads the source in batches, stretches them with SoundTouch and tags each output
 * frame with its source position and seek generation. The deck peeks at the front item, consumes
 * it, or looks several items ahead. Seeks, tempo and stop requests go to the worker through shared
 * atomics, and lengths and failures come back the same way. A seek empties nothing in the ring:
 * items of an older generation are dropped when the deck meets them.
 */
#include "mixer/tempo.h"

#include <pthread.h>

#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "util/thread.h"
#include "util/realtime.h"

namespace tarvik {

namespace {

// The largest batch in either direction. The worker goes on only when the ring has this much room,
// so a full batch of output always fits.
constexpr std::size_t kBatch = 256;
std::atomic<int> g_alive{0};

// Stands in for the moved-out source in the deck's own track.
class TempoProxySource final : public StreamingSource {
 public:
  explicit TempoProxySource(std::shared_ptr<TempoControl> c) : c_(std::move(c)) {}
  std::uint64_t streaming_length() const noexcept override { return c_->length.load(std::memory_order_acquire); }
  bool streaming_length_known() const noexcept override { return c_->length_known.load(std::memory_order_acquire); }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t) noexcept override { return {}; }
  // Never yields audio: below the published length it reports pending, past it the end. The sound
  // itself comes from the ring.
  FrameRead streaming_read_frame(std::uint64_t index) noexcept override {
    return index < streaming_length() ? FrameRead::pending() : FrameRead::end();
  }
  std::uint64_t streaming_decoded_frames() const noexcept override {
    return c_->decoded_frames.load(std::memory_order_acquire);
  }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override {
    // The first flag stands for the whole worker and stays set; the second counts only while the
    // failed generation is the current one, so a seek clears it.
    if (c_->failed.load() ||
        c_->failed_generation.load() == static_cast<std::int64_t>(c_->seek_generation.load()))
      return std::string("Tempo source or processing failed");
    return std::nullopt;
  }

 private:
  std::shared_ptr<TempoControl> c_;
};

struct MapEntry {
  double remaining;    // output frames still to come from this batch
  double per_output;   // source frames per output frame
};

// The worker's state between passes, and the steps of one pass.
class TempoWorker {
 public:
  TempoWorker(std::unique_ptr<TempoSourceRead> source, double track_rate, std::uint32_t output_rate,
              std::shared_ptr<TempoControl> c, std::shared_ptr<TempoRing> ring)
      : source_(std::move(source)),
        track_rate_(track_rate),
        out_rate_(output_rate == 0 ? 1.0 : output_rate),
        c_(std::move(c)),
        ring_(std::move(ring)) {
    st_.setChannels(2);
    st_.setSampleRate(output_rate == 0 ? 1 : output_rate);
  }

  void run() {
    while (!c_->stop.load(std::memory_order_acquire)) {
      // A seek is looked at before idling, so a worker that had reached the end starts again at
      // once, in this same pass.
      if (seek_if_asked()) {
      } else if (idle_) {
        sleep_1ms();
        idle_ = false;
        continue;
      }
      if (ring_->vacant() < kBatch) {
        sleep_1ms();
        continue;
      }
      // What SoundTouch has ready goes out before more is fed, and the loop then checks stop, seek
      // and ring room again.
      if (push_stretched()) continue;
      if (end_reached_) {
        if (ring_->vacant() > 0) ring_->push(TempoItem{TempoItemKind::End, {}, last_position_, *last_generation_});
        idle_ = true;
        continue;
      }
      feed();
    }
  }

 private:
  static void sleep_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

  // A new seek generation (always on the first pass) restarts from its position.
  bool seek_if_asked() {
    // Pairs with the release store in tempo_seek: whoever sees the new generation also sees the
    // position stored before it.
    const std::uint64_t seek_gen = c_->seek_generation.load(std::memory_order_acquire);
    if (last_generation_ && seek_gen == *last_generation_) return false;
    last_position_ = c_->seek_position.load();
    source_->seek(last_position_ / track_rate_);
    // Stretched audio and position entries from before the jump must both go, or old sound would
    // be played under the new generation. The tempo is taken over at once here, without the ramp
    // of feed().
    st_.clear();
    tempo_ = c_->tempo_ratio.load();
    st_.setTempo(tempo_);
    map_.clear();
    last_generation_ = seek_gen;
    end_reached_ = false;
    idle_ = false;
    return true;
  }

  void push_error() {
    c_->failed_generation.store(static_cast<std::int64_t>(*last_generation_));
    ring_->push(TempoItem{TempoItemKind::Error, {}, last_position_, *last_generation_});
  }

  // The source frames one output frame moves on, from the batches fed in order.
  double advance_one() {
    // One output frame can span two batches. If the front entry has 0.8 frames left, those count
    // at its rate, the entry goes, and the other 0.2 count at the next entry's rate.
    double advance = 0.0, need = 1.0;
    while (!map_.empty()) {
      MapEntry& m = map_.front();
      const double t = std::min(need, m.remaining);
      m.remaining -= t;
      advance += t * m.per_output;
      if (m.remaining < 1e-9) map_.pop_front();
      need -= t;
      if (need <= 1e-9) break;
    }
    // SoundTouch may give more frames than the entries account for; the rest moves on at the
    // present tempo.
    if (map_.empty() && need > 1e-9) advance += need * tempo_ * track_rate_ / out_rate_;
    return advance;
  }

  // Up to one batch from SoundTouch into the ring; false when it had none.
  bool push_stretched() {
    const unsigned k = st_.receiveSamples(out_, kBatch);
    if (k == 0) return false;
    const double length = static_cast<double>(source_->length());
    for (unsigned i = 0; i < k; ++i) {
      last_position_ = std::min(last_position_ + advance_one(), length);
      const Frame f{out_[2 * i], out_[2 * i + 1]};
      if (std::isfinite(f.left) && std::isfinite(f.right))
        ring_->push(TempoItem{TempoItemKind::Frame, f, last_position_, *last_generation_});
      else
        push_error();
    }
    return true;
  }

  // One batch of the source into SoundTouch, the tempo ramped a step.
  void feed() {
    // At most 0.002 per batch, so going from 1.00 to 1.08 takes 40 batches.
    tempo_ += std::clamp(c_->tempo_ratio.load() - tempo_, -0.002, 0.002);
    st_.setTempo(tempo_);
    unsigned n = 0;
    bool pending = false, ended_now = false;
    while (n < kBatch) {
      FrameRead r = source_->next();
      if (r.kind == FrameReadKind::Frames) {
        const Frame f = source_->frame(r);
        // Checked before SoundTouch gets the frame, since a NaN mixed into its buffers would
        // spread to later output.
        if (!std::isfinite(f.left) || !std::isfinite(f.right)) {
          push_error();
          idle_ = true;
          break;
        }
        in_[2 * n] = f.left;
        in_[2 * n + 1] = f.right;
        ++n;
        continue;
      }
      if (r.kind == FrameReadKind::Pending) {
        pending = true;
      } else if (r.kind == FrameReadKind::End) {
        end_reached_ = ended_now = true;
      } else {
        push_error();
        idle_ = true;
      }
      break;
    }
    if (n > 0) {
      // 256 frames at tempo 1.25 should come out as 204.8, each worth 1.25 source frames when both
      // rates are equal, which again makes 256. The rate ratio turns output-rate frames into the
      // track's own.
      map_.push_back({n / tempo_, track_rate_ / out_rate_ * tempo_});
      st_.putSamples(in_, n);
    }
    // Must come after the last putSamples, to push out the audio SoundTouch still holds back.
    if (ended_now) st_.flush();
    refresh();
    if (pending) sleep_1ms();
  }

  void refresh() {
    const bool known = source_->length_known();  // before the length it vouches for
    // Length first, then the flag, so a reader that sees the flag set also sees this length.
    c_->length.store(source_->length(), std::memory_order_release);
    c_->length_known.store(known, std::memory_order_release);
    c_->decoded_frames.store(source_->decoded_frames(), std::memory_order_release);
  }

  const std::unique_ptr<TempoSourceRead> source_;
  const double track_rate_, out_rate_;
  const std::shared_ptr<TempoControl> c_;
  const std::shared_ptr<TempoRing> ring_;
  soundtouch::SoundTouch st_;
  std::deque<MapEntry> map_;
  std::optional<std::uint64_t> last_generation_;
  double tempo_ = 1.0, last_position_ = 0.0;
  bool end_reached_ = false, idle_ = false;
  float in_[kBatch * 2], out_[kBatch * 2];
};

void tempo_worker(DeckTrack track, std::uint32_t output_rate, const MakeTempoSourceRead& make_read,
                  std::shared_ptr<TempoControl> c, std::shared_ptr<TempoRing> ring) {
  const double track_rate = track.sample_rate == 0 ? 1.0 : track.sample_rate;
  std::unique_ptr<TempoSourceRead> source = make_read(std::move(track));
  // The exception ends in the thread body's catch, which marks the worker as failed.
  if (!source) throw std::runtime_error("no tempo source");
  TempoWorker(std::move(source), track_rate, output_rate, std::move(c), std::move(ring)).run();
}

}  // namespace

TempoStage::~TempoStage() {
  // Only asks the worker to stop and does not wait. The detached thread shares ownership of
  // control and ring, so they outlive the stage as long as it needs them.
  if (control) control->stop.store(true, std::memory_order_release);
}

// Moves the audio out of the track, leaves a proxy in its place and returns the stage. If the
// thread cannot be started, the track gets its audio back, refused receives the reason and the
// result is null.
TempoStagePtr start_tempo_worker(DeckTrack& track, std::uint32_t output_rate, double position, double percent,
                                 MakeTempoSourceRead make_read, std::string* refused) {
  auto control = std::make_shared<TempoControl>();
  control->length.store(track.length());
  control->length_known.store(track.length_known());
  control->seek_position.store(position);
  // A percent of 8 becomes the ratio 1.08.
  control->tempo_ratio.store(1.0 + percent / 100.0);
  auto ring = std::make_shared<TempoRing>(kTempoRingItems);

  // Held apart from the thread's body, so that a refused thread hands the
  // track back.
  auto copy = std::make_shared<DeckTrack>();
  copy->artist = track.artist;
  copy->title = track.title;
  copy->sample_rate = track.sample_rate;
  copy->frames = std::move(track.frames);
  copy->source = std::move(track.source);
  track.frames.clear();
  track.source = std::make_unique<TempoProxySource>(control);

  // Counted before the start, so that a worker ending at once cannot take the count below zero.
  ++g_alive;
  try {
    start_detached_thread("deck-tempo", [copy, output_rate, make_read = std::move(make_read), control,
                                         ring]() mutable {
      // The deck waits on it: real-time below the engine where allowed.
      if (!request_realtime(kTempoWorkerPriority)) run_at_normal_priority();
      try {
        tempo_worker(std::move(*copy), output_rate, make_read, control, ring);
      } catch (...) {
        // An exception leaving a thread's body would end the program, so it becomes a flag that
        // both the ring reader and the proxy look at.
        control->failed.store(true);
      }
      copy.reset();
      --g_alive;
    });
  } catch (const std::system_error& e) {
    --g_alive;
    track.frames = std::move(copy->frames);
    track.source = std::move(copy->source);
    if (refused) *refused = std::string(kTextTempoWorkerRefused) + ": " + thread_start_error(e);
    return nullptr;
  }
  auto stage = TempoStagePtr(new TempoStage);
  stage->ahead = std::make_unique<TempoItem[]>(kTempoLookAheadItems);
  stage->control = std::move(control);
  stage->ring = std::move(ring);
  return stage;
}

namespace {
// The first item of the deck's generation becomes the pending one.
void take_pending(TempoStage& s) noexcept {
  if (s.pending) return;
  // These items were taken from the ring earlier, so they must be used before newer ones.
  if (s.ahead_head < s.ahead_count) {
    s.pending = s.ahead[s.ahead_head++];
    return;
  }
  TempoItem item;
  // Bounded by the ring's size, so the deck does not chase a worker that keeps refilling it.
  for (std::size_t i = 0; i < kTempoRingItems && s.ring->pop(item); ++i) {
    if (item.generation == s.generation) {
      s.pending = item;
      return;
    }
  }
}
}  // namespace

FrameRead read_tempo_ring_from(TempoStage& s, double position) noexcept {
  // Skips frames at or before position: for 100.0, items at 99.5 and 100.0 go and one at 100.5
  // stays. An end or error item stops the skipping.
  for (std::size_t i = 0; i < kTempoRingItems; ++i) {
    take_pending(s);
    if (!s.pending || s.pending->kind != TempoItemKind::Frame || s.pending->source_position > position) break;
    s.pending.reset();
  }
  return read_tempo_ring(s);
}

// Only peeks: repeated calls give the same frame until consume_tempo_frame takes it.
FrameRead read_tempo_ring(TempoStage& s) noexcept {
  if (s.control->failed.load(std::memory_order_acquire)) return FrameRead::failed();
  take_pending(s);
  if (!s.pending) return FrameRead::pending();
  switch (s.pending->kind) {
    case TempoItemKind::Frame:
      return FrameRead::frames(s.pending->frame, s.pending->frame);
    case TempoItemKind::End:
      return FrameRead::end();
    case TempoItemKind::Error:
      return FrameRead::failed();
  }
  return FrameRead::failed();
}

std::span<const TempoItem> tempo_look_ahead(TempoStage& s, std::size_t n) noexcept {
  n = std::min(n, kTempoLookAheadItems);
  if (s.ahead_head == s.ahead_count) s.ahead_head = s.ahead_count = 0;
  if (s.pending) {
    // It came from the slot before the head, or the look-ahead was empty.
    if (s.ahead_head > 0) {
      s.ahead[--s.ahead_head] = *s.pending;
    } else {
      s.ahead[0] = *s.pending;
      s.ahead_count = 1;
    }
    s.pending.reset();
  }
  // Too little room behind the head for n items, so the unread ones slide to the front. As n is at
  // most the capacity, they fit afterwards.
  if (s.ahead_head + n > kTempoLookAheadItems) {
    std::copy(s.ahead.get() + s.ahead_head, s.ahead.get() + s.ahead_count, s.ahead.get());
    s.ahead_count -= s.ahead_head;
    s.ahead_head = 0;
  }
  const bool ended = s.ahead_count > s.ahead_head && s.ahead[s.ahead_count - 1].kind != TempoItemKind::Frame;
  TempoItem item;
  // The pop stands last in the condition, so no item is taken from the ring once n are there.
  for (std::size_t i = 0; !ended && i < kTempoRingItems && s.ahead_count - s.ahead_head < n && s.ring->pop(item); ++i) {
    if (item.generation != s.generation) continue;
    s.ahead[s.ahead_count++] = item;
    if (item.kind != TempoItemKind::Frame) break;
  }
  // Fewer than n items means that the worker is behind or that an end or error comes last. The
  // items stay queued for later reads.
  return {s.ahead.get() + s.ahead_head, std::min(n, s.ahead_count - s.ahead_head)};
}

double consume_tempo_frame(TempoStage& s) noexcept {
  const double p = s.pending ? s.pending->source_position : 0.0;
  // An end or error item stays pending, so later reads keep reporting it until a seek.
  if (s.pending && s.pending->kind == TempoItemKind::Frame) s.pending.reset();
  return p;
}

void tempo_seek(TempoStage& s, double target) noexcept {
  s.pending.reset();
  s.ahead_head = s.ahead_count = 0;
  // The position must be stored before the generation, whose release store publishes it to the
  // worker.
  s.control->seek_position.store(target, std::memory_order_relaxed);
  ++s.generation;
  s.control->seek_generation.store(s.generation, std::memory_order_release);
}

void tempo_set_ratio(TempoStage& s, double ratio) noexcept { s.control->tempo_ratio.store(ratio); }

std::uint64_t tempo_track_length(const TempoStage& s) noexcept { return s.control->length.load(); }

int tempo_workers_alive() noexcept { return g_alive.load(); }

}  // namespace tarvik
