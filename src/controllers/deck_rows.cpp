/*
 * Turns the engine's status of the two decks into the rows the window shows. refresh_deck_rows
 * passes each new status together with the row on screen to deck_row_from_status, then writes the
 * result only if it differs. The shown row is therefore an input as well: it supplies the
 * position, time, tempo and volume whenever these are not to be taken from the status. No state is
 * kept here between calls.
 */
#include "controllers/deck_rows.h"

#include <cmath>
#include <cstdint>

#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "util/float_text.h"

namespace tarvik {

namespace {

QString decimal_text(double v, int decimals) { return QString::fromStdString(fixed_text(v, decimals)); }

QString title_text(const DeckStatus& s, std::string_view language) {
  // An empty deck's title is the engine's English placeholder.
  if (!s.loaded && s.title == kTextNoTrackLoaded) return QString::fromStdString(localize(language, s.title));
  return QString::fromStdString(s.title);
}

// The order decides when several flags hold: a running analysis hides a manual tempo, and a manual
// tempo hides a failed analysis.
int bpm_state(const DeckStatus& s) {
  if (!s.loaded) return BpmState::NoTrack;
  if (s.bpm.analyzing) return BpmState::Analysing;
  if (s.bpm.manual) return BpmState::Manual;
  if (s.bpm.analysis_failed) return BpmState::AnalysisUnavailable;
  if (s.bpm.detected) return BpmState::Detected;
  return BpmState::NoneFound;
}

// Keeps the result a non-negative int. Numbers that differ only above bit 30 become equal:
// 0x80000001 gives 1.
int low_31_bits(std::uint64_t v) { return static_cast<int>(v & 0x7fffffffu); }

}  // namespace

QString time_text(double seconds) {
  double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
  // Converting a double too large for the integer type is undefined, so the cap must come before
  // the cast. 125.9 seconds then reads "2:05".
  t = std::min(t, 1e15);
  const auto whole = static_cast<std::uint64_t>(t);
  const std::uint64_t minutes = whole / 60;
  const std::uint64_t secs = whole % 60;
  return QString::number(minutes) + QLatin1Char(':') + QString::number(secs).rightJustified(2, QLatin1Char('0'));
}

QString tempo_text(float percent) {
  if (!std::isfinite(percent)) return {};
  // Rounding comes before the sign is chosen, so -0.04 shows as plus zero, not minus zero.
  const double rounded = std::round(static_cast<double>(percent) * 10.0) / 10.0;
  return (rounded < 0 ? QStringLiteral("-") : QStringLiteral("+")) + decimal_text(std::fabs(rounded), 1) +
         QStringLiteral(" %");
}

DeckRow default_deck_row(float volume, std::string_view language) {
  DeckRow row;
  row.title = QString::fromStdString(localize(language, kTextNoTrackLoaded));
  row.time_text = QStringLiteral("0:00 / 0:00");
  row.volume = shown_percent(volume);
  return row;
}

std::array<DeckRow, 2> default_deck_rows(const std::array<float, 2>& deck_volumes, std::string_view language) {
  return {default_deck_row(deck_volumes[0], language), default_deck_row(deck_volumes[1], language)};
}

DeckRow deck_row_from_status(const DeckStatus& s, const DeckRow& shown, bool force, std::string_view language,
                             DeckReadBack read_back) {
  DeckRow row;
  row.title = title_text(s, language);
  // Both titles are compared as displayed, so a new language can count as a change on an empty
  // deck.
  const bool track_changed = s.loaded != shown.loaded || s.loading != shown.loading || s.playing != shown.playing ||
                             s.cue != shown.prelistening || row.title != shown.title;
  if (!track_changed && !force) {
    // Keeping the shown values lets the row compare equal, so a moving position alone causes no
    // write unless forced.
    row.position = shown.position;
    row.time_text = shown.time_text;
  } else {
    // While playing, refreshes within one second give the same position: 12.2 and 12.7 both become
    // 12.
    const double p = s.playing ? std::floor(s.position_seconds) : s.position_seconds;
    row.position = static_cast<float>(p);
    row.time_text = time_text(p) + QStringLiteral(" / ") + time_text(s.duration_seconds);
  }
  // The texts below use this same tempo, so they agree with the shown value even when the status
  // holds another. A BPM of 120 at +5 percent gives an effective 126.
  const float tempo = read_back.tempo ? s.tempo_percent : shown.tempo;
  row.tempo_text = tempo_text(tempo);
  if (const auto c = s.bpm.effective()) {
    row.bpm = *c;
    row.bpm_text = decimal_text(*c, 2);
    row.effective_bpm_text = decimal_text(static_cast<double>(*c) * (1.0 + static_cast<double>(tempo) / 100.0), 2);
  }
  row.detected_bpm = s.bpm.detected.value_or(0.0f);
  row.bpm_state = bpm_state(s);
  row.volume = read_back.volume ? shown_percent(s.volume) : shown.volume;
  row.duration = static_cast<float>(s.duration_seconds);
  row.tempo = tempo;
  row.tempo_match = s.tempo_match;
  row.bpm_manual = s.bpm.manual.has_value();
  row.bpm_save_failed = s.bpm.save_failed;
  row.loaded = s.loaded;
  row.loading = s.loading;
  row.playing = s.playing;
  row.prelistening = s.cue;
  row.bpm_generation = low_31_bits(s.bpm.track_revision);
  row.bpm_revision = low_31_bits(s.bpm.bpm_revision);
  return row;
}

DeckRow deck_row(const MainWindow& window, int deck) {
  return deck == 0 ? window.deck_row_a() : window.deck_row_b();
}

int refresh_deck_rows(MainWindow& window, const std::array<DeckStatus, 2>& decks, bool force,
                      std::string_view language, const std::array<DeckReadBack, 2>& read_back) {
  int written = 0;
  const DeckRow a = deck_row_from_status(decks[0], window.deck_row_a(), force, language, read_back[0]);
  if (!(a == window.deck_row_a())) {
    window.set_deck_row_a(a);
    ++written;
  }
  const DeckRow b = deck_row_from_status(decks[1], window.deck_row_b(), force, language, read_back[1]);
  if (!(b == window.deck_row_b())) {
    window.set_deck_row_b(b);
    ++written;
  }
  return written;
}

}  // namespace tarvik
