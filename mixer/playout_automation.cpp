/*
 * Drives the play queue on two decks through a cycle of load, prepare, play and fade.
 * playout_next_load hands out a request for the front entry, playout_accept_loaded puts the
 * decoded track on the free deck as prepared, and playout_take_next turns that into the current
 * track once playout_step_rest sees the old one near its end. An answer must match the load
 * generation, the request in flight and the front entry, so edits and restarts in between make it
 * void. Steps only park texts and flags, which playout_status later turns into the notice.
 */
#include "mixer/playout_automation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "util/reclaim.h"

namespace tarvik {

namespace {

// These texts have static lifetime, which lets playout_step_rest park a bare pointer to one in
// deferred_notice until the block ends.
constexpr const char* kTextPreparing = "Preparing the first queued track\u2026";
constexpr const char* kTextEmpty = "The queue is empty.";
constexpr const char* kTextPauseDecks = "Pause both manual decks before starting the queue.";
constexpr const char* kTextPaused = "Queue paused.";
constexpr const char* kTextResumed = "Queue resumed.";
constexpr const char* kTextFinished = "Queue finished.";
constexpr const char* kTextStoppedAfter = "Stopped after the track. Play queue to continue.";
constexpr const char* kTextStopAfterSet = "The queue will stop after the current track, without starting the next fade.";
constexpr const char* kTextStopAfterCleared = "Continuous queue playback restored.";
constexpr const char* kTextStopped = "Queue stopped. The interrupted current track was returned to the queue.";

std::uint64_t fade_frames(double seconds, std::uint32_t rate) noexcept {
  const double x = std::round(seconds * static_cast<double>(rate));  // halves away from zero
  // Written as a negated test so that NaN also gives 0, like zero and negative times; 3 s at 48000
  // gives 144000.
  if (!(x > 0.0)) return 0;
  // Converting a double of 2^64 or more to the integer type is undefined, so it is clamped first.
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

// A failed deck counts as having no time left, so playout_step_rest handles it like a finished
// track. Example: 480000 frames at 48000 with position 96000 leave 8 s, which a tempo of +25
// percent shortens to 6.4 s.
double deck_time_left(const Deck& d) noexcept {
  if (!d.track || d.failed) return 0.0;
  const double rate = d.track->sample_rate == 0 ? 1.0 : static_cast<double>(d.track->sample_rate);
  const double length = static_cast<double>(deck_length(d));
  const double left = std::max(0.0, length / rate - d.position / rate);
  return left / (1.0 + d.tempo_percent / 100.0);
}

double deck_half_length(const Deck& d) noexcept {
  if (!d.track) return 0.0;
  const double rate = d.track->sample_rate == 0 ? 1.0 : static_cast<double>(d.track->sample_rate);
  return 0.5 * static_cast<double>(deck_length(d)) / rate;
}

void playout_start(Playout& p, std::array<Deck, 2>& decks) {
  if (p.active) {
    p.paused = !p.paused;
    if (p.paused) {
      decks[0].playing = false;
      decks[1].playing = false;
    } else {
      // Resuming restarts only the decks the queue was using: the current one and, in the middle
      // of a fade, the outgoing one. A deck already at its end stays stopped.
      for (std::uint64_t d = 0; d < 2; ++d) {
        const bool carries = (p.current && queue_deck_slot(p.current->deck) == d) ||
                             (p.fade && queue_deck_slot(p.fade->outgoing_deck) == d);
        if (carries && deck_time_left(decks[d]) > 0.0) decks[d].playing = true;
      }
    }
    playout_set_notice(p, p.paused ? kTextPaused : kTextResumed);
    return;
  }
  if (p.upcoming.empty()) {
    playout_set_notice(p, kTextEmpty);
    return;
  }
  if (decks[0].playing || decks[1].playing) {
    playout_set_notice(p, kTextPauseDecks);
    return;
  }
  // The same entry may be requested again under the same id, so only the new generation tells an
  // old answer from the new one.
  ++p.load_generation;
  p.in_flight.reset();
  p.prepared.reset();
  p.load_failure.reset();
  // No deck starts here; playout_step_rest starts the first track once it is prepared.
  p.active = true;
  p.paused = false;
  playout_set_notice(p, kTextPreparing);
}

// Leaves upcoming and the notice alone: the caller sets the text, directly or through a deferred
// field when in the frame path.
void playout_reset(Playout& p, std::array<Deck, 2>& decks) noexcept {
  decks[0].playing = false;
  decks[1].playing = false;
  p.active = false;
  p.paused = false;
  p.current.reset();
  p.fade.reset();
  p.stop_after_current = false;
  ++p.load_generation;
  p.in_flight.reset();
  p.prepared.reset();
  p.load_failure.reset();
  playout_repair_selection(p);
  ++p.revision;
}

void playout_stop(Playout& p, std::array<Deck, 2>& decks) {
  if (!p.active) return;
  // Taken out before playout_reset, which would drop it. The entry goes back to the front first,
  // so the selection repair in the reset already sees it. A track that has run out is not put
  // back.
  std::optional<CurrentEntry> current = std::exchange(p.current, std::nullopt);
  if (current && deck_time_left(decks[queue_deck_slot(current->deck)]) > 0.0)
    p.upcoming.push_front(std::move(current->entry));
  playout_reset(p, decks);
  playout_set_notice(p, kTextStopped);
}

void playout_set_stop_after(Playout& p, bool flag) {
  p.stop_after_current = flag;
  playout_set_notice(p, flag ? kTextStopAfterSet : kTextStopAfterCleared);
}

// Only sets a flag; if the next track is still loading, the request waits until it is prepared.
void playout_request_fade(Playout& p) noexcept {
  if (p.active && !p.paused && !p.stop_after_current && !p.fade && p.current && !p.upcoming.empty())
    p.fade_now = true;
}

void playout_take_next(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate,
                       double fade_seconds) noexcept {
  // Cleared even when the check below fails: if an edit changed the front entry, playout_next_load
  // can then request the new one.
  const std::optional<PreparedEntry> prepared = std::exchange(p.prepared, std::nullopt);
  if (!prepared || p.upcoming.empty() || p.upcoming.front()->id != prepared->id) return;
  QueueEntryRef entry = std::move(p.upcoming.front());
  p.upcoming.pop_front();
  const std::uint64_t d = queue_deck_slot(prepared->deck);
  if (p.selected == entry->id) p.selected = playout_front_id(p);
  // A move can't be undone once its entry has left the upcoming list; records of adds and removes
  // stay.
  if (p.last_edit) {
    if (auto* moved = std::get_if<QueueEditMoved>(&*p.last_edit); moved && moved->id == entry->id)
      p.last_edit.reset();
  }
  const std::optional<CurrentEntry> old = std::exchange(p.current, std::nullopt);
  decks[d].playing = true;
  const float target = queue_crossfader_target(d);
  if (!old) {
    p.queue_crossfader = target;
  } else {
    const std::uint64_t o = queue_deck_slot(old->deck);
    const std::uint64_t frames = fade_frames(fade_seconds, sample_rate);
    if (o == d) {
      p.queue_crossfader = target;  // never stop the deck that just started
    } else if (frames > 0 && decks[o].playing) {
      // From deck 0 to deck 1 the crossfader runs from -1 to 1, and the other way round for deck 1
      // to deck 0.
      p.fade = Crossfade{o, 0, frames, -target, target};
    } else {
      decks[o].playing = false;
      p.queue_crossfader = target;
    }
  }
  p.current = CurrentEntry{std::move(entry), d};
  p.fade_now = false;
  // Building the text may allocate, so it is left to playout_status.
  p.announce = true;
}

void playout_step_rest(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate) noexcept {
  if (!p.current) {
    playout_take_next(p, decks, sample_rate, 0.0);
    return;
  }
  const Deck& playing = decks[queue_deck_slot(p.current->deck)];
  const double left = deck_time_left(playing);
  // The order of cases matters: a stop request wins over an empty queue, and both win over a
  // failed load.
  if (left <= 0.0) {
    if (p.stop_after_current) {
      playout_reset(p, decks);
      p.deferred_notice = kTextStoppedAfter;
    } else if (p.upcoming.empty()) {
      playout_reset(p, decks);
      p.deferred_notice = kTextFinished;
    } else if (p.load_failure) {
      // Moved out first, because playout_reset clears load_failure.
      std::optional<std::string> message = std::exchange(p.load_failure, std::nullopt);
      playout_reset(p, decks);
      p.deferred_message = std::move(message);
    } else {
      // If nothing is prepared yet this changes nothing, and the next frame tries again.
      playout_take_next(p, decks, sample_rate, 0.0);
    }
    return;
  }
  if (p.stop_after_current || !p.prepared) return;
  const Deck& next = decks[queue_deck_slot(p.prepared->deck)];
  // With a 3 s setting and a next track of 4 s, the fade is at most 2 s. A fade requested closer
  // to the end than that is cut to the time left.
  const double fade =
      std::min({static_cast<double>(p.crossfade_seconds), deck_half_length(next), deck_half_length(playing)});
  // A length still being counted is a guess: the fade point waits for the
  // count, so the fade starts on time by the real length.
  if (p.fade_now || (fade > 0.0 && left <= fade && deck_length_known(playing)))
    playout_take_next(p, decks, sample_rate, std::min(fade, left));
}

// Later steps overwrite earlier ones, so an announcement wins over a parked text.
void playout_status(Playout& p) noexcept {
  try {
    if (p.deferred_message) {
      p.notice = std::move(*p.deferred_message);
      p.deferred_message.reset();
      ++p.revision;
    }
    if (p.deferred_notice) {
      p.notice = p.deferred_notice;
      p.deferred_notice = nullptr;
      ++p.revision;
    }
    // Once the fade is over the line says what plays, unless a newer notice took its place.
    if (p.fade_ended) {
      p.fade_ended = false;
      // The prefix must match the one built for the announcement below.
      if (p.current && !p.fade && p.notice.starts_with("Crossfading into ")) {
        p.notice = "Playing " + p.current->entry->title + ".";
        ++p.revision;
      }
    }
    if (p.announce) {
      // Cleared before the text is built, so an announcement that runs out of memory is dropped,
      // not retried.
      p.announce = false;
      if (p.current) {
        std::string text = p.fade ? "Crossfading into " : "Playing ";
        text += p.current->entry->title;
        text += ".";
        p.notice = std::move(text);
        ++p.revision;
      }
    }
  } catch (...) {
    // Out of memory for a notice: the queue keeps playing with the old line.
  }
}

std::optional<QueueLoadRequest> playout_next_load(Playout& p) {
  // During a fade both decks are in use, so there is no free deck to load. A load failure blocks
  // new requests until it is cleared.
  if (!p.active || p.in_flight || p.fade || p.load_failure) return std::nullopt;
  if (p.stop_after_current && p.current) return std::nullopt;
  if (p.upcoming.empty()) return std::nullopt;
  const QueueEntry& front = *p.upcoming.front();
  if (p.prepared && p.prepared->id == front.id) return std::nullopt;
  QueueLoadRequest r;
  r.title = front.title;
  r.path = front.path;
  r.id = front.id;
  r.generation = p.load_generation;
  // The deck opposite the current track, or deck 0 when nothing plays.
  r.deck = p.current ? 1 - queue_deck_slot(p.current->deck) : 0;
  p.in_flight = r;
  ++p.revision;
  return r;
}

void playout_accept_loaded(Playout& p, const QueueLoadRequest& request, Result<DeckTrack> result,
                           std::array<Deck, 2>& decks) {
  const bool current = p.active && request.generation == p.load_generation && p.in_flight &&
                       p.in_flight->id == request.id && !p.upcoming.empty() && p.upcoming.front()->id == request.id;
  if (!current) {
    if (result) reclaim(std::move(*result));  // a whole decoded file: not freed on this thread
    return;
  }
  p.in_flight.reset();
  if (!result) {
    std::string message = "Cannot play " + request.title + ": " + result.error() + ". Remove it or retry the queue.";
    // Kept while a track still plays: playout_step_rest shows it again and leaves automation when
    // that track ends.
    p.load_failure = message;
    // The reset comes before the notice and also clears load_failure, so a later start can try
    // again.
    if (!p.current) playout_reset(p, decks);
    playout_set_notice(p, std::move(message));
    return;
  }
  const std::uint64_t d = queue_deck_slot(request.deck);
  load_deck_track(decks[d], std::move(*result));
  p.prepared = PreparedEntry{request.id, d};
  ++p.revision;
}

}  // namespace tarvik
