/*
 * Brings the window up to date once per tick. Queued engine statuses are taken until none is left
 * and the last one is kept; it refreshes the main window, with the locale check before that
 * refresh and the page openings, session, queue and keyboard stages after it. How far a stage has
 * come is kept in TickState and its cells, so a stage does one step and returns. The settings are
 * synchronised last, with or without a status.
 */
#include "app/tick.h"

#include "app/keyboard_check.h"
#include "app/queue_check.h"
#include "app/session_check.h"
#include "controllers/settings_sync.h"
#include "windows/window_codes.h"

namespace tarvik {

namespace {

// ---- self-check stages (the modes that drive the window) ----

void switch_language(MainWindow& w, int language) {
  w.set_language(language);
  w.invoke_language_changed(language);
}

// Spanish from the start, English a second after the first ready tick,
// Spanish again 900 ms later.
void locale_check_stage(TickState& t, MainWindow& w) {
  using namespace std::chrono_literals;
  const auto now = t.now();
  // The timer starts at the first call and restarts at each switch. Stage 0 waits 1 s, stage 1
  // waits 900 ms; from stage 2 on neither case matches, so nothing more is switched.
  if (!t.locale_timer) t.locale_timer = now;
  const auto waited = now - *t.locale_timer;
  if (t.locale_stage == 0 && waited >= 1s) {
    switch_language(w, 0);
  } else if (t.locale_stage == 1 && waited >= 900ms) {
    switch_language(w, 1);
  } else {
    return;
  }
  ++t.locale_stage;
  t.locale_timer = now;
}

// The settings pages the fixtures show, in this order (the last one opened stays).
void page_openings(TickState& t, MainWindow& w) {
  const SelfCheckMode& m = t.mode;
  if (m.locale_check) w.invoke_open_settings(SettingsSection::LanguageDisplay);
  if (m.encoder_fixture) w.invoke_open_settings(SettingsSection::Encoder);
  if (m.audio_fixture) w.invoke_open_settings(SettingsSection::VoiceProcessing);
  if (m.servers_fixture || m.broadcast_fixture) w.open_server_settings();
  if (m.metadata_fixture) w.open_metadata_settings();
}

void session_stage(TickState& t, MainWindow& w, const EngineStatus& s) { run_session_stage(t, w, s); }
void queue_and_keyboard_stages(TickState& t, MainWindow& w, const EngineStatus& s) {
  if (!s.audio_ready) return;
  SelfCheckCells& c = *t.cells;
  if (t.mode.queue_check) {
    c.queue_stage = run_queue_check(w, c);
    // An empty std::function throws when called, hence the test of quit.
    if (c.queue_stage >= kQueueCheckPassed && t.quit) t.quit();
  } else if (t.mode.queue_fixture && c.queue_stage == 0 && w.queue_count() == 3) {
    w.focus_queue();
    c.queue_stage = 1;
  }
  if (t.mode.keyboard_check) run_keyboard_stage(t, w, s);
}

// One tick that has a status: the window's refreshers between the stages.
void tick_with_status(TickState& t, MainWindow& w, const EngineStatus& s, const std::string& language) {
  if (t.mode.locale_check && s.audio_ready) locale_check_stage(t, w);
  const MainWindowRefreshed refreshed = refresh_main_window(t, w, s, language);
  t.cells->audio_ready = s.audio_ready;
  // Latched: a later status with the output closed does not clear it.
  if (s.audio_ready && s.output_open) t.cells->output_opened = true;
  if (refreshed.audio_became_ready) page_openings(t, w);
  if (t.mode.session()) session_stage(t, w, s);
  queue_and_keyboard_stages(t, w, s);
}

}  // namespace

void ui_tick(TickState& t) {
  MainWindow* w = t.window.get();
  if (!w) return;
  // A copy, so the refreshers get the language held at the start of the tick even if a stage
  // changes the settings meanwhile.
  const std::string language = t.settings->current.language;

  std::optional<EngineStatus> newest;
  while (auto s = t.engine.status.try_recv()) newest = std::move(*s);
  if (newest) tick_with_status(t, *w, *newest, language);
  newest.reset();

  if (settings_window_shown(t.settings_window)) sync_settings_properties(*w, t.settings_window);
  sync_settings_with_window(*t.settings, *w);
}

}  // namespace tarvik
