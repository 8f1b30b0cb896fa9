// Playout: the play queue inside the mixer: its entries, edits, undo, notice,
// counters and the snapshot the user interface sees. The automation that
// plays it on the two decks is playout_automation.h. Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mixer/deck.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr std::size_t kQueueLimit = 10000;

struct QueueEntry {
  std::filesystem::path path;
  std::string title;
  std::uint64_t id = 0;
};

// Entries never change once made, so the queue, its undo record and every
// snapshot share them: a snapshot of 10,000 entries copies pointers, not
// paths (a path copy is several allocations).
using QueueEntryRef = std::shared_ptr<const QueueEntry>;

// A read-only list of shared entries that reads like a std::vector<QueueEntry>.
class QueueEntryList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = QueueEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const QueueEntry*;
    using reference = const QueueEntry&;
    const_iterator() = default;
    explicit const_iterator(std::vector<QueueEntryRef>::const_iterator it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return it_->get(); }
    reference operator[](difference_type n) const { return *it_[n]; }
    const_iterator& operator++() { ++it_; return *this; }
    const_iterator operator++(int) { auto t = *this; ++it_; return t; }
    const_iterator& operator--() { --it_; return *this; }
    const_iterator operator--(int) { auto t = *this; --it_; return t; }
    const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    std::vector<QueueEntryRef>::const_iterator it_{};
  };
  using iterator = const_iterator;
  using value_type = QueueEntry;
  using size_type = std::size_t;

  using Refs = std::vector<QueueEntryRef>;

  QueueEntryList() = default;
  explicit QueueEntryList(Refs items) : items_(std::make_shared<Refs>(std::move(items))) {}
  // Shares a list made elsewhere (a big add builds it off the engine thread).
  explicit QueueEntryList(std::shared_ptr<const Refs> items) : items_(std::move(items)) {}
  QueueEntryList(std::initializer_list<QueueEntry> entries) {
    for (const auto& e : entries) push_back(e);
  }

  const_iterator begin() const { return const_iterator(refs().begin()); }
  const_iterator end() const { return const_iterator(refs().end()); }
  std::size_t size() const { return refs().size(); }
  bool empty() const { return refs().empty(); }
  const QueueEntry& operator[](std::size_t i) const { return *refs()[i]; }
  const QueueEntry& front() const { return *refs().front(); }
  const QueueEntry& back() const { return *refs().back(); }
  // Copies the list first while another holds it too.
  void push_back(QueueEntry e) {
    std::shared_ptr<Refs> own = items_.use_count() == 1 ? std::const_pointer_cast<Refs>(items_)
                                                        : std::make_shared<Refs>(refs());
    own->push_back(std::make_shared<const QueueEntry>(std::move(e)));
    items_ = std::move(own);
  }
  const Refs& refs() const {
    static const Refs none;
    return items_ ? *items_ : none;
  }
  const std::shared_ptr<const Refs>& shared_refs() const { return items_; }

 private:
  // Always made as a non-const Refs, so a sole owner may append to it.
  std::shared_ptr<const Refs> items_;
};

struct QueueEditAdded {
  std::vector<std::uint64_t> ids;
};
struct QueueEditRemoved {
  std::optional<std::uint64_t> prev;
  std::optional<std::uint64_t> next;
  std::size_t index = 0;
  QueueEntryRef entry;
};
struct QueueEditMoved {
  std::optional<std::uint64_t> prev;
  std::optional<std::uint64_t> next;
  std::size_t index = 0;
  std::uint64_t id = 0;
};
using QueueEdit = std::variant<QueueEditAdded, QueueEditRemoved, QueueEditMoved>;

struct Crossfade {
  std::uint64_t outgoing_deck = 0;
  std::uint64_t elapsed = 0;
  std::uint64_t total = 1;
  float from = -1.0f;
  float to = 1.0f;
};

struct QueueLoadRequest {
  std::string title;
  std::filesystem::path path;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  std::uint64_t deck = 0;
};

struct CurrentEntry {
  QueueEntryRef entry;
  std::uint64_t deck = 0;
  CurrentEntry(QueueEntryRef e, std::uint64_t d) noexcept : entry(std::move(e)), deck(d) {}
  CurrentEntry(QueueEntry e, std::uint64_t d) : entry(std::make_shared<const QueueEntry>(std::move(e))), deck(d) {}
};

struct PreparedEntry {
  std::uint64_t id = 0;
  std::uint64_t deck = 0;
};

