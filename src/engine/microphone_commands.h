// The engine's microphone side: the input device list, opening and losing the
// microphone, its block read, and the microphone, voice and ducking commands.
// Engine thread only; device work happens on opener and listing threads.
#pragma once

#include "engine/engine_loop.h"
#include "engine/commands.h"
#include "engine/status.h"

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

// Starts a listing thread for the input devices (start-up and refresh).
void start_input_listing(EngineState& e);
// The loop's input list, microphone opening and microphone loss steps.
void service_microphone(EngineState& e);
// Zeroes the block, then reads the open microphone into it.
void fill_microphone_block(EngineState& e) noexcept;
// Filter and compressor state cleared, microphone audio in the limiter's
// look-ahead dropped, the microphone level maximum cleared.
void reset_microphone_chain(EngineState& e) noexcept;
void microphone_status(const EngineState& e, EngineStatus& s);

void handle_microphone_command(EngineState& e, const SetMicrophoneEnabled& c);
void handle_microphone_command(EngineState& e, const SetMicrophoneMuted& c);
void handle_microphone_command(EngineState& e, const SetMicrophoneVolume& c);
void handle_microphone_command(EngineState& e, const SetMicrophone& c);
void handle_microphone_command(EngineState& e, const RefreshInputDevices& c);
void handle_microphone_command(EngineState& e, const SetDucking& c);
void handle_microphone_command(EngineState& e, const SetVoiceProcessing& c);

}  // namespace tarvik
