/*
 * Copies the saved settings field by field into the configuration the engine starts with.
 */
#include "app/wiring.h"

#include <variant>

namespace tarvik {

EngineStartConfig engine_start_config(const AppSettings& settings) {
  EngineStartConfig c;
  // Bounded by both sizes: saved pads beyond kCartPadCount are ignored, and with fewer saved pads
  // the remaining slots keep their defaults.
  for (std::size_t i = 0; i < kCartPadCount && i < settings.carts.pads.size(); ++i) {
    const auto& p = settings.carts.pads[i];
    c.pads[i] = EnginePadConfig{p.name, p.path, p.shortcut, p.volume, p.duck};
  }
  c.duck_db = settings.carts.duck_db;
  c.output = settings.output;
  c.cue_output = settings.cue_output;
  c.microphone = settings.microphone;
  c.deck_volumes = settings.deck_volumes;
  c.cue_volume = settings.cue_volume;
  c.microphone_volume = settings.microphone_volume;
  c.master_volume = settings.master_volume;
  return c;
}

}  // namespace tarvik
