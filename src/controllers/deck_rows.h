// The two deck rows of the main window (deck_row_a, deck_row_b), built from
// the engine's deck states by the 50 ms tick. A row is written only when one
// of its values changed; the position text moves only when the track state
// changes (loaded, loading, playing, cueing, title) or the caller forces it,
// so a steady deck writes nothing.
//
//   window.set_deck_row_a(default_deck_row(settings.deck_volumes[0], "en"));
//   int written = refresh_deck_rows(window, status.decks, levels_due, "en");   // 0, 1 or 2
//   refresh_deck_rows(window, status.decks, false, "en", {{{true, false}, {}}});  // A's tempo kept
//
// User-interface thread only.
#pragma once

#include <array>
#include <string_view>

#include "engine/status.h"
#include "windows/main_window.h"

namespace tarvik {

// Whether a status may write a deck's volume and tempo back onto its row:
// false while the status does not include the newest change the window sent
// (the row keeps what it shows, so a stale status never moves a slider back).
struct DeckReadBack {
  bool volume = true;
  bool tempo = true;
};

// A deck with nothing loaded; `volume` is the saved deck volume 0-1.
DeckRow default_deck_row(float volume, std::string_view language);
std::array<DeckRow, 2> default_deck_rows(const std::array<float, 2>& deck_volumes, std::string_view language);

// The row deck status `s` gives when the window shows `shown`.
DeckRow deck_row_from_status(const DeckStatus& s, const DeckRow& shown, bool force, std::string_view language,
                             DeckReadBack read_back = {});

// The row the window shows for deck 0 (A) or 1 (B).
DeckRow deck_row(const MainWindow& window, int deck);

// Writes the rows that changed; returns how many were written.
int refresh_deck_rows(MainWindow& window, const std::array<DeckStatus, 2>& decks, bool force,
                      std::string_view language, const std::array<DeckReadBack, 2>& read_back = {});

// "m:ss" of the whole seconds of max(t, 0): 0 "0:00", 75.9 "1:15", 4000 "66:40".
QString time_text(double seconds);
// "+0.0 %", "-3.5 %".
QString tempo_text(float percent);

}  // namespace tarvik
