#include "mixer/tempo.h"

#include <pthread.h>

#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <thread>

#include "util/thread.h"
#include "util/realtime.h"

namespace tarvik {

namespace {

constexpr std::size_t kBatch = 256;
std::atomic<int> g_alive{0};

// Stands in for the moved-out source in the deck's own track.
class TempoProxySource final : public StreamingSource {
 public:
  explicit TempoProxySource(std::shared_ptr<TempoControl> c) : c_(std::move(c)) {}
  std::uint64_t streaming_length() const noexcept override { return c_->length.load(std::memory_order_acquire); }
  bool streaming_length_known() const noexcept override { return c_->length_known.load(std::memory_order_acquire); }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t) noexcept override { return {}; }
  FrameRead streaming_read_frame(std::uint64_t index) noexcept override {
    return index < streaming_length() ? FrameRead::pending() : FrameRead::end();
  }
  std::uint64_t streaming_decoded_frames() const noexcept override {
    return c_->decoded_frames.load(std::memory_order_acquire);
  }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override {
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

void tempo_worker(DeckTrack track, std::uint32_t output_rate, const MakeTempoSourceRead& make_read,
                  std::shared_ptr<TempoControl> c, std::shared_ptr<TempoRing> ring) {
  const double out_rate = output_rate == 0 ? 1.0 : output_rate;
  const double track_rate = track.sample_rate == 0 ? 1.0 : track.sample_rate;
  const std::unique_ptr<TempoSourceRead> source = make_read(std::move(track));
  if (!source) throw std::runtime_error("no tempo source");
  soundtouch::SoundTouch st;
  st.setChannels(2);
  st.setSampleRate(output_rate == 0 ? 1 : output_rate);
  std::deque<MapEntry> map;
  std::optional<std::uint64_t> last_generation;
  double tempo = 1.0, last_position = 0.0;
  bool end_reached = false, idle = false;
  float in[kBatch * 2], out[kBatch * 2];

  auto sleep_1ms = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  auto refresh = [&] {
    const bool known = source->length_known();  // before the length it vouches for
    c->length.store(source->length(), std::memory_order_release);
    c->length_known.store(known, std::memory_order_release);
    c->decoded_frames.store(source->decoded_frames(), std::memory_order_release);
  };
  auto push_error = [&] {
    c->failed_generation.store(static_cast<std::int64_t>(*last_generation));
    TempoItem e{TempoItemKind::Error, {}, last_position, *last_generation};
    ring->push(e);
  };

  while (!c->stop.load(std::memory_order_acquire)) {
    const std::uint64_t seek_gen = c->seek_generation.load(std::memory_order_acquire);
    if (!last_generation || seek_gen != *last_generation) {
      last_position = c->seek_position.load();
      source->seek(last_position / track_rate);
      st.clear();
      tempo = c->tempo_ratio.load();
      st.setTempo(tempo);
      map.clear();
      last_generation = seek_gen;
      end_reached = false;
      idle = false;
    } else if (idle) {
      sleep_1ms();
      idle = false;
      continue;
    }
    if (ring->vacant() < kBatch) {
      sleep_1ms();
      continue;
    }
    const unsigned k = st.receiveSamples(out, kBatch);
    if (k > 0) {
      const double length = static_cast<double>(source->length());
      for (unsigned i = 0; i < k; ++i) {
        double advance = 0.0, need = 1.0;
        while (!map.empty()) {
          MapEntry& m = map.front();
          const double t = std::min(need, m.remaining);
          m.remaining -= t;
          advance += t * m.per_output;
          if (m.remaining < 1e-9) map.pop_front();
          need -= t;
          if (need <= 1e-9) break;
        }
        if (map.empty() && need > 1e-9) advance += need * tempo * track_rate / out_rate;
        last_position = std::min(last_position + advance, length);
        const Frame f{out[2 * i], out[2 * i + 1]};
        if (std::isfinite(f.left) && std::isfinite(f.right))
          ring->push(TempoItem{TempoItemKind::Frame, f, last_position, *last_generation});
        else
          push_error();
      }
      continue;
    }
    if (end_reached) {
      if (ring->vacant() > 0) ring->push(TempoItem{TempoItemKind::End, {}, last_position, *last_generation});
      idle = true;
      continue;
    }
    // Feed.
    tempo += std::clamp(c->tempo_ratio.load() - tempo, -0.002, 0.002);
    st.setTempo(tempo);
    unsigned n = 0;
    bool pending = false, ended_now = false;
    while (n < kBatch) {
      FrameRead r = source->next();
      if (r.kind == FrameReadKind::Frames) {
        const Frame f = source->frame(r);
        if (!std::isfinite(f.left) || !std::isfinite(f.right)) {
          push_error();
          idle = true;
          break;
        }
        in[2 * n] = f.left;
        in[2 * n + 1] = f.right;
        ++n;
        continue;
      }
      if (r.kind == FrameReadKind::Pending) {
        pending = true;
      } else if (r.kind == FrameReadKind::End) {
        end_reached = ended_now = true;
      } else {
        push_error();
        idle = true;
      }
      break;
    }
    if (n > 0) {
      map.push_back({n / tempo, track_rate / out_rate * tempo});
      st.putSamples(in, n);
    }
    if (ended_now) st.flush();
    refresh();
    if (pending) sleep_1ms();
  }
}

}  // namespace

TempoStage::~TempoStage() {
  if (control) control->stop.store(true, std::memory_order_release);
}

TempoStagePtr start_tempo_worker(DeckTrack& track, std::uint32_t output_rate, double position, double percent,
                                 MakeTempoSourceRead make_read) {
  auto control = std::make_shared<TempoControl>();
  control->length.store(track.length());
  control->length_known.store(track.length_known());
  control->seek_position.store(position);
  control->tempo_ratio.store(1.0 + percent / 100.0);
  auto ring = std::make_shared<TempoRing>(kTempoRingItems);

  DeckTrack copy;
  copy.artist = track.artist;
  copy.title = track.title;
  copy.sample_rate = track.sample_rate;
  copy.frames = std::move(track.frames);
  copy.source = std::move(track.source);
  track.frames.clear();
  track.source = std::make_unique<TempoProxySource>(control);

  ++g_alive;
  try {
    start_detached_thread("deck-tempo", [copy = std::move(copy), output_rate, make_read = std::move(make_read), control,
                                         ring]() mutable {
      // The deck waits on it: real-time below the engine where allowed.
      if (!request_realtime(kTempoWorkerPriority)) run_at_normal_priority();
      try {
        tempo_worker(std::move(copy), output_rate, make_read, control, ring);
      } catch (...) {
        control->failed.store(true);
      }
      --g_alive;
    });
  } catch (const std::system_error&) {
    --g_alive;
    throw std::runtime_error("start tempo worker");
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
  if (s.ahead_head < s.ahead_count) {
    s.pending = s.ahead[s.ahead_head++];
    return;
  }
  TempoItem item;
  for (std::size_t i = 0; i < kTempoRingItems && s.ring->pop(item); ++i) {
    if (item.generation == s.generation) {
      s.pending = item;
      return;
    }
  }
}
}  // namespace

FrameRead read_tempo_ring_from(TempoStage& s, double position) noexcept {
  for (std::size_t i = 0; i < kTempoRingItems; ++i) {
    take_pending(s);
    if (!s.pending || s.pending->kind != TempoItemKind::Frame || s.pending->source_position > position) break;
    s.pending.reset();
  }
  return read_tempo_ring(s);
}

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
  if (s.ahead_head + n > kTempoLookAheadItems) {
    std::copy(s.ahead.get() + s.ahead_head, s.ahead.get() + s.ahead_count, s.ahead.get());
    s.ahead_count -= s.ahead_head;
    s.ahead_head = 0;
  }
  const bool ended = s.ahead_count > s.ahead_head && s.ahead[s.ahead_count - 1].kind != TempoItemKind::Frame;
  TempoItem item;
  for (std::size_t i = 0; !ended && i < kTempoRingItems && s.ahead_count - s.ahead_head < n && s.ring->pop(item); ++i) {
    if (item.generation != s.generation) continue;
    s.ahead[s.ahead_count++] = item;
    if (item.kind != TempoItemKind::Frame) break;
  }
  return {s.ahead.get() + s.ahead_head, std::min(n, s.ahead_count - s.ahead_head)};
}

double consume_tempo_frame(TempoStage& s) noexcept {
  const double p = s.pending ? s.pending->source_position : 0.0;
  if (s.pending && s.pending->kind == TempoItemKind::Frame) s.pending.reset();
  return p;
}

void tempo_seek(TempoStage& s, double target) noexcept {
  s.pending.reset();
  s.ahead_head = s.ahead_count = 0;
  s.control->seek_position.store(target, std::memory_order_relaxed);
  ++s.generation;
  s.control->seek_generation.store(s.generation, std::memory_order_release);
}

void tempo_set_ratio(TempoStage& s, double ratio) noexcept { s.control->tempo_ratio.store(ratio); }

std::uint64_t tempo_track_length(const TempoStage& s) noexcept { return s.control->length.load(); }

int tempo_workers_alive() noexcept { return g_alive.load(); }

}  // namespace tarvik
