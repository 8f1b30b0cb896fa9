// TCP and TLS client streams for the source connection (worker threads only).
//
// POSIX sockets with a poll-bounded non-blocking connect, SO_RCVTIMEO and
// SO_SNDTIMEO for every later read and write, MSG_NOSIGNAL on every send so a
// peer that went away can never raise SIGPIPE. TLS is an OpenSSL 3 client that
// always verifies the peer against the default verify paths (which honour
// SSL_CERT_FILE / SSL_CERT_DIR) and checks the name or IP address it was given;
// there is no way to turn verification off.
//
//   auto addrs = resolve_address("radio.example", 8000);
//   auto s = NetStream::connect_tcp(*addrs, 4, 3000ms);
//   s->set_timeouts(3000ms); s->start_tls("radio.example"); s->write_all(buf, n);
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tarvik {

struct NetAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// Name resolution (an IP literal resolves to itself); none on failure or
// when nothing was found.
std::optional<std::vector<NetAddress>> resolve_address(const std::string& host, std::uint16_t port);

class NetStream {
 public:
  enum class TlsError { Init, Handshake };
  enum class ReadStatus { Ok, End, Error };  // Error includes the read time-out

  NetStream() = default;
  NetStream(const NetStream&) = delete;
  NetStream& operator=(const NetStream&) = delete;
  NetStream(NetStream&& o) noexcept;
  NetStream& operator=(NetStream&& o) noexcept;
  ~NetStream();

  // Tries the first max_addresses addresses in order, each with its own
  // connect time-out; the first that connects is returned (a blocking socket).
  static std::optional<NetStream> connect_tcp(const std::vector<NetAddress>& addresses, std::size_t max_addresses,
                                              std::chrono::milliseconds timeout);

  // SO_RCVTIMEO, then SO_SNDTIMEO.
  bool set_timeouts(std::chrono::milliseconds timeout);

  // Client handshake with server_name as SNI (names only) and as the name or
  // IP address that the certificate must carry. On failure the stream stays
  // plain and the caller closes it.
  std::optional<TlsError> start_tls(const std::string& server_name);

  // Writes everything or fails (send time-out, reset, closed peer).
  bool write_all(const void* data, std::size_t size) noexcept;
  ReadStatus read_byte(char& out) noexcept;
  // Up to size bytes; 0 at the end of the stream, -1 on error.
  long read_some(void* data, std::size_t size) noexcept;
  // True once the peer has closed or reset the connection (never waits).
  // Data the peer sent is left unread.
  bool peer_closed() const noexcept;

  // graceful sends a TLS close_notify first (best effort).
  void close(bool graceful = false) noexcept;
  bool is_open() const { return fd_ >= 0; }
  bool is_tls() const { return ssl_ != nullptr; }

 private:
  explicit NetStream(int fd) : fd_(fd) {}
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace tarvik
