// The queue operations that run between blocks on the engine thread, at the
// 10,000-entry limit, against the block period (256 frames at 48 kHz,
// 5.33 ms) and the render of one block measured in the same run. Target: each
// under 5 % of the block period.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <chrono>
#include <string>
#include <vector>

#include "mixer/mixer_render.h"
#include "mixer/playout.h"

using namespace tarvik;

namespace {

constexpr double kBlockPeriodNs = 256.0 / 48000.0 * 1e9;

Playout full_queue() {
  Playout p = playout_new();
  std::vector<std::filesystem::path> paths;
  paths.reserve(kQueueLimit);
  for (std::size_t i = 0; i < kQueueLimit; ++i)
    paths.emplace_back("/home/presenter/Music/Some Artist/A Long Album Title/" + std::to_string(i % 100) +
                       " A track title of ordinary length.mp3");
  playout_add_tracks(p, paths);
  return p;
}

// Wall time per iteration as a percentage of the block period.
class BlockShare {
 public:
  BlockShare() : start_(std::chrono::steady_clock::now()) {}
  void report(benchmark::State& state) const {
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
    state.counters["pct_of_block"] = ns / static_cast<double>(state.iterations()) / kBlockPeriodNs * 100.0;
    state.counters["block_period_ms"] = kBlockPeriodNs / 1e6;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

void BM_Snapshot10000(benchmark::State& state) {
  Playout p = full_queue();
  const BlockShare share;
  for (auto _ : state) {
    QueueSnapshot s = playout_snapshot(p);
    benchmark::DoNotOptimize(s.upcoming.refs().data());
  }
  share.report(state);
}
BENCHMARK(BM_Snapshot10000);

// A move from the back to the front and its undo: the worst case for both
// the search and the shifting of entries.
void BM_MoveAndUndo10000(benchmark::State& state) {
  Playout p = full_queue();
  const std::uint64_t last = p.upcoming.back()->id;
  const BlockShare share;
  for (auto _ : state) {
    playout_move(p, last, 0);
    playout_undo(p);
    benchmark::DoNotOptimize(p.revision);
  }
  share.report(state);
}
BENCHMARK(BM_MoveAndUndo10000);

void BM_MoveOnly10000(benchmark::State& state) {
  Playout p = full_queue();
  const std::uint64_t last = p.upcoming.back()->id;
  bool front = false;
  const BlockShare share;
  for (auto _ : state) {
    playout_move(p, last, front ? kQueueLimit : 0);  // back and forth
    front = !front;
    benchmark::DoNotOptimize(p.revision);
  }
  share.report(state);
}
BENCHMARK(BM_MoveOnly10000);

// Reference: one whole block render with the queue idle.
void BM_RenderBlockReference(benchmark::State& state) {
  Mixer m = mixer_new(48000, true, true);
  std::vector<Frame> master(256), phones(256);
  std::vector<FrameSource> sources(256);
  const BlockShare share;
  for (auto _ : state) {
    mixer_render(m, master, {}, phones, 0, sources);
    benchmark::DoNotOptimize(master.data());
  }
  share.report(state);
}
BENCHMARK(BM_RenderBlockReference);

}  // namespace

TARVIK_BENCHMARK_MAIN()
