// The BPM cache: per audio file (canonical path, size, modification time),
// whether it was analysed, the tempo found and the tempo set by hand. Lives in
// memory on the "bpm-analysis" worker, which reads bpm-cache.json once at start
// and rewrites it after every handled request. Worker thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"
#include "util/json_reader.h"

namespace tarvik {

inline constexpr std::size_t kBpmCacheMaxEntries = 1024;
inline constexpr std::size_t kBpmCacheMaxBytes = 4 * 1024 * 1024;

struct BpmKey {
  std::filesystem::path path;  // canonical
  std::uint64_t length = 0;
  std::uint64_t modified_seconds = 0;
  std::uint32_t modified_nanos = 0;
};

struct BpmEntry {
  BpmKey key;
  bool analyzed = false;
  std::optional<float> estimated;
  std::optional<float> manual;
};

struct BpmCache {
  std::uint32_t version = 1;
  std::vector<BpmEntry> entries;  // oldest stored first
};

// Paths are equal when their components are; repeated separators and "."
// make no difference.
bool bpm_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
bool bpm_keys_match(const BpmKey& a, const BpmKey& b);

// Never fails: any problem gives the empty cache.
BpmCache read_bpm_cache(const std::optional<std::filesystem::path>& path);
// The document as it is written (compact JSON). Entries whose path is not
// valid UTF-8 are left out; `skipped` counts them.
std::string serialize_bpm_cache(const BpmCache& cache, std::size_t* skipped = nullptr);
// Parses a document by the reading rules (before the range checks of reading).
Result<BpmCache> parse_bpm_cache(std::string_view text);
Result<void> json_read(JsonReader& r, BpmKey& out);
Result<void> json_read(JsonReader& r, BpmEntry& out);

// Writes the whole cache atomically. An entry that cannot be written (its path
// is not valid UTF-8) is dropped from the cache and this one write reports it;
// when the document is too large the oldest entries are dropped until it fits.
Result<void> write_bpm_cache(BpmCache& cache, const std::optional<std::filesystem::path>& path);
// The temporary files write_bpm_cache left next to `path` when a run was
// killed mid-write (see remove_stale_temp_files). Without a path, nothing.
void remove_stale_bpm_temp_files(const std::optional<std::filesystem::path>& path);

// Replaces any entry of the same path and appends; drops the oldest past 1,024.
void store_bpm_entry(BpmCache& cache, BpmEntry entry);

Result<BpmKey> bpm_file_key(const std::filesystem::path& path);

// Looks up from the newest entry backwards.
const BpmEntry* find_bpm_entry(const BpmCache& cache, const BpmKey& key);

}  // namespace tarvik
