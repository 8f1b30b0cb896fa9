#include "mixer/playout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "util/reclaim.h"
#include "util/utf8.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kMaxCrossfadeSeconds = 30;

constexpr const char* kTextLimit = "The queue supports at most 10,000 current and upcoming tracks.";
constexpr const char* kTextNotUpcoming = "That track is no longer in the upcoming queue.";
constexpr const char* kTextNothingToUndo = "No remaining queue edit to undo.";
constexpr const char* kTextUndone = "Last queue edit undone.";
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

std::uint64_t deck_slot(std::uint64_t deck) noexcept { return deck != 0 ? 1 : 0; }

std::optional<std::size_t> find_entry(const Playout& p, std::uint64_t id) noexcept {
  for (std::size_t i = 0; i < p.upcoming.size(); ++i)
    if (p.upcoming[i]->id == id) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> front_id(const Playout& p) noexcept {
  if (p.upcoming.empty()) return std::nullopt;
  return p.upcoming.front()->id;
}

void bump_notice(Playout& p, const char* text) {
  p.notice = text;
  ++p.revision;
}

// Outstanding loads are worthless once another entry stands at the front.
void front_change(Playout& p) noexcept {
  ++p.load_generation;
  p.in_flight.reset();
  p.prepared.reset();
  p.load_failure.reset();
}

void repair_selection(Playout& p) noexcept {
  if (p.selected && find_entry(p, *p.selected)) return;
  p.selected = front_id(p);
}

// Moves the entry at position from so that it stands at position to.
void relocate(std::deque<QueueEntryRef>& list, std::size_t from, std::size_t to) {
  if (from == to) return;
  auto b = list.begin();
  if (from < to)
    std::rotate(b + static_cast<std::ptrdiff_t>(from), b + static_cast<std::ptrdiff_t>(from + 1),
                b + static_cast<std::ptrdiff_t>(to + 1));
  else
    std::rotate(b + static_cast<std::ptrdiff_t>(to), b + static_cast<std::ptrdiff_t>(from),
                b + static_cast<std::ptrdiff_t>(from + 1));
}

// Puts an entry back next to its old neighbours, else at its old index.
void reinsert(Playout& p, QueueEntryRef entry, const std::optional<std::uint64_t>& prev,
              const std::optional<std::uint64_t>& next, std::size_t index) {
  std::size_t at = std::min(index, p.upcoming.size());
  if (auto n = next ? find_entry(p, *next) : std::nullopt) {
    at = *n;
  } else if (auto pr = prev ? find_entry(p, *prev) : std::nullopt) {
    at = *pr + 1;
  }
  p.upcoming.insert(p.upcoming.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::optional<std::uint64_t> id_at(const Playout& p, std::size_t i) {
  if (i >= p.upcoming.size()) return std::nullopt;
  return p.upcoming[i]->id;
}

std::uint64_t fade_frames(double seconds, std::uint32_t rate) noexcept {
  const double x = std::round(seconds * static_cast<double>(rate));  // halves away from zero
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

void append_decimal(std::string& out, std::uint64_t v) { out += std::to_string(v); }

}  // namespace

std::string queue_entry_title(const std::filesystem::path& path) { return utf8_lossy(path.filename().native()); }

Playout playout_new() { return Playout{}; }

// ---- Edits ----

bool playout_add_tracks(Playout& p, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return false;
  const std::size_t held = p.upcoming.size() + (p.current ? 1 : 0);
  if (paths.size() > kQueueLimit || held > kQueueLimit - paths.size()) {
    bump_notice(p, kTextLimit);
    return false;
  }
  std::vector<std::uint64_t> added;
  added.reserve(paths.size());
  for (const auto& path : paths) {
    auto e = std::make_shared<QueueEntry>();
    e->path = path;
    e->title = queue_entry_title(path);
    e->id = ++p.next_entry_id;
    added.push_back(e->id);
    p.upcoming.push_back(std::move(e));
  }
  if (!p.selected) p.selected = front_id(p);
  p.notice = "Added " + std::to_string(added.size()) + " tracks to the queue.";
  ++p.revision;
  p.last_edit = QueueEditAdded{std::move(added)};
  ++p.edit_serial;
  p.load_failure.reset();
  return true;
}

void playout_remove(Playout& p, std::uint64_t id) {
  const auto found = find_entry(p, id);
  if (!found) {
    ++p.edit_serial;
    bump_notice(p, kTextNotUpcoming);
    return;
  }
  const std::size_t i = *found;
  QueueEditRemoved edit;
  edit.prev = i > 0 ? id_at(p, i - 1) : std::nullopt;
  edit.next = id_at(p, i + 1);
  edit.index = i;
  edit.entry = std::move(p.upcoming[i]);
  p.upcoming.erase(p.upcoming.begin() + static_cast<std::ptrdiff_t>(i));
  std::string title = edit.entry->title;
  p.last_edit = std::move(edit);
  p.selected = p.upcoming.empty() ? std::nullopt : id_at(p, std::min(i, p.upcoming.size() - 1));
  if (i == 0) front_change(p);
  ++p.edit_serial;
  p.notice = "Removed " + title + " from the queue.";
  ++p.revision;
}

void playout_move(Playout& p, std::uint64_t id, std::uint64_t position) {
  const auto found = find_entry(p, id);
  if (!found) {
    ++p.edit_serial;
    bump_notice(p, kTextNotUpcoming);
    return;
  }
  const std::size_t j = *found;
  const std::size_t len = p.upcoming.size();
  const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(position, len - 1));
  if (j == target) {
    ++p.edit_serial;
    p.notice = "Track is already at position " + std::to_string(j + 1) + ".";
    ++p.revision;
    return;
  }
  const std::optional<std::uint64_t> old_front = front_id(p);
  QueueEditMoved edit;
  edit.prev = j > 0 ? id_at(p, j - 1) : std::nullopt;
  edit.next = id_at(p, j + 1);
  edit.index = j;
  edit.id = id;
  relocate(p.upcoming, j, target);
  p.selected = id;
  p.last_edit = edit;
  ++p.edit_serial;
  if (front_id(p) != old_front) front_change(p);
  std::string text = p.upcoming[target]->title;
  text += ", position ";
  append_decimal(text, target + 1);
  text += " of ";
  append_decimal(text, len);
  text += ".";
  p.notice = std::move(text);
  ++p.revision;
}

void playout_move_by(Playout& p, std::uint64_t id, std::int32_t step) {
  const auto found = find_entry(p, id);
  if (!found) {
    playout_move(p, id, 0);
    return;
  }
  const auto last = static_cast<std::int64_t>(p.upcoming.size()) - 1;
  const std::int64_t target = std::clamp(static_cast<std::int64_t>(*found) + step, std::int64_t{0}, last);
  playout_move(p, id, static_cast<std::uint64_t>(target));
}

void playout_undo(Playout& p) {
  std::optional<QueueEdit> edit = std::exchange(p.last_edit, std::nullopt);
  if (!edit) {
    ++p.edit_serial;
    bump_notice(p, kTextNothingToUndo);
    return;
  }
  const std::optional<std::uint64_t> old_front = front_id(p);
  if (auto* added = std::get_if<QueueEditAdded>(&*edit)) {
    // Ids are handed out in increasing order, so the list is sorted.
    const auto& ids = added->ids;
    std::erase_if(p.upcoming,
                  [&](const QueueEntryRef& e) { return std::binary_search(ids.begin(), ids.end(), e->id); });
  } else if (auto* removed = std::get_if<QueueEditRemoved>(&*edit)) {
    p.selected = removed->entry->id;
    reinsert(p, std::move(removed->entry), removed->prev, removed->next, removed->index);
  } else if (auto* moved = std::get_if<QueueEditMoved>(&*edit)) {
    if (auto at = find_entry(p, moved->id)) {
      QueueEntryRef e = std::move(p.upcoming[*at]);
      p.upcoming.erase(p.upcoming.begin() + static_cast<std::ptrdiff_t>(*at));
      reinsert(p, std::move(e), moved->prev, moved->next, moved->index);
      p.selected = moved->id;
    }
  }
  repair_selection(p);
  if (front_id(p) != old_front) front_change(p);
  ++p.edit_serial;
  bump_notice(p, kTextUndone);
}

void playout_set_notice(Playout& p, std::string text) {
  p.notice = std::move(text);
  ++p.revision;
}

void playout_select(Playout& p, std::uint64_t id) {
  if (p.selected == id) return;
  if (!find_entry(p, id)) return;
  p.selected = id;
  ++p.revision;
}

void playout_set_crossfade_seconds(Playout& p, std::uint32_t seconds) {
  p.crossfade_seconds = std::min(seconds, kMaxCrossfadeSeconds);
  ++p.revision;
}

QueueSnapshot playout_snapshot(const Playout& p) {
  QueueSnapshot s;
  s.selected = p.selected;
  s.upcoming = QueueEntryList(std::vector<QueueEntryRef>(p.upcoming.begin(), p.upcoming.end()));
  s.notice = p.notice;
  if (p.current) s.current = *p.current->entry;
  s.revision = p.revision;
  s.edit_serial = p.edit_serial;
  s.crossfade_seconds = p.crossfade_seconds;
  s.active = p.active;
  s.paused = p.paused;
  s.crossfading = p.fade.has_value();
  s.loading_next = p.in_flight.has_value();
  s.stop_after_current = p.stop_after_current;
  s.can_undo = p.last_edit.has_value();
  return s;
}

// ---- Automation ----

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
      for (std::uint64_t d = 0; d < 2; ++d) {
        const bool carries = (p.current && deck_slot(p.current->deck) == d) ||
                             (p.fade && deck_slot(p.fade->outgoing_deck) == d);
        if (carries && deck_time_left(decks[d]) > 0.0) decks[d].playing = true;
      }
    }
    bump_notice(p, p.paused ? kTextPaused : kTextResumed);
    return;
  }
  if (p.upcoming.empty()) {
    bump_notice(p, kTextEmpty);
    return;
  }
  if (decks[0].playing || decks[1].playing) {
    bump_notice(p, kTextPauseDecks);
    return;
  }
  ++p.load_generation;
  p.in_flight.reset();
  p.prepared.reset();
  p.load_failure.reset();
  p.active = true;
  p.paused = false;
  bump_notice(p, kTextPreparing);
}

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
  repair_selection(p);
  ++p.revision;
}

