// Byte stream, reader errors and the registry of our own container readers.
// Worker threads only.
#include "media/format_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

std::string ReaderError::text() const {
  switch (kind) {
    case ReaderErrorKind::Decode: return "malformed stream: " + message;
    case ReaderErrorKind::Unsupported: return "unsupported feature: " + message;
    // The seek kinds use fixed text because ReaderError::seek leaves message empty.
    case ReaderErrorKind::Unseekable: return "seek error: stream is not seekable";
    case ReaderErrorKind::ForwardOnly: return "seek error: stream can only be seeked forward";
    case ReaderErrorKind::OutOfRange: return "seek error: requested seek timestamp is out-of-range for stream";
    case ReaderErrorKind::Io:
    case ReaderErrorKind::UnexpectedEof: break;
  }
  return message;
}

std::uint32_t Channels::count() const noexcept {
  switch (kind) {
    // One set bit is one speaker, so a mask of 0x3F counts as 6 channels.
    case Kind::Positioned: return static_cast<std::uint32_t>(std::popcount(positions));
    case Kind::Discrete: return discrete;
    case Kind::Ambisonic: return static_cast<std::uint32_t>(acn.size());
  }
  return 0;
}

// ---- ByteStream -----------------------------------------------------------

namespace {
std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }
}  // namespace

Result<ByteStream> ByteStream::open_file(const std::filesystem::path& path) {
  // O_NONBLOCK so that opening a FIFO cannot hang; it is cleared again for a
  // regular file, the only kind accepted.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the fstat error is kept first.
    const int e = errno;
    ::close(fd);
    return fail(errno_text(e));
  }
  // fstat looks at the opened descriptor, so type and size belong to the file being read even if
  // the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("Not a regular file"));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ByteStream s;
  s.fd_ = fd;
  // The size at opening is the reference for later checks: skip and read_bytes are bounded by it,
  // and raw_read uses it to tell a cut file from a normal end.
  s.length_ = static_cast<std::uint64_t>(st.st_size);
  s.buf_.resize(kBufferSize);
  return s;
}

// fd_ stays -1, which is what makes raw_read copy from memory_. The length is taken before the
// move empties bytes.
ByteStream ByteStream::from_memory(std::vector<std::uint8_t> bytes) {
  ByteStream s;
  s.length_ = bytes.size();
  s.memory_ = std::move(bytes);
  s.buf_.resize(kBufferSize);
  return s;
}

// The source gives up its descriptor, so only one destructor closes it, and its buf_len_ becomes 0
// because its buffer has moved away.
ByteStream::ByteStream(ByteStream&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      memory_(std::move(o.memory_)),
      length_(o.length_),
      buf_(std::move(o.buf_)),
      buf_start_(o.buf_start_),
      buf_len_(std::exchange(o.buf_len_, 0)),
      pos_(o.pos_) {}

ByteStream& ByteStream::operator=(ByteStream&& o) noexcept {
  // Without this test, self-assignment would close the descriptor the object is meant to keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    memory_ = std::move(o.memory_);
    length_ = o.length_;
    buf_ = std::move(o.buf_);
    buf_start_ = o.buf_start_;
    buf_len_ = std::exchange(o.buf_len_, 0);
    pos_ = o.pos_;
  }
  return *this;
}

ByteStream::~ByteStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads at an explicit offset and leaves pos_ and the buffer bookkeeping to the callers. It may
// return fewer than n bytes; 0 means the end.
ReaderResult<std::size_t> ByteStream::raw_read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
  if (fd_ < 0) {
    if (offset >= memory_.size()) return std::size_t{0};
    const std::size_t k = std::min<std::uint64_t>(n, memory_.size() - offset);
    std::memcpy(dst, memory_.data() + offset, k);
    return k;
  }
  for (;;) {
    const ssize_t r = ::pread(fd_, dst, n, static_cast<off_t>(offset));
    // If a file was 1000 bytes at opening and is cut to 600, a read at 600 gets 0 bytes while 600
    // < 1000, so it fails as an I/O error. At 1000 the same 0 is a normal end. The n > 0 test is
    // there because an empty request also returns 0.
    if (r == 0 && n > 0 && length_ && offset < *length_)
      return reader_fail(ReaderError::io(std::string(kFileEndedEarly)));
    if (r >= 0) return static_cast<std::size_t>(r);
    // A signal interrupted the call before it read anything; pread does not move a file position,
    // so the same offset is tried again.
    if (errno == EINTR) continue;
    return reader_fail(ReaderError::io(errno_text(errno)));
  }
}

// Loads the buffer from pos_ onward. The window fields change only after a successful read, and
// buf_len_ becomes 0 at the end of the stream.
ReaderResult<void> ByteStream::fill() {
  if (buf_.empty()) buf_.resize(kBufferSize);
  auto r = raw_read(pos_, buf_.data(), buf_.size());
  if (!r) return reader_fail(r.error());
  buf_start_ = pos_;
  buf_len_ = *r;
  return {};
}

