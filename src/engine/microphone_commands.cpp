/*
 * Runs the microphone by polling: commands start opener and listing threads, and
 * service_microphone later picks up their answers without waiting. An opener without a device
 * means the microphone is starting; once the answer has come, both are present. Switching off,
 * changing the input, a failed opening, a lost device and a selection gone from the list all pass
 * through close_microphone, which clears both, so a later enable begins afresh.
 */
#include "engine/microphone_commands.h"
#include "util/reclaim.h"
#include "util/thread.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tarvik {

namespace {

// Two empty names compare equal, so the system default selection matches the entry that has no
// name. The entry service_microphone adds for a missing device carries the right name but
// available = false, and does not pass.
bool listed_available(const EngineMicrophone& m, const std::optional<std::string>& name) {
  return std::any_of(m.inputs.begin(), m.inputs.end(),
                     [&](const DeviceEntry& d) { return d.available && d.device_name == name; });
}

// Releases the microphone and its opener (the opener thread closes the device).
// The ring holds seconds of audio: its last reference may be the engine's, so
// it is freed off this thread, as is a handle the opener sent meanwhile.
void close_microphone(EngineMicrophone& m) {
  if (m.device) reclaim(std::move(*m.device));
  m.device.reset();
  if (m.opener) {
    m.opener->stop->store(true, std::memory_order_release);
    if (auto late = m.opener->result.try_recv()) reclaim(std::move(*late));
  }
  m.opener.reset();
}

}  // namespace

void start_input_listing(EngineMicrophone& m) {
  // The lambda gets its own copy of the sender; m keeps one for the next refresh.
  start_answering_thread("input-listing", m.list_sender,
                         [tx = m.list_sender]() mutable { list_inputs_worker(std::move(tx)); });
  // Stays set until service_microphone takes an answer, good or bad. Meanwhile a refresh starts no
  // second listing and enabling the microphone is refused.
  m.listing = true;
}

void reset_microphone_chain(const MicrophoneCommandTarget& t) noexcept {
  reset_voice(t.mixer.voice);
  limiter_bump_microphone_epoch(t.mixer.limiter);
  t.microphone_level = 0.0f;
}

void service_microphone(const MicrophoneCommandTarget& t) {
  EngineMicrophone& m = t.microphone;
  // The input list.
  if (auto list = m.list.try_recv()) {
    m.listing = false;
    if (*list) {
      std::vector<DeviceEntry> inputs = std::move(**list);
      // Presence goes by the name alone; the available flag is not looked at here.
      const bool present =
          std::any_of(inputs.begin(), inputs.end(), [&](const DeviceEntry& d) { return d.device_name == m.name; });
      if (!present) {
        close_microphone(m);
        reset_microphone_chain(t);
        // Keeps the selected name visible in the list. Being unavailable, it cannot be enabled
        // until a later listing contains the device again.
        inputs.push_back(DeviceEntry{kTextMicrophoneGoneEntry, m.name, false});
        t.status_text = kTextMicrophoneGoneFromList;
      }
      m.inputs = std::move(inputs);
    } else {
      // The previous list and a running microphone stay as they are when listing fails.
      t.status_text = "Could not list microphones: " + list->error();
    }
  }
  // Opening.
  if (!m.device && m.opener) {
    // Tells an answer that has not come yet from a closed channel. Only the closed channel ends
    // the opening; otherwise the next pass looks again.
    RecvError why{};
    if (auto r = m.opener->result.try_recv(&why)) {
      if (*r) {
        reset_microphone_chain(t);
        m.device = std::move(**r);
        t.status_text = "Microphone active: " + m.device->description;
      } else {
        const std::string text = r->error();
        close_microphone(m);
        t.status_text = "Could not activate microphone: " + text;
      }
    } else if (why == RecvError::Closed) {
      close_microphone(m);
      t.status_text = kTextMicrophoneStoppedEarly;
    }
  }
  // Loss.
  if (m.device && m.device->lost->load(std::memory_order_acquire)) {
    close_microphone(m);
    t.status_text = kTextMicrophoneLost;
  }
}

void fill_microphone_block(EngineMicrophone& m) noexcept {
  // With no device the block stays silent; without this the previous block's audio would still be
  // in it.
  std::fill(m.block.begin(), m.block.end(), Frame{});
  if (m.device) read_microphone_block(*m.device, m.block);
}

void stop_microphone(EngineMicrophone& m) {
  // Only raises the flag: opener and device stay in m, unlike in close_microphone.
  if (m.opener) m.opener->stop->store(true);
}

void microphone_status(const EngineMicrophone& m, EngineStatus& s) {
  s.microphone_status = m.device ? m.device->description : std::string(kTextMicrophoneInactive);
  s.microphone_captured = m.device ? m.device->captured->load() : 0;
  s.microphone_overruns = m.device ? m.device->overruns->load() : 0;
  s.microphone_active = m.device.has_value();
  s.microphone_starting = !m.device && m.opener.has_value();
  s.microphone_name = m.name;
  s.input_listing = m.listing;
  s.inputs = m.inputs;
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneEnabled& c) {
  EngineMicrophone& m = t.microphone;
  if (c.on) {
    // An opener is present both while starting and while active, so a repeated switch-on changes
    // nothing.
    if (m.opener) return;
    if (m.listing || !listed_available(m, m.name)) {
      t.status_text = kTextSavedMicrophoneUnavailable;
      return;
    }
    m.opener = start_microphone(ENGINE_RATE, m.name);
    t.status_text = kTextStartingMicrophone;
    return;
  }
  reset_microphone_chain(t);
  close_microphone(m);
  t.status_text = kTextMicrophoneOff;
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneMuted& c) {
  t.mixer.microphone_muted = c.muted;
  t.status_text = c.muted ? "Microphone muted." : "Microphone unmuted.";
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneVolume& c) {
  t.mixer.microphone_volume = clamp01(c.volume);
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophone& c) {
  EngineMicrophone& m = t.microphone;
  // Choosing the current input again must not interrupt a running microphone.
  if (c.device_name == m.name) return;
  if (!listed_available(m, c.device_name)) return;
  m.name = c.device_name;
  // While switched off, only the choice is stored; the next enable opens it.
  if (!m.opener) return;
  reset_microphone_chain(t);
  // The old opener goes together with its result channel, so its late answer cannot be taken for
  // the new one's.
  close_microphone(m);
  m.opener = start_microphone(ENGINE_RATE, m.name);
  t.status_text = kTextSwitchingMicrophone;
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const RefreshInputDevices&) {
  if (!t.microphone.listing) start_input_listing(t.microphone);
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetDucking& c) {
  t.mixer.ducking = DuckingSettings{c.threshold_db, c.duck_db, c.attack_ms, c.release_ms, c.enabled};
}

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetVoiceProcessing& c) {
  t.mixer.voice_highpass_hz = c.highpass_hz;
  t.mixer.voice_compressor = c.compressor;
}

}  // namespace tarvik
