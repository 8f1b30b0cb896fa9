// The 50 ms tick on a realistic show: 16 loaded cart pads, a queue of 10,000
// tracks, four servers broadcasting, both decks playing.
//
//   UnchangedTick:      the same status again (the steady state between two
//                       engine reports), against the tick's 50 ms period
//                       (`period_ms`, `budget_pct`).
//   ChangedTickToFrame: a status in which the decks moved, the levels and the
//                       status line changed, then the next frame rendered
//                       with the software renderer, against one frame at
//                       60 Hz (16.7 ms).
//   FrameOnly:          the same frame without a tick, the reference for the
//                       line above measured in the same run.
//   CartRefreshIdle, CartRefreshOnePadChanging: the cart controller's refresh
//                       on its own, the pads' states unchanged and one pad
//                       starting or stopping on every tick; `signals` counts
//                       the list-model signals per refresh (0 and 1). Against
//                       CartRewriteAllReference: the same rows rebuilt, every
//                       row of the five cart lists announced and every field
//                       of every pad, as a refresh that compared nothing
//                       would do; `one_pad_ratio` is the line before's mean
//                       over its own.
//   QueueRefresh/S/L:   the queue view's refresh at 10,000 upcoming tracks with
//                       the queue panel shown, in English (L 0) and Spanish
//                       (L 1): S 0 idle, 1 one track moved one place (and
//                       back), 2 one track added (and removed), 3 a language
//                       switch (and back), 4 the list's popup opened, drawn
//                       and closed; against the tick's 50 ms (`budget_pct`)
//                       and a 60 Hz frame (`frame_pct`).
//   MirrorUnchanged, MirrorAllChanged: the settings window's mirror pass (60
//                       properties) with nothing changed, as on most ticks
//                       while it is open, and with every value and list
//                       changed (two main windows in turn); against
//                       MirrorSetPropertyReference: the same 60 properties
//                       copied by name with QObject::property/setProperty.
//   QueueRowsReset:     the reference the refresh avoids: the same 10,000 rows
//                       handed to the list as one reset model, measured in the
//                       same run.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtQuickTest/quicktest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "controllers/deck_rows.h"
#include "app/tick.h"
#include "controllers/cart_ui.h"
#include "controllers/queue_ui.h"
#include "controllers/settings_ui.h"
#include "tests/app/tick_rig.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/cart_pad_view.h"

using namespace tarvik;

namespace {

constexpr double kTickPeriodMs = 50.0;
constexpr double kFrameMs = 1000.0 / 60.0;

std::shared_ptr<QueueSnapshot> big_queue() {
  auto q = std::make_shared<QueueSnapshot>();
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    QueueEntry e;
    e.id = i + 1;
    e.path = "/music/show/track-" + std::to_string(i) + ".mp3";
    e.title = "Artist " + std::to_string(i % 97) + " - Title " + std::to_string(i);
    q->upcoming.push_back(std::move(e));
  }
  q->active = true;
  return q;
}

EngineStatus show_status() {
  EngineStatus s;
  s.audio_ready = true;
  s.status_text = "Ready. Load your local tracks. Enable monitoring to hear the mix.";
  s.outputs = {system_default_output_entry(), DeviceEntry{"Main", "main", true}, DeviceEntry{"Phones", "phones", true}};
  s.inputs = {DeviceEntry{"System default microphone", std::nullopt, true}, DeviceEntry{"Mic", "mic", true}};
  s.output_name = "main";
  s.headphone_name = "phones";
  s.queue = big_queue();
  for (int d = 0; d < 2; ++d) {
    s.decks[d].title = "Deck track " + std::to_string(d);
    s.decks[d].loaded = s.decks[d].playing = true;
    s.decks[d].duration_seconds = 240.0;
    s.decks[d].position_seconds = 30.0 + d;
    s.decks[d].bpm.detected = 124.0f;
  }
  s.carts.assign(16, CartPadStatus{"", true, false, false, false});
  for (int i = 0; i < 4; ++i) {
    ServerStatus row;
    row.id = static_cast<std::uint64_t>(i + 1);
    row.name = "Station " + std::to_string(i + 1);
    row.state_text = "Broadcasting";
    row.active = row.connected = true;
    s.servers.push_back(row);
  }
  s.broadcast_active = s.broadcast_connected = true;
  s.broadcast_state_text = "Broadcasting";
  s.master_level = 0.5f;
  return s;
}

