/*
 * Tests tempo entry, tempo detection, manual correction and the background tracker with its cache.
 * Most analyses run on generated clicks: a small file on disk supplies the path, and the opener
 * finds the matching samples in a table and serves them in packets. Tracker tests queue work by
 * loading a track on a deck, then pump until the deck stops analysing, because results reach the
 * deck state through the pump. Counters for opens and served frames show whether audio was really
 * read. The last test sends generated WAV and MP3 files through the default opener.
 */
#include "media/bpm.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <thread>

#include "media/bpm_cache.h"
#include "tests/support/finished_process.h"

using namespace tarvik;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace bpm_test {
namespace {

std::vector<Frame> click_track(double bpm, double seconds, std::uint32_t rate) {
  std::vector<Frame> f(static_cast<std::size_t>(seconds * rate));
  // Frames from one click to the next: at 120 BPM and 44100 Hz, 60 / 120 * 44100 = 22050. It stays
  // a double so that a fractional period does not drift over a long track.
  const double period = 60.0 / bpm * rate;
  for (double start = 0; start < f.size(); start += period) {
    // A click lasts 20 ms, 882 frames at 44100 Hz, and has decayed to about e^-5 by its end. The
    // bound is tested with the fractional start, which is never below the truncated index, so the
    // write stays inside the vector.
    for (std::size_t i = 0; i < rate / 50 && start + i < f.size(); ++i) {
      const float env = static_cast<float>(std::exp(-static_cast<double>(i) / (rate * 0.004)));
      const float s = env * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
      f[static_cast<std::size_t>(start) + i] = {s, s};
    }
  }
  return f;
}

class MemorySource final : public BpmAudioSource {
 public:
  MemorySource(std::vector<Frame> frames, std::uint32_t rate, std::atomic<std::uint64_t>* served)
      : frames_(std::move(frames)), rate_(rate), served_(served) {}
  std::uint32_t sample_rate() const override { return rate_; }
  Result<bool> next_packet(std::vector<Frame>& out) override {
    // Cleared before the end check, so the end of the track gives false together with an empty
    // packet.
    out.clear();
    if (pos_ >= frames_.size()) return false;
    const std::size_t n = std::min<std::size_t>(1152, frames_.size() - pos_);
    out.assign(frames_.begin() + static_cast<std::ptrdiff_t>(pos_), frames_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    if (served_) *served_ += n;
    return true;
  }

 private:
  std::vector<Frame> frames_;
  std::uint32_t rate_;
  std::size_t pos_ = 0;
  // Borrowed counter that must outlive the source; null turns counting off.
  std::atomic<std::uint64_t>* served_;
};

// Files on disk stand for tracks; their audio comes from this table.
struct FakeLibrary {
  std::map<std::string, std::pair<std::vector<Frame>, std::uint32_t>> tracks;
  // Frames handed out by all sources of this library together. Atomic because a test reads it
  // while an analysis may still be running.
  std::atomic<std::uint64_t> served{0};
  std::atomic<int> opens{0};
  BpmOpener opener() {
    // Captures this library by pointer, so the library must still exist whenever the function is
    // called. The table has no lock: fill it before starting a worker that reads it.
    return [this](const fs::path& p) -> Result<std::unique_ptr<BpmAudioSource>> {
      ++opens;
      // Keys are canonical paths, so differing spellings of one path match. The file must exist,
      // since canonical throws otherwise; tests therefore touch it before adding its entry.
      auto it = tracks.find(fs::canonical(p).string());
      if (it == tracks.end()) return fail("Cannot open file: missing");
      // The frames are copied into the source, which leaves the table intact for another open of
      // the same file.
      return std::unique_ptr<BpmAudioSource>(new MemorySource(it->second.first, it->second.second, &served));
    };
  }
};

struct TempDir {
  fs::path path;
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tarvik-bpm-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path touch(const std::string& name, const std::string& content = "x") {
    fs::path p = path / name;
    std::ofstream(p) << content;
    return p;
  }
};

// Pumps at least once before looking at the deck, so a request that was just queued gets moving.
// Reaching the limit returns without an error; the caller's own expectations must catch that.
void pump_until(BpmTracker& t, std::size_t deck, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pump_bpm_worker(t);
    if (!t.decks[deck].analyzing) return;
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace

TEST(BpmEntry, ValidatesLikeThePresenterTypes) {
  struct Case {
    const char* text;
    // Both ends of 20 to 400 are accepted, a comma works as the decimal sign, and extra decimals
    // are rounded to two: 128.333 becomes 128.33.
    std::optional<float> value;
  } cases[] = {{" 128,5 ", 128.5f}, {"400", 400.0f},     {"400.01", std::nullopt}, {"20", 20.0f},
               {"19.99", std::nullopt}, {"128.333", 128.33f}, {"", std::nullopt},   {"abc", std::nullopt},
               {"inf", std::nullopt},  {"nan", std::nullopt}, {"123456789012345678901234567890123", std::nullopt},
               {"120x", std::nullopt}};
  for (const char* locale : {"C", "es_ES.UTF-8"}) {
    std::setlocale(LC_ALL, locale);  // a Spanish decimal comma must not change the reading
    for (auto& c : cases) {
      auto r = validate_bpm_entry(c.text);
      if (c.value) {
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(*r, *c.value) << c.text;
      } else {
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), "Enter a BPM value between 20 and 400.");
      }
    }
  }
  // The locale belongs to the whole process, so later tests would inherit the Spanish one.
  std::setlocale(LC_ALL, "C");
}

TEST(BpmAnalysis, DetectsA120BpmClickTrack) {
  TempDir dir;
  FakeLibrary lib;
  fs::path f = dir.touch("click.wav");
  lib.tracks[fs::canonical(f).string()] = {click_track(120.0, 30.0, 44100), 44100};
  std::atomic<bool> stop{false};
  auto bpm = decode_for_bpm(f, [] { return true; }, stop, lib.opener());
  ASSERT_TRUE(bpm) << bpm.error();
  // Two levels of result: the outer one reports failure, the inner one may be empty when no BPM
  // was found.
  ASSERT_TRUE(bpm->has_value());
  std::printf("detected %.3f BPM for a 120 BPM click track\n", **bpm);
  EXPECT_NEAR(**bpm, 120.0f, 1.0f);
}

TEST(BpmAnalysis, ShortTracksRatesAndLongTracks) {
  TempDir dir;
  FakeLibrary lib;
  std::atomic<bool> stop{false};
  auto run = [&](std::vector<Frame> frames, std::uint32_t rate) {
    // The table grows by one with each run, so the names t0.wav, t1.wav and so on never collide.
    fs::path f = dir.touch("t" + std::to_string(lib.tracks.size()) + ".wav");
    lib.tracks[fs::canonical(f).string()] = {std::move(frames), rate};
    return decode_for_bpm(f, [] { return true; }, stop, lib.opener());
  };
  auto short_one = run(click_track(120, 7.9, 48000), 48000);
  ASSERT_TRUE(short_one);
  EXPECT_FALSE(short_one->has_value());  // under 8 s: no BPM, not a failure
  // One step outside each end of the accepted range; the loop further down takes the ends
  // themselves, 8000 and 384000.
  for (std::uint32_t bad : {7999u, 384001u}) {
    auto r = run(std::vector<Frame>(bad, Frame{}), bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unsupported sample rate for BPM analysis");
  }
  for (std::uint32_t ok : {8000u, 384000u}) EXPECT_TRUE(run(std::vector<Frame>(ok, Frame{}), ok)) << ok;
  // Earlier runs have already added to the counter.
  lib.served = 0;
  auto long_one = run(click_track(120, 600, 8000), 8000);  // 10 minutes
  ASSERT_TRUE(long_one);
  // The whole track has 4,800,000 frames, the bound is 961,152. The spare 1152 allow for one
  // packet that crosses the 120 s mark.
  EXPECT_LE(lib.served.load(), 120u * 8000 + 1152);  // only the first 120 s are read
}

TEST(BpmCorrection, RulesAndTexts) {
  auto t = start_bpm_worker(std::nullopt, FakeLibrary{}.opener());
  BpmDeckState& s = t->decks[0];
  EXPECT_EQ(correct_bpm(*t, 0, BpmCorrection::Halve, 0).error(), "Enter a BPM value first.");
  EXPECT_EQ(correct_bpm(*t, 0, BpmCorrection::UseDetected, 0).error(), "No detected BPM is available.");
  EXPECT_TRUE(correct_bpm(*t, 0, BpmCorrection::SetValue, 128.333f));
  EXPECT_EQ(s.manual, 128.33f);
  EXPECT_EQ(correct_bpm(*t, 0, BpmCorrection::UseDetected, 0).error(), "No detected BPM is available.");
  EXPECT_EQ(s.manual, 128.33f);
  // Half of 35 is 17.5, below the minimum, so the correction must be refused with both the value
  // and the revision untouched.
  s.manual = 35.0f;
  const auto rev = s.bpm_revision;
  EXPECT_EQ(correct_bpm(*t, 0, BpmCorrection::Halve, 0).error(), "Enter a BPM value between 20 and 400.");
  EXPECT_EQ(s.manual, 35.0f);
  EXPECT_EQ(s.bpm_revision, rev);
  // Different manual and detected values show which one is doubled: 300 comes from the manual 150,
  // where the detected 100 would give 200.
  s.manual = 150.0f;
  s.detected = 100.0f;
  EXPECT_TRUE(correct_bpm(*t, 0, BpmCorrection::Double, 0));
  EXPECT_EQ(s.manual, 300.0f);
  EXPECT_TRUE(correct_bpm(*t, 0, BpmCorrection::UseDetected, 0));
  // Going back to the detected value clears the manual one, and effective() then falls through to
  // 100.
  EXPECT_FALSE(s.manual);
  EXPECT_EQ(s.effective(), 100.0f);
  // No path known: only the deck state changed, nothing was queued.
  EXPECT_FALSE(t->pending[0]);
  close_bpm_tracker(*t);
}

TEST(BpmWorker, CacheSurvivesARestartAndUnchangedFilesAreNotAnalysedAgain) {
  TempDir dir;
  FakeLibrary lib;
  fs::path track = dir.touch("song.wav");
  lib.tracks[fs::canonical(track).string()] = {click_track(120, 20, 22050), 22050};
  // The cfg directory does not exist yet, so writing the cache has to create it.
  const fs::path cache = dir.path / "cfg" / "bpm-cache.json";
  {
    auto t = start_bpm_worker(cache, lib.opener());
    bpm_track_loaded(*t, 1, track);
    pump_until(*t, 1);
    ASSERT_TRUE(t->decks[1].detected);
    EXPECT_NEAR(*t->decks[1].detected, 120.0f, 1.0f);
    EXPECT_TRUE(correct_bpm(*t, 1, BpmCorrection::SetValue, 121.5f));
    close_bpm_tracker(*t);  // the pending correction is still written
  }
  const BpmCache stored = read_bpm_cache(cache);
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].manual, 121.5f);
  EXPECT_TRUE(stored.entries[0].analyzed);
  const int opens = lib.opens;
  auto t = start_bpm_worker(cache, lib.opener());
  // Deck 0 this time, deck 1 before: the stored entry belongs to the file, not to the deck that
  // loaded it.
  bpm_track_loaded(*t, 0, track);
  pump_until(*t, 0);
  EXPECT_EQ(lib.opens, opens);  // served from the cache
  EXPECT_EQ(t->decks[0].manual, 121.5f);
  EXPECT_NEAR(t->decks[0].detected.value_or(0), 120.0f, 1.0f);
  EXPECT_FALSE(t->decks[0].analysis_failed);
}

// The worker tidies the temporary files of runs killed while writing the
// cache, and only those.
TEST(BpmWorker, StartRemovesTheCachesStaleTemporaryFiles) {
  TempDir dir;
  // The id of a process that has already ended marks the temporary file as left behind.
  const std::string gone = std::to_string(test::finished_process_id());
  fs::path stale = dir.touch(".bpm-" + gone + "-3.tmp");
  fs::path other = dir.touch(".settings-" + gone + "-0.tmp");
  FakeLibrary lib;
  auto t = start_bpm_worker(dir.path / "bpm-cache.json", lib.opener());
  // Removal happens in the background, so the test polls for up to 5 s.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (fs::exists(stale) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  close_bpm_tracker(*t);
}

TEST(BpmWorker, ANewTrackCancelsTheRunningAnalysis) {
  TempDir dir;
  FakeLibrary lib;
  fs::path first = dir.touch("long.wav"), second = dir.touch("short.wav");
  lib.tracks[fs::canonical(first).string()] = {click_track(100, 120, 48000), 48000};
  // At 3 s this track is below the 8 s minimum and yields no BPM, so a detected value on the deck
  // could only come from the first track.
  lib.tracks[fs::canonical(second).string()] = {click_track(120, 3, 48000), 48000};
  auto t = start_bpm_worker(std::nullopt, lib.opener());
  bpm_track_loaded(*t, 0, first);
  // Pumping and a short sleep give the first analysis a chance to start before the second load
  // replaces it.
  pump_bpm_worker(*t);
  std::this_thread::sleep_for(5ms);
  bpm_track_loaded(*t, 0, second);
  pump_until(*t, 0);
  EXPECT_FALSE(t->decks[0].analyzing);
  EXPECT_FALSE(t->decks[0].detected);  // the short track's result, not the long one's
  EXPECT_FALSE(t->decks[0].analysis_failed);
  // The first track alone holds 5,760,000 frames, so reading it to the end would break this bound.
  EXPECT_LT(lib.served.load(), 120u * 48000);  // the long analysis stopped early
}

TEST(BpmWorker, CorrectionOnAFileThatCannotBeKeyed) {
  TempDir dir;
  FakeLibrary lib;
  fs::path gone = dir.touch("gone.wav");
  auto t = start_bpm_worker(std::nullopt, lib.opener());
  bpm_track_loaded(*t, 0, gone);
  // Removed after the load but before the first pump. The manual value must survive even though
  // the analysis fails.
  fs::remove(gone);
  EXPECT_TRUE(correct_bpm(*t, 0, BpmCorrection::SetValue, 90.0f));
  pump_until(*t, 0);
  EXPECT_FALSE(t->decks[0].detected);
  EXPECT_EQ(t->decks[0].manual, 90.0f);
  EXPECT_TRUE(t->decks[0].analysis_failed);
}

TEST(BpmWorker, GoneWorkerMarksTheDeckFailed) {
  auto t = start_bpm_worker(std::nullopt, FakeLibrary{}.opener());
  TempDir dir;
  fs::path f = dir.touch("a.wav");
  // Closed before the load, so no worker can answer. A single pump has to notice this, or the deck
  // would stay in the analysing state.
  close_bpm_tracker(*t);
  bpm_track_loaded(*t, 0, f);
  pump_bpm_worker(*t);
  EXPECT_FALSE(t->decks[0].analyzing);
  EXPECT_TRUE(t->decks[0].analysis_failed);
}

TEST(BpmAnalysis, RealFileThroughTheProgramsDecoder) {
  TempDir dir;
  const fs::path wav = dir.path / "click.wav", mp3 = dir.path / "click.mp3";
  // 10 ms of 1 kHz every 0.5 s for 30 s: 120 BPM.
  const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() +
                           "' synth 0.01 sine 1000 pad 0 0.49 repeat 59 && ffmpeg -loglevel error -y -i '" +
                           wav.string() + "' -b:a 192k '" + mp3.string() + "'";
  // The two commands are joined by &&, so a failure of either gives a non-zero status and ends the
  // test here.
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::atomic<bool> stop{false};
  for (const fs::path& f : {wav, mp3}) {
    auto bpm = decode_for_bpm(f, [] { return true; }, stop, default_bpm_opener());
    ASSERT_TRUE(bpm) << bpm.error();
    ASSERT_TRUE(bpm->has_value()) << f;
    EXPECT_NEAR(**bpm, 120.0f, 1.0f) << f;
  }
  // A file that cannot be opened is a failure, unlike a track that is too short, which succeeds
  // with an empty value.
  auto missing = decode_for_bpm(dir.path / "none.mp3", [] { return true; }, stop, default_bpm_opener());
  EXPECT_FALSE(missing);
}
}  // namespace bpm_test
