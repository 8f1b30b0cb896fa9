// The broadcast servers page while a host name is typed: 100 keys, 20 ms
// apart, into the host field of the real page (offscreen), with the real
// server editor, the settings mirror and the settings store with its saver
// (500 ms quiet time) writing a real settings.json; the program's 50 ms tick
// runs between the keys as it does in the program.
//
//   HostKeystrokes: `save_ms_median`, `save_ms_max` - one key from its press
//                   to the saved server (the page's edit, the forwarder, the
//                   save and the list refresh), against the tick's 50 ms
//                   (`save_pct_of_tick`, of the median); `tick_ms_median`,
//                   the tick itself in the same run; `writes`, the settings
//                   writes in the run (one expected), and `write_after_ms`,
//                   from the last key to the end of that write.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "controllers/settings_sync.h"
#include "controllers/settings_ui.h"
#include "engine/engine_loop.h"
#include "settings/settings_store.h"
#include "tests/support/ui/view_harness.h"
#include "util/channel.h"
#include "windows/settings_window.h"

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTickPeriodMs = 50.0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void HostKeystrokes(benchmark::State& state) {
  test::qt_app();
  const auto dir = std::filesystem::temp_directory_path() / ("servers-page-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    auto settings = std::make_shared<SettingsStore>(load_settings(dir / "settings.json", false));
    BroadcastServerEntry first;
    first.id = 1;
    first.name = "Studio";
    settings->current.broadcast_servers = {first};
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    EngineCommandReceiver engine(std::move(rx));
    MainWindow mw;
    auto ui = install_broadcast_ui(mw, std::move(tx), settings, std::make_shared<SettingSequences>());
    auto sw = SettingsWindow::create();
    if (!ui || !sw) {
      state.SkipWithError("no window");
      return;
    }
    install_settings_handlers(mw, **sw, settings, save_server_handler(*ui));
    (*sw)->set_current_section(SettingsSection::Servers);
    (void)(*sw)->show();
    QQuickWindow* window = (*sw)->window();
    (void)QTest::qWaitForWindowActive(window);
    test::settle(window);
    std::vector<double> ticks;
    auto tick = [&] {
      const auto t0 = Clock::now();
      sync_settings_properties(mw, **sw);
      sync_settings_with_window(*settings, mw);
      ticks.push_back(ms(Clock::now() - t0));
    };
    // The first tick hands the starting settings over; its write is not the keys'.
    tick();
    const auto settled = Clock::now() + std::chrono::milliseconds(1200);
    while (Clock::now() < settled) {
      QCoreApplication::processEvents();
      tick();
      QTest::qWait(50);
    }
    while (settings->results.try_recv()) {
    }
    test::find_item(window, "host_edit")->forceActiveFocus(Qt::TabFocusReason);
    test::settle(window);

    std::vector<double> saves;
    auto next_tick = Clock::now();
    Clock::time_point last_key;
    for (int k = 0; k < 100; ++k) {
      const QString key(QChar(u'a' + k % 26));
      const std::size_t before = settings->current.broadcast_servers[0].server.size();
      const auto t0 = Clock::now();
      QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, key, Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, key, Qt::NoModifier);
      const auto t1 = Clock::now();
      if (settings->current.broadcast_servers[0].server.size() != before + 1) {
        state.SkipWithError("a key was not saved");
        return;
      }
      saves.push_back(ms(t1 - t0));
      last_key = t1;
      const auto until = t0 + std::chrono::milliseconds(20);
      while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Clock::now() >= next_tick) {
          tick();
          next_tick += std::chrono::milliseconds(50);
        }
      }
    }
    // Ticks go on; the saver writes once its quiet time has passed.
    int writes = 0;
    double write_after = -1;
    const auto end = Clock::now() + std::chrono::milliseconds(2000);
    while (Clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (Clock::now() >= next_tick) {
        tick();
        next_tick += std::chrono::milliseconds(50);
      }
      while (auto r = settings->results.try_recv()) {
        ++writes;
        if (write_after < 0) write_after = ms(Clock::now() - last_key);
      }
    }
    (void)stop_settings_saver(*settings);
    state.SetIterationTime(median(saves) / 1000.0);
    state.counters["save_ms_median"] = median(saves);
    state.counters["save_ms_max"] = *std::max_element(saves.begin(), saves.end());
    state.counters["save_pct_of_tick"] = 100.0 * median(saves) / kTickPeriodMs;
    state.counters["tick_ms_median"] = median(ticks);
    state.counters["period_ms"] = kTickPeriodMs;
    state.counters["writes"] = writes;
    state.counters["write_after_ms"] = write_after;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(HostKeystrokes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
TARVIK_BENCHMARK_MAIN()