// A main window with manual timers, shown, and whole: the parts it builds
// after its first frame (the cart area) are built too.
std::unique_ptr<MainWindow> shown_window() {
  test::qt_app();
  auto created = MainWindow::create();
  if (!created) throw std::runtime_error(created.error().toStdString());
  auto window = std::move(*created);
  window->set_manual_timers(true);
  window->window()->show();
  window->complete_view();
  return window;
}

// A window with its view, the tick's state around it, and a status channel
// the benchmark fills itself.
struct Show {
  Show() {
    window = shown_window();
    rig = std::make_unique<test::TickRig>(*window);
    window->set_live_levels(true);
    // The lists the controllers keep: the queue's rows and the pads.
    std::vector<std::uint64_t> ids;
    for (const auto& e : base.queue->upcoming) ids.push_back(e.id);
    window->queue_rows().set_entries(
        ids, [&](std::size_t i) { return QString::fromStdString(base.queue->upcoming[i].title); });
    for (std::size_t i = 0; i < kCartPadCount; ++i) {
      PadSettings& pad = rig->t.settings->current.carts.pads[i];
      pad.name = "Station jingle " + std::to_string(i + 1);
      pad.path = "/music/carts/jingle-" + std::to_string(i + 1) + ".wav";
    }
    rig->t.cart_panel = install_cart_ui(*window, rig->t.engine.commands, rig->t.settings, nullptr);
    send(base);
  }
  void send(const EngineStatus& s) {
    (void)rig->status.try_send(s);
    ui_tick(rig->t);
  }
  EngineStatus base = show_status();
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<test::TickRig> rig;
};

Show& show() {
  static Show* s = new Show;  // lives until the process ends, with the application
  return *s;
}

// Times the loop's iterations; report() puts the mean beside its reference.
struct Stopwatch {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void report(benchmark::State& state, double reference_ms) const {
    const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start;
    const double mean_ms = state.iterations() ? total.count() / static_cast<double>(state.iterations()) : 0.0;
    state.counters["mean_ms"] = mean_ms;
    state.counters["reference_ms"] = reference_ms;
    state.counters["budget_pct"] = 100.0 * mean_ms / reference_ms;
  }
};

// Counts every property notification of the window (its own and the kit's).
struct NotifyCounter {
  explicit NotifyCounter(MainWindow& w) {
    const QMetaObject* mo = w.metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      if (!p.hasNotifySignal()) continue;
      spies.push_back(std::make_unique<QSignalSpy>(&w, p.notifySignal()));
    }
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& s : spies) n += static_cast<std::size_t>(s->count());
    return n;
  }
  std::vector<std::unique_ptr<QSignalSpy>> spies;
};

void UnchangedTick(benchmark::State& state) {
  Show& s = show();
  NotifyCounter notified(*s.window);
  Stopwatch watch;
  for (auto _ : state) s.send(s.base);
  watch.report(state, kTickPeriodMs);
  // Property writes per unchanged tick: 0.
  state.counters["writes"] = benchmark::Counter(static_cast<double>(notified.count()), benchmark::Counter::kAvgIterations);
}

