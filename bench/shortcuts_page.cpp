// The settings window on its keyboard shortcuts section, offscreen with the
// software renderer, both windows with their controllers and a settings
// store without a file.
//
//   EnterSection:    choosing section 11 from another section (the page and
//                    its 65 rows built), then the next frame; against one
//                    frame at 60 Hz (`frame_pct`).
//   LanguageSwitch/L: with the page shown, a switch to Spanish (L 1) or back
//                    to English (L 0): every row relabelled in place, then
//                    the next frame; against a 60 Hz frame (`frame_pct`) and
//                    the tick's 50 ms (`budget_pct`).
//   FrameOnly:       the page's frame without a change, the reference for the
//                    two lines above, measured in the same run.
//   UnchangedTick:   the mirror pass of a tick while the page is shown and
//                    nothing changed; against the tick's 50 ms
//                    (`budget_pct`). `rows_created` counts the rows the list
//                    made during the timed passes (0).
// `rows_created` of LanguageSwitch counts the same: a switch relabels, it
// builds no row.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "controllers/settings_ui.h"
#include "controllers/shortcuts_ui.h"
#include "settings/settings_store.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/ui_language.h"

using namespace tarvik;

namespace {

constexpr double kTickPeriodMs = 50.0;
constexpr double kFrameMs = 1000.0 / 60.0;

struct ShortcutsShow {
  ShortcutsShow() {
    select_ui_language("en");
    install_shortcuts_ui(main, settings);
    auto ui = install_settings_ui(main, settings);
    if (!ui) throw std::runtime_error(ui.error().toStdString());
    settings_ui = std::move(*ui);
    sw().set_manual_timers(true);
    // The window's view is made at its first show.
    if (auto shown = sw().show(); !shown) throw std::runtime_error(shown.error().toStdString());
    enter(SettingsSection::KeyboardShortcuts);
  }
  SettingsWindow& sw() { return *settings_ui.window; }
  void enter(int section) {
    sw().set_current_section(section);
    (void)QQuickTest::qWaitForPolish(sw().window());
  }
  void frame() { benchmark::DoNotOptimize(sw().window()->grabWindow()); }
  // The rows the list of the page now shown makes from here on.
  std::unique_ptr<QSignalSpy> watch_rows() {
    QQuickItem* rows = test::find_item(sw().window(), "shortcut_rows");
    if (!rows) throw std::runtime_error("no shortcut list");
    return std::make_unique<QSignalSpy>(rows, SIGNAL(itemAdded(int, QQuickItem*)));
  }

  QApplication& app = test::qt_app();  // before the windows
  MainWindow main;
  SharedSettings settings = std::make_shared<SettingsStore>();
  SettingsUi settings_ui;
};

ShortcutsShow& shortcuts_show() {
  static ShortcutsShow* s = new ShortcutsShow;  // lives until the process ends, with the application
  return *s;
}

struct Stopwatch {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double mean_ms(const benchmark::State& state) const {
    const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start;
    return state.iterations() ? total.count() / static_cast<double>(state.iterations()) : 0.0;
  }
};

double mean_ms(const benchmark::State& state, std::chrono::duration<double, std::milli> timed) {
  return state.iterations() ? timed.count() / static_cast<double>(state.iterations()) : 0.0;
}

void report(benchmark::State& state, double mean_ms) {
  state.counters["mean_ms"] = mean_ms;
  state.counters["frame_pct"] = 100.0 * mean_ms / kFrameMs;
  state.counters["budget_pct"] = 100.0 * mean_ms / kTickPeriodMs;
}

void EnterSection(benchmark::State& state) {
  ShortcutsShow& s = shortcuts_show();
  std::chrono::duration<double, std::milli> timed{0};
  for (auto _ : state) {
    state.PauseTiming();
    s.enter(SettingsSection::ProgramMetadata);
    s.frame();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    s.enter(SettingsSection::KeyboardShortcuts);
    s.frame();
    timed += std::chrono::steady_clock::now() - start;
  }
  report(state, mean_ms(state, timed));
}

void LanguageSwitch(benchmark::State& state) {
  ShortcutsShow& s = shortcuts_show();
  s.enter(SettingsSection::KeyboardShortcuts);
  const char* to = state.range(0) ? "es" : "en";
  const char* back = state.range(0) ? "en" : "es";
  const auto rows = s.watch_rows();
  std::chrono::duration<double, std::milli> timed{0};
  for (auto _ : state) {
    state.PauseTiming();
    select_ui_language(back);
    s.frame();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    select_ui_language(to);
    s.frame();
    timed += std::chrono::steady_clock::now() - start;
  }
  select_ui_language("en");
  report(state, mean_ms(state, timed));
  state.counters["rows_created"] = static_cast<double>(rows->count());
}

void FrameOnly(benchmark::State& state) {
  ShortcutsShow& s = shortcuts_show();
  s.enter(SettingsSection::KeyboardShortcuts);
  Stopwatch watch;
  for (auto _ : state) s.frame();
  report(state, watch.mean_ms(state));
}

void UnchangedTick(benchmark::State& state) {
  ShortcutsShow& s = shortcuts_show();
  s.enter(SettingsSection::KeyboardShortcuts);
  sync_settings_properties(s.main, s.sw());
  const auto rows = s.watch_rows();
  Stopwatch watch;
  for (auto _ : state) sync_settings_properties(s.main, s.sw());
  report(state, watch.mean_ms(state));
  state.counters["rows_created"] = static_cast<double>(rows->count());
}

}  // namespace

BENCHMARK(EnterSection)->Unit(benchmark::kMillisecond);
BENCHMARK(LanguageSwitch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(UnchangedTick)->Unit(benchmark::kMicrosecond);
TARVIK_BENCHMARK_MAIN()
