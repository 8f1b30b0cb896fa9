/*
 * Drives NetStream over real TCP connections on loopback, with the test holding the listening end.
 * Each test resolves an address, connects, sets timeouts and then closes or starves the
 * connection. The timeouts turn a stuck read or write into a failure.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace tarvik::net_socket_test {
namespace {

using namespace std::chrono_literals;

struct Listener {
  int fd;
  std::uint16_t port;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The zeroed address asked for port 0, so the kernel chose a free port, read back here.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fd, 4);
  }
  ~Listener() { ::close(fd); }
};

TEST(NetStream, WritingToAClosedPeerFailsWithoutSigpipe) {
  ::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end this test process
  Listener l;
  auto addrs = resolve_address("127.0.0.1", l.port);
  ASSERT_TRUE(addrs);
  // The kernel completes the handshake from the listen backlog, so one thread can connect before
  // it accepts.
  auto s = NetStream::connect_tcp(*addrs, 4, 3000ms);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->set_timeouts(3000ms));
  int peer = ::accept(l.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ::close(peer);
  char c;
  EXPECT_EQ(s->read_byte(c), NetStream::ReadStatus::End);
  std::vector<char> data(65536, 'x');
  bool failed = false;
  // An early write may succeed into the socket buffer before the peer's reset arrives, hence up to
  // 100 tries.
  for (int i = 0; i < 100 && !failed; ++i) failed = !s->write_all(data.data(), data.size());
  EXPECT_TRUE(failed);
}

TEST(NetStream, ReadTimesOutAndConnectRefusalIsReported) {
  Listener l;
  auto addrs = resolve_address("localhost", l.port);
  ASSERT_TRUE(addrs);
  auto s = NetStream::connect_tcp(*addrs, 4, 3000ms);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->set_timeouts(200ms));
  auto start = std::chrono::steady_clock::now();
  char c;
  EXPECT_EQ(s->read_byte(c), NetStream::ReadStatus::Error);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

  std::uint16_t closed_port = l.port;
  s.reset();
  ::close(l.fd);
  // Refills l.fd so the destructor closes an open descriptor.
  l.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto refused = resolve_address("127.0.0.1", closed_port);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(NetStream::connect_tcp(*refused, 4, 3000ms));
}

}  // namespace
}  // namespace tarvik::net_socket_test
