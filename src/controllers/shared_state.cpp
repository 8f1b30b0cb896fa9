/*
 * Builds the default microphone's entry from constants, without asking the engine.
 */
#include "controllers/shared_state.h"

#include "engine/input.h"

namespace tarvik {

DeviceEntry default_microphone_entry() { return DeviceEntry{kTextSystemDefaultMicrophone, std::nullopt, true}; }

}  // namespace tarvik
