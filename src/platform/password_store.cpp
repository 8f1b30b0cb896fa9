/*
 * Seals and opens byte strings under a key kept in a file. protect_bytes and restore_bytes both
 * find that file through password_key_path, load it with read_key and wipe their copy of the key
 * right after the cipher call. Only protect_bytes goes on to create_key, and only when nothing
 * exists at the path. The key isn't cached, so each call reads the file again and a changed key
 * folder takes effect on the next call.
 */
#include "platform/password_store.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {
constexpr std::uint8_t kVersion = 1;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
using Key = std::array<unsigned char, kKeyBytes>;

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure. The outcome is kept for the whole run.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

bool make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path cur;
  for (const auto& part : dir) {
    cur /= part;
    // Tries each prefix in turn, so a failure is normal for folders that exist already. The stat
    // accepts those as long as they are directories, and their modes are left as they are.
    if (::mkdir(cur.c_str(), 0700) == 0) continue;
    struct stat st {};
    if (::stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// Reads the key; refuses a file that is not a plain file of the user's own,
// is open to group or others, or has the wrong size.
std::optional<Key> read_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  Key key{};
  // Checks the opened descriptor, not the path, so the file examined is the file read. Mode 0640
  // leaves 040 under the mask and is refused; 0600 leaves 0.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeyBytes);
  size_t got = 0;
  while (ok && got < kKeyBytes) {
    ssize_t n = ::read(fd, key.data() + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    // An end of file here means the file shrank after the size check, and a partial key must not
    // be used.
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

// Creates the key without a window in which another process could see a
// partial file: written to a private temporary file, then hard-linked to the
// final name (which fails if someone else got there first; theirs is used).
std::optional<Key> create_key(const std::filesystem::path& path) {
  if (!make_private_dirs(path.parent_path())) return std::nullopt;
  Key key{};
  randombytes_buf(key.data(), key.size());
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  size_t done = 0;
  bool ok = true;
  while (done < key.size()) {
    ssize_t n = ::write(fd, key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The contents reach the disk before the final name exists, so a crash can't leave an incomplete
  // key under that name.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  // A rename would replace a key created meanwhile, and data already sealed under that one could
  // no longer be opened.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    if (errno == EEXIST) {
      ::unlink(tmp.c_str());
      sodium_memzero(key.data(), key.size());
      return read_key(path);
    }
  }
  ::unlink(tmp.c_str());
  if (!ok) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}
std::mutex key_folder_mutex;
std::optional<std::filesystem::path> key_folder;  // guarded by key_folder_mutex
}  // namespace

void use_password_key_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(key_folder_mutex);
  key_folder = std::move(folder);
}

std::optional<std::filesystem::path> password_key_path() {
  {
    std::lock_guard lock(key_folder_mutex);
    // The set folder holds the key directly, with no application subfolder.
    if (key_folder) return *key_folder / "password.key";
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // An empty or relative value is ignored in favour of HOME.
  if (data && *data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "Tarvik DJ" / "password.key";
}

expected<std::vector<std::uint8_t>, PasswordStoreError> protect_bytes(std::span<const std::uint8_t> plain) {
  if (!sodium_ready()) return unexpected(PasswordStoreError::Failed);
  auto path = password_key_path();
  if (!path) return unexpected(PasswordStoreError::Failed);
  auto key = read_key(*path);
  if (!key) {
    struct stat st {};
    // lstat also sees a dangling link. A new key is made only where nothing exists, since existing
    // data may depend on the refused one.
    if (::lstat(path->c_str(), &st) == 0) return unexpected(PasswordStoreError::Failed);  // present but refused
    key = create_key(*path);
  }
  if (!key) return unexpected(PasswordStoreError::Failed);
  // Ten plain bytes give 1 + 24 + 10 + 16 = 51 sealed bytes.
  std::vector<std::uint8_t> out(1 + kNonceBytes + plain.size() + kTagBytes);
  out[0] = kVersion;
  // Every call draws a fresh nonce, because reusing one under the same key would break the cipher.
  // At 24 bytes, random choice makes a repeat negligible.
  randombytes_buf(out.data() + 1, kNonceBytes);
  unsigned long long clen = 0;
  // The version byte is passed as associated data: it stays readable, but changing it makes
  // restoring fail.
  int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kNonceBytes, &clen, plain.data(), plain.size(),
                                                      out.data(), 1, nullptr, out.data() + 1, key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return unexpected(PasswordStoreError::Failed);
  out.resize(1 + kNonceBytes + clen);
  return out;
}

expected<std::vector<std::uint8_t>, PasswordStoreError> restore_bytes(std::span<const std::uint8_t> sealed) {
  if (!sodium_ready()) return unexpected(PasswordStoreError::Failed);
  // The shortest valid input is 41 bytes, which is an empty secret. This check also keeps the
  // subtractions below from wrapping around.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || sealed[0] != kVersion)
    return unexpected(PasswordStoreError::Failed);
  auto path = password_key_path();
  if (!path) return unexpected(PasswordStoreError::Failed);
  auto key = read_key(*path);
  if (!key) return unexpected(PasswordStoreError::Failed);
  // The tag is still included here: 51 sealed bytes give 26, and so 10 plain bytes.
  const size_t clen = sealed.size() - 1 - kNonceBytes;
  std::vector<std::uint8_t> out(clen - kTagBytes);
  unsigned long long mlen = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &mlen, nullptr, sealed.data() + 1 + kNonceBytes, clen,
                                                      sealed.data(), 1, sealed.data() + 1, key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) {
    sodium_memzero(out.data(), out.size());
    return unexpected(PasswordStoreError::Failed);
  }
  out.resize(mlen);
  return out;
}

}  // namespace tarvik
