// The pieces of the URL Standard that the broadcasting needs, for the special
// schemes http and https only: the host parser and serialiser (domain names
// through IDNA with libidn2, the IPv4 number forms, IPv6 in brackets, the
// forbidden code points), the host-name and port setters with the
// default-port rule, the path setter, and application/x-www-form-urlencoded.
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

struct Url {
  std::string scheme = "http";        // "http" or "https"
  std::string host;                   // serialised host ("example.org", "10.0.0.1", "[::1]")
  std::optional<std::uint16_t> port;  // none when it equals the scheme's default
  std::string path = "/";             // serialised path
  std::optional<std::string> query;   // without the "?"

  // The default port of the scheme (80 or 443).
  std::uint16_t default_port() const;
  // The port to connect to: the explicit one or the scheme's default.
  std::uint16_t effective_port() const;
  // host, then ":" and the port unless it is the default.
  std::string authority() const;
  // scheme "://" authority path ["?" query]
  std::string serialize() const;
  friend bool operator==(const Url&, const Url&) = default;
};

// The host parser for special schemes (input not yet percent-decoded).
// Returns the serialised host, or none when the host is refused.
std::optional<std::string> parse_host(std::string_view input);

// The host-name setter for special schemes: cut at the first colon unless
// inside brackets; empty or refused input leaves the URL unchanged and
// returns false.
bool url_set_hostname(Url& url, std::string_view input);

// Sets the port; the scheme's default port is stored as none.
void url_set_port(Url& url, std::uint16_t port);

// Changes the scheme between http and https, keeping the default-port rule.
void url_set_scheme(Url& url, std::string_view scheme);

// The path setter for special schemes: a backslash counts as a slash, dot
// segments are resolved, characters outside the path set are percent-encoded.
void url_set_path(Url& url, std::string_view input);

// application/x-www-form-urlencoded serialisation of name/value pairs.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The length of one name or value in that serialisation.
std::size_t form_urlencoded_size(std::string_view text);

}  // namespace tarvik
