// The engine's microphone side: the input device list, opening and losing the
// microphone, its block read, and the microphone, voice and ducking commands.
//
//   start_input_listing(e.microphone);                                  // start-up
//   service_microphone(microphone_target(e));                           // every pass
//   handle_microphone_command(microphone_target(e), SetMicrophoneMuted{true});
//
// Engine thread only; device work happens on opener and listing threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/commands.h"
#include "engine/input.h"
#include "engine/status.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr const char* kTextMicrophoneOff = "Microphone off.";
inline constexpr const char* kTextStartingMicrophone = "Starting microphone…";
inline constexpr const char* kTextSwitchingMicrophone = "Switching microphone…";
inline constexpr const char* kTextSavedMicrophoneUnavailable =
    "Saved microphone unavailable. Choose an available input before enabling it.";
inline constexpr const char* kTextMicrophoneGoneFromList =
    "The saved microphone is unavailable. Choose an available input, or refresh after reconnecting it.";
inline constexpr const char* kTextMicrophoneGoneEntry = "Saved microphone unavailable — choose an available input";
inline constexpr const char* kTextMicrophoneStoppedEarly = "Microphone stopped before initialization completed.";
inline constexpr const char* kTextMicrophoneLost =
    "Microphone disconnected or unavailable. You can try enabling it again.";

// The microphone selection and input list; the microphone itself opens on request.
struct EngineMicrophone {
  std::optional<MicrophoneOpener> opener;  // present while the microphone is switched on
  std::optional<MicrophoneHandle> device;  // the open microphone
  std::optional<std::string> name;         // none = the system default microphone
  std::vector<DeviceEntry> inputs{DeviceEntry{kTextSystemDefaultMicrophone, std::nullopt, true}};
  bool listing = false;
  Sender<DeviceListResult> list_sender;
  Receiver<DeviceListResult> list;
  std::vector<Frame> block = std::vector<Frame>(BLOCK_FRAMES);  // the block read before each render
};

// What the microphone commands and steps read or change.
struct MicrophoneCommandTarget {
  EngineMicrophone& microphone;
  Mixer& mixer;                // voice chain, levels, ducking, the limiter's microphone epoch
  float& microphone_level;     // the level maximum of the next snapshot
  std::string& status_text;
};

// Starts a listing thread for the input devices (start-up and refresh).
void start_input_listing(EngineMicrophone& m);
// The loop's input list, microphone opening and microphone loss steps.
void service_microphone(const MicrophoneCommandTarget& t);
// Zeroes the block, then reads the open microphone into it.
void fill_microphone_block(EngineMicrophone& m) noexcept;
// Filter and compressor state cleared, microphone audio in the limiter's
// look-ahead dropped, the microphone level maximum cleared.
void reset_microphone_chain(const MicrophoneCommandTarget& t) noexcept;
// Asks the opener to close the microphone.
void stop_microphone(EngineMicrophone& m);
void microphone_status(const EngineMicrophone& m, EngineStatus& s);

void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneEnabled& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneMuted& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophoneVolume& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const SetMicrophone& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const RefreshInputDevices& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const SetDucking& c);
void handle_microphone_command(const MicrophoneCommandTarget& t, const SetVoiceProcessing& c);

template <typename C>
concept MicrophoneCommand = requires(const MicrophoneCommandTarget& t, C& c) { handle_microphone_command(t, c); };

}  // namespace tarvik
