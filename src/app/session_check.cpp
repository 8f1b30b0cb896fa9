#include "app/session_check.h"

#include <cmath>
#include <optional>

#include "controllers/broadcast_ui.h"
#include "controllers/server_form.h"
#include "controllers/window_values.h"
#include "engine/engine_loop.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

constexpr float kVolumeTolerance = 0.001f;

bool near(float engine_value, float percent) {
  return std::fabs(engine_value - level_from_percent(percent)) <= kVolumeTolerance;
}

// The engine shows the four volumes the fixture set.
bool volumes_applied(const EngineStatus& s) {
  return near(s.decks[0].volume, kSessionDeckA) && near(s.decks[1].volume, kSessionDeckB) &&
         near(s.microphone_volume, kSessionMicrophone) && near(s.master_volume, kSessionMaster);
}

// The server form goes through the editor's save, as the presenter's typing
// does, so the selected saved server holds what the window shows.
void fill_session_state(TickState& t, MainWindow& w) {
  w.set_language(window_language("es"));
  select_ui_language(QStringLiteral("es"));
  save_server(*t.broadcast_ui, w, session_form());
  w.invoke_microphone_selected(1);
  w.invoke_deck_volume_changed(0, kSessionDeckA);
  w.invoke_deck_volume_changed(1, kSessionDeckB);
  w.invoke_microphone_volume_changed(kSessionMicrophone);
  w.invoke_master_volume_changed(kSessionMaster);
}

// What the verify run must find: the form and the language in the window;
// the saved microphone, the volumes, and nothing open or on air in the engine.
bool session_restored(const MainWindow& w, const EngineStatus& s, const std::optional<std::string>& saved_microphone) {
  const bool form = same_server_connection(server_form(w), session_form());
  const bool microphone = s.microphone_name && parse_saved_device(saved_microphone) == s.microphone_name;
  return form && w.language() == window_language("es") && microphone && volumes_applied(s) &&
         !s.microphone_active && !s.monitoring && !s.broadcast_active;
}

}  // namespace

SecretText session_password() { return SecretText::joined({"quarry", "-lambda", "-blossom", "-vent"}); }

BroadcastServerEntry session_form() {
  BroadcastServerEntry e;
  e.server = kSessionHost;
  e.port = kSessionPort;
  e.mount = kSessionMount;
  e.username = kSessionUsername;
  e.password = session_password();
  e.tls = kSessionTls;
  e.bitrate = kSessionBitrate;
  return e;
}

void run_session_stage(TickState& t, MainWindow& w, const EngineStatus& s) {
  if (!s.audio_ready || s.input_listing) return;
  SelfCheckCells& c = *t.cells;
  if (c.session_failure || c.session_stage >= 2) return;
  auto finish = [&](std::optional<std::string> failure) {
    if (failure) c.session_failure = std::move(failure);
    else c.session_stage = 2;
    if (t.quit) t.quit();
  };
  if (!t.mode.session_fixture) {
    finish(session_restored(w, s, t.saved_microphone) ? std::nullopt : std::optional<std::string>(kTextSessionNotRestored));
  } else if (c.session_stage == 0) {
    // The system default microphone alone proves nothing about restoring a choice.
    if (t.microphones->size() <= 1) return finish(std::string(kTextSessionNeedsInput));
    fill_session_state(t, w);
    c.session_stage = 1;
  } else if (s.microphone_name && volumes_applied(s)) {
    finish(std::nullopt);
  }
}

}  // namespace tarvik