void ChangedTickToFrame(benchmark::State& state) {
  Show& s = show();
  EngineStatus changed = s.base;
  int n = 0;
  Stopwatch watch;
  for (auto _ : state) {
    ++n;
    for (auto& d : changed.decks) d.position_seconds += 0.05;
    changed.master_level = (n % 2) ? 0.25f : 0.5f;
    changed.decks[n % 2].playing = !changed.decks[n % 2].playing;  // the position texts move
    changed.status_text = (n % 2) ? "Audio output changed." : "Ready. Load your local tracks. Enable monitoring to hear the mix.";
    s.send(changed);
    benchmark::DoNotOptimize(s.window->window()->grabWindow());
  }
  watch.report(state, kFrameMs);
}

void FrameOnly(benchmark::State& state) {
  Show& s = show();
  Stopwatch watch;
  for (auto _ : state) benchmark::DoNotOptimize(s.window->window()->grabWindow());
  watch.report(state, kFrameMs);
}

// The cart lists' signals, counted from the first refresh of a benchmark on.
struct CartSignals {
  explicit CartSignals(MainWindow& w) {
    for (ListModelBase* m : models(w))
      connections.push_back(QObject::connect(m, &QAbstractItemModel::dataChanged, [this] { ++count; }));
  }
  ~CartSignals() {
    for (auto& c : connections) QObject::disconnect(c);
  }
  static std::vector<ListModelBase*> models(MainWindow& w) {
    return {&w.effect_pads(), &w.liner_pads(), &w.effect_slot_names(), &w.liner_slot_names(),
            &w.cart_shortcut_choices()};
  }
  void report(benchmark::State& state) const {
    state.counters["signals"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
  }
  long count = 0;
  std::vector<QMetaObject::Connection> connections;
};

void CartRefreshIdle(benchmark::State& state) {
  Show& s = show();
  refresh_cart_pads_if_changed(s.rig->t.cart_panel, s.base.carts, 0);
  CartSignals seen(*s.window);
  Stopwatch watch;
  for (auto _ : state) refresh_cart_pads_if_changed(s.rig->t.cart_panel, s.base.carts, 0);
  watch.report(state, kTickPeriodMs);
  seen.report(state);
}

// The mean of the last CartRefreshOnePadChanging, for the reference's ratio.
double one_pad_ms = 0;

void CartRefreshOnePadChanging(benchmark::State& state) {
  Show& s = show();
  std::vector<CartPadStatus> pads = s.base.carts;
  refresh_cart_pads_if_changed(s.rig->t.cart_panel, pads, 0);
  CartSignals seen(*s.window);
  Stopwatch watch;
  for (auto _ : state) {
    pads[9].playing = !pads[9].playing;
    refresh_cart_pads_if_changed(s.rig->t.cart_panel, pads, 0);
  }
  watch.report(state, kTickPeriodMs);
  seen.report(state);
  one_pad_ms = state.counters["mean_ms"];
  refresh_cart_pads_if_changed(s.rig->t.cart_panel, s.base.carts, 0);
}

// Each field's change signal of every pad the window shows, as a pad that
// did not compare its row with the last would send them.
struct PadFieldSignals {
  explicit PadFieldSignals(MainWindow& w) {
    for (const char* bank : {"effects_pad_", "liners_pad_"})
      for (std::size_t i = 0; i < kEffectsPadCount; ++i) {
        QQuickItem* pad = test::find_item(w.window(), (bank + std::to_string(i)).c_str());
        if (auto* view = pad ? pad->findChild<CartPadView*>() : nullptr) {
          add(view);
          ++views;
        }
      }
    if (views != kCartPadCount) throw std::runtime_error("found " + std::to_string(views) + " of the pads' views");
  }
  void add(CartPadView* view) {
    const QMetaObject* mo = view->metaObject();
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      if (p.isWritable() || !p.hasNotifySignal()) continue;  // the row's fields, not what it follows
      notifies.emplace_back(view, p.notifySignal());
    }
  }
  void emit_all() const {
    for (const auto& [view, notify] : notifies) notify.invoke(view, Qt::DirectConnection);
  }
  std::vector<std::pair<CartPadView*, QMetaMethod>> notifies;
  std::size_t views = 0;
};

