// Settings and playlist I/O: our writer and strict reader on a 1 MiB
// settings document, next to nlohmann's own dump and parse of the same text;
// and a 10,000-track playlist read next to a plain nlohmann parse.
//
// Both sides of each pair start in the same processor state, the one the
// program reads in: the vector registers' upper halves not in use. Left in
// use (loading the window's libraries does that to a thread) they slow every
// older vector instruction, and ours and nlohmann's code not by the same
// factor, so the ratio would follow whatever the process did before. The
// counter upper_in_use says whether a run ended in that state all the same.
//
// The figures that count are judged as ratios of interleaved runs (one read or
// write of ours, then nlohmann's, 20 pairs a round, 3 rounds; each round's
// figure the median of its pairs' ratios), printed after Google Benchmark's
// own, so that the shared machine's load falls on both sides alike; and with
// the allocator set up as the program sets it (util/allocator_limits.h), so
// that the playlist read gives the same figure run alone
// (--benchmark_filter=PlaylistRead10k) as after the others.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "settings/playlist.h"
#include "settings/settings_file.h"
#include "util/vector_state.h"

namespace tarvik {
namespace {

AppSettings big_settings() {
  AppSettings s = default_settings();
  for (std::uint64_t i = 1; s.broadcast_servers.size() < 3950; ++i)
    s.broadcast_servers.push_back({i, "Station number " + std::to_string(i) + " — ñ", "stream" + std::to_string(i) + ".example.org",
                                   8000 + static_cast<int>(i % 100), "/live-" + std::to_string(i), "dj", "", i % 2 == 0,
                                   static_cast<int>(i % 4)});
  for (auto& p : s.carts.pads) p.path = "/home/presenter/carts/jingle.wav";
  return s;
}

// Puts this thread in the program's state before the timed loop; afterwards
// records whether the loop left it.
struct SameVectorState {
  benchmark::State& st;
  explicit SameVectorState(benchmark::State& s) : st(s) { clear_vector_upper_state(); }
  ~SameVectorState() { st.counters["upper_in_use"] = vector_upper_state_dirty() ? 1.0 : 0.0; }
};

const std::string& big_text() {
  static const std::string text = *compose_settings_text(big_settings());
  return text;
}

const AppSettings& big_settings_once() {
  static const AppSettings s = big_settings();
  return s;
}

const nlohmann::ordered_json& big_settings_json() {
  static const nlohmann::ordered_json j = nlohmann::ordered_json::parse(big_text());
  return j;
}

void BM_SettingsWrite_Ours(benchmark::State& st) {
  AppSettings s = big_settings();
  const SameVectorState state(st);
  for (auto _ : st) {
    auto t = compose_settings_text(s);
    benchmark::DoNotOptimize(t);
  }
  st.counters["bytes"] = static_cast<double>(big_text().size());
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * big_text().size()));
}

void BM_SettingsWrite_NlohmannDump(benchmark::State& st) {
  auto j = nlohmann::ordered_json::parse(big_text());
  const SameVectorState state(st);
  for (auto _ : st) {
    auto t = j.dump(2);
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * big_text().size()));
}

void BM_SettingsRead_Ours(benchmark::State& st) {
  const std::string& text = big_text();
  const SameVectorState state(st);
  for (auto _ : st) {
    auto d = parse_settings_document(text);
    if (!d) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

void BM_SettingsRead_NlohmannParse(benchmark::State& st) {
  const std::string& text = big_text();
  const SameVectorState state(st);
  for (auto _ : st) {
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

// The whole saver write: compose, temporary file, fsync, rename.
void BM_SettingsWriteToDisk(benchmark::State& st) {
  char tmpl[] = "/tmp/tarvik-bench-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  AppSettings s = big_settings();
  const SameVectorState state(st);
  for (auto _ : st) {
    auto r = write_settings(dir / "settings.json", s);
    if (!r) st.SkipWithError(r.error().c_str());
  }
  std::filesystem::remove_all(dir);
}

const std::string& playlist_text() {
  static const std::string text = [] {
    PlaylistContents list;
    for (int i = 0; i < 10000; ++i)
      list.tracks.push_back("/music/shows/track-" + std::to_string(i) + " (radio edit).mp3");
    list.fade_seconds = 5;
    return *compose_playlist_text("/elsewhere", list);
  }();
  return text;
}

void BM_PlaylistRead10k_Ours(benchmark::State& st) {
  const SameVectorState state(st);
  for (auto _ : st) {
    auto r = parse_playlist(playlist_text(), "/music/list.tarvikplaylist");
    if (!r || r->tracks.size() != 10000) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * playlist_text().size()));
}

void BM_PlaylistRead10k_NlohmannParse(benchmark::State& st) {
  const SameVectorState state(st);
  for (auto _ : st) {
    auto j = nlohmann::json::parse(playlist_text());
    benchmark::DoNotOptimize(j);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * playlist_text().size()));
}

// A 1,000-track playlist read from its file, next to parsing the same text:
// what the file costs beyond the parse (opening, reading, its buffer).
struct PlaylistFile {
  std::filesystem::path dir, file;
  std::string text;
  PlaylistFile() {
    char tmpl[] = "/tmp/tarvik-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir / "list.tarvikplaylist";
    PlaylistContents list;
    for (int i = 0; i < 1000; ++i) list.tracks.push_back("/music/shows/track-" + std::to_string(i) + " (radio edit).mp3");
    list.fade_seconds = 5;
    text = *compose_playlist_text(dir, list);
    (void)write_playlist(file, list);
  }
  ~PlaylistFile() { std::filesystem::remove_all(dir); }
};

void BM_PlaylistFile1k_Read(benchmark::State& st) {
  const PlaylistFile f;
  const SameVectorState state(st);
  for (auto _ : st) {
    auto r = read_playlist(f.file);
    if (!r || r->tracks.size() != 1000) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
}

void BM_PlaylistFile1k_ParseOnly(benchmark::State& st) {
  const PlaylistFile f;
  const SameVectorState state(st);
  for (auto _ : st) {
    auto r = parse_playlist(f.text, f.file);
    if (!r || r->tracks.size() != 1000) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}

// In the program's vector state, as the Google Benchmark runs are.
const bool interleaved = [] {
  bench::interleave(
      "SettingsWrite", [] { clear_vector_upper_state(); benchmark::DoNotOptimize(compose_settings_text(big_settings_once())); },
      [] {
        clear_vector_upper_state();
        benchmark::DoNotOptimize(big_settings_json().dump(2));
      },
      "nlohmann", 1.0);
  bench::interleave(
      "SettingsRead", [] { clear_vector_upper_state(); benchmark::DoNotOptimize(parse_settings_document(big_text())); },
      [] {
        clear_vector_upper_state();
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(big_text()));
      },
      "nlohmann", 1.0);
  bench::interleave(
      "PlaylistRead10k",
      [] {
        clear_vector_upper_state();
        benchmark::DoNotOptimize(parse_playlist(playlist_text(), "/music/list.tarvikplaylist"));
      },
      [] {
        clear_vector_upper_state();
        benchmark::DoNotOptimize(nlohmann::json::parse(playlist_text()));
      },
      "nlohmann", 1.0);
  return true;
}();

BENCHMARK(BM_SettingsWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsWrite_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsWriteToDisk)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlaylistRead10k_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistRead10k_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistFile1k_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaylistFile1k_ParseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvik

TARVIK_BENCHMARK_MAIN()
