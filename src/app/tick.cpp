#include "app/tick.h"

#include <cmath>
#include <thread>

#include "controllers/deck_rows.h"
#include "app/queue_check.h"
#include "app/session_check.h"
#include "controllers/list_builders.h"
#include "controllers/settings_sync.h"
#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "util/float_text.h"

namespace tarvik {

namespace {

// The first entry whose device name is `name` (both absent count as equal), else 0.
int position_of(const std::vector<DeviceEntry>& list, const std::optional<std::string>& name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].device_name == name) return static_cast<int>(i);
  return 0;
}

// The headphone choices: the output list with its first entry (the system
// default) standing for "headphones off", and the remembered headphone
// device last when it is no longer listed.
std::vector<DeviceEntry> headphone_list(const std::vector<DeviceEntry>& outputs,
                                        const std::optional<std::string>& remembered) {
  std::vector<DeviceEntry> list = outputs;
  if (list.empty()) list.push_back(DeviceEntry{});
  list.front().label = kTextSelectHeadphoneOutput;
  list.front().device_name.reset();
  if (remembered && position_of(list, remembered) == 0 && list.front().device_name != remembered)
    list.push_back(DeviceEntry{kTextSavedHeadphoneUnavailable, remembered, false});
  return list;
}

std::optional<std::string> saved_form(const std::optional<std::string>& device) {
  if (!device) return std::nullopt;
  return saved_device_text(*device);
}

float percent(float engine_value) { return engine_value * 100.0f; }

// ---- self-check stages (the modes that drive the window fill these) ----

void locale_check_stage(TickState&, MainWindow&, const EngineStatus&) {}
void page_openings(TickState&, MainWindow&) {}
void session_stage(TickState& t, MainWindow& w, const EngineStatus& s) { run_session_stage(t, w, s); }
void queue_and_keyboard_stages(TickState& t, MainWindow& w, const EngineStatus& s) {
  if (!s.audio_ready) return;
  SelfCheckCells& c = *t.cells;
  if (t.mode.queue_check) {
    c.queue_stage = run_queue_check(w, c);
    if (c.queue_stage >= kQueueCheckPassed && t.quit) t.quit();
  } else if (t.mode.queue_fixture && c.queue_stage == 0 && w.queue_count() == 3) {
    w.focus_queue();
    c.queue_stage = 1;
  }
}

}  // namespace

int voice_filter_choice(std::uint32_t hz) {
  switch (hz) {
    case 70: return VoiceFilter::HighPass70;
    case 80: return VoiceFilter::HighPass80;
    case 100: return VoiceFilter::HighPass100;
    case 120: return VoiceFilter::HighPass120;
    default: return VoiceFilter::Off;
  }
}

QString level_text(float level) {
  if (!(level > 0.00001f)) return QStringLiteral("\u2212\u221e dBFS");
  return QString::fromStdString(fixed_text(20.0 * std::log10(static_cast<double>(level)), 1)) +
         QStringLiteral(" dBFS");
}

QString diagnostics_text(const EngineStatus& s, const std::string& language) {
  auto part = [&](const char* label, auto count) {
    return localized(language, label) + QStringLiteral(": ") + QString::number(count);
  };
  const QString dot = QStringLiteral(" \u00b7 ");
  return part("Emergency interventions", s.limiter_events) + dot + part("Output underrun frames", s.output_underruns) +
         dot + part("Mic dropped frames", s.microphone_overruns) + dot + part("Master latency", s.lookahead_frames) +
         QLatin1Char(' ') + localized(language, "frames");
}