void CartRewriteAllReference(benchmark::State& state) {
  Show& s = show();
  refresh_cart_pads_if_changed(s.rig->t.cart_panel, s.base.carts, 0);
  const PadFieldSignals fields(*s.window);
  CartSignals seen(*s.window);
  Stopwatch watch;
  for (auto _ : state) {
    // Every row built again, as the refresh of a pad's edit does, every row
    // of the lists announced, and every field of every pad: each binding of
    // each pad runs again.
    refresh_cart_pads(*s.rig->t.cart_panel.controller);
    for (ListModelBase* m : CartSignals::models(*s.window))
      for (int i = 0; i < m->count(); ++i) Q_EMIT m->dataChanged(m->index(i), m->index(i));
    fields.emit_all();
  }
  watch.report(state, kTickPeriodMs);
  seen.report(state);
  // The line above's one changing pad against this, when it ran first.
  if (one_pad_ms > 0) state.counters["one_pad_ratio"] = one_pad_ms / state.counters["mean_ms"];
}

// The queue panel shown over a 10,000-track queue, with the queue controller
// installed on its own window.
struct QueueShow {
  QueueShow() {
    window = shown_window();
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    commands = std::move(rx);
    view = install_queue_ui(*window, tx, std::make_shared<FileDialogs>(std::make_shared<ScriptedDialogs>()));
    auto q = big_queue();
    q->revision = 1;
    q->selected = 5'000;
    q->current = QueueEntry{"/music/show/on-air.mp3", "On air", 20'000};
    base = q;
    auto m = std::make_shared<QueueSnapshot>(*q);
    m->upcoming = {};
    for (std::size_t i = 0; i < q->upcoming.size(); ++i) m->upcoming.push_back(q->upcoming[i == 100 ? 101 : i == 101 ? 100 : i]);
    m->revision = 2;
    moved = m;
    auto a = std::make_shared<QueueSnapshot>(*q);
    a->upcoming.push_back(QueueEntry{"/music/show/added.mp3", "Added", 30'000});
    a->revision = 3;
    added = a;
    window->set_show_queue(true);
    refresh(base, "en");
    (void)QQuickTest::qWaitForPolish(window->window());
    list = window->window()->findChild<QQuickItem*>(QStringLiteral("queue_list"));
    if (!list) throw std::runtime_error("no queue list");
  }
  void refresh(const std::shared_ptr<const QueueSnapshot>& s, std::string_view language) {
    refresh_queue_view(view, *window, s, 61.0, false, language);
  }
  std::unique_ptr<MainWindow> window;
  EngineCommandReceiver commands;
  QueueViewState view;
  std::shared_ptr<const QueueSnapshot> base, moved, added;
  QQuickItem* list = nullptr;
};

QueueShow& queue_show() {
  static QueueShow* s = new QueueShow;
  return *s;
}

void report_queue(benchmark::State& state, const Stopwatch& watch) {
  watch.report(state, kTickPeriodMs);
  state.counters["frame_pct"] = 100.0 * state.counters["mean_ms"] / kFrameMs;
}

void QueueRefresh(benchmark::State& state) {
  QueueShow& s = queue_show();
  const int scenario = static_cast<int>(state.range(0));
  const std::string language = state.range(1) ? "es" : "en";
  const std::string other = state.range(1) ? "en" : "es";
  s.refresh(s.base, language);
  QObject* popup = s.list->property("popup").value<QObject*>();
  int n = 0;
  Stopwatch watch;
  for (auto _ : state) {
    const bool odd = (++n % 2) != 0;
    switch (scenario) {
      case 0: s.refresh(s.base, language); break;
      case 1: s.refresh(odd ? s.moved : s.base, language); break;
      case 2: s.refresh(odd ? s.added : s.base, language); break;
      case 3: s.refresh(s.base, odd ? other : language); break;
      default:
        QMetaObject::invokeMethod(popup, "open");
        benchmark::DoNotOptimize(s.window->window()->grabWindow());
        QMetaObject::invokeMethod(popup, "close");
        break;
    }
  }
  report_queue(state, watch);
  s.refresh(s.base, "en");
}

void QueueRowsReset(benchmark::State& state) {
  QueueShow& s = queue_show();
  QStringList texts;
  for (int i = 0; i < s.window->queue_rows().rowCount(); ++i) texts.push_back(s.window->queue_rows().text(i));
  QStringListModel reset;
  const QVariant own = s.list->property("model");
  s.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&reset)));
  Stopwatch watch;
  for (auto _ : state) reset.setStringList(texts);
  report_queue(state, watch);
  s.list->setProperty("model", own);
}