void playout_stop(Playout& p, std::array<Deck, 2>& decks) {
  if (!p.active) return;
  std::optional<CurrentEntry> current = std::exchange(p.current, std::nullopt);
  if (current && deck_time_left(decks[deck_slot(current->deck)]) > 0.0)
    p.upcoming.push_front(std::move(current->entry));
  playout_reset(p, decks);
  bump_notice(p, kTextStopped);
}

void playout_set_stop_after(Playout& p, bool flag) {
  p.stop_after_current = flag;
  bump_notice(p, flag ? kTextStopAfterSet : kTextStopAfterCleared);
}

void playout_request_fade(Playout& p) noexcept {
  if (p.active && !p.paused && !p.stop_after_current && !p.fade && p.current && !p.upcoming.empty())
    p.fade_now = true;
}

void playout_take_next(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate,
                       double fade_seconds) noexcept {
  const std::optional<PreparedEntry> prepared = std::exchange(p.prepared, std::nullopt);
  if (!prepared || p.upcoming.empty() || p.upcoming.front()->id != prepared->id) return;
  QueueEntryRef entry = std::move(p.upcoming.front());
  p.upcoming.pop_front();
  const std::uint64_t d = deck_slot(prepared->deck);
  if (p.selected == entry->id) p.selected = front_id(p);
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
    const std::uint64_t o = deck_slot(old->deck);
    const std::uint64_t frames = fade_frames(fade_seconds, sample_rate);
    if (o == d) {
      p.queue_crossfader = target;  // never stop the deck that just started
    } else if (frames > 0 && decks[o].playing) {
      p.fade = Crossfade{o, 0, frames, -target, target};
    } else {
      decks[o].playing = false;
      p.queue_crossfader = target;
    }
  }
  p.current = CurrentEntry{std::move(entry), d};
  p.fade_now = false;
  p.announce = true;
}

