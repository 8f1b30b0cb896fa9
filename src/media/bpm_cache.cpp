/*
 * Keeps tempo results per audio file and moves them between memory and a size-limited JSON file.
 * bpm_file_key turns a file into a key, find_bpm_entry looks that key up, and store_bpm_entry puts
 * a new result at the back. The order of the entries is their age, so trimming for count or for
 * bytes starts at the front. Reading answers trouble with an empty cache, while writing reports
 * it.
 */
#include "media/bpm_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include "util/atomic_file.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/utf8.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};
// Writing and the clean-up of stale files share this pattern, so changing it would leave temporary
// files with the old names behind.
constexpr TempNamePattern kBpmTempNames{".bpm-", ".tmp"};

bool in_bpm_range(float v) { return std::isfinite(v) && v >= 20.0f && v <= 400.0f; }

constexpr JsonField<BpmKey> kKeyFields[] = {
    json_member<&BpmKey::path>("path", true),
    json_member<&BpmKey::length>("length", true),
    json_member<&BpmKey::modified_seconds>("modified_seconds", true),
    json_member<&BpmKey::modified_nanos>("modified_nanos", true),
};
constexpr JsonField<BpmEntry> kEntryFields[] = {
    json_member<&BpmEntry::key>("key", true),
    json_member<&BpmEntry::analyzed>("analyzed", true),
    json_member<&BpmEntry::estimated>("estimated"),
    json_member<&BpmEntry::manual>("manual"),
};
constexpr JsonField<BpmCache> kCacheFields[] = {
    json_member<&BpmCache::version>("version", true),
    json_member<&BpmCache::entries>("entries", true),
};

}  // namespace

Result<void> json_read(JsonReader& r, BpmKey& out) {
  return read_json_record(r, JsonRecord<BpmKey>{"struct BpmKey", kKeyFields}, out);
}

Result<void> json_read(JsonReader& r, BpmEntry& out) {
  return read_json_record(r, JsonRecord<BpmEntry>{"struct BpmEntry", kEntryFields}, out);
}

bool bpm_paths_equal(const fs::path& a, const fs::path& b) {
  // Drops the components that carry no meaning, among them the empty one that a trailing slash
  // produces. "/a/./b/" thus equals "/a/b", but ".." is compared as it stands, so "/a/x/../b" does
  // not.
  auto skip_dot = [](fs::path::const_iterator it, fs::path::const_iterator end) {
    while (it != end && (*it == "." || it->empty())) ++it;
    return it;
  };
  auto ia = a.begin(), ea = a.end(), ib = b.begin(), eb = b.end();
  while (true) {
    ia = skip_dot(ia, ea);
    ib = skip_dot(ib, eb);
    if (ia == ea || ib == eb) return ia == ea && ib == eb;
    if (ia->native() != ib->native()) return false;
    ++ia;
    ++ib;
  }
}

bool bpm_keys_match(const BpmKey& a, const BpmKey& b) {
  return a.length == b.length && a.modified_seconds == b.modified_seconds &&
         a.modified_nanos == b.modified_nanos && bpm_paths_equal(a.path, b.path);
}

Result<BpmCache> parse_bpm_cache(std::string_view text) {
  // A key given twice is refused in every object, also where a value is skipped.
  auto reader = JsonReader::parse(text, JsonParseOptions{.unique_keys_everywhere = true});
  if (!reader) return fail(std::move(reader).error());
  BpmCache cache;
  if (auto res = read_json_record(*reader, JsonRecord<BpmCache>{"struct BpmCache", kCacheFields}, cache); !res)
    return fail(std::move(res).error());
  return cache;
}

BpmCache read_bpm_cache(const std::optional<fs::path>& path) {
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  // One byte above the limit is enough to tell a file that is too large from one that just fits. A
  // shorter file ends the read with eofbit and failbit, not badbit, so gcount gives the true size.
  std::string bytes(kBpmCacheMaxBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return {};
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kBpmCacheMaxBytes) return {};
  auto parsed = parse_bpm_cache(bytes);
  if (!parsed) return {};
  // A wrong version or too many entries throws away the whole cache; the checks in the loop cost
  // just the entry concerned.
  if (parsed->version != 1 || parsed->entries.size() > kBpmCacheMaxEntries) return {};
  BpmCache out;
  for (auto& e : parsed->entries) {
    if (!e.key.path.is_absolute()) continue;
    if (e.estimated && !in_bpm_range(*e.estimated)) continue;
    if (e.manual && !in_bpm_range(*e.manual)) continue;
    out.entries.push_back(std::move(e));
  }
  return out;
}

