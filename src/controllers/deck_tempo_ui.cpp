/*
 * Turns the window's tempo and BPM actions into engine commands. Arguments are checked before a
 * command is built, because the deck index is cast to an unsigned type and -1 would become a huge
 * index. Only the typed BPM entry answers its caller: a localised message when it is refused, an
 * empty text once the command is sent.
 */
#include "controllers/deck_tempo_ui.h"

#include <cmath>
#include <cstdint>

#include "controllers/audio_command.h"
#include "controllers/deck_rows.h"
#include "controllers/shortcut_outcomes.h"
#include "controllers/window_values.h"
#include "media/bpm.h"
#include "settings/message_table.h"

namespace tarvik {

namespace {

QString in_window_language(const MainWindow& w, std::string_view english) {
  return QString::fromStdString(localize(language_code(w), english));
}

}  // namespace

void install_deck_tempo_handlers(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_deck_tempo_changed([commands, h = window.weak_handle(), sequences](int deck, float percent) mutable {
    if (!valid_deck(deck) || !std::isfinite(percent)) return;
    MainWindow* w = h.get();
    // Prepared before the send but registered only after it succeeds, so a command that never left
    // keeps no outcome waiting. With the window gone the outcome is null and the command is still
    // sent.
    AwaitedOutcome outcome = w ? deck_tempo_outcome(*w, deck, percent) : nullptr;
    const SetDeckTempo command{static_cast<std::uint64_t>(deck), percent};
    const bool sent =
        sequences ? send_setting_command(commands, command, h, *sequences) : send_audio_command(commands, command, h);
    if (sent && w) await_outcome(*w, std::move(outcome));
  });
  window.on_match_deck_tempo([commands, h = window.weak_handle()](int deck) mutable {
    if (!valid_deck(deck)) return;
    send_audio_command(commands, MatchDeckTempo{static_cast<std::uint64_t>(deck)}, h);
  });
}

void install_bpm_handlers(MainWindow& window, EngineCommandSender commands) {
  window.on_apply_bpm_entry([commands, h = window.weak_handle()](int deck, QString text) mutable -> QString {
    MainWindow* w = h.get();
    if (!w) return {};
    // The order matters: the deck index is checked first because the lambda reads that deck's row.
    // A running queue refuses the correction even on a loaded deck.
    const bool available = valid_deck(deck) && !w->queue_active() && [&] {
      const DeckRow row = deck_row(*w, deck);
      return row.loaded && !row.loading;
    }();
    if (!available) return in_window_language(*w, kTextBpmUnavailable);
    // Parsed only after the availability check, so a bad number typed for an empty deck reports
    // the deck, not the number. The error is an English text, localised here like the others.
    auto bpm = validate_bpm_entry(text.toStdString());
    if (!bpm) return in_window_language(*w, bpm.error());
    const CorrectBpm command{static_cast<std::uint32_t>(BpmCorrection::SetValue), *bpm,
                             static_cast<std::uint64_t>(deck)};
    if (!send_audio_command(commands, command, h)) return in_window_language(*w, kTextBpmNotSent);
    return {};
  });
  window.on_adjust_deck_bpm([commands, h = window.weak_handle()](int deck, int action) mutable {
    // This starting value is never sent: the three known actions replace it and the default case
    // returns.
    BpmCorrection engine_action = BpmCorrection::SetValue;
    switch (action) {
      case BpmCorrectionAction::Halve: engine_action = BpmCorrection::Halve; break;
      case BpmCorrectionAction::Double: engine_action = BpmCorrection::Double; break;
      case BpmCorrectionAction::UseDetected: engine_action = BpmCorrection::UseDetected; break;
      default: return;
    }
    if (!valid_deck(deck)) return;
    // The 0.0 fills the BPM field, as these three corrections carry no typed value; only the typed
    // entry sends SetValue with a number.
    send_audio_command(commands,
                       CorrectBpm{static_cast<std::uint32_t>(engine_action), 0.0f, static_cast<std::uint64_t>(deck)}, h);
  });
}

}  // namespace tarvik
