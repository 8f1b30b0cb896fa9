/*
 * Loads the saved settings at start and then writes changes back from a background thread.
 * load_settings reads, parses and checks the document, and starts the saver only when the file was
 * usable or absent. From then on sync_settings_from_ui copies the window's fields into current,
 * hands over a snapshot when it differs from last_queued, and takes back write results through the
 * channel. The two threads share the slot under its mutex: the store fills pending, the worker
 * empties it. stop_settings_saver lets the worker finish a waiting snapshot before joining it, and
 * the destructor calls it too.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "settings/message_table.h"
#include "settings/password.h"
#include "settings/saved_server.h"
#include "settings/shortcuts.h"
#include "util/atomic_file.h"
#include "util/utf8.h"
#include "util/thread.h"

namespace tarvik {

namespace {
struct LoadFailure {
  std::string text;
};

enum class ReadOutcome { Missing, Ok };

// Reads the file; Missing when it (or a folder on its path) does not exist.
expected<ReadOutcome, LoadFailure> read_settings_file(const std::filesystem::path& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, because building the message below may change errno.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return ReadOutcome::Missing;
    return unexpected(LoadFailure{"Cannot read saved settings: " +
                                  system_error_text(std::error_code(err, std::generic_category()))});
  }
  // One byte more than the limit, so a file of exactly the limit passes, while a larger one fills
  // the extra byte and is refused without being read to its end.
  bytes.assign(kSettingsSizeLimit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return unexpected(LoadFailure{"Cannot read saved settings: " +
                                    system_error_text(std::error_code(err, std::generic_category()))});
    }
    // Zero means end of file; a short read just goes round again for the rest.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kSettingsSizeLimit) return unexpected(LoadFailure{kTextSettingsTooLarge});
  bytes.resize(got);
  return ReadOutcome::Ok;
}

// A value the reader refused, named by its key and the keys around it, so the
// presenter (or whoever edited the file) knows which line to mend.
std::string settings_bad_value_text(const JsonFailure& f) {
  std::string text = std::string(kTextSettingsInvalidHead) + "the entry \"" + f.key + "\"";
  for (const std::string& outer : f.within) text += " in \"" + outer + "\"";
  text += kTextSettingsBadValue;
  text += " at line " + std::to_string(f.line) + ", column " + std::to_string(f.column);
  text += kTextSettingsInvalidTail;
  return text;
}

// Loading, once the file is read: the document into settings, or the failure text.
expected<AppSettings, LoadFailure> settings_from_bytes(std::string_view bytes) {
  JsonFailure failure;
  auto parsed = parse_settings_document(bytes, &failure);
  if (!parsed && failure.problem == JsonProblem::BadValue && !failure.key.empty())
    return unexpected(LoadFailure{settings_bad_value_text(failure)});
  if (!parsed) return unexpected(LoadFailure{kTextSettingsInvalid});
  SettingsDocument& d = *parsed;
  if (d.version != 1 && d.version != 2) return unexpected(LoadFailure{kTextSettingsVersion});
  // Decoded before the server list is looked at, so a main password that cannot be decoded fails
  // the whole load even when the file has a list of its own.
  auto editor_password = decode_saved_password(d.protected_password);
  if (!editor_password) return unexpected(LoadFailure{editor_password.error()});

  AppSettings s = default_settings();
  // The choice depends on whether the list is present, not on the version number. A list that is
  // present but empty counts, and then no entry is made from the single-server fields.
  if (d.broadcast_servers) {
    std::vector<std::uint64_t> ids;
    for (auto& rec : *d.broadcast_servers) {
      // One bad id refuses the whole file: ids 3, 5, 3 fail at the third record, because 3 is
      // already in ids.
      if (rec.id == 0 || std::find(ids.begin(), ids.end(), rec.id) != ids.end())
        return unexpected(LoadFailure{kTextServerIds});
      ids.push_back(rec.id);
      auto pw = decode_saved_password(rec.protected_password);
      if (!pw) return unexpected(LoadFailure{pw.error()});
      s.broadcast_servers.push_back(BroadcastServerEntry{rec.id, std::move(rec.name), std::move(rec.server), rec.port,
                                                         std::move(rec.mount), std::move(rec.username), std::move(*pw),
                                                         rec.tls, kept_bitrate(rec.bitrate)});
    }
  } else if (!trim_white_space(d.server).empty()) {
    // A version-1 file: its one server becomes the first saved entry.
    BroadcastServerEntry e;
    e.id = 1;
    e.name = d.server;
    e.server = d.server;
    e.port = kept_port(d.port);
    e.mount = d.mount;
    e.username = d.username;
    e.tls = d.tls;
    // Copied, not moved, since the same password is moved into s.password at the end.
    e.password = *editor_password;
    e.bitrate = kept_bitrate(d.bitrate);
    s.broadcast_servers.push_back(std::move(e));
  }

  // Every shared value as its rule keeps it, in the file's order (the bank
  // before the shortcuts, which give way to the pads' own).
#define TARVIK_SETTINGS_LOAD_value(rule, key) \
  s.key = std::move(d.key);                   \
  setting_rule::rule::load(s.key, initial_settings_values().key);
// A key marked as document expands to nothing, so this pass neither reads nor writes it.
#define TARVIK_SETTINGS_LOAD_document(rule, key)
#define TARVIK_SETTINGS_LOAD(where, rule, key, init) TARVIK_SETTINGS_LOAD_##where(rule, key)
  TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_LOAD)
#undef TARVIK_SETTINGS_LOAD
#undef TARVIK_SETTINGS_LOAD_value
#undef TARVIK_SETTINGS_LOAD_document
  for (auto& text : s.shortcuts) {
    // A pad whose shortcut number is 1 holds plain "F1", so an action saved on "F1" is emptied
    // here, while "Ctrl+F1" stays.
    if (cart_shortcut_taken(text, s.carts.pads)) text.clear();
  }
  s.password = std::move(*editor_password);
  return s;
}

// localized_message recognises this exact ending, one space and the sentence, so the two must be
// changed together.
std::string not_saved_message(const std::string& failure) { return failure + " " + std::string(kTextSettingsNotSaved); }

// A load failure's message is two sentences, each in the table on its own; the
// failure's own detail (a system error) stays as it came.
std::string localized_message(std::string_view language, std::string_view message) {
  static const std::string tail = " " + std::string(kTextSettingsNotSaved);  // built once: runs every tick
  // Text without the tail is translated whole. kTextNoSettingsDir is such a case: its last words
  // resemble the tail but begin with a small letter.
  if (message.size() <= tail.size() || !message.ends_with(tail)) return localize(language, message);
  return localize(language, message.substr(0, message.size() - tail.size())) + " " +
         localize(language, kTextSettingsNotSaved);
}

// A result that holds text is a failure. Success also clears the message, so an old failure leaves
// the window after the next good write.
void apply_result(SettingsStore& store, const SaveResult& r) {
  if (r) {
    store.message = *r;
    store.last_write_failed = true;
  } else {
    store.message.clear();
    store.last_write_failed = false;
  }
}

void queue_snapshot(SettingsSaverSlot& slot, AppSettings snapshot) {
  {
    std::lock_guard lk(slot.mutex);
    // Replaces a snapshot the saver has not taken yet, so only the newest is written. The raised
    // generation is what tells a worker in its quiet period that the content changed.
    slot.pending = std::move(snapshot);
    ++slot.generation;
  }
  slot.cv.notify_one();
}
}  // namespace

// A std::thread destroyed while still joinable ends the program, so the saver is joined here if
// nobody stopped it earlier.
SettingsStore::~SettingsStore() { (void)stop_settings_saver(*this); }

std::optional<std::filesystem::path> app_settings_path() {
  std::filesystem::path base;
  const char* appdata = std::getenv("APPDATA");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A variable set to an empty text is passed over like an unset one; using it would give a path
  // relative to the working directory.
  if (appdata && *appdata) {
    base = appdata;
  } else if (xdg && *xdg) {
    base = xdg;
  } else if (home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "Tarvik DJ" / "settings.json";
}

SettingsStore load_settings(const std::optional<std::filesystem::path>& path, bool self_check,
                            std::chrono::milliseconds debounce) {
  auto [tx, rx] = make_unbounded_channel<SaveResult>();
  SettingsStore store;
  store.results = std::move(rx);
  bool start_saver = false;
  AppSettings settings = default_settings();

  // Tested before the path, so a self check without a path does not report a missing settings
  // folder.
  if (self_check) {
    // defaults, no message, no saver
  } else if (!path) {
    store.message = kTextNoSettingsDir;
  } else {
    std::string bytes;
    auto read = read_settings_file(*path, bytes);
    if (!read) {
      store.message = not_saved_message(read.error().text);
    } else if (*read == ReadOutcome::Missing) {
      // No file yet is a normal first start: the defaults stay and the saver may create the file.
      start_saver = true;
    } else {
      auto loaded = settings_from_bytes(bytes);
      if (!loaded) {
        store.message = not_saved_message(loaded.error().text);
      } else {
        settings = std::move(*loaded);
        start_saver = true;
      }
    }
  }

  // Both copies start equal, so nothing is queued until a value really changes.
  store.current = settings;
  store.last_queued = std::move(settings);
  if (start_saver) {
    // Only a store that will write its folder tidies it.
    remove_stale_settings_temp_files(*path);
    // Owned jointly by the store and the thread's function, so the mutex lives as long as either
    // still uses it.
    auto slot = std::make_shared<SettingsSaverSlot>();
    slot->debounce = debounce;
    store.saver_slot = slot;
    try {
      store.saver_thread.emplace(start_joinable_thread(
          "settings-saver", [slot, path = *path, tx = std::move(tx)]() mutable {
            settings_saver_worker(std::move(slot), std::move(path), std::move(tx));
          }));
    } catch (const std::system_error&) {
      // Runs as after a failed load: nothing is written, and the presenter is told.
      store.saver_slot.reset();
      store.message = not_saved_message(kTextSaverRefused);
    }
  }
  return store;
}

SettingsStore load_app_settings(bool self_check) {
  if (self_check) return load_settings(std::nullopt, true);
  return load_settings(app_settings_path(), false);
}

SettingsStore load_settings_from_dir(const std::filesystem::path& dir) {
  return load_settings(dir / "settings.json", false);
}

void queue_settings_if_changed(SettingsStore& store, bool force) {
  // NaN counts as equal to NaN here: otherwise a NaN field would re-queue on
  // every tick and keep restarting the debounce.
  if (!force && settings_equal(store.current, store.last_queued, true)) return;
  // Without a saver nothing is handed over, but last_queued still moves on, so the same change is
  // not found again on the next tick.
  if (store.saver_slot) queue_snapshot(*store.saver_slot, store.current);
  store.last_queued = store.current;
}

void drain_settings_results(SettingsStore& store) {
  while (auto r = store.results.try_recv()) apply_result(store, *r);
}

namespace {

// A string is only assigned when it changed, so its buffer is kept.
template <class T>
void assign_if_diff(T& dst, const T& src) {
  if (dst != src) dst = src;
}
void assign_if_diff(SecretText& dst, std::string_view src) {
  if (dst.view() != src) dst = SecretText(src);
}

}  // namespace

void sync_settings_from_ui(SettingsStore& store, MainWindowFields& w) {
  AppSettings& s = store.current;
#define TARVIK_COPY_FORM_FIELD(A, kind, field, member, ...) assign_if_diff(s.member, w.server_##field);
  TARVIK_SERVER_CONNECTION(TARVIK_COPY_FORM_FIELD, _)
#undef TARVIK_COPY_FORM_FIELD

  // Only the two languages are kept; anything else is English.
  const char* lang = w.language == "es" ? "es" : "en";
  if (s.language != lang) s.language = lang;
  s.show_queue = w.show_queue;
  s.show_carts = w.show_carts;
  s.show_diagnostics = w.show_diagnostics;

  queue_settings_if_changed(store);
  drain_settings_results(store);

  // store.message stays untranslated, so a change of language shows at once. It is read after the
  // drain, so a result that has just arrived appears in this tick.
  std::string shown = localized_message(lang, store.message);
  if (w.settings_save_status != shown) w.settings_save_status = std::move(shown);
}

// A repeated call, such as the destructor's after an explicit stop, finds neither slot nor thread
// and only drains.
Result<void> stop_settings_saver(SettingsStore& store) {
  std::optional<SaveResult> last;
  auto drain = [&] {
    while (auto r = store.results.try_recv()) {
      apply_result(store, *r);
      last = std::move(*r);
    }
  };
  bool abnormal = false;
  if (auto slot = std::move(store.saver_slot)) {
    store.saver_slot.reset();
    drain();
    {
      std::lock_guard lk(slot->mutex);
      // The drain above brings last_write_failed up to date first. A snapshot already waiting is
      // left alone, because the worker writes it before ending and that serves as the final try.
      if (store.last_write_failed && !slot->pending) {
        slot->pending = store.current;
        ++slot->generation;
      }
      // Set under the mutex, so the worker cannot miss it between testing its condition and going
      // to sleep.
      slot->stop = true;
    }
    slot->cv.notify_one();
    if (store.saver_thread) {
      if (store.saver_thread->joinable()) store.saver_thread->join();
      store.saver_thread.reset();
    }
    std::lock_guard lk(slot->mutex);
    abnormal = slot->abnormal_end;
  } else if (store.saver_thread) {
    // After a move the optional still holds a thread object, but one that is no longer joinable,
    // hence the test.
    if (store.saver_thread->joinable()) store.saver_thread->join();
    store.saver_thread.reset();
  }
  drain();
  if (abnormal) {
    store.message = kTextSaverStopped;
    return fail(kTextSaverStopped);
  }
  // Only the newest result counts: a failure drained first and then a successful final write leave
  // last holding an empty result, and the stop succeeds.
  if (last && *last && !(*last)->empty()) return fail(**last);
  return {};
}

void settings_saver_worker(std::shared_ptr<SettingsSaverSlot> slot, std::filesystem::path path,
                           Sender<SaveResult> results) {
  // An exception leaving a thread's function would end the program; it is turned into a flag that
  // the store reads after the join.
  try {
    while (true) {
      std::optional<AppSettings> snapshot;
      bool stop = false;
      {
        std::unique_lock lk(slot->mutex);
        slot->cv.wait(lk, [&] { return slot->pending.has_value() || slot->stop; });
        // A stop skips the quiet period, so exit does not wait for the debounce.
        if (!slot->stop) {
          // Debounce: every newer snapshot starts a fresh quiet period.
          while (true) {
            const std::uint64_t seen = slot->generation;
            // False means the whole quiet time passed without news. With 500 ms, snapshots at 0,
            // 300 and 600 ms lead to one write at about 1100 ms, holding the last.
            const bool woke =
                slot->cv.wait_for(lk, slot->debounce, [&] { return slot->stop || slot->generation != seen; });
            if (!woke || slot->stop) break;
          }
        }
        snapshot = std::move(slot->pending);
        // A moved-from optional still has a value; without the reset the next wait would return at
        // once and write an emptied snapshot.
        slot->pending.reset();
        stop = slot->stop;
      }
      // Done outside the lock, so the user-interface thread can queue while the disk is busy.
      if (snapshot) {
        auto r = write_settings(path, *snapshot);
        (void)results.send(r ? SaveResult{} : SaveResult{r.error()});
      }
      if (stop) break;
    }
  } catch (...) {
    std::lock_guard lk(slot->mutex);
    slot->abnormal_end = true;
  }
}

}  // namespace tarvik
