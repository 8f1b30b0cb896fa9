/*
 * Edits the queue of upcoming entries: add, remove, move, select and undo. Entries are found by
 * id, not by position, since positions shift with each change. A completed add, remove or move
 * stores itself in last_edit, the single step that undo can take back. The revision grows with
 * each change a snapshot can show, while edit_serial also counts remove, move and undo requests
 * that changed nothing. An add can also be built from a snapshot by playout_prepare_add and then
 * swapped in by playout_install_add, provided the queue has not changed in between.
 */
#include "mixer/playout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "util/utf8.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kMaxCrossfadeSeconds = 30;

constexpr const char* kTextLimit = "The queue supports at most 10,000 current and upcoming tracks.";
constexpr const char* kTextNotUpcoming = "That track is no longer in the upcoming queue.";
constexpr const char* kTextNothingToUndo = "No remaining queue edit to undo.";
constexpr const char* kTextUndone = "Last queue edit undone.";

std::optional<std::size_t> find_entry(const Playout& p, std::uint64_t id) noexcept {
  for (std::size_t i = 0; i < p.upcoming.size(); ++i)
    if (p.upcoming[i]->id == id) return i;
  return std::nullopt;
}

// Outstanding loads are worthless once another entry stands at the front.
void front_change(Playout& p) noexcept {
  ++p.load_generation;
  p.in_flight.reset();
  p.prepared.reset();
  p.load_failure.reset();
}