void playout_step(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate) noexcept {
  if (!p.active || p.paused) return;
  if (p.fade) {
    const Crossfade& f = *p.fade;
    p.queue_crossfader = f.from + (f.to - f.from) * static_cast<float>(f.elapsed) / static_cast<float>(f.total);
    return;
  }
  if (!p.current) {
    playout_take_next(p, decks, sample_rate, 0.0);
    return;
  }
  const Deck& playing = decks[deck_slot(p.current->deck)];
  const double left = deck_time_left(playing);
  if (left <= 0.0) {
    if (p.stop_after_current) {
      playout_reset(p, decks);
      p.deferred_notice = kTextStoppedAfter;
    } else if (p.upcoming.empty()) {
      playout_reset(p, decks);
      p.deferred_notice = kTextFinished;
    } else if (p.load_failure) {
      std::optional<std::string> message = std::exchange(p.load_failure, std::nullopt);
      playout_reset(p, decks);
      p.deferred_message = std::move(message);
    } else {
      playout_take_next(p, decks, sample_rate, 0.0);
    }
    return;
  }
  if (p.stop_after_current || !p.prepared) return;
  const Deck& next = decks[deck_slot(p.prepared->deck)];
  const double fade =
      std::min({static_cast<double>(p.crossfade_seconds), deck_half_length(next), deck_half_length(playing)});
  if (p.fade_now || (fade > 0.0 && left <= fade)) playout_take_next(p, decks, sample_rate, std::min(fade, left));
}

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
    if (p.announce) {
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
  r.deck = p.current ? 1 - deck_slot(p.current->deck) : 0;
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
    p.load_failure = message;
    if (!p.current) playout_reset(p, decks);
    playout_set_notice(p, std::move(message));
    return;
  }
  const std::uint64_t d = deck_slot(request.deck);
  load_deck_track(decks[d], std::move(*result));
  p.prepared = PreparedEntry{request.id, d};
  ++p.revision;
}

}  // namespace tarvik
