// Atomic file replacement and private folders. A new temporary file is created
// exclusively (0600) next to the target, written, fsynced and renamed over the
// target, then the folder is fsynced; on any failure the temporary file is
// removed, so the target holds either the old or the new content, never a mix.
// Called from worker threads (settings saver, playlist saves); no shared state.
#pragma once

#include <filesystem>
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

// The system's description of an error code (C locale wording of strerror).
std::string system_error_text(const std::error_code& ec);

}  // namespace tarvik
