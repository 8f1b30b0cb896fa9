#include "app/session_check.h"

#include <cmath>
#include <optional>

#include "engine/engine_loop.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

constexpr float kVolumeTolerance = 0.001f;

bool near(float engine_value, float percent) {
  return std::fabs(engine_value - percent / 100.0f) <= kVolumeTolerance;
}

// The engine shows the four volumes the fixture set.
bool volumes_applied(const EngineStatus& s) {
  return near(s.decks[0].volume, kSessionDeckA) && near(s.decks[1].volume, kSessionDeckB) &&
         near(s.microphone_volume, kSessionMicrophone) && near(s.master_volume, kSessionMaster);
}

void fill_session_state(MainWindow& w) {
  w.set_language(window_language("es"));
  select_ui_language(QStringLiteral("es"));
  w.set_server_host(QString::fromLatin1(kSessionHost));
  w.set_server_port(kSessionPort);
  w.set_server_mount(QString::fromLatin1(kSessionMount));
  w.set_server_username(QString::fromLatin1(kSessionUsername));
  w.set_server_password(QString::fromStdString(session_password()));
  w.set_server_tls(kSessionTls);
  w.set_server_bitrate(kSessionBitrate);
  w.invoke_microphone_selected(1);
  w.invoke_deck_volume_changed(0, kSessionDeckA);
  w.invoke_deck_volume_changed(1, kSessionDeckB);
  w.invoke_microphone_volume_changed(kSessionMicrophone);
  w.invoke_master_volume_changed(kSessionMaster);
}

// What the verify run must find: the form and the language in the window;
// the saved microphone, the volumes, and nothing open or on air in the engine.
bool session_restored(const MainWindow& w, const EngineStatus& s, const std::optional<std::string>& saved_microphone) {
  const bool form = w.server_host() == QLatin1String(kSessionHost) && w.server_port() == kSessionPort &&
                    w.server_mount() == QLatin1String(kSessionMount) &&
                    w.server_username() == QLatin1String(kSessionUsername) &&
                    w.server_password() == QString::fromStdString(session_password()) &&
                    w.server_tls() == kSessionTls && w.server_bitrate() == kSessionBitrate;
  const bool microphone = s.microphone_name && parse_saved_device(saved_microphone) == s.microphone_name;
  return form && w.language() == window_language("es") && microphone && volumes_applied(s) &&
         !s.microphone_active && !s.monitoring && !s.broadcast_active;
}

}  // namespace

std::string session_password() {
  std::string pw = "quarry";
  for (const char* word : {"lambda", "blossom", "vent"}) pw.append("-").append(word);
  return pw;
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
    fill_session_state(w);
    c.session_stage = 1;
  } else if (s.microphone_name && volumes_applied(s)) {
    finish(std::nullopt);
  }
}

}  // namespace tarvik