namespace {

void write_entry(JsonWriter& w, const BpmEntry& e) {
  w.raw("{");
  w.member(0, "key", true);
  w.raw("{");
  w.member(0, "path", true);
  w.string(e.key.path.native());  // checked by the caller
  w.member(0, "length", false);
  w.unsigned_integer(e.key.length);
  w.member(0, "modified_seconds", false);
  w.unsigned_integer(e.key.modified_seconds);
  w.member(0, "modified_nanos", false);
  w.unsigned_integer(e.key.modified_nanos);
  w.raw("}");
  w.member(0, "analyzed", false);
  w.boolean(e.analyzed);
  w.member(0, "estimated", false);
  w.optional_number(e.estimated);
  w.member(0, "manual", false);
  w.optional_number(e.manual);
  w.raw("}");
}

}  // namespace

std::string serialize_bpm_cache(const BpmCache& cache, std::size_t* skipped) {
  std::string out;
  JsonWriter w(out, JsonLayout::Compact);
  w.raw("{");
  w.member(0, "version", true);
  w.unsigned_integer(cache.version);
  w.member(0, "entries", false);
  w.raw("[");
  bool first = true;
  std::size_t skip = 0;
  for (const auto& e : cache.entries) {
    if (!is_valid_utf8(e.key.path.native())) {
      ++skip;
      continue;
    }
    w.element(0, first);
    // Cleared after an entry is written, not on every pass, so that skipped entries at the front
    // leave the first written one without a leading comma.
    first = false;
    write_entry(w, e);
  }
  w.raw("]}");
  if (skipped) *skipped = skip;
  return out;
}

Result<void> write_bpm_cache(BpmCache& cache, const std::optional<fs::path>& path) {
  if (!path) return {};
  const fs::path parent = path->parent_path();
  if (parent.empty()) return fail("BPM cache has no parent directory");
  if (auto made = create_private_dirs(parent); !made) return fail(system_error_text(made.error()));

  // Entries that cannot be written are not kept: one such path must not make
  // every later save fail.
  std::optional<std::string> problem;
  std::erase_if(cache.entries, [&](const BpmEntry& e) {
    if (is_valid_utf8(e.key.path.native())) return false;
    problem = "path contains invalid UTF-8 characters";
    return true;
  });
  std::string doc = serialize_bpm_cache(cache);
  if (doc.size() > kBpmCacheMaxBytes) {
    // Too large: give up the least recently stored entries until it fits.
    std::size_t excess = doc.size() - kBpmCacheMaxBytes, drop = 0;
    std::string one;
    while (drop < cache.entries.size() && excess > 0) {
      one.clear();
      JsonWriter w(one, JsonLayout::Compact);
      write_entry(w, cache.entries[drop]);
      // min keeps the unsigned excess from wrapping. With 250 bytes too many and entries of 199
      // bytes, the first drop leaves 50 and the second leaves 0, so two entries go.
      excess -= std::min(excess, one.size() + 1);  // the entry and its comma
      ++drop;
    }
    cache.entries.erase(cache.entries.begin(), cache.entries.begin() + static_cast<std::ptrdiff_t>(drop));
    doc = serialize_bpm_cache(cache);
  }
  if (auto w = write_file_atomically(*path, kBpmTempNames, g_temp_counter, doc); !w)
    return fail(system_error_text(w.error()));
  // Reported after the write has succeeded: the remaining entries are on disk by now, and the next
  // save no longer meets the dropped path.
  if (problem) return fail(*problem);
  return {};
}

void remove_stale_bpm_temp_files(const std::optional<fs::path>& path) {
  if (path) remove_stale_temp_files(path->parent_path(), kBpmTempNames);
}

void store_bpm_entry(BpmCache& cache, BpmEntry entry) {
  // Compares the path alone, not the whole key, so the result for an older state of a changed file
  // goes too. Must run before the move below, which gives the path away.
  std::erase_if(cache.entries, [&](const BpmEntry& e) { return bpm_paths_equal(e.key.path, entry.key.path); });
  cache.entries.push_back(std::move(entry));
  if (cache.entries.size() > kBpmCacheMaxEntries) cache.entries.erase(cache.entries.begin());
}

Result<BpmKey> bpm_file_key(const fs::path& path) {
  std::error_code ec;
  // Resolves symbolic links, so two linked names for one file give the same key; a file that does
  // not exist fails here.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(system_error_text(ec));
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return fail(system_error_text(std::error_code(errno, std::generic_category())));
  if (!S_ISREG(st.st_mode)) return fail("Not an audio file");
  // Times before 1970 are negative and would wrap in the unsigned field: -1 would become 2^64 - 1.
  if (st.st_mtim.tv_sec < 0) return fail("second time provided was later than self");
  BpmKey key;
  key.path = std::move(canonical);
  key.length = static_cast<std::uint64_t>(st.st_size);
  key.modified_seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  key.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return key;
}

// The pointer aims into cache.entries, so a later store or write can invalidate it. A cache read
// from disk may hold one key twice; going backwards picks the one stored last.
const BpmEntry* find_bpm_entry(const BpmCache& cache, const BpmKey& key) {
  for (auto it = cache.entries.rbegin(); it != cache.entries.rend(); ++it)
    if (bpm_keys_match(it->key, key)) return &*it;
  return nullptr;
}

}  // namespace tarvik