ReaderResult<std::size_t> ByteStream::read(std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  while (done < dst.size()) {
    // The buffer is valid for offsets from buf_start_ up to, but not including, buf_start_ +
    // buf_len_. A skip inside that window keeps using it; one that leaves it causes a new read
    // here.
    if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
      // Large reads skip the buffer.
      if (dst.size() - done >= buf_.size()) {
        // With 65,536 bytes buffered from offset 0, a read of 100,000 first copies those, then has
        // 34,464 left, which is below the buffer size and goes through fill. A read of 200,000 has
        // 134,464 left and comes here instead. The old window stays as it was.
        auto r = raw_read(pos_, dst.data() + done, dst.size() - done);
        if (!r) return reader_fail(r.error());
        if (*r == 0) break;
        done += *r;
        pos_ += *r;
        continue;
      }
      auto f = fill();
      if (!f) return reader_fail(f.error());
      if (buf_len_ == 0) break;
    }
    const std::size_t off = static_cast<std::size_t>(pos_ - buf_start_);
    const std::size_t k = std::min(buf_len_ - off, dst.size() - done);
    std::memcpy(dst.data() + done, buf_.data() + off, k);
    done += k;
    pos_ += k;
  }
  return done;
}

// A short read has already moved pos_ past the bytes it got, so a caller that wants to try again
// must seek back first.
ReaderResult<void> ByteStream::read_exact(std::span<std::uint8_t> dst) {
  auto r = read(dst);
  if (!r) return reader_fail(r.error());
  if (*r != dst.size()) return reader_fail(ReaderError::eof());
  return {};
}

ReaderResult<std::vector<std::uint8_t>> ByteStream::read_bytes(std::size_t n) {
  // Do not trust n for the allocation beyond what the file can hold.
  if (length_ && (pos_ >= *length_ || n > *length_ - pos_)) {
    // With length 100 and position 90, asking for 20 exceeds the 10 left, so nothing is allocated
    // and the position becomes 100. max keeps a position already past the end from moving
    // backwards.
    pos_ = std::max(pos_, *length_);
    return reader_fail(ReaderError::eof());
  }
  std::vector<std::uint8_t> out(n);
  auto r = read_exact(out);
  if (!r) return reader_fail(r.error());
  return out;
}

namespace {
// The first byte is the lowest: 34 12 in hex gives 0x1234. Working byte by byte makes the result
// independent of the host's byte order and of alignment.
template <typename T>
T load_le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}
template <typename T>
T load_be(const std::uint8_t* p) {
  T v = 0;
  // The first byte is the highest: 12 34 in hex gives 0x1234. The cast brings 16-bit values back
  // from the int they are promoted to.
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | p[i]);
  return v;
}
}  // namespace

// Each generated method reads exactly the size of its type and lets the loader choose the byte
// order.
#define TARVIK_READ_INT(name, type, loader)                   \
  ReaderResult<type> ByteStream::name() {                     \
    std::uint8_t b[sizeof(type)];                             \
    auto r = read_exact(b);                                   \
    if (!r) return reader_fail(r.error());                    \
    return loader<type>(b);                                   \
  }
TARVIK_READ_INT(read_u16_le, std::uint16_t, load_le)
TARVIK_READ_INT(read_u16_be, std::uint16_t, load_be)
TARVIK_READ_INT(read_u32_le, std::uint32_t, load_le)
TARVIK_READ_INT(read_u32_be, std::uint32_t, load_be)
TARVIK_READ_INT(read_u64_le, std::uint64_t, load_le)
TARVIK_READ_INT(read_u64_be, std::uint64_t, load_be)
#undef TARVIK_READ_INT

ReaderResult<std::uint8_t> ByteStream::read_u8() {
  std::uint8_t b[1];
  auto r = read_exact(b);
  if (!r) return reader_fail(r.error());
  return b[0];
}

ReaderResult<void> ByteStream::skip(std::uint64_t n) {
  if (length_) {
    // The end is tested first so the unsigned subtraction cannot wrap. Landing exactly on the end
    // succeeds: from 90 of 100, a skip of 10 is fine.
    if (pos_ >= *length_ || n > *length_ - pos_) {
      pos_ = std::max(pos_, *length_);
      return reader_fail(ReaderError::eof());
    }
  }
  // Only the position moves; no bytes are read until the next read needs them.
  pos_ += n;
  return {};
}

ReaderResult<void> ByteStream::seek(std::uint64_t position) {
  pos_ = position;
  buf_len_ = 0;  // drop the read-ahead
  return {};
}

// ---- registry -------------------------------------------------------------

void FormatRegistry::add(FormatRegistration reg) {
  std::lock_guard lock(mu_);
  regs_.push_back(std::move(reg));
}

std::vector<FormatRegistration> FormatRegistry::snapshot() const {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so callers can run score and open without holding it, and
  // later additions do not disturb their list.
  return regs_;
}

FormatRegistry& format_registry() {
  // Built on the first call; the language makes that first construction safe between threads.
  static FormatRegistry registry;
  return registry;
}

}  // namespace tarvik
