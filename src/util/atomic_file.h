// Atomic file replacement and private folders. A new temporary file is created
// exclusively (0600) next to the target, written, fsynced and renamed over the
// target, then the folder is fsynced; on any failure the temporary file is
// removed, so the target holds either the old or the new content, never a mix.
// Called from worker threads (settings saver, playlist saves); no shared state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/expected.h"

namespace tarvik {

// Creates `dir` and every missing folder above it with mode 0700; an existing
// folder is no error.
expected<void, std::error_code> create_private_dirs(const std::filesystem::path& dir);

// Writes `bytes` to `dir / temp_name` (which must not exist) and renames it to
// `target`. `target` should lie in `dir`.
expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                      const std::filesystem::path& temp_path,
                                                      std::string_view bytes);

// Temporary names "{prefix}{process id}-{counter}{suffix}", one pattern per
// kind of file (".settings-", ".tmp").
struct TempNamePattern {
  std::string_view prefix;
  std::string_view suffix;

  std::string name(long long pid, std::uint64_t counter) const;
  // The process id in a name of this pattern; none for any other name.
  std::optional<long long> pid_of(std::string_view name) const;
};

// Writes `bytes` through a temporary file of `pattern` in the target's
// folder, this process's id and the next value of `counter`. A name that
// exists already (left by an earlier run whose process had the same id) is
// never opened: the next value is taken instead.
expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                      const TempNamePattern& pattern,
                                                      std::atomic<std::uint64_t>& counter, std::string_view bytes);

// Removes the temporary files of `pattern` that earlier runs left in `dir`
// when they were killed mid-write: only names of the pattern, only directly
// in `dir`, only regular files (never links) owned by this user, and only
// those whose process is no longer running (a running one may be writing).
// Any error ends the sweep quietly. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, const TempNamePattern& pattern);

// The system's description of an error code (C locale wording of strerror).
std::string system_error_text(const std::error_code& ec);

}  // namespace tarvik
