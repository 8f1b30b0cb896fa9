// Test helper: a small scripted TCP server on loopback (127.0.0.1 or ::1).
// Each connection: read the request head, answer with the script's reply
// (optionally one byte at a time), then either close or keep reading what the
// client sends until it closes (or for a set time). Everything is recorded
// per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace tarvik::test {

class FakePeer {
 public:
  struct Script {
    std::string reply;
    int dribble_ms = 0;          // >0: send the reply one byte per interval
    bool close_after_reply = false;
    bool read_request = true;    // wait for the request head first
    bool silent = false;         // read the request, then neither answer nor read
    int close_after_ms = 0;      // >0: after the reply, read for this long, then close
  };
  struct Record {
    std::string request;
    std::string body;
    bool ended = false;  // the client closed its side
  };

  explicit FakePeer(Script script, bool ipv6 = false) : script_(std::move(script)) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    ::listen(fd_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakePeer() {
    quit_ = true;
    acceptor_.join();
    for (auto& t : handlers_) t.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }

  void set_script(Script s) {
    std::lock_guard lk(mu_);
    script_ = std::move(s);
  }
  std::size_t connections() {
    std::lock_guard lk(mu_);
    return records_.size();
  }
  Record record(std::size_t i) {
    std::lock_guard lk(mu_);
    return i < records_.size() ? records_[i] : Record{};
  }
  // Closes the server side of every open connection now.
  void drop_all() { drop_below_ = connections(); }

  bool wait_for(const std::function<bool(FakePeer&)>& pred, std::chrono::milliseconds timeout) {
    return wait_until([&] { return pred(*this); }, timeout);
  }

 private:
  void accept_loop() {
    while (!quit_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::size_t index;
      Script script;
      {
        std::lock_guard lk(mu_);
        index = records_.size();
        records_.emplace_back();
        script = script_;
      }
      handlers_.emplace_back([this, c, index, script] { handle(c, index, script); });
    }
  }

  // Waits for readable data up to 10 ms; false when quitting or dropping.
  bool readable(int c) {
    pollfd p{c, POLLIN, 0};
    return ::poll(&p, 1, 10) > 0;
  }

  void handle(int c, std::size_t index, Script script) {
    char buf[4096];
    if (script.read_request) {
      std::string head;
      while (!quit_ && !(index < drop_below_) && head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        if (!readable(c)) continue;
        ssize_t n = ::recv(c, buf, 1, 0);
        if (n <= 0) break;
        head.append(buf, n);
      }
      std::lock_guard lk(mu_);
      records_[index].request = head;
    }
    if (script.silent) {
      while (!quit_ && !(index < drop_below_)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(c);
      return;
    }
    if (script.dribble_ms > 0) {
      for (char ch : script.reply) {
        if (quit_ || index < drop_below_) break;
        if (::send(c, &ch, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(script.dribble_ms));
      }
    } else if (!script.reply.empty()) {
      ::send(c, script.reply.data(), script.reply.size(), MSG_NOSIGNAL);
    }
    if (!script.close_after_reply) {
      auto close_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(script.close_after_ms);
      while (!quit_ && !(index < drop_below_)) {
        if (script.close_after_ms > 0 && std::chrono::steady_clock::now() >= close_at) break;
        if (!readable(c)) continue;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) {
          std::lock_guard lk(mu_);
          records_[index].ended = true;
          break;
        }
        std::lock_guard lk(mu_);
        records_[index].body.append(buf, n);
      }
    }
    ::close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mu_;
  Script script_;
  std::vector<Record> records_;
  std::vector<std::thread> handlers_;
  std::atomic<bool> quit_{false};
  std::atomic<std::size_t> drop_below_{0};
  std::thread acceptor_;
};

}  // namespace tarvik::test
