// TCP and TLS client streams; see net_socket.h.
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/library_calls.h"
#include "platform/tls_calls.h"

namespace tarvik {
namespace {

// Each OpenSSL call below goes to the library opened on first use (tls_calls.h).
#define TARVIK_TLS_CALL(name) TARVIK_LIBRARY_CALL(TlsCalls, tls_calls, name)
TARVIK_TLS_CALLS(TARVIK_TLS_CALL)
#undef TARVIK_TLS_CALL

// A socket BIO whose writes use send(MSG_NOSIGNAL): OpenSSL's own socket BIO
// uses write(), which raises SIGPIPE on a connection the peer has closed.
int nosig_write(BIO* b, const char* data, int len) {
  // The socket number travels inside the BIO's data pointer, put there by start_tls with the
  // reverse casts, so the BIO borrows the socket and doesn't own it.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  // The flags are cleared and never set again, so a send that times out reaches OpenSSL as a hard
  // failure, not as a request to retry, and write_all then returns false.
  BIO_clear_retry_flags(b);
  for (;;) {
    ssize_t n = ::send(fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}
int nosig_read(BIO* b, char* data, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  for (;;) {
    ssize_t n = ::recv(fd, data, static_cast<std::size_t>(len), 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}
int nosig_puts(BIO* b, const char* s) { return nosig_write(b, s, static_cast<int>(std::strlen(s))); }
// OpenSSL flushes its write BIO during the handshake and takes 0 as failure. Nothing is buffered
// here, so a flush has already succeeded.
long nosig_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }
int nosig_create(BIO* b) {
  // OpenSSL refuses to read or write through a BIO that isn't marked initialised. The socket
  // itself is attached later.
  BIO_set_init(b, 1);
  return 1;
}
// Leaves the socket open: SSL_free ends up here, and NetStream still has to close the descriptor
// itself.
int nosig_destroy(BIO*) { return 1; }

// The method table is built once, on first use from whichever thread, then shared by all TLS
// streams and never freed. A failed allocation is remembered too, so later start_tls calls also
// return Init.
BIO_METHOD* nosig_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tarvik-socket");
    if (!m) return m;
    BIO_meth_set_write(m, nosig_write);
    BIO_meth_set_read(m, nosig_read);
    BIO_meth_set_puts(m, nosig_puts);
    BIO_meth_set_ctrl(m, nosig_ctrl);
    BIO_meth_set_create(m, nosig_create);
    BIO_meth_set_destroy(m, nosig_destroy);
    return m;
  }();
  return method;
}

bool is_ip_literal(const std::string& s) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, s.c_str(), &a4) == 1 || inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}

// Returns a connected, blocking socket, or -1 with the socket already closed. A connect that
// finishes at once skips the wait entirely.
int connect_one(const NetAddress& a, std::chrono::milliseconds timeout) {
  int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
  if (rc < 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  if (rc < 0) {
    // A fixed deadline keeps signals from stretching the wait: with 3000 ms allowed and an
    // interruption after 1200 ms, the next poll gets 1800 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Must come before the poll, which would take a negative time as "wait forever".
      if (left.count() <= 0) {
        ::close(fd);
        return -1;
      }
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      break;
    }
    // Writable only means that the attempt has ended. SO_ERROR tells how, for example with
    // ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Back to blocking mode, because the time-outs from set_timeouts only bound calls that block;
  // otherwise a read with no data waiting would fail at once.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Small writes go out without waiting for earlier ones to be acknowledged. The result is
  // ignored, since a refusal costs only delay.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::optional<std::vector<NetAddress>> resolve_address(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // Both IPv4 and IPv6 results are wanted. Their order is kept, and connect_tcp tries them in that
  // order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return std::nullopt;
  std::vector<NetAddress> out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    // Keeps the copy below within the fixed-size storage.
    if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
    NetAddress a;
    std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
    a.len = p->ai_addrlen;
    out.push_back(a);
  }
  ::freeaddrinfo(res);
  if (out.empty()) return std::nullopt;
  return out;
}

// The source is left with -1 and null pointers, so its destructor releases nothing that now
// belongs here.
NetStream::NetStream(NetStream&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), ctx_(std::exchange(o.ctx_, nullptr)), ssl_(std::exchange(o.ssl_, nullptr)) {}

NetStream& NetStream::operator=(NetStream&& o) noexcept {
  if (this != &o) {
    // Releases the connection held so far before its fields are overwritten. The self-check above
    // keeps a self-move from closing its own stream.
    close();
    fd_ = std::exchange(o.fd_, -1);
    ctx_ = std::exchange(o.ctx_, nullptr);
    ssl_ = std::exchange(o.ssl_, nullptr);
  }
  return *this;
}

NetStream::~NetStream() { close(); }

std::optional<NetStream> NetStream::connect_tcp(const std::vector<NetAddress>& addresses, std::size_t max_addresses,
                                                std::chrono::milliseconds timeout) {
  // The time-out applies per address, so four silent addresses at 3000 ms each can take 12
  // seconds.
  for (std::size_t i = 0; i < addresses.size() && i < max_addresses; ++i) {
    int fd = connect_one(addresses[i], timeout);
    if (fd >= 0) return NetStream(fd);
  }
  return std::nullopt;
}

bool NetStream::set_timeouts(std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 3500 becomes 3 and 500000. A time-out of
  // zero means no limit to the socket.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return false;
  return true;
}

// Returns nullopt on success. The context and session stay in locals until the handshake has
// passed, so on failure ssl_ is still null and the descriptor still open.
std::optional<NetStream::TlsError> NetStream::start_tls(const std::string& server_name) {
  // Every other call follows a session started here.
  if (!tls_calls()) return TlsError::Init;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return TlsError::Init;
  // With no callback, OpenSSL's own verdict stands and a bad certificate chain aborts the
  // handshake.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return TlsError::Init;
  }
  SSL* ssl = SSL_new(ctx);
  BIO_METHOD* method = nosig_method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  // Until SSL_set_bio the BIO has no other owner and must be freed separately; after it, SSL_free
  // releases the BIO as well.
  if (!ssl || !bio) {
    if (bio) BIO_free(bio);
    if (ssl) SSL_free(ssl);
    SSL_CTX_free(ctx);
    return TlsError::Init;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  // One BIO serves both directions, and the session takes over its single reference.
  SSL_set_bio(ssl, bio, bio);
  bool ok;
  // SNI carries host names only, so an IP address is set just for the certificate check. A name is
  // set for both.
  if (is_ip_literal(server_name)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server_name.c_str()) == 1;
  } else {
    ok = SSL_set_tlsext_host_name(ssl, server_name.c_str()) == 1 && SSL_set1_host(ssl, server_name.c_str()) == 1;
  }
  if (!ok || SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK) {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // The error queue belongs to the thread, so entries left behind could distort a later
    // SSL_get_error on another stream.
    ERR_clear_error();
    return TlsError::Handshake;
  }
  ctx_ = ctx;
  ssl_ = ssl;
  return std::nullopt;
}

