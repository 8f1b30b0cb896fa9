#include "controllers/main_window_refresh.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "controllers/deck_rows.h"
#include "controllers/list_builders.h"
#include "controllers/window_values.h"
#include "engine/engine_loop.h"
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

// One status as the refreshers read it.
struct Pass {
  MainWindowRefresh& r;
  MainWindow& w;
  const EngineStatus& s;
  const std::string& language;
  bool acknowledged(SettingGroup g) const { return r.sequences->acknowledged(g, s.applied_settings); }
};

// Due on request, or every 500 ms with live levels on.
bool take_levels_due(MainWindowRefresh& r, const MainWindow& w) {
  const auto now = r.now();
  bool due = *r.levels_requested;
  *r.levels_requested = false;
  if (w.live_levels() && now - r.last_levels >= kLevelsInterval) due = true;
  if (due) r.last_levels = now;
  return due;
}

// The engine's line in the window's language. A microphone that opens while
// muted says so with it: a presenter who speaks then is not on air.
QString status_line_text(const EngineStatus& s, std::string_view language) {
  QString line = localized(language, s.status_text);
  if (s.microphone_muted && s.status_text.starts_with("Microphone active: "))
    line += QStringLiteral(". ") + localized(language, "Microphone muted.");
  return line;
}

// Audio readiness (the first control takes the focus when it comes), the
// monitoring switch, the status line and the output and microphone states.
bool refresh_audio_status(const Pass& p) {
  MainWindow& w = p.w;
  const EngineStatus& s = p.s;
  const bool rising = s.audio_ready && !w.audio_ready();
  w.set_audio_ready(s.audio_ready);
  if (rising) w.focus_first_control();
  if (p.acknowledged(SettingGroup::Monitoring)) w.set_monitoring(s.monitoring);
  // The engine's line only when it says something new (or in another
  // language): a result the window wrote meanwhile (a refused cart shortcut)
  // stays shown and is spoken, not put back by the next status.
  if (std::pair{s.status_text, p.language} != p.r.status_line_written) {
    const bool language_only = s.status_text == p.r.status_line_written.first;
    p.r.status_line_written = {s.status_text, p.language};
    // A language switch shows the newest result in the new words, also one
    // the window wrote after the engine's line (tracks added).
    if (language_only && w.status_shows_result())
      w.show_status_result_again(localized(p.language, w.status_result_english()));
    else
      w.set_status_text(status_line_text(s, p.language));
  }
  // A device choice's outcome is a new result even in the last one's words.
  if (s.device_outcomes != p.r.device_outcomes_shown) {
    p.r.device_outcomes_shown = s.device_outcomes;
    w.set_status_result({status_line_text(s, p.language), {Action::DeviceChoice, s.device_outcomes}});
  }
  w.set_output_status(localized(p.language, s.output_description));
  w.set_microphone_enabled(s.microphone_active);
  w.set_microphone_starting(s.microphone_starting);
  return rising;
}

// The main and headphone output choices, their selections, the headphone
// volume and state; the acknowledged ones also into the settings.
void refresh_outputs(const Pass& p) {
  MainWindowRefresh& r = p.r;
  MainWindow& w = p.w;
  const EngineStatus& s = p.s;
  const bool language_changed = p.language != r.outputs_language;
  r.outputs_language = p.language;
  if (s.outputs != *r.main_outputs || language_changed) {
    w.output_devices().set_rows(device_label_texts(s.outputs, p.language));
    *r.main_outputs = s.outputs;
  }
  // The headphone rows are what can be chosen now: they follow the engine's
  // remembered device too, so headphones switched off (or another device
  // picked) take the "unavailable" row of a vanished device with them.
  std::vector<DeviceEntry> phones = headphone_list(s.outputs, s.headphone_name);
  if (phones != *r.headphone_outputs || language_changed) {
    w.headphone_devices().set_rows(device_label_texts(phones, p.language));
    *r.headphone_outputs = std::move(phones);
  }
  const bool main_ack = p.acknowledged(SettingGroup::MainOutput);
  const bool phones_ack = p.acknowledged(SettingGroup::HeadphoneOutput);
  const bool phones_volume_ack = p.acknowledged(SettingGroup::HeadphoneVolume);
  // While the device picked last is still being opened, the engine reports
  // the one before it: the pick stays until the open ends (or fails).
  if (main_ack && !s.output_changing) w.set_output_index(position_of(*r.main_outputs, s.output_name));
  w.set_outputs_refreshing(s.output_listing);
  if (phones_ack && !s.headphone_opening)
    w.set_headphone_output_index(position_of(*r.headphone_outputs, s.headphone_name));
  w.set_headphone_ready(s.headphone_active);
  w.set_headphone_opening(s.headphone_opening);
  if (phones_volume_ack) w.set_headphone_volume(shown_percent(s.cue_volume));
  w.set_headphone_status(localized(p.language, s.headphone_description));
  AppSettings& settings = r.settings->current;
  if (phones_ack) settings.cue_output = saved_form(s.headphone_name);
  if (phones_volume_ack) settings.cue_volume = s.cue_volume;
  if (main_ack) settings.output = saved_form(s.output_name);
}

