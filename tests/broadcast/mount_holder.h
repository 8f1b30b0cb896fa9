// Test helper: holds a server's mount with a raw SOURCE connection (user
// source, password hackme), as another DJ would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tarvik::test {

class MountHolder {
 public:
  MountHolder(std::uint16_t port, const std::string& mount) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    std::string req = "SOURCE " + mount +
                      " HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\nContent-Type: audio/mpeg\r\n\r\n";
    ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[256];
    timeval tv{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    ok_ = n > 0 && std::string(buf, n).find(" 200") != std::string::npos;
  }
  ~MountHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace tarvik::test