void apply_engine_status(TickState& t, MainWindow& w, const EngineStatus& s, const std::string& language) {
  const SettingSequences& seq = *t.sequences;
  auto acknowledged = [&](SettingGroup g) { return seq.acknowledged(g, s.applied_settings); };

  // Locale check.
  if (t.mode.locale_check && s.audio_ready) locale_check_stage(t, w, s);

  refresh_status_panel(*t.broadcast_ui, w, s, language);

  // Levels due: on request, or every 500 ms with live levels on.
  const auto now = t.now();
  bool levels_due = *t.levels_requested;
  *t.levels_requested = false;
  if (w.live_levels() && now - t.last_levels >= kLevelsInterval) levels_due = true;
  if (levels_due) t.last_levels = now;

  refresh_cart_pads_if_changed(t.cart_panel, s.carts);

  // Audio and status.
  t.cells->audio_ready = s.audio_ready;
  if (s.audio_ready && s.output_open) t.cells->output_opened = true;
  const bool rising = s.audio_ready && !w.audio_ready();
  w.set_audio_ready(s.audio_ready);
  if (rising) {
    w.focus_first_control();
    page_openings(t, w);
  }
  if (acknowledged(SettingGroup::Monitoring)) w.set_monitoring(s.monitoring);
  w.set_status_text(localized(language, s.status_text));
  w.set_output_status(qtext(s.output_description));
  w.set_microphone_enabled(s.microphone_active);
  w.set_microphone_starting(s.microphone_starting);

  // Main and headphone outputs.
  if (s.outputs != *t.main_outputs || language != t.outputs_language) {
    w.output_devices().set_rows(device_label_texts(s.outputs, language));
    std::vector<DeviceEntry> phones = headphone_list(s.outputs, s.headphone_name);
    w.headphone_devices().set_rows(device_label_texts(phones, language));
    *t.headphone_outputs = std::move(phones);
    *t.main_outputs = s.outputs;
    t.outputs_language = language;
  }
  const bool main_ack = acknowledged(SettingGroup::MainOutput);
  const bool phones_ack = acknowledged(SettingGroup::HeadphoneOutput);
  const bool phones_volume_ack = acknowledged(SettingGroup::HeadphoneVolume);
  if (main_ack) w.set_output_index(position_of(*t.main_outputs, s.output_name));
  w.set_outputs_refreshing(s.output_listing);
  if (phones_ack) w.set_headphone_output_index(position_of(*t.headphone_outputs, s.headphone_name));
  w.set_headphone_ready(s.headphone_active);
  w.set_headphone_opening(s.headphone_opening);
  if (phones_volume_ack) w.set_headphone_volume(percent(s.cue_volume));
  w.set_headphone_status(localized(language, s.headphone_description));
  {
    AppSettings& settings = t.settings->current;
    if (phones_ack) settings.cue_output = saved_form(s.headphone_name);
    if (phones_volume_ack) settings.cue_volume = s.cue_volume;
    if (main_ack) settings.output = saved_form(s.output_name);
  }

  // Microphone, master and voice.
  if (acknowledged(SettingGroup::MicrophoneMuted)) w.set_microphone_muted(s.microphone_muted);
  if (acknowledged(SettingGroup::MasterVolume)) w.set_master_volume(percent(s.master_volume));
  if (acknowledged(SettingGroup::VoiceProcessing)) {
    w.set_voice_filter(voice_filter_choice(s.voice_highpass_hz));
    w.set_voice_compression(s.voice_compressor);
  }
  if (acknowledged(SettingGroup::MicrophoneVolume)) w.set_microphone_volume(percent(s.microphone_volume));
  w.set_microphone_status(localized(language, s.microphone_status));
  w.set_microphones_refreshing(s.input_listing);
  if (s.inputs != *t.microphones || language != t.inputs_language) {
    w.microphone_devices().set_rows(device_label_texts(s.inputs, language));
    *t.microphones = s.inputs;
    t.inputs_language = language;
  }
  if (acknowledged(SettingGroup::Microphone)) w.set_microphone_index(position_of(*t.microphones, s.microphone_name));
  if (acknowledged(SettingGroup::Ducking)) w.set_ducking_enabled(s.ducking.enabled);

  if (levels_due) {
    const char* ducking = !s.ducking.enabled ? "Automatic ducking disabled"
                          : s.ducking_active ? "Voice detected \u2014 music reduced"
                                             : "Music at normal level";
    w.set_ducking_status(localized(language, ducking));
    w.set_microphone_level_text(s.microphone_active && s.microphone_captured == 0
                                    ? localized(language, "Waiting for audio")
                                    : level_text(s.microphone_level));
    w.set_master_level_text(level_text(s.master_level));
    w.set_diagnostics_text(diagnostics_text(s, language));
  }

  if (t.mode.session()) session_stage(t, w, s);

  refresh_deck_rows(w, s.decks, levels_due, language);
  const bool queue_running = s.queue && s.queue->active;
  if (!queue_running && acknowledged(SettingGroup::Crossfader)) w.set_crossfader(percent(s.crossfader));
  refresh_queue_view(t.queue_panel, w, s.queue, s.queue_remaining_seconds, levels_due, language);
  queue_and_keyboard_stages(t, w, s);
}

void ui_tick(TickState& t) {
  MainWindow* w = t.window.get();
  if (!w) return;
  const std::string language = t.settings->current.language;

  std::optional<EngineStatus> newest;
  while (auto s = t.engine.status.try_recv()) newest = std::move(*s);
  if (newest) apply_engine_status(t, *w, *newest, language);
  newest.reset();

  if (settings_window_shown(t.settings_window)) sync_settings_properties(*w, t.settings_window);
  sync_settings_with_window(*t.settings, *w);
}

}  // namespace tarvik
