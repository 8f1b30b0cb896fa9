// BroadcastTarget: the connection parameters of one streaming server, and the
// entry check that every caller runs before anything is sent to a server.
//
// validate_server_entry returns the first problem as a user text (English,
// localised at the UI edge) or the connection URL (scheme http/https, parsed
// host, port, path "/"), from which the source connection and the metadata
// update take host, port and scheme. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/secret_text.h"
#include "platform/url.h"
#include "util/expected.h"
#include "util/shared.h"

namespace tarvik {

struct BroadcastTarget {
  std::string host;       // as entered; an IPv6 address in brackets
  std::string mount;      // begins with "/"
  std::string username;   // source (DJ) user name
  SecretText password;    // out of crash dumps; this record lives only in memory
  std::uint32_t bitrate_kbps = 192;  // 128, 192, 256 or 320
  std::uint16_t port = 0;            // 0 stands for an invalid port
  bool tls = false;
  friend bool operator==(const BroadcastTarget&, const BroadcastTarget&) = default;
};

inline constexpr const char* kTextHostPort = "Enter a server hostname and a port between 1 and 65535.";
inline constexpr const char* kTextMount = "Enter a mountpoint beginning with /, for example /live.";
inline constexpr const char* kTextCredentials = "Enter valid DJ credentials; the username cannot contain a colon.";
inline constexpr const char* kTextBitrate = "Choose a supported MP3 bitrate.";
inline constexpr const char* kTextInvalidHost = "Invalid server hostname";
inline constexpr const char* kTextInvalidPort = "Invalid server port";

// Each field's own problem (one of the texts above), or none: what the
// servers page shows beside the field as it is typed. The user name and the
// password share the credentials text, the host and the port the host text.
struct ServerFieldProblems {
  const char* host = nullptr;
  const char* port = nullptr;
  const char* mount = nullptr;
  const char* username = nullptr;
  const char* password = nullptr;
  const char* bitrate = nullptr;
};
ServerFieldProblems server_field_problems(const BroadcastTarget& target);

// The checks in their fixed order; the first failure's text, or the URL.
Result<Url> validate_server_entry(const BroadcastTarget& target);

// The Authorization header value: "Basic " + Base64(username ":" password),
// standard alphabet with padding; kept out of crash dumps like the password.
SecretText basic_authorization(std::string_view username, std::string_view password);

}  // namespace tarvik
