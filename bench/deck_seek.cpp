// Deck seeking at the pace of a dragged position slider: 2,000 SeekDeck
// commands, one per millisecond, to a deck that plays a decoded WAV file into
// a null sink of a private sound server. The user interface never waits on
// the command channel, so a full channel would drop seeks. When this thread
// is itself held up past a slot, it sends only the newest position, as the
// slider does (the window delivers one move for the moves it missed): the
// slots skipped so are counted.
//
// Prints the sends that found the channel full (target 0), the output's
// underrun frames during the drag next to those of as long a stretch of plain
// playback just before it (target 0 for both), the deepest the channel got,
// and how long the engine took to drain the channel after a send (median,
// 99th percentile, worst) next to its reference: one 5.33 ms block.
//
//   bench_deck_seek [seeks]      (2000 when not given; 200 with --quick)
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wav_writer.h"
#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "media/deck_loader.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using bench::fresh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// 16-bit stereo PCM at 48 kHz: a 1 kHz tone.
void write_wav(const std::filesystem::path& path, double seconds) {
  test::write_pcm16_wav(path, static_cast<std::uint32_t>(seconds * 48000), [](std::uint32_t i) {
    return 8000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0);
  });
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int seeks = std::max(bench::rounds_argument(argc, argv, 2000, 200), 10);

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "deck_seek: %s\n", daemon.error().c_str());
    return 1;
  }
  const std::filesystem::path wav = (*daemon)->folder() / "seek-tone.wav";
  write_wav(wav, 60.0);

  std::optional<EngineHandle> started = bench::start_engine_on_main("deck_seek");
  if (!started) return 1;
  EngineHandle& engine = *started;

  // The file goes through the same loader a manual load uses: the deck plays
  // from the streaming decoder.
  send_audio_command(engine.commands, BeginDeckLoad{0, 1});
  if (!start_local_track_loader(deck_load_sink(engine.commands), wav, 1, 0)) {
    std::fprintf(stderr, "deck_seek: the loader thread did not start\n");
    return 1;
  }
  for (;;) {
    EngineStatus s = fresh(engine);
    if (s.decks[0].loaded && !s.decks[0].loading) break;
  }
  send_audio_command(engine.commands, SetMonitoring{true});
  send_audio_command(engine.commands, PlayPauseDeck{0});

  // Settling, then as long a stretch of plain playback as the drag will take.
  const auto drag_length = std::chrono::milliseconds(seeks);
  std::this_thread::sleep_for(1s);
  const EngineStatus before = fresh(engine);
  std::this_thread::sleep_for(drag_length);
  const EngineStatus plain = fresh(engine);

  // The drag: one seek per millisecond, from 10 s forward in 10 ms steps. The
  // channel is watched between sends; a drain is timed from the send that
  // found it empty to the moment it is empty again.
  int full = 0, skipped = 0;
  std::size_t deepest = 0;
  std::vector<double> drains;
  drains.reserve(static_cast<std::size_t>(seeks));
  bool pending = false;
  Clock::time_point pending_since{};
  const auto t0 = Clock::now();
  for (int i = 0; i < seeks; ++i) {
    const auto due = t0 + std::chrono::milliseconds(i);
    const int now_slot = static_cast<int>((Clock::now() - t0) / 1ms);
    if (now_slot > i) {
      const int to = std::min(now_slot, seeks - 1);
      skipped += to - i;
      i = to;
    }
    while (Clock::now() < due) {
      if (pending && engine.commands.queued() == 0) {
        drains.push_back(ms(Clock::now() - pending_since));
        pending = false;
      }
      std::this_thread::sleep_for(100us);
    }
    const bool was_empty = engine.commands.queued() == 0;
    if (!send_audio_command(engine.commands, SeekDeck{0, 10.0 + 0.01 * i})) ++full;
    deepest = std::max(deepest, engine.commands.queued());
    if (!pending && was_empty) {
      pending = true;
      pending_since = Clock::now();
    }
  }
  while (pending) {
    if (engine.commands.queued() == 0) {
      drains.push_back(ms(Clock::now() - pending_since));
      pending = false;
    }
    std::this_thread::sleep_for(100us);
  }
  const double wall = ms(Clock::now() - t0);
  const EngineStatus after = fresh(engine);

  const double target = 10.0 + 0.01 * (seeks - 1);
  std::printf("deck_seek: %d SeekDeck at 1 kHz (%s ms) to a deck playing a WAV into a null sink\n", seeks,
              fixed(wall, 1).c_str());
  std::printf("  sends that found the channel full  %d   (target 0)\n", full);
  std::printf("  slots skipped, this thread late     %d of %d\n", skipped, seeks);
  std::printf("  underrun frames during the drag     %llu   (plain playback just before: %llu; target 0)\n",
              static_cast<unsigned long long>(after.output_underruns - plain.output_underruns),
              static_cast<unsigned long long>(plain.output_underruns - before.output_underruns));
  std::printf("  deepest channel after a send        %zu   (capacity %zu)\n", deepest, ENGINE_COMMAND_CAPACITY);
  std::printf("  drain time median / p99 / worst     %s / %s / %s ms   (one block = 5.33 ms)\n",
              fixed(percentile(drains, 0.5), 3).c_str(), fixed(percentile(drains, 0.99), 3).c_str(),
              fixed(percentile(drains, 1.0), 3).c_str());
  std::printf("  deck position after the drag        %s s   (last seek %s s, then played on)\n",
              fixed(after.decks[0].position_seconds, 2).c_str(), fixed(target, 2).c_str());
  stop_audio_engine(engine);
  return 0;
}