struct Playout {
  std::deque<QueueEntryRef> upcoming;
  std::optional<std::uint64_t> selected;
  std::optional<QueueEdit> last_edit;
  std::string notice = "Queue is empty. Add local audio files.";
  std::uint64_t revision = 0;
  std::uint64_t edit_serial = 0;
  std::uint64_t load_generation = 0;
  std::uint64_t next_entry_id = 0;
  std::uint32_t crossfade_seconds = 3;
  float queue_crossfader = -1.0f;
  bool active = false;
  bool paused = false;
  bool stop_after_current = false;
  bool fade_now = false;
  bool announce = false;
  bool fade_ended = false;  // the status step turns "Crossfading into …" to "Playing …"
  std::optional<Crossfade> fade;
  std::optional<CurrentEntry> current;
  std::optional<PreparedEntry> prepared;
  std::optional<QueueLoadRequest> in_flight;
  std::optional<std::string> load_failure;
  std::optional<std::string> deferred_message;
  const char* deferred_notice = nullptr;  // fixed texts parked by the per-frame path
  // The upcoming list as a snapshot shares it, valid while the revision is
  // upcoming_list_revision: a big add brings it made, so the snapshot after
  // the add copies no entry on the engine thread.
  std::shared_ptr<const std::vector<QueueEntryRef>> upcoming_list;
  std::uint64_t upcoming_list_revision = 0;
};

struct QueueSnapshot {
  std::optional<std::uint64_t> selected;
  QueueEntryList upcoming;
  std::string notice;
  std::optional<QueueEntry> current;
  std::uint64_t revision = 0;
  std::uint64_t edit_serial = 0;
  std::uint32_t crossfade_seconds = 3;
  bool active = false;
  bool paused = false;
  bool crossfading = false;
  bool loading_next = false;
  bool stop_after_current = false;
  bool can_undo = false;
};

// A new queue: empty, nothing selected, crossfade time 3 s, idle.
Playout playout_new();

// ---- Edits (engine commands, between blocks) ----

// Appends the paths as new entries; all or nothing against the 10,000 limit.
// True when entries were added.
bool playout_add_tracks(Playout& p, const std::vector<std::filesystem::path>& paths);

// An add made whole away from the engine thread, against the queue as a
// snapshot showed it: the new upcoming list (the old entries, then the new
// ones), its copy for snapshots, the edit record and the notice. Installing it
// swaps them in, whatever the number of paths.
struct PreparedAdd {
  std::uint64_t revision = 0;  // the queue's revision it was built against
  std::uint64_t first_id = 0;  // the queue's next_entry_id then; the entries follow it
  std::shared_ptr<const std::vector<std::filesystem::path>> paths;
  std::deque<QueueEntryRef> upcoming;
  std::shared_ptr<const std::vector<QueueEntryRef>> list;
  std::optional<QueueEdit> edit;
  std::string notice;
  std::optional<std::string> load_failure;  // the replaced one, after the install
  bool over_limit = false;
};

// Any thread: builds the add of a.paths onto base (a snapshot at a.revision,
// whose queue's next_entry_id is a.first_id).
void playout_prepare_add(PreparedAdd& a, const QueueSnapshot& base);

enum class AddInstall { Installed, OverLimit, Stale };
// Engine thread, constant work: installs a prepared add when the queue is
// still the one it was built against (else Stale, nothing changed). The
// replaced list, edit record and texts are left in `a`, to be freed elsewhere.
AddInstall playout_install_add(Playout& p, PreparedAdd& a);

void playout_remove(Playout& p, std::uint64_t id);
// Moves an entry so that it stands at position (0 = front; clamped to the end).
void playout_move(Playout& p, std::uint64_t id, std::uint64_t position);
// Moves an entry by a signed step (-1 up, +1 down), clamped to the list.
void playout_move_by(Playout& p, std::uint64_t id, std::int32_t step);
// Reverts the last add, remove or move; one level, no redo.
void playout_undo(Playout& p);
void playout_set_notice(Playout& p, std::string text);
// The same for a fixed text, kept in the notice's own storage where it fits.
void playout_set_notice(Playout& p, const char* text);
// Selects an upcoming entry; an unknown or already selected id changes nothing.
void playout_select(Playout& p, std::uint64_t id);
// Stores min(seconds, 30); always counts as a change.
void playout_set_crossfade_seconds(Playout& p, std::uint32_t seconds);

// The picture of the queue for the user interface; build it only when
// revision changed, because it copies every entry.
QueueSnapshot playout_snapshot(const Playout& p);

// The entry title for a path: its final component as UTF-8, invalid
// sequences replaced by U+FFFD; empty without a final component.
std::string queue_entry_title(const std::filesystem::path& path);

// ---- For the automation (playout_automation.h) ----

// The deck index 0 or 1 that a deck number stands for.
inline constexpr std::uint64_t queue_deck_slot(std::uint64_t deck) noexcept { return deck != 0 ? 1 : 0; }
// The id of the front upcoming entry, if any.
std::optional<std::uint64_t> playout_front_id(const Playout& p) noexcept;
// Keeps the selection on an upcoming entry: an id no longer upcoming gives way to the front one.
void playout_repair_selection(Playout& p) noexcept;

inline constexpr float queue_crossfader_target(std::uint64_t deck) noexcept { return deck == 0 ? -1.0f : 1.0f; }

}  // namespace tarvik
