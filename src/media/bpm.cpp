/*
 * Finds the beat rate of the track on each of two decks and keeps the user's corrections. Loading
 * or correcting raises the deck's generation and leaves one pending request; repeated calls of
 * pump_bpm_worker pass it to the worker thread and bring results back into the deck state. The
 * worker answers from its cache where it can and decodes the file otherwise. The two sides share
 * just the channels, the generation counters and the stop flag; the tracker's other fields have no
 * lock, so its functions belong on one thread.
 */
#include "media/bpm.h"

#include <pthread.h>

#include <BPMDetect.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "media/bpm_cache.h"
#include "media/decode.h"
#include "util/thread.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// Neither side blocks on a full channel in normal running: the tracker keeps the request pending,
// and the worker retries its result.
constexpr std::size_t kRequestCapacity = 2;
constexpr std::size_t kResultCapacity = 4;
constexpr const char* kCancelled = "BPM analysis cancelled";

// Folds every nonzero deck number to 1, so the two-element arrays can't be overrun.
std::size_t deck_index(std::uint64_t deck) { return deck != 0 ? 1 : 0; }

bool is_current(const BpmShared& shared, const BpmRequest& r) {
  return shared.generations[deck_index(r.deck)].load(std::memory_order_acquire) == r.generation;
}