// Moves the entry at position from so that it stands at position to.
void relocate(std::deque<QueueEntryRef>& list, std::size_t from, std::size_t to) {
  // Entries between the two positions shift by one and the rest stay put. With A B C D, moving 1
  // to 3 gives A C D B, and moving 3 to 1 gives A D B C.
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
  // The old index is only a fallback and is capped, because the list may be shorter than it was at
  // the edit. The next neighbour is tried first: inserting at its position puts the entry directly
  // before it.
  std::size_t at = std::min(index, p.upcoming.size());
  if (auto n = next ? find_entry(p, *next) : std::nullopt) {
    at = *n;
  } else if (auto pr = prev ? find_entry(p, *prev) : std::nullopt) {
    at = *pr + 1;
  }
  p.upcoming.insert(p.upcoming.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::optional<std::uint64_t> id_at(const Playout& p, std::size_t i) {
  // An index past the end gives no id, so callers can ask for i + 1 on the last entry.
  if (i >= p.upcoming.size()) return std::nullopt;
  return p.upcoming[i]->id;
}

void append_decimal(std::string& out, std::uint64_t v) { out += std::to_string(v); }

std::string added_notice(std::size_t n) {
  return "Added " + std::to_string(n) + (n == 1 ? " track" : " tracks") + " to the queue.";
}

}  // namespace

std::string queue_entry_title(const std::filesystem::path& path) { return utf8_lossy(path.filename().native()); }

Playout playout_new() { return Playout{}; }

std::optional<std::uint64_t> playout_front_id(const Playout& p) noexcept {
  if (p.upcoming.empty()) return std::nullopt;
  return p.upcoming.front()->id;
}

void playout_repair_selection(Playout& p) noexcept {
  // Leaves the revision alone; playout_undo raises it afterwards through the notice.
  if (p.selected && find_entry(p, *p.selected)) return;
  p.selected = playout_front_id(p);
}


bool playout_add_tracks(Playout& p, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return false;
  const std::size_t held = p.upcoming.size() + (p.current ? 1 : 0);
  // The first test keeps the unsigned subtraction from wrapping. With a limit of 10,000 and 9,990
  // held, 10 paths fit (9,990 is not above 9,990) and 11 are refused. An add goes in whole or not
  // at all.
  if (paths.size() > kQueueLimit || held > kQueueLimit - paths.size()) {
    playout_set_notice(p, kTextLimit);
    return false;
  }
  std::vector<std::uint64_t> added;
  added.reserve(paths.size());
  for (const auto& path : paths) {
    auto e = std::make_shared<QueueEntry>();
    e->path = path;
    e->title = queue_entry_title(path);
    // Ids strictly increase in list order; undoing an add relies on this for its binary search.
    e->id = ++p.next_entry_id;
    added.push_back(e->id);
    p.upcoming.push_back(std::move(e));
  }
  if (!p.selected) p.selected = playout_front_id(p);
  p.notice = added_notice(added.size());
  ++p.revision;
  p.last_edit = QueueEditAdded{std::move(added)};
  ++p.edit_serial;
  p.load_failure.reset();
  return true;
}

// Works from the snapshot and writes only to `a`, so the Playout is not touched until
// playout_install_add.
void playout_prepare_add(PreparedAdd& a, const QueueSnapshot& base) {
  const std::vector<std::filesystem::path>& paths = *a.paths;
  const std::size_t held = base.upcoming.size() + (base.current ? 1 : 0);
  a.over_limit = paths.size() > kQueueLimit || held > kQueueLimit - paths.size();
  if (a.over_limit || paths.empty()) return;
  // The same entries go into two containers: this list for later snapshots and the deque that
  // becomes p.upcoming.
  auto list = std::make_shared<std::vector<QueueEntryRef>>();
  list->reserve(base.upcoming.size() + paths.size());
  list->insert(list->end(), base.upcoming.refs().begin(), base.upcoming.refs().end());
  QueueEditAdded added;
  added.ids.reserve(paths.size());
  std::uint64_t id = a.first_id;
  for (const auto& path : paths) {
    auto e = std::make_shared<QueueEntry>();
    e->path = path;
    e->title = queue_entry_title(path);
    // first_id is the last id already given out: 7 with three paths gives 8, 9 and 10, and the
    // install then raises next_entry_id from 7 to 10.
    e->id = ++id;
    added.ids.push_back(e->id);
    list->push_back(std::move(e));
  }
  a.upcoming.assign(list->begin(), list->end());
  a.list = std::move(list);
  a.edit = std::move(added);
  a.notice = added_notice(paths.size());
}

AddInstall playout_install_add(Playout& p, PreparedAdd& a) {
  // A changed revision means the prepared list was built from an older queue, and installing it
  // would lose the changes made since. Stale leaves the Playout as it was.
  if (a.revision != p.revision || a.first_id != p.next_entry_id || !a.paths) return AddInstall::Stale;
  if (a.over_limit) {
    playout_set_notice(p, kTextLimit);
    return AddInstall::OverLimit;
  }
  // Nothing was built for an empty add, so the swaps below must not run.
  if (a.paths->empty()) return AddInstall::Stale;
  // Swapping hands the old contents to `a`, so they are released with it and not during the
  // install.
  std::swap(p.upcoming, a.upcoming);
  p.next_entry_id += a.paths->size();
  if (!p.selected) p.selected = playout_front_id(p);
  std::swap(p.notice, a.notice);
  ++p.revision;
  std::swap(p.last_edit, a.edit);
  ++p.edit_serial;
  std::swap(p.load_failure, a.load_failure);
  p.load_failure.reset();
  std::swap(p.upcoming_list, a.list);
  // Must follow the revision increment above, or playout_snapshot would not accept the list as
  // current.
  p.upcoming_list_revision = p.revision;
  return AddInstall::Installed;
}

void playout_remove(Playout& p, std::uint64_t id) {
  const auto found = find_entry(p, id);
  if (!found) {
    ++p.edit_serial;
    playout_set_notice(p, kTextNotUpcoming);
    return;
  }
  const std::size_t i = *found;
  QueueEditRemoved edit;
  // The neighbours are noted before the erase, while i - 1 and i + 1 still refer to them.
  edit.prev = i > 0 ? id_at(p, i - 1) : std::nullopt;
  edit.next = id_at(p, i + 1);
  edit.index = i;
  edit.entry = std::move(p.upcoming[i]);
  p.upcoming.erase(p.upcoming.begin() + static_cast<std::ptrdiff_t>(i));
  std::string title = edit.entry->title;
  p.last_edit = std::move(edit);
  // Selects the entry that slid into the gap, or the new last one: removing index 2 of three gives
  // min(2, 1) = 1.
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
    playout_set_notice(p, kTextNotUpcoming);
    return;
  }
  const std::size_t j = *found;
  const std::size_t len = p.upcoming.size();
  // Positions count from 0 here and from 1 in the notices. The entry was found, so len is at least
  // 1 and len - 1 cannot wrap.
  const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(position, len - 1));
  // A move to the same place leaves last_edit alone, so the edit before it can still be undone.
  if (j == target) {
    ++p.edit_serial;
    p.notice = "Track is already at position " + std::to_string(j + 1) + ".";
    ++p.revision;
    return;
  }
  const std::optional<std::uint64_t> old_front = playout_front_id(p);
  QueueEditMoved edit;
  edit.prev = j > 0 ? id_at(p, j - 1) : std::nullopt;
  edit.next = id_at(p, j + 1);
  edit.index = j;
  edit.id = id;
  relocate(p.upcoming, j, target);
  p.selected = id;
  p.last_edit = edit;
  ++p.edit_serial;
  // Comparing ids covers both an entry leaving the front and one arriving there.
  if (playout_front_id(p) != old_front) front_change(p);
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
    // Lets playout_move report the unknown id; the position is not used.
    playout_move(p, id, 0);
    return;
  }
  const auto last = static_cast<std::int64_t>(p.upcoming.size()) - 1;
  // Signed 64-bit arithmetic lets the sum go below zero before it is clamped: index 1 with step -3
  // gives -2, hence 0.
  const std::int64_t target = std::clamp(static_cast<std::int64_t>(*found) + step, std::int64_t{0}, last);
  playout_move(p, id, static_cast<std::uint64_t>(target));
}

