// BPM analysis: the engine-side BpmTracker (one per engine run; every
// operation returns at once) and the "bpm-analysis" worker that analyses the
// first 120 s of each deck's file with SoundTouch's beat detector and keeps
// the BPM cache. Requests and results carry the deck's generation; stale work
// is abandoned or dropped.
#pragma once

#include <atomic>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mixer/track.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

struct BpmDeckState {
  std::optional<float> detected;
  std::optional<float> manual;
  std::uint64_t track_revision = 0;
  std::uint64_t bpm_revision = 0;
  bool analyzing = false;
  bool analysis_failed = false;
  bool save_failed = false;

  std::optional<float> effective() const { return manual ? manual : detected; }
};

enum class BpmRequestKind : std::uint32_t { ClearManual = 0, SetManual = 1, Analyze = 2 };
enum class BpmCorrection : std::uint32_t { SetValue = 0, Halve = 1, Double = 2, UseDetected = 3 };

struct BpmRequest {
  std::filesystem::path path;
  BpmRequestKind kind = BpmRequestKind::Analyze;
  float value = 0.0f;
  std::uint64_t deck = 0;
  std::uint64_t generation = 0;
};

struct BpmResult {
  std::optional<float> detected;
  std::optional<float> manual;
  std::uint64_t deck = 0;
  std::uint64_t generation = 0;
  bool analysis_failed = false;
  bool save_failed = false;
};

// Decoded audio for the analysis: stereo packets at the file's own rate.
class BpmAudioSource {
 public:
  virtual ~BpmAudioSource() = default;
  virtual std::uint32_t sample_rate() const = 0;
  // Appends the next packet's frames to `out` (cleared first); false at the
  // end of the stream; an error text when decoding fails.
  virtual Result<bool> next_packet(std::vector<Frame>& out) = 0;
};
using BpmOpener = std::function<Result<std::unique_ptr<BpmAudioSource>>(const std::filesystem::path&)>;

// The program's own decoder as a BpmOpener.
BpmOpener default_bpm_opener();

struct BpmShared {
  std::array<std::atomic<std::uint64_t>, 2> generations{};
  std::atomic<bool> stop{false};
};

struct BpmTracker {
  Receiver<BpmResult> results;
  std::optional<Sender<BpmRequest>> requests;
  std::array<std::optional<std::filesystem::path>, 2> deck_paths;
  std::array<std::optional<BpmRequest>, 2> pending;
  std::array<BpmDeckState, 2> decks;
  std::shared_ptr<BpmShared> shared;
  std::thread worker;

  BpmTracker() = default;
  BpmTracker(const BpmTracker&) = delete;
  BpmTracker& operator=(const BpmTracker&) = delete;
  ~BpmTracker();  // closes the tracker if nobody did
};

inline constexpr const char* kBpmRangeText = "Enter a BPM value between 20 and 400.";
inline constexpr const char* kTextBpmWorkerRefused = "start BPM analysis worker";

// A worker thread the system refuses is reported on stderr ("start BPM
// analysis worker: {reason}"); the tracker then answers every analysis as failed.
std::unique_ptr<BpmTracker> start_bpm_worker(std::optional<std::filesystem::path> cache_path,
                                             BpmOpener opener = default_bpm_opener());
void bpm_track_loaded(BpmTracker& t, std::uint64_t deck, const std::filesystem::path& path);
void reset_deck_bpm(BpmTracker& t, std::uint64_t deck);
// Applies the correction, or fails with a fixed refusal text.
Result<void> correct_bpm(BpmTracker& t, std::uint64_t deck, BpmCorrection correction, float value);
void pump_bpm_worker(BpmTracker& t);
void close_bpm_tracker(BpmTracker& t);
void queue_bpm_request(BpmTracker& t, std::uint64_t deck, BpmRequestKind kind, float value);

// Checks the text typed into a deck's BPM field (any thread, any locale).
Result<float> validate_bpm_entry(std::string_view text);

// Two decimals, halves away from zero, in 32-bit float.
float round_bpm(float v);

// The analysis of one file; `current` answers whether the request is still
// the deck's newest.
Result<std::optional<float>> decode_for_bpm(const std::filesystem::path& path, const std::function<bool()>& current,
                                            const std::atomic<bool>& stop, const BpmOpener& opener);

}  // namespace tarvik
