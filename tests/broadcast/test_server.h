// The connection targets of the tests' own servers (a fake peer, a private
// Icecast or harbor on a loopback port): one place for the host, the mount
// and the source credentials those servers accept.
#pragma once

#include <cstdint>
#include <string>

#include "broadcast/broadcast_group.h"

namespace tarvik::test {

inline BroadcastTarget test_server_target(std::uint16_t port, std::string host = "127.0.0.1",
                                          std::string mount = "/live", std::string user = "source",
                                          std::string password = "hackme", std::uint32_t kbps = 128,
                                          bool tls = false) {
  BroadcastTarget t;
  t.host = std::move(host);
  t.port = port;
  t.mount = std::move(mount);
  t.username = std::move(user);
  t.password = std::move(password);
  t.bitrate_kbps = kbps;
  t.tls = tls;
  return t;
}

inline BroadcastDestination destination(std::uint64_t id, std::string host, std::uint16_t port, std::string mount,
                                        std::string user, std::string password, std::uint32_t kbps = 128,
                                        bool tls = false) {
  BroadcastDestination d;
  d.name = "Server " + std::to_string(id);
  d.id = id;
  d.target = test_server_target(port, std::move(host), std::move(mount), std::move(user), std::move(password), kbps,
                                tls);
  return d;
}

}  // namespace tarvik::test
