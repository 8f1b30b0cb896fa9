/*
 * Replaces a file in one step by renaming a finished new file over it, and clears up what killed
 * runs left behind. Both forms of write_file_atomically open the temporary file, then hand the
 * descriptor to finish_atomic_write, which closes it on every path. Data must be synced before the
 * rename, or a crash could leave the new name on incomplete content. TempNamePattern links writing
 * and sweeping: name puts the process id into a file name and pid_of reads it back.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace tarvik {

namespace {
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

expected<void, std::error_code> fsync_dir(const std::filesystem::path& dir) {
  // An empty path, as parent_path gives for a bare file name, stands for the current folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  int rc = ::fsync(fd);
  // errno is read before close, which may overwrite it.
  std::error_code ec = rc == 0 ? std::error_code{} : last_error();
  ::close(fd);
  // Some file systems refuse fsync on folders; the rename itself has happened.
  if (ec && ec.value() != EINVAL && ec.value() != EROFS) return unexpected(ec);
  return {};
}
}  // namespace

expected<void, std::error_code> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path cur;
  // The path grows one part at a time: /a/b tries /, then /a, then /a/b. Folders that exist keep
  // their mode; only new ones get 0700, less the umask.
  for (const auto& part : dir) {
    cur /= part;
    if (::mkdir(cur.c_str(), 0700) == 0) continue;
    int err = errno;
    if (err == EEXIST) {
      struct stat st {};
      if (::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return unexpected(std::error_code(ENOTDIR, std::generic_category()));
    }
    // A root or an unreadable parent may refuse mkdir; carry on when it exists.
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return unexpected(std::error_code(err, std::generic_category()));
  }
  return {};
}

namespace {
// Names tried before a writer gives up with EEXIST: far more than any
// number of leftovers that killed runs of one process id could leave.
constexpr int kTempNameTries = 10000;

// O_EXCL makes the open fail with EEXIST on a name already there, even a link, so an existing file
// is never written to.
int open_new_temp(const std::filesystem::path& temp_path) {
  return ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Writes, syncs and renames an open new temporary file over the target.
expected<void, std::error_code> finish_atomic_write(int fd, const std::filesystem::path& target,
                                                    const std::filesystem::path& temp_path, std::string_view bytes) {
  auto fail_with = [&](std::error_code ec) -> expected<void, std::error_code> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.c_str());
    return unexpected(ec);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(last_error());
    }
    // A write may be short: with 4 of 10 bytes written, the next round sends the other 6 from
    // offset 4.
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail_with(last_error());
  int rc = ::close(fd);
  // Linux frees the descriptor even when close reports an error, and another thread may already
  // have the number, so fail_with must not close it again.
  fd = -1;
  if (rc != 0) return fail_with(last_error());
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail_with(last_error());
  // The target is already replaced here, so a failed folder sync is not reported.
  auto parent = target.parent_path();
  (void)fsync_dir(parent);
  return {};
}

// Signal 0 delivers nothing and only checks the process; EPERM means it exists but may not be
// signalled.
bool process_running(long long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
}  // namespace

std::string TempNamePattern::name(long long pid, std::uint64_t counter) const {
  return std::string(prefix) + std::to_string(pid) + "-" + std::to_string(counter) + std::string(suffix);
}

std::optional<long long> TempNamePattern::pid_of(std::string_view name) const {
  // The length test keeps prefix and suffix from sharing characters, which would make the
  // subtraction below wrap.
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
    return std::nullopt;
  // With prefix ".settings-" and suffix ".tmp", ".settings-412-7.tmp" leaves "412-7", so the id is
  // 412.
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  auto dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view pid_text = middle.substr(0, dash), counter_text = middle.substr(dash + 1);
  if (!digits(pid_text) || !digits(counter_text)) return std::nullopt;
  long long pid = 0;
  auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  // kill takes zero and negative ids as process groups, so only positive ids that fit an int pass.
  if (ec != std::errc{} || pid <= 0 || pid > INT_MAX) return std::nullopt;
  return pid;
}

expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                      const std::filesystem::path& temp_path,
                                                      std::string_view bytes) {
  int fd = open_new_temp(temp_path);
  if (fd < 0) return unexpected(last_error());
  return finish_atomic_write(fd, target, temp_path, bytes);
}

expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                      const TempNamePattern& pattern,
                                                      std::atomic<std::uint64_t>& counter, std::string_view bytes) {
  const std::filesystem::path dir = target.parent_path();
  const long long pid = ::getpid();
  for (int i = 0; i < kTempNameTries; ++i) {
    // fetch_add gives threads that share the counter different names; a name already taken still
    // uses up its value.
    std::filesystem::path temp_path = dir / pattern.name(pid, counter.fetch_add(1));
    int fd = open_new_temp(temp_path);
    if (fd >= 0) return finish_atomic_write(fd, target, temp_path, bytes);
    if (errno != EEXIST) return unexpected(last_error());
  }
  return unexpected(std::error_code(EEXIST, std::generic_category()));
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir, const TempNamePattern& pattern) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  std::size_t removed = 0;
  const uid_t me = ::geteuid();
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    auto pid = pattern.pid_of(path.filename().native());
    // This process's own id counts as running, so its files stay.
    if (!pid || process_running(*pid)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::string system_error_text(const std::error_code& ec) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* s = strerror_r(ec.value(), buf, sizeof buf);
  return std::string(s);
}

}  // namespace tarvik