void playout_undo(Playout& p) {
  // Taking the edit out means a second undo finds nothing; an undo is not itself recorded.
  std::optional<QueueEdit> edit = std::exchange(p.last_edit, std::nullopt);
  if (!edit) {
    ++p.edit_serial;
    playout_set_notice(p, kTextNothingToUndo);
    return;
  }
  const std::optional<std::uint64_t> old_front = playout_front_id(p);
  if (auto* added = std::get_if<QueueEditAdded>(&*edit)) {
    // Ids are handed out in increasing order, so the list is sorted.
    const auto& ids = added->ids;
    // Added entries that have already left the upcoming list are simply not matched, and their ids
    // are not given out again.
    std::erase_if(p.upcoming,
                  [&](const QueueEntryRef& e) { return std::binary_search(ids.begin(), ids.end(), e->id); });
  } else if (auto* removed = std::get_if<QueueEditRemoved>(&*edit)) {
    // The id is read before the next line moves the entry away.
    p.selected = removed->entry->id;
    reinsert(p, std::move(removed->entry), removed->prev, removed->next, removed->index);
  } else if (auto* moved = std::get_if<QueueEditMoved>(&*edit)) {
    if (auto at = find_entry(p, moved->id)) {
      QueueEntryRef e = std::move(p.upcoming[*at]);
      // Erased first, so the neighbours are looked up in the list without it. After A B C became B
      // C A, this leaves B C, and A goes back in front of its old next neighbour B.
      p.upcoming.erase(p.upcoming.begin() + static_cast<std::ptrdiff_t>(*at));
      reinsert(p, std::move(e), moved->prev, moved->next, moved->index);
      p.selected = moved->id;
    }
  }
  playout_repair_selection(p);
  if (playout_front_id(p) != old_front) front_change(p);
  ++p.edit_serial;
  playout_set_notice(p, kTextUndone);
}

void playout_set_notice(Playout& p, std::string text) {
  p.notice = std::move(text);
  ++p.revision;
}

void playout_set_notice(Playout& p, const char* text) {
  p.notice = text;
  ++p.revision;
}

void playout_select(Playout& p, std::uint64_t id) {
  // Selecting the same entry again, or one no longer upcoming, does not raise the revision.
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
  // The prepared list is reused only at the exact revision it was installed under. After a later
  // change, even to the notice alone, the references are copied from the deque.
  if (p.upcoming_list && p.upcoming_list_revision == p.revision)
    s.upcoming = QueueEntryList(p.upcoming_list);
  else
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

}  // namespace tarvik