// Microphone, master and voice.
void refresh_microphone(const Pass& p) {
  MainWindowRefresh& r = p.r;
  MainWindow& w = p.w;
  const EngineStatus& s = p.s;
  if (p.acknowledged(SettingGroup::MicrophoneMuted)) w.set_microphone_muted(s.microphone_muted);
  if (p.acknowledged(SettingGroup::MasterVolume)) w.set_master_volume(shown_percent(s.master_volume));
  if (p.acknowledged(SettingGroup::VoiceProcessing)) {
    w.set_voice_filter(voice_filter_choice(s.voice_highpass_hz));
    w.set_voice_compression(s.voice_compressor);
  }
  if (p.acknowledged(SettingGroup::MicrophoneVolume)) w.set_microphone_volume(shown_percent(s.microphone_volume));
  w.set_microphone_status(localized(p.language, s.microphone_status));
  w.set_microphones_refreshing(s.input_listing);
  if (s.inputs != *r.microphones || p.language != r.inputs_language) {
    w.microphone_devices().set_rows(device_label_texts(s.inputs, p.language));
    *r.microphones = s.inputs;
    r.inputs_language = p.language;
  }
  if (p.acknowledged(SettingGroup::Microphone)) w.set_microphone_index(position_of(*r.microphones, s.microphone_name));
  if (p.acknowledged(SettingGroup::Ducking)) w.set_ducking_enabled(s.ducking.enabled);
}

// The ducker's state, on every status: the ducking page shows it whether or
// not the levels are live.
void refresh_ducking_status(const Pass& p) {
  const EngineStatus& s = p.s;
  const char* ducking = !s.ducking.enabled ? "Automatic ducking disabled"
                        : s.ducking_active ? "Voice detected \u2014 music reduced"
                                           : "Music at normal level";
  p.w.set_ducking_status(localized(p.language, ducking));
}

// The two level texts and the diagnostics line.
void refresh_levels(const Pass& p) {
  MainWindow& w = p.w;
  const EngineStatus& s = p.s;
  w.set_microphone_level_text(s.microphone_active && s.microphone_captured == 0
                                  ? localized(p.language, "Waiting for audio")
                                  : level_text(s.microphone_level));
  w.set_master_level_text(level_text(s.master_level));
  w.set_diagnostics_text(diagnostics_text(s, p.language));
}

// The queue moves the crossfader itself while it runs.
void refresh_crossfader(const Pass& p) {
  const bool queue_running = p.s.queue && p.s.queue->active;
  if (!queue_running && p.acknowledged(SettingGroup::Crossfader)) p.w.set_crossfader(shown_percent(p.s.crossfader));
}

}  // namespace

int voice_filter_choice(std::uint32_t hz) { return VoiceFilter::choice(hz); }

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
  // The decks' own underruns join the line once there are any.
  const QString decks = s.deck_underruns == 0 ? QString() : dot + part("Deck underrun frames", s.deck_underruns);
  return part("Emergency interventions", s.limiter_events) + dot + part("Output underrun frames", s.output_underruns) +
         decks + dot + part("Mic dropped frames", s.microphone_overruns) + dot +
         part("Master latency", s.lookahead_frames) + QLatin1Char(' ') + localized(language, "frames");
}

MainWindowRefreshed refresh_main_window(MainWindowRefresh& r, MainWindow& w, const EngineStatus& s,
                                        const std::string& language) {
  const Pass p{r, w, s, language};
  refresh_status_panel(*r.broadcast_ui, w, s, language);
  const bool levels_due = take_levels_due(r, w);
  refresh_cart_pads_if_changed(r.cart_panel, s.carts, s.applied_settings[index_of(SettingGroup::CartSound)]);
  MainWindowRefreshed out;
  out.audio_became_ready = refresh_audio_status(p);
  refresh_outputs(p);
  refresh_microphone(p);
  refresh_ducking_status(p);
  if (levels_due) refresh_levels(p);
  std::array<DeckReadBack, 2> read_back;
  for (std::size_t d = 0; d < read_back.size(); ++d)
    read_back[d] = {p.acknowledged(deck_volume_group(d)), p.acknowledged(deck_tempo_group(d))};
  refresh_deck_rows(w, s.decks, levels_due, language, read_back);
  refresh_crossfader(p);
  refresh_queue_view(r.queue_panel, w, s.queue, s.queue_remaining_seconds, levels_due, language,
                     s.applied_settings[index_of(SettingGroup::Playlist)]);
  return out;
}

}  // namespace tarvik
