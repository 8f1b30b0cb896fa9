// Settings and playlist I/O: our writer and strict reader on a 1 MiB
// settings document, next to nlohmann's own dump and parse of the same text;
// and a 10,000-track playlist read next to a plain nlohmann parse.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "settings/playlist.h"
#include "settings/settings_file.h"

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

const std::string& big_text() {
  static const std::string text = *compose_settings_text(big_settings());
  return text;
}

void BM_SettingsWrite_Ours(benchmark::State& st) {
  AppSettings s = big_settings();
  for (auto _ : st) {
    auto t = compose_settings_text(s);
    benchmark::DoNotOptimize(t);
  }
  st.counters["bytes"] = static_cast<double>(big_text().size());
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * big_text().size()));
}

void BM_SettingsWrite_NlohmannDump(benchmark::State& st) {
  auto j = nlohmann::ordered_json::parse(big_text());
  for (auto _ : st) {
    auto t = j.dump(2);
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * big_text().size()));
}

void BM_SettingsRead_Ours(benchmark::State& st) {
  const std::string& text = big_text();
  for (auto _ : st) {
    auto d = parse_settings_document(text);
    if (!d) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

void BM_SettingsRead_NlohmannParse(benchmark::State& st) {
  const std::string& text = big_text();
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
  for (auto _ : st) {
    auto r = parse_playlist(playlist_text(), "/music/list.tarvikplaylist");
    if (!r || r->tracks.size() != 10000) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * playlist_text().size()));
}

void BM_PlaylistRead10k_NlohmannParse(benchmark::State& st) {
  for (auto _ : st) {
    auto j = nlohmann::json::parse(playlist_text());
    benchmark::DoNotOptimize(j);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * playlist_text().size()));
}

BENCHMARK(BM_SettingsWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsWrite_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsWriteToDisk)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlaylistRead10k_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistRead10k_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

TARVIK_BENCHMARK_MAIN()
