/*
 * Turns an action into a function that is asked later what the action did. For a deck, monitoring
 * or a cart, the builder captures the state as it is before the action, and the function it
 * returns gives words only once the window it is shown differs from that. Refusals, and results
 * that are already in place, carry finished text instead. A null function means there is nothing
 * to say. An outcome built after its action has run could capture the new state and wait for a
 * change that is already past.
 */
#include "controllers/shortcut_outcomes.h"

#include <QCoreApplication>
#include <utility>

#include "controllers/deck_rows.h"
#include "controllers/shortcuts_ui.h"
#include "controllers/window_values.h"
#include "settings/shortcuts.h"
#include "util/engine_constants.h"
#include "windows/window_codes.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

using A = ShortcutAction;

// Looks the words up in the language the window has at the time of the call, so an outcome that
// waits through a language switch speaks the new one.
QString words(const MainWindow& w, const char* english) { return localized(language_code(w.language()), english); }

using Control = MainWindow::SpeakingControl;

QString deck_name(int deck) {
  return QCoreApplication::translate("Main", deck == 0 ? "Deck A" : "Deck B");
}

const ListModel<CartPadRow>& pads_of(const MainWindow& w, std::size_t slot) {
  return slot < kEffectsPadCount ? w.effect_pads() : w.liner_pads();
}

// The slot is checked as well as the row, because the remainder hides a bad slot: with eight pads
// to a bank, slot 16 would give row 0 of the liner pads. Slot 10 is their row 2.
std::optional<CartPadRow> pad(const MainWindow& w, std::size_t slot) {
  const auto& pads = pads_of(w, slot);
  const int row = static_cast<int>(slot % kEffectsPadCount);
  if (slot >= kCartPadCount || row >= pads.rowCount()) return std::nullopt;
  return pads.row(row);
}

// Prelistening counts as sounding, so a pad going from prelistening to playing shows no change
// here.
bool sounding(const CartPadRow& row) { return row.playing || row.prelistening; }

// A text said now.
AwaitedOutcome at_once(QString text) {
  return [text = std::move(text)](const MainWindow&) -> std::optional<QString> { return text; };
}

// "Deck B: No track loaded": the deck and why it cannot play.
AwaitedOutcome deck_refusal(const MainWindow& w, int deck) {
  const DeckRow row = deck_row(w, deck);
  // The order decides the reason given: an active queue comes before the deck's own state, and a
  // deck that is not loaded gives its title as the reason.
  const QString why = w.queue_active() ? words(w, "Unavailable")
                      : row.loading    ? words(w, "Loading…")
                      : !row.loaded    ? row.title
                                       : words(w, "Unavailable");
  return at_once(deck_name(deck) + QStringLiteral(": ") + why);
}

// "Toggle monitoring: Unavailable": the action's name on the shortcut page and that it cannot run.
AwaitedOutcome refusal(const MainWindow& w, int action) {
  const auto& label = shortcut_action_labels()[static_cast<std::size_t>(action)];
  const QString name = qtext(w.language() == Language::Spanish ? label.spanish : label.english);
  return at_once(name + QStringLiteral(": ") + words(w, "Unavailable"));
}

AwaitedOutcome deck_play_pause(const MainWindow& w, int deck) {
  if (w.focus_is_on(Control::DeckPlayButton, deck)) return nullptr;
  // Waits for the playing flag to flip: captured as false, it gives nothing until the row shows
  // the deck playing, then "Deck A: Playing".
  return [deck, before = deck_row(w, deck).playing](const MainWindow& now) -> std::optional<QString> {
    const bool playing = deck_row(now, deck).playing;
    if (playing == before) return std::nullopt;
    return deck_name(deck) + QStringLiteral(": ") + words(now, playing ? "Playing" : "Paused");
  };
}

AwaitedOutcome monitoring(const MainWindow& w) {
  if (w.focus_is_on(Control::MonitoringCheck)) return nullptr;
  return [before = w.monitoring()](const MainWindow& now) -> std::optional<QString> {
    if (now.monitoring() == before) return std::nullopt;
    return words(now, "Monitoring") + QStringLiteral(": ") + words(now, now.monitoring() ? "On" : "Off");
  };
}

