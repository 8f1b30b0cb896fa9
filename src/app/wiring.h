// Start-up wiring: what the program builds from its settings for the parts
// below it (the engine's start configuration). The layers below never see
// each other: only the program joins them.
//
//   EngineHandle engine = spawn_audio_engine(engine_start_config(settings));
#pragma once

#include "engine/engine_loop.h"
#include "settings/settings_file.h"

namespace tarvik {

// Built from the settings in memory; the BPM cache path is left for the shell.
EngineStartConfig engine_start_config(const AppSettings& settings);

}  // namespace tarvik