bool NetStream::write_all(const void* data, std::size_t size) noexcept {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (ssl_) {
      std::size_t written = 0;
      if (SSL_write_ex(ssl_, p, size, &written) != 1) {
        ERR_clear_error();
        return false;
      }
      p += written;
      size -= written;
    } else {
      ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      // A plain send may take only part: of 1000 bytes, 600 may go now and the remaining 400 on
      // the next round.
      size -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

long NetStream::read_some(void* data, std::size_t size) noexcept {
  if (fd_ < 0) return -1;
  if (ssl_) {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, data, size, &got) == 1) return static_cast<long>(got);
    // Has to run before the queue is cleared, because it looks there to classify the failure.
    int err = SSL_get_error(ssl_, 0);
    ERR_clear_error();
    // Only the peer's close_notify counts as the end. A connection dropped without one gives -1,
    // so a truncated TLS stream isn't mistaken for a complete one.
    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

bool NetStream::peer_closed() const noexcept {
  if (fd_ < 0) return true;
  // POLLRDHUP reports the peer's FIN whether or not data is still unread,
  // and for TLS as for plain streams.
  pollfd p{fd_, POLLRDHUP, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  // A poll that fails or has nothing to report counts as still open.
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

NetStream::ReadStatus NetStream::read_byte(char& out) noexcept {
  long n = read_some(&out, 1);
  if (n == 1) return ReadStatus::Ok;
  return n == 0 ? ReadStatus::End : ReadStatus::Error;
}

// The order matters: the shutdown alert needs a live session and socket, so the descriptor goes
// last. Each field is reset once released, which makes repeated calls, including the destructor's,
// do nothing.
void NetStream::close(bool graceful) noexcept {
  if (ssl_) {
    // Called once, so it sends the alert but doesn't wait for the peer's own.
    if (graceful) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tarvik