// Two main windows whose 60 mirrored properties all differ.
struct MirrorShow {
  MirrorShow() {
    test::qt_app();
    b.set_status_text("Broadcasting");
#define TARVIK_BENCH_CHANGE(T, main, name, init) b.set_##main(changed(b.main()));
#define TARVIK_BENCH_CHANGE_TEXT(main, name, source) b.set_##main(b.main() + QStringLiteral(" (changed)"));
#define TARVIK_BENCH_NO_MODEL(M, main, name)
    TARVIK_SETTINGS_MIRROR(TARVIK_BENCH_CHANGE, TARVIK_BENCH_CHANGE_TEXT, TARVIK_BENCH_NO_MODEL)
    sync_settings_properties(a, s);
  }
  static bool changed(bool v) { return !v; }
  static int changed(int v) { return v + 1; }
  static float changed(float v) { return v + 1.0f; }
  static QString changed(const QString& v) { return v + QStringLiteral(" (changed)"); }
  MainWindow a, b;
  SettingsWindow s;
};

MirrorShow& mirror_show() {
  static MirrorShow show;
  return show;
}

void MirrorUnchanged(benchmark::State& state) {
  MirrorShow& m = mirror_show();
  for (auto _ : state) sync_settings_properties(m.a, m.s);
}

void MirrorAllChanged(benchmark::State& state) {
  MirrorShow& m = mirror_show();
  bool odd = false;
  for (auto _ : state) {
    sync_settings_properties(odd ? m.a : m.b, m.s);
    odd = !odd;
  }
  sync_settings_properties(m.a, m.s);
}

void MirrorSetPropertyReference(benchmark::State& state) {
  MirrorShow& m = mirror_show();
  static const std::pair<const char*, const char*> names[] = {
#define TARVIK_BENCH_NAMES(T, main, name, init) {#main, #name},
#define TARVIK_BENCH_TEXT_NAMES(main, name, source) {#main, #name},
#define TARVIK_BENCH_MODEL_NAMES(M, main, name) {#main, #name},
      TARVIK_SETTINGS_MIRROR(TARVIK_BENCH_NAMES, TARVIK_BENCH_TEXT_NAMES, TARVIK_BENCH_MODEL_NAMES)};
  bool odd = false;
  for (auto _ : state) {
    MainWindow& from = odd ? m.a : m.b;
    for (const auto& [main, name] : names) {
      // The shared lists are constant properties of the main window: copied as the pointer.
      m.s.setProperty(name, from.property(main));
    }
    odd = !odd;
  }
  sync_settings_properties(m.a, m.s);
}

}  // namespace

BENCHMARK(MirrorUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(MirrorAllChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(MirrorSetPropertyReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnchangedTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChangedTickToFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(CartRefreshIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(CartRefreshOnePadChanging)->Unit(benchmark::kMicrosecond);
BENCHMARK(CartRewriteAllReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueRefresh)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueRowsReset)->Unit(benchmark::kMicrosecond);
TARVIK_BENCHMARK_MAIN()
