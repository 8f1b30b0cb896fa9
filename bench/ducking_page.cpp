// The music ducking page under a fast drag: 1,000 threshold changes a second
// for 5 s (or the seconds given as the first argument) on the page's slider,
// through the real settings window, its forwarders and the main window's
// handler, to the real engine rendering a tone to a null sink of a private
// sound server. Every 50 ms the engine's newest status reaches the windows as
// the tick brings it (refresh, then the settings mirror).
//
// Prints the changes made and the ducking commands the engine received (one
// each), the sends refused by a full command channel (target 0), the output's
// underrun frames (target 0), and the blocks the engine rendered a second
// against 187.5 (48 kHz / 256 frames), all from the same run; also the UI
// thread's time per change, against the 1 ms between two changes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "controllers/main_window_refresh.h"
#include "controllers/main_window_ui.h"
#include "controllers/settings_ui.h"
#include "bench/engine_bench.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"

using namespace tarvik;
using bench::fixed;
using bench::fresh;
using bench::newest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int seconds = bench::rounds_argument(argc, argv, 5, 1);

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "ducking_page: %s\n", daemon.error().c_str());
    return 1;
  }
  std::optional<EngineHandle> started = bench::start_engine_on_main("ducking_page");
  if (!started) return 1;
  EngineHandle& engine = *started;
  send_audio_command(engine.commands, BeginDeckLoad{0, 1});
  send_audio_command(engine.commands, DeckLoadResult{bench::tone(3.0 * seconds + 10.0, 0.25f, "Drag tone"), 0, 1});
  send_audio_command(engine.commands, SetMonitoring{true});
  send_audio_command(engine.commands, PlayPauseDeck{0});

  test::qt_app();
  MainWindow mw;
  auto created = SettingsWindow::create();
  if (!created) {
    std::fprintf(stderr, "ducking_page: %s\n", created.error().toUtf8().constData());
    return 1;
  }
  SettingsWindow& sw = **created;
  MainWindowRefresh refresh;
  refresh.settings = std::make_shared<SettingsStore>();
  refresh.main_outputs = std::make_shared<std::vector<DeviceEntry>>();
  refresh.headphone_outputs = std::make_shared<std::vector<DeviceEntry>>();
  refresh.microphones = std::make_shared<std::vector<DeviceEntry>>();
  install_settings_handlers(mw, sw, refresh.settings);
  install_ducking_changed(mw, engine.commands, refresh.sequences);

  sw.set_current_section(SettingsSection::MusicDucking);
  if (!sw.show() || !QTest::qWaitForWindowExposed(sw.window())) {
    std::fprintf(stderr, "ducking_page: the settings window did not show\n");
    return 1;
  }
  test::settle(sw.window());
  QQuickItem* slider = test::find_item(sw.window(), "threshold_slider");
  if (!slider) {
    std::fprintf(stderr, "ducking_page: no threshold slider\n");
    return 1;
  }

  // The tick's part: the engine's newest status to the windows.
  EngineStatus last = fresh(engine);
  auto tick = [&] {
    last = newest(engine, std::move(last));
    refresh_main_window(refresh, mw, last, "en");
    sync_settings_properties(mw, sw);
    QCoreApplication::processEvents();
  };
  // Settling time for the stream, with the tick running.
  for (auto until = Clock::now() + 1s; Clock::now() < until;) {
    tick();
    std::this_thread::sleep_for(50ms);
  }

  struct Stretch {
    double wall = 0, blocks_per_second = 0, worst_gap_ms = 0;
    unsigned long long underruns = 0;
    long long sent = 0, applied = 0, late = 0;
    long long longest_burst = 0, shortest_refused_burst = -1;  // changes made back to back when late
    std::vector<double> change_us;
  };
  // One slot a millisecond for `seconds`, the tick every 50 ms; with `drag`
  // each slot moves the slider (a late slot is made at once, never skipped).
  auto run = [&](bool drag) {
    Stretch r;
    const EngineStatus before = fresh(engine);
    const auto before_at = Clock::now();
    const std::uint64_t blocks0 = engine.counters->blocks.load();
    engine.counters->worst_pass_gap_ns.exchange(0);
    const SettingSequence seq0 = refresh.sequences->newest(SettingGroup::Ducking);
    const int slots = seconds * 1000;
    r.change_us.reserve(static_cast<std::size_t>(slots));
    const auto t0 = Clock::now();
    auto next_tick = t0 + 50ms;
    long long burst = 0;
    for (int i = 0; i < slots; ++i) {
      const auto due = t0 + std::chrono::microseconds(1000LL * i);
      if (Clock::now() > due + 1ms) ++r.late;
      burst = Clock::now() >= due ? burst + 1 : 1;
      r.longest_burst = std::max(r.longest_burst, burst);
      std::this_thread::sleep_until(due);
      if (drag) {
        // A drag's fractional values over the range and back, never at an end.
        const double phase = static_cast<double>(i % 2000) / 1000.0;
        const double value = -60.0 + 39.0 * (phase <= 1.0 ? phase : 2.0 - phase) + 0.37;
        const auto c0 = Clock::now();
        const SettingSequence seq_before = refresh.sequences->newest(SettingGroup::Ducking);
        slider->setProperty("value", value);
        r.change_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
        if (refresh.sequences->newest(SettingGroup::Ducking) == seq_before &&
            (r.shortest_refused_burst < 0 || burst < r.shortest_refused_burst))
          r.shortest_refused_burst = burst;
      }
      if (Clock::now() >= next_tick) {
        next_tick += 50ms;
        tick();
      }
    }
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Let the engine take the last commands.
    std::this_thread::sleep_for(100ms);
    const EngineStatus after = fresh(engine);
    const double span = std::chrono::duration<double>(Clock::now() - before_at).count();
    r.blocks_per_second = static_cast<double>(engine.counters->blocks.load() - blocks0) / span;
    r.worst_gap_ms = static_cast<double>(engine.counters->worst_pass_gap_ns.load()) / 1e6;
    r.sent = static_cast<long long>(refresh.sequences->newest(SettingGroup::Ducking) - seq0);
    r.applied = static_cast<long long>(after.applied_settings[index_of(SettingGroup::Ducking)] - seq0);
    r.underruns = after.output_underruns - before.output_underruns;
    std::sort(r.change_us.begin(), r.change_us.end());
    last = after;
    return r;
  };
  const Stretch plain = run(false);
  const Stretch dragged = run(true);
  const long long changes = seconds * 1000LL;
  // A send the full channel refused takes no sequence number.
  const long long refused = changes - dragged.sent;
  auto percentile = [](const std::vector<double>& v, double p) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
  };

  std::printf("ducking_page: %lld threshold changes over %s s on the page's slider, beside %d s of plain playback "
              "just before\n",
              changes, fixed(dragged.wall, 2).c_str(), seconds);
  std::printf("  ducking commands sent               %lld   (one per change: %lld)\n", dragged.sent, changes);
  std::printf("  ducking commands the engine applied %lld\n", dragged.applied);
  std::printf("  sends refused, full channel         %lld   (target 0)\n", refused);
  std::printf("  underrun frames                     %llu   (plain playback: %llu; target 0)\n", dragged.underruns,
              plain.underruns);
  std::printf("  blocks rendered a second            %s   (plain playback: %s; reference 187.5 = 48000 / 256)\n",
              fixed(dragged.blocks_per_second, 1).c_str(), fixed(plain.blocks_per_second, 1).c_str());
  std::printf("  longest gap between engine passes  %s ms   (plain playback: %s ms; the channel holds 32 changes)\n",
              fixed(dragged.worst_gap_ms, 1).c_str(), fixed(plain.worst_gap_ms, 1).c_str());
  std::printf("  engine thread real-time           %s\n", engine.counters->realtime.load() ? "yes" : "no");
  std::printf("  1 ms slots that came over 1 ms late %lld   (plain playback: %lld)\n", dragged.late, plain.late);
  std::printf("  longest run of changes made back to back after a late slot %lld; the shortest run a refusal came in "
              "%lld (none: -1)\n",
              dragged.longest_burst, dragged.shortest_refused_burst);
  std::printf("  engine threshold at the end         %s dBFS (the slider's last value %s)\n",
              fixed(last.ducking.threshold_db, 2).c_str(), fixed(slider->property("value").toDouble(), 2).c_str());
  std::printf("  UI thread per change                median %s us, 99th percentile %s us   (1000 us a slot)\n",
              fixed(percentile(dragged.change_us, 0.5), 1).c_str(), fixed(percentile(dragged.change_us, 0.99), 1).c_str());
  sw.hide();
  stop_audio_engine(engine);
  return 0;
}
