#include "util/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

expected<void, std::error_code> fsync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  int rc = ::fsync(fd);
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

expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                      const std::filesystem::path& temp_path,
                                                      std::string_view bytes) {
  int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return unexpected(last_error());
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
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail_with(last_error());
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail_with(last_error());
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail_with(last_error());
  auto parent = target.parent_path();
  (void)fsync_dir(parent);
  return {};
}

std::string system_error_text(const std::error_code& ec) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* s = strerror_r(ec.value(), buf, sizeof buf);
  return std::string(s);
}

}  // namespace tarvik