// Runs until the request channel closes or the result channel is found closed. The cache in memory
// is local to this thread, so it needs no lock.
void bpm_worker(Receiver<BpmRequest> requests, Sender<BpmResult> results, std::shared_ptr<BpmShared> shared,
                std::optional<fs::path> cache_path, BpmOpener opener) {
  BpmCache cache = read_bpm_cache(cache_path);
  remove_stale_bpm_temp_files(cache_path);
  while (auto got = requests.recv()) {
    BpmRequest req = std::move(*got);
    if (!is_current(*shared, req)) continue;
    BpmResult result;
    result.deck = req.deck;
    result.generation = req.generation;
    // Set before the file key is tried: pump_bpm_worker overwrites the deck's manual value with
    // the result's, so a failed key would otherwise erase what the user entered.
    if (req.kind == BpmRequestKind::SetManual) result.manual = req.value;

    auto key = bpm_file_key(req.path);
    if (!key) {
      result.analysis_failed = true;
    } else {
      BpmEntry entry;
      if (const BpmEntry* found = find_bpm_entry(cache, *key))
        entry = *found;
      else
        entry.key = *key;
      // A correction is written before the decoding below, which can take long, be abandoned or
      // fail; the user's value doesn't depend on its outcome.
      if (req.kind != BpmRequestKind::Analyze) {
        entry.manual = req.kind == BpmRequestKind::SetManual ? std::optional<float>(req.value) : std::nullopt;
        store_bpm_entry(cache, entry);
        if (!write_bpm_cache(cache, cache_path)) result.save_failed = true;
      }
      // An entry analysed without finding a beat also counts as analyzed, so the file isn't
      // decoded again for an answer already known.
      if (!entry.analyzed && !shared->stop.load()) {
        auto current = [&] { return is_current(*shared, req); };
        auto analysis = decode_for_bpm(req.path, current, shared->stop, opener);
        if (!current() || shared->stop.load()) continue;
        if (analysis) {
          // The key is read again because the file may have changed during decoding; the estimate
          // would then be stored under the key of different content.
          auto again = bpm_file_key(req.path);
          if (again && bpm_keys_match(*again, entry.key)) {
            entry.estimated = *analysis;
            entry.analyzed = true;
          } else {
            result.analysis_failed = true;
          }
        } else {
          result.analysis_failed = true;
        }
      }
      if (!is_current(*shared, req)) continue;
      result.detected = entry.estimated;
      result.manual = entry.manual;
      store_bpm_entry(cache, std::move(entry));
      if (!write_bpm_cache(cache, cache_path)) result.save_failed = true;
    }

    if (shared->stop.load()) continue;
    bool closed = false;
    // Polls instead of waiting in a send: at shutdown close_bpm_tracker joins this thread without
    // taking results, so a blocking send on a full channel could hang both.
    while (true) {
      if (!is_current(*shared, req) || shared->stop.load()) break;
      auto sent = results.try_send(result);
      if (sent) break;
      if (sent.error().error == SendError::Closed) {
        closed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (closed) return;
  }
}

// Reads a file through the program's own prober and packet decoder.
class DecoderBpmSource final : public BpmAudioSource {
 public:
  explicit DecoderBpmSource(ProbedTrack track) : track_(std::move(track)) {}
  std::uint32_t sample_rate() const override { return rate_ ? rate_ : track_.decoder.sample_rate(); }
  Result<bool> next_packet(std::vector<Frame>& out) override {
    out.clear();
    auto packet = check_audio_packet(track_.decoder);
    if (!packet) return fail(packet.error());
    if (!*packet) return false;
    out = std::move((*packet)->frames);
    // The rate is fixed after the first packet that decodes; until then sample_rate asks the
    // decoder.
    if (!rate_) rate_ = track_.decoder.sample_rate();
    return true;
  }

 private:
  ProbedTrack track_;
  std::uint32_t rate_ = 0;
};

}  // namespace

float round_bpm(float v) { return std::round(v * 100.0f) / 100.0f; }

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// if it wasn't before.
BpmTracker::~BpmTracker() {
  if (worker.joinable()) close_bpm_tracker(*this);
}

std::unique_ptr<BpmTracker> start_bpm_worker(std::optional<fs::path> cache_path, BpmOpener opener) {
  auto t = std::make_unique<BpmTracker>();
  auto [req_tx, req_rx] = make_channel<BpmRequest>(kRequestCapacity);
  auto [res_tx, res_rx] = make_channel<BpmResult>(kResultCapacity);
  t->results = std::move(res_rx);
  t->requests = std::move(req_tx);
  t->shared = std::make_shared<BpmShared>();
  // A worker that ends early closes its channel: the tracker reports the analysis as failed.
  try {
    t->worker = start_joinable_thread("bpm-analysis", [rx = std::move(req_rx), tx = std::move(res_tx),
                                                       shared = t->shared, path = std::move(cache_path),
                                                       opener = std::move(opener)]() mutable {
      bpm_worker(std::move(rx), std::move(tx), std::move(shared), std::move(path), std::move(opener));
    });
  } catch (const std::system_error& e) {
    // So does one the system refused: the engine plays on, every analysis
    // reads as failed.
    report_refused_worker(std::string(kTextBpmWorkerRefused) + ": " + thread_start_error(e));
  }
  return t;
}

// Raising the generation makes requests and results still under way for the previous track fail
// their comparison, so they can't fill the cleared state.
void reset_deck_bpm(BpmTracker& t, std::uint64_t deck) {
  const std::size_t d = deck_index(deck);
  t.shared->generations[d].fetch_add(1, std::memory_order_acq_rel);
  BpmDeckState& s = t.decks[d];
  s.detected.reset();
  s.manual.reset();
  ++s.track_revision;
  ++s.bpm_revision;
  s.analyzing = s.analysis_failed = s.save_failed = false;
  t.deck_paths[d].reset();
  t.pending[d].reset();
}

void queue_bpm_request(BpmTracker& t, std::uint64_t deck, BpmRequestKind kind, float value) {
  const std::size_t d = deck_index(deck);
  // fetch_add returns the old number, hence the + 1. The number rises even without a loaded file,
  // which makes older work stale although nothing new is queued.
  const std::uint64_t generation = t.shared->generations[d].fetch_add(1, std::memory_order_acq_rel) + 1;
  if (!t.deck_paths[d]) return;
  // There is one slot per deck: a newer request replaces one not yet sent.
  t.pending[d] = BpmRequest{*t.deck_paths[d], kind, value, d, generation};
  t.decks[d].analyzing = true;
}

void bpm_track_loaded(BpmTracker& t, std::uint64_t deck, const fs::path& path) {
  const std::size_t d = deck_index(deck);
  // The reset must come before the path is set, because it clears the path, and without one
  // nothing would be queued. The generation rises twice: from 4, the reset makes it 5 and the
  // request carries 6.
  reset_deck_bpm(t, d);
  t.deck_paths[d] = path;
  t.decks[d].analyzing = true;
  queue_bpm_request(t, d, BpmRequestKind::Analyze, 0.0f);
}

// Changes the deck state at once, without waiting for the worker, which then saves the value. A
// refused correction changes nothing.
Result<void> correct_bpm(BpmTracker& t, std::uint64_t deck, BpmCorrection correction, float value) {
  const std::size_t d = deck_index(deck);
  BpmDeckState& s = t.decks[d];
  if (correction == BpmCorrection::UseDetected) {
    if (!s.detected) return fail("No detected BPM is available.");
    s.manual.reset();
    s.save_failed = false;
    ++s.bpm_revision;
    queue_bpm_request(t, d, BpmRequestKind::ClearManual, value);
    return {};
  }
  float candidate = value;
  // Halving 174 gives 87; doubling 210 gives 420, which the range check below refuses.
  if (correction == BpmCorrection::Halve || correction == BpmCorrection::Double) {
    const auto base = s.effective();
    if (!base) return fail("Enter a BPM value first.");
    candidate = correction == BpmCorrection::Halve ? *base * 0.5f : *base * 2.0f;
  }
  if (!std::isfinite(candidate) || candidate < 20.0f || candidate > 400.0f) return fail(kBpmRangeText);
  const float rounded = round_bpm(candidate);
  s.manual = rounded;
  s.save_failed = false;
  ++s.bpm_revision;
  queue_bpm_request(t, d, BpmRequestKind::SetManual, rounded);
  return {};
}

void pump_bpm_worker(BpmTracker& t) {
  for (std::size_t d = 0; d < 2; ++d) {
    if (!t.pending[d]) continue;
    if (!t.requests) {
      t.decks[d].analyzing = false;
      t.decks[d].analysis_failed = true;
      t.pending[d].reset();
      continue;
    }
    BpmRequest req = std::move(*t.pending[d]);
    t.pending[d].reset();
    if (auto sent = t.requests->try_send(std::move(req)); !sent) {
      if (sent.error().error == SendError::Full) {
        // The channel hands the refused request back inside the error; it returns to the slot for
        // the next call.
        t.pending[d] = std::move(sent.error().value);
      } else {
        t.decks[d].analyzing = false;
        t.decks[d].analysis_failed = true;
      }
    }
  }
  while (auto r = t.results.try_recv()) {
    const std::size_t d = deck_index(r->deck);
    // A result from before the newest load or correction would put back older values, so it is
    // dropped.
    if (t.shared->generations[d].load(std::memory_order_acquire) != r->generation) continue;
    BpmDeckState& s = t.decks[d];
    s.detected = r->detected;
    s.manual = r->manual;
    s.analyzing = false;
    s.analysis_failed = r->analysis_failed;
    s.save_failed = r->save_failed;
    ++s.bpm_revision;
  }
}

void close_bpm_tracker(BpmTracker& t) {
  // Set first, so that the worker breaks off decoding and stops offering results, and gets round
  // to the remaining requests.
  t.shared->stop.store(true);
  if (t.requests) {
    Sender<BpmRequest> tx = std::move(*t.requests);
    t.requests.reset();
    // Pending requests are still sent, since a manual correction among them is stored even with
    // the stop flag set. The sender is destroyed at the end of this block, which ends the worker's
    // recv loop; the join must therefore stay after it.
    for (std::size_t d = 0; d < 2; ++d) {
      if (t.pending[d]) {
        (void)tx.send(std::move(*t.pending[d]));
        t.pending[d].reset();
      }
    }
  }
  if (t.worker.joinable()) t.worker.join();
}

Result<float> validate_bpm_entry(std::string_view text) {
  if (text.size() > 32) return fail(kBpmRangeText);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string s(text);
  // Accepts a decimal comma: " 127,5 " becomes 127.5. With "1,234.5" the result is "1.234.5",
  // where parsing stops at the second point and the text is refused.
  std::replace(s.begin(), s.end(), ',', '.');
  // from_chars takes no leading '+', which a typed number may carry.
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return fail(kBpmRangeText);
  if (!std::isfinite(v) || v < 20.0f || v > 400.0f) return fail(kBpmRangeText);
  return round_bpm(v);
}

// An error means cancelled or undecodable, and the worker leaves the file unanalysed; an empty
// optional means that decoding worked but gave no usable beat rate, which is cached as an answer.
Result<std::optional<float>> decode_for_bpm(const fs::path& path, const std::function<bool()>& current,
                                            const std::atomic<bool>& stop, const BpmOpener& opener) {
  auto live = [&] { return current() && !stop.load(); };
  if (!live()) return fail(kCancelled);
  auto opened = opener(path);
  if (!opened) return fail(opened.error());
  BpmAudioSource& src = **opened;
  std::uint32_t rate = 0;  // known from the first decoded packet on
  std::uint64_t limit = 0;
  std::unique_ptr<soundtouch::BPMDetect> detector;
  std::vector<Frame> packet;
  float buffer[1024];
  std::uint64_t fed = 0;
  while (true) {
    if (!live()) return fail(kCancelled);
    auto more = src.next_packet(packet);
    if (!more) return fail(more.error());
    if (!*more) break;
    if (!detector) {
      rate = src.sample_rate();
      if (rate < 8000 || rate > 384000) return fail("Unsupported sample rate for BPM analysis");
      // At 44100 Hz this is 5292000 frames. The loop ends once fed reaches it, so limit - fed
      // below can't wrap round.
      limit = 120ull * rate;
      detector = std::make_unique<soundtouch::BPMDetect>(1, static_cast<int>(rate));
    }
    const std::uint64_t n = std::min<std::uint64_t>(packet.size(), limit - fed);
    std::size_t filled = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The detector gets one channel: the louder side's magnitude, capped at 1, with non-finite
      // samples as 0. Left -0.5 and right 0.3 give 0.5.
      const float l = std::isfinite(packet[i].left) ? std::min(std::fabs(packet[i].left), 1.0f) : 0.0f;
      const float r = std::isfinite(packet[i].right) ? std::min(std::fabs(packet[i].right), 1.0f) : 0.0f;
      buffer[filled++] = std::max(l, r);
      if (filled == 1024) {
        detector->inputSamples(buffer, 1024);
        filled = 0;
      }
    }
    // Passes on the rest of the packet: 1152 frames go in as 1024 and then 128.
    if (filled) detector->inputSamples(buffer, static_cast<int>(filled));
    fed += n;
    if (fed >= limit) break;
  }
  if (!live()) return fail(kCancelled);
  // Under 8 s of audio, 352800 frames at 44100 Hz, counts as no result; so does a stream without
  // packets, where no detector exists.
  if (!detector || fed < 8ull * rate) return std::optional<float>{};
  const float bpm = detector->getBpm();
  if (std::isfinite(bpm) && bpm >= 20.0f && bpm <= 400.0f) return std::optional<float>(bpm);
  return std::optional<float>{};
}

BpmOpener default_bpm_opener() {
  return [](const fs::path& path) -> Result<std::unique_ptr<BpmAudioSource>> {
    auto probed = probe_audio_file(path);
    if (!probed) return fail(probed.error());
    return std::unique_ptr<BpmAudioSource>(new DecoderBpmSource(std::move(*probed)));
  };
}

}  // namespace tarvik
