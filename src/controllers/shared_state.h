// What the program's handlers and its 50 ms tick share on the user-interface
// thread: the settings store, the three device lists the engine last
// reported, the levels request and the deck load counter. Each is a
// reference-counted cell handed to the handlers that need it at start-up; it
// is borrowed only for the statement that reads or writes it, never across a
// dialog or a call into the toolkit. User-interface thread only (the load
// counter is atomic because loader threads read the generation it gave).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render_output.h"
#include "settings/settings_store.h"

namespace tarvik {

using SharedSettings = std::shared_ptr<SettingsStore>;

// A device list as the engine last reported it (main outputs, headphone
// outputs or microphones); the device handlers map a chosen row to a device.
using SharedDeviceList = std::shared_ptr<std::vector<DeviceEntry>>;

// Set by the "refresh position and levels" handler, cleared by the tick.
using SharedRequest = std::shared_ptr<bool>;

// The deck load generation counter (one for the whole run).
using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;
inline SharedCounter new_shared_counter() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// The microphone list's entry for the system's default input, the only entry
// until the engine lists the real devices.
DeviceEntry default_microphone_entry();

}  // namespace tarvik
