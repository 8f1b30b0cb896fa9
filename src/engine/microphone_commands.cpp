#include "engine/microphone_commands.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/input.h"

namespace tarvik {

namespace {

bool listed_available(const EngineState& e, const std::optional<std::string>& name) {
  return std::any_of(e.inputs.begin(), e.inputs.end(),
                     [&](const DeviceEntry& d) { return d.available && d.device_name == name; });
}

// Releases the microphone and its opener (the opener thread closes the device).
void close_microphone(EngineState& e) {
  e.microphone.reset();
  if (e.microphone_open) e.microphone_open->stop->store(true, std::memory_order_release);
  e.microphone_open.reset();
}

}  // namespace

void start_input_listing(EngineState& e) {
  std::thread(list_inputs_worker, e.input_list_sender).detach();
  e.input_listing = true;
}

void reset_microphone_chain(EngineState& e) noexcept {
  reset_voice(e.mixer.voice);
  limiter_bump_microphone_epoch(e.mixer.limiter);
  e.levels.microphone_level = 0.0f;
}

void service_microphone(EngineState& e) {
  // The input list.
  if (auto list = e.input_list.try_recv()) {
    e.input_listing = false;
    if (*list) {
      std::vector<DeviceEntry> inputs = std::move(**list);
      const bool present = std::any_of(inputs.begin(), inputs.end(),
                                       [&](const DeviceEntry& d) { return d.device_name == e.microphone_name; });
      if (!present) {
        close_microphone(e);
        reset_microphone_chain(e);
        inputs.push_back(DeviceEntry{kTextMicrophoneGoneEntry, e.microphone_name, false});
        e.status_text = kTextMicrophoneGoneFromList;
      }
      e.inputs = std::move(inputs);
    } else {
      e.status_text = "Could not list microphones: " + list->error();
    }
  }
  // Opening.
  if (!e.microphone && e.microphone_open) {
    RecvError why{};
    if (auto r = e.microphone_open->result.try_recv(&why)) {
      if (*r) {
        reset_microphone_chain(e);
        e.microphone = std::move(**r);
        e.status_text = "Microphone active: " + e.microphone->description;
      } else {
        const std::string text = r->error();
        close_microphone(e);
        e.status_text = "Could not activate microphone: " + text;
      }
    } else if (why == RecvError::Closed) {
      close_microphone(e);
      e.status_text = kTextMicrophoneStoppedEarly;
    }
  }
  // Loss.
  if (e.microphone && e.microphone->lost->load(std::memory_order_acquire)) {
    close_microphone(e);
    e.status_text = kTextMicrophoneLost;
  }
}

void fill_microphone_block(EngineState& e) noexcept {
  std::fill(e.microphone_block.begin(), e.microphone_block.end(), Frame{});
  if (e.microphone) read_microphone_block(*e.microphone, e.microphone_block);
}

void microphone_status(const EngineState& e, EngineStatus& s) {
  s.microphone_status = e.microphone ? e.microphone->description : std::string(kTextMicrophoneInactive);
  s.microphone_captured = e.microphone ? e.microphone->captured->load() : 0;
  s.microphone_overruns = e.microphone ? e.microphone->overruns->load() : 0;
  s.microphone_active = e.microphone.has_value();
  s.microphone_starting = !e.microphone && e.microphone_open.has_value();
  s.input_listing = e.input_listing;
  s.inputs = e.inputs;
}

void handle_microphone_command(EngineState& e, const SetMicrophoneEnabled& c) {
  if (c.on) {
    if (e.microphone_open) return;
    if (e.input_listing || !listed_available(e, e.microphone_name)) {
      e.status_text = kTextSavedMicrophoneUnavailable;
      return;
    }
    e.microphone_open = start_microphone(ENGINE_RATE, e.microphone_name);
    e.status_text = kTextStartingMicrophone;
    return;
  }
  reset_microphone_chain(e);
  close_microphone(e);
  e.status_text = kTextMicrophoneOff;
}

void handle_microphone_command(EngineState& e, const SetMicrophoneMuted& c) {
  e.mixer.microphone_muted = c.muted;
  e.status_text = c.muted ? "Microphone muted." : "Microphone unmuted.";
}

void handle_microphone_command(EngineState& e, const SetMicrophoneVolume& c) {
  e.mixer.microphone_volume = clamp01(c.volume);
}

void handle_microphone_command(EngineState& e, const SetMicrophone& c) {
  if (c.device_name == e.microphone_name) return;
  if (!listed_available(e, c.device_name)) return;
  e.microphone_name = c.device_name;
  if (!e.microphone_open) return;
  reset_microphone_chain(e);
  close_microphone(e);
  e.microphone_open = start_microphone(ENGINE_RATE, e.microphone_name);
  e.status_text = kTextSwitchingMicrophone;
}

void handle_microphone_command(EngineState& e, const RefreshInputDevices&) {
  if (!e.input_listing) start_input_listing(e);
}

void handle_microphone_command(EngineState& e, const SetDucking& c) {
  e.mixer.ducking = DuckingSettings{c.threshold_db, c.duck_db, c.attack_ms, c.release_ms, c.enabled};
}

void handle_microphone_command(EngineState& e, const SetVoiceProcessing& c) {
  e.mixer.voice_highpass_hz = c.highpass_hz;
  e.mixer.voice_compressor = c.compressor;
}

}  // namespace tarvik