AwaitedOutcome cart_trigger(const MainWindow& w, std::size_t slot) {
  const auto row = pad(w, slot);
  if (!row || w.focus_is_on(Control::CartPad, static_cast<int>(slot))) return nullptr;
  // Nothing to play: the pad says why (its state word, "Empty" or "Loading…").
  if (!row->loaded || row->loading) return at_once(row->label);
  // On a sounding pad the captured state is true, so the label is given when the pad falls silent;
  // on a silent pad, when it starts.
  return [slot, before = sounding(*row)](const MainWindow& now) -> std::optional<QString> {
    const auto row = pad(now, slot);
    if (!row || sounding(*row) == before) return std::nullopt;
    return row->label;
  };
}

AwaitedOutcome stop_all_carts(const MainWindow& w) {
  if (w.focus_is_on(Control::StopAllCarts)) return nullptr;
  return [](const MainWindow& now) -> std::optional<QString> {
    // One sounding pad in either bank keeps the result waiting. If no pad was sounding at the key
    // press, the words come the first time they are asked for.
    for (std::size_t slot = 0; slot < kCartPadCount; ++slot)
      if (const auto row = pad(now, slot); row && sounding(*row)) return std::nullopt;
    return words(now, "All carts stopped.");
  };
}

}  // namespace

void await_outcome(MainWindow& w, AwaitedOutcome outcome) { w.await_outcome(std::move(outcome)); }

AwaitedOutcome shortcut_outcome(const MainWindow& w, int action) {
  if (action < 0 || action >= A::kCount) return nullptr;
  if (!shortcut_action_available(w, action)) {
    // The moves of the focus say where it went; a queue edit is the queue's.
    if (action >= A::ReadQueueStatus && action <= A::FocusCrossfader) return nullptr;
    if (action == A::PlayPauseDeckA || action == A::PlayPauseDeckB)
      return deck_refusal(w, action - A::PlayPauseDeckA);
    // A pad with nothing to play says so in its own words.
    if (action >= A::EffectPad1 && action <= A::LinerPad8) {
      // The pad's availability flag is also false while the audio is not ready, so a loaded pad
      // can pass this test and get the general refusal below.
      const auto row = pad(w, static_cast<std::size_t>(action - A::EffectPad1));
      if (row && (!row->loaded || row->loading)) return at_once(row->label);
    }
    return refusal(w, action);
  }
  switch (action) {
    case A::ToggleMonitoring: return monitoring(w);
    case A::StopAllCarts: return stop_all_carts(w);
    case A::PlayPauseDeckA:
    case A::PlayPauseDeckB: return deck_play_pause(w, action - A::PlayPauseDeckA);
    default:
      if (action >= A::EffectPad1 && action <= A::LinerPad8)
        return cart_trigger(w, static_cast<std::size_t>(action - A::EffectPad1));
      return nullptr;
  }
}

AwaitedOutcome cart_key_outcome(const MainWindow& w, std::size_t slot) { return cart_trigger(w, slot); }

AwaitedOutcome deck_tempo_outcome(const MainWindow& w, int deck, float percent) {
  // The slider says its own value.
  if (deck < 0 || deck > 1 || w.focus_is_on(Control::DeckTempoSlider, deck))
    return nullptr;
  auto label = [deck](const MainWindow& now) {
    return QCoreApplication::translate("DeckPanel", "Tempo (%) · tone preserved") + QStringLiteral(": ") +
           deck_row(now, deck).tempo_text;
  };
  const DeckRow row = deck_row(w, deck);
  // Already there: nothing will change, and that is the result.
  if (row.tempo == percent && !row.tempo_text.isEmpty()) return at_once(label(w));
  return [deck, label, before = row.tempo_text](const MainWindow& now) -> std::optional<QString> {
    const QString text = deck_row(now, deck).tempo_text;
    if (text == before || text.isEmpty()) return std::nullopt;
    return label(now);
  };
}

AwaitedOutcome cart_cleared_outcome(std::size_t slot) {
  // No earlier state is captured: a pad that is already empty answers at once. A loading pad does
  // not count as cleared, even with its loaded flag off.
  return [slot](const MainWindow& now) -> std::optional<QString> {
    const auto row = pad(now, slot);
    if (!row || row->loaded || row->loading) return std::nullopt;
    return row->label;
  };
}

}  // namespace tarvik
