// The decks' tempo and BPM handlers: tempo change and tempo matching, the
// BPM halve/double/detected buttons and the typed BPM correction. Each
// handler keeps its own command sender and a weak window handle.
//
//   install_deck_tempo_handlers(window, commands, sequences);   // deck_tempo_changed, match_deck_tempo
//   install_bpm_handlers(window, commands);          // apply_bpm_entry, adjust_deck_bpm
//
// A deck other than 0 or 1, a tempo that is not a number, or an action outside
// 0-2 sends nothing. A tempo change carries the deck's tempo sequence number
// when `sequences` is given (the tick then shows the engine's tempo only once
// it includes the newest change). User-interface thread only.
#pragma once

#include "controllers/setting_sequences.h"
#include "engine/commands.h"
#include "engine/deck_commands.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr const char* kTextBpmNotSent = "BPM correction could not be sent.";

void install_deck_tempo_handlers(MainWindow& window, EngineCommandSender commands,
                                 SharedSequences sequences = nullptr);
void install_bpm_handlers(MainWindow& window, EngineCommandSender commands);

}  // namespace tarvik
