// What a key that acts away from the focused control did, said once where the
// presenter is (the spoken-notice route of the main window) when the window
// shows it: a deck playing or paused, monitoring on or off, a cart playing or
// stopped, all carts stopped, or why the action could not run. The words are
// the window's own for that state ("Deck A: Playing", "Monitoring: On", the
// pad's label).
//
//   const auto outcome = shortcut_outcome(window, action);  // before the action runs
//   run_shortcut_action(window, action);
//   if (outcome) await_outcome(window, outcome);
//
// A result the focused control says itself (Ctrl+M on the monitoring check
// box) is not said again. User-interface thread only.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

#include "windows/main_window.h"

namespace tarvik {

// The words of a result once the window shows it; nothing while it does not yet.
using AwaitedOutcome = std::function<std::optional<QString>(const MainWindow&)>;

// Says `outcome` as soon as it has words: now, or at one of the window's
// next changes of its decks, pads or monitoring; given up a few seconds on. A
// newer awaited outcome replaces an older one.
void await_outcome(MainWindow& window, AwaitedOutcome outcome);

// The result of shortcut action 0-64 as it will show, read from the window
// before the action runs; for an action that cannot run now, the refusal and
// why. Nothing for the actions whose result is already spoken (the
// microphone, the queue, the focus moves) or is the focused control's own.
AwaitedOutcome shortcut_outcome(const MainWindow& window, int action);

// The same for a cart pad's own key (slot 0-15): the pad's label once its
// playing changes, or at once when it has no sound to play.
AwaitedOutcome cart_key_outcome(const MainWindow& window, std::size_t slot);

// A deck's new tempo from a control other than its slider ("Reset tempo"):
// the tempo label once it shows it ("Tempo (%) · tone preserved: +0.0 %").
AwaitedOutcome deck_tempo_outcome(const MainWindow& window, int deck, float percent);

// "Clear slot": the pad's label once it shows no sound ("F1 · Effect 1 · Empty").
AwaitedOutcome cart_cleared_outcome(std::size_t slot);

}  // namespace tarvik
