// PulseAudio back end of the audio device service (audio_devices.h).
//
// Each AudioHost is a private pa_mainloop + pa_context owned by the thread
// that opened it; its streams' callbacks run on that thread inside pump().
// Streams are always float32 at the device's own rate and channel count (the
// server converts to the sink's sample type). Named devices are connected with
// PA_STREAM_DONT_MOVE, so a vanished sink fails the stream instead of moving it.
// Never autospawns a server.
#pragma once

#include <cstdint>

namespace tarvik {

// The host part of a saved device text: "pulse:{name}" (compared without case).
inline constexpr const char* kPulseHostName = "pulse";

// The sound server's buffer for an output stream: what it plays on its own
// while the output thread is away. 40 ms covers the pauses a busy desktop
// gives a thread; each millisecond of it is a millisecond of latency.
inline constexpr unsigned kPulseOutputBufferMs = 40;
// The server asks for more once this much of the output buffer is free, so
// the output thread takes little at a time from the engine's ring (a fifth
// of it) and wakes 100 times a second.
inline constexpr unsigned kPulseOutputRequestMs = 10;
// An input stream hands its data over in pieces of this length.
inline constexpr unsigned kPulseInputFragmentMs = 10;

// Times the sound server found an output stream of this process empty while
// playing (its buffer ran dry and it played silence), since the start.
std::uint64_t pulse_output_underflows() noexcept;

}  // namespace tarvik
