// PulseAudio back end of the audio device service (audio_devices.h).
//
// Each AudioHost is a private pa_mainloop + pa_context owned by the thread
// that opened it; its streams' callbacks run on that thread inside pump().
// Streams are always float32 at the device's own rate and channel count (the
// server converts to the sink's sample type). Named devices are connected with
// PA_STREAM_DONT_MOVE, so a vanished sink fails the stream instead of moving it.
// Never autospawns a server.
#pragma once

namespace tarvik {

// The host part of a saved device text: "pulse:{name}" (compared without case).
inline constexpr const char* kPulseHostName = "pulse";

}  // namespace tarvik
