// TempoStage: the link between a deck and its "deck-tempo" worker, which
// time-stretches the deck's track with SoundTouch and hands frames, each with
// its source position, over a lock-free ring. The deck side runs on the engine
// thread and never blocks; the worker ends within about 1 ms of the stage.
// The worker reads the track through the plain read the deck hands it
// (TempoSourceRead), so this stage knows nothing of the deck.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "mixer/track.h"
#include "util/spsc_ring.h"

namespace tarvik {

inline constexpr std::size_t kTempoRingItems = 2048;
// Items the deck can look at before it plays them.
inline constexpr std::size_t kTempoLookAheadItems = 1024;

// Shared by the deck and its worker; each field has one writer.
struct TempoControl {
  std::atomic<std::int64_t> failed_generation{-1};  // worker
  std::atomic<std::uint64_t> length{0};             // worker
  std::atomic<bool> length_known{true};             // worker
  std::atomic<std::uint64_t> decoded_frames{0};     // worker
  std::atomic<double> seek_position{0.0};           // deck
  std::atomic<std::uint64_t> seek_generation{0};    // deck
  std::atomic<double> tempo_ratio{1.0};             // deck
  std::atomic<bool> stop{false};                    // deck
  std::atomic<bool> failed{false};                  // worker
};

enum class TempoItemKind : std::uint32_t { Frame = 0, End = 1, Error = 2 };

struct TempoItem {
  TempoItemKind kind = TempoItemKind::Frame;
  Frame frame{};
  double source_position = 0.0;
  std::uint64_t generation = 0;
};

using TempoRing = spsc_ring<TempoItem>;

struct TempoStage {
  std::optional<TempoItem> pending;
  // Items taken from the ring ahead of play, [ahead_head, ahead_count); they
  // are served before the ring.
  std::unique_ptr<TempoItem[]> ahead;
  std::size_t ahead_head = 0;
  std::size_t ahead_count = 0;
  std::shared_ptr<TempoControl> control;
  std::shared_ptr<TempoRing> ring;
  std::uint64_t generation = 0;
  ~TempoStage();  // sets stop; the worker notices within about 1 ms
};

struct TempoStageDeleter {
  void operator()(TempoStage* s) const noexcept { delete s; }
};
using TempoStagePtr = std::unique_ptr<TempoStage, TempoStageDeleter>;

// The worker's read of its track at the tempo of the source, at the output
// rate: the deck's own read path without tempo.
class TempoSourceRead {
 public:
  virtual ~TempoSourceRead() = default;
  // Plays on from `seconds` into the track.
  virtual void seek(double seconds) = 0;
  virtual FrameRead next() noexcept = 0;
  virtual Frame frame(const FrameRead& read) noexcept = 0;
  // The length is known before the length it vouches for is read.
  virtual bool length_known() const noexcept = 0;
  virtual std::uint64_t length() const noexcept = 0;
  virtual std::uint64_t decoded_frames() const noexcept = 0;
};
// Makes the read on the worker's thread, from the track moved there.
using MakeTempoSourceRead = std::function<std::unique_ptr<TempoSourceRead>(DeckTrack track)>;

inline constexpr const char* kTextTempoWorkerRefused = "start tempo worker";

// Moves the track's frames and streaming source to a new worker, which reads
// them through `make_read`; the deck's track keeps its artist, title and rate
// and gets a proxy source. When the system refuses the worker's thread the
// track is left as it was, null is returned and `refused` (when given) says
// "start tempo worker: {reason}".
TempoStagePtr start_tempo_worker(DeckTrack& track, std::uint32_t output_rate, double position, double percent,
                                 MakeTempoSourceRead make_read, std::string* refused = nullptr);

FrameRead read_tempo_ring(TempoStage& s) noexcept;
// As read_tempo_ring, after dropping the frames that end at or before
// position (the deck has already played past them).
FrameRead read_tempo_ring_from(TempoStage& s, double position) noexcept;
// The next items of the deck's generation without consuming them, the
// pending one first: up to n (at most kTempoLookAheadItems), fewer while the
// worker has not made them; an End or Error item is the last one given.
std::span<const TempoItem> tempo_look_ahead(TempoStage& s, std::size_t n) noexcept;
// Consumes the pending frame; returns its source position.
double consume_tempo_frame(TempoStage& s) noexcept;
void tempo_seek(TempoStage& s, double target) noexcept;
void tempo_set_ratio(TempoStage& s, double ratio) noexcept;
std::uint64_t tempo_track_length(const TempoStage& s) noexcept;

// Tempo workers still running in this process (tests, diagnostics).
int tempo_workers_alive() noexcept;

}  // namespace tarvik
