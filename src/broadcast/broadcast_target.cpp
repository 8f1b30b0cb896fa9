// Server entry validation and the Basic authorization value.
#include "broadcast/broadcast_target.h"

#include <cstring>
#include <string_view>

#include "util/base64.h"
#include "util/utf8.h"

namespace tarvik {
namespace {

bool is_white_space(char32_t cp) { return is_unicode_white_space(cp); }
bool is_control(char32_t cp) { return is_control_char(cp); }

bool contains_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

}  // namespace

ServerFieldProblems server_field_problems(const BroadcastTarget& t) {
  ServerFieldProblems p;
  std::string_view host_trimmed = trim_white_space(t.host);
  // White space is looked for in the untrimmed host, so a space before or after the name is a
  // problem too.
  if (host_trimmed.empty() || contains_any(t.host, "@/?#") || any_code_point(t.host, is_white_space)) {
    p.host = kTextHostPort;
  } else {
    // A throwaway URL, used only to learn whether the parser takes the name.
    Url url;
    url.scheme = "http";
    url.host = "localhost";
    if (!url_set_hostname(url, host_trimmed)) p.host = kTextInvalidHost;
  }
  if (t.port == 0) p.port = kTextHostPort;
  // The empty test comes first because mount[0] is read next. The limit counts bytes, the leading
  // slash included.
  if (t.mount.empty() || t.mount[0] != '/' || t.mount.size() > 1024 || contains_any(t.mount, "?#") ||
      any_code_point(t.mount, [](char32_t cp) { return is_white_space(cp) || is_control(cp); }))
    p.mount = kTextMount;
  // A colon would end the user name early, since Basic credentials are split at the first one. The
  // password may hold colons and may be empty.
  if (trim_white_space(t.username).empty() || contains_any(t.username, ":") ||
      any_code_point(t.username, is_control) || t.username.size() > 512)
    p.username = kTextCredentials;
  if (any_code_point(t.password.view(), is_control) || t.password.size() > 1024) p.password = kTextCredentials;
  if (t.bitrate_kbps != 128 && t.bitrate_kbps != 192 && t.bitrate_kbps != 256 && t.bitrate_kbps != 320)
    p.bitrate = kTextBitrate;
  return p;
}

Result<Url> validate_server_entry(const BroadcastTarget& t) {
  // The fields' own problems, in the fixed order: an unparsable host name
  // counts last, after the other fields.
  const ServerFieldProblems p = server_field_problems(t);
  // Compares pointers, not characters: this works because p.host was assigned this same constant.
  // With an unparsable host and the mount "live", the loop below therefore reports the mount
  // first.
  if (p.host == kTextHostPort || p.port) return fail(kTextHostPort);
  for (const char* problem : {p.mount, p.username ? p.username : p.password, p.bitrate, p.host})
    if (problem) return fail(problem);

  Url url;
  url.scheme = "http";
  url.host = "localhost";
  if (t.tls) url_set_scheme(url, "https");
  url_set_hostname(url, trim_white_space(t.host));
  // The port is already a 16-bit number other than 0, which the setter accepts.
  url_set_port(url, t.port);
  url.path = "/";
  url.query.reset();
  return url;
}

SecretText basic_authorization(std::string_view username, std::string_view password) {
  const SecretText joined = SecretText::joined({username, ":", password});
  // 6 is the length of "Basic ". For "dj" and "abc" the joined text "dj:abc" has 6 bytes, which
  // encode to 8 characters, so 14 are reserved and the encoder writes straight behind the prefix.
  SecretText out = SecretText::of_size(6 + base64_size(joined.size()));
  std::memcpy(out.data(), "Basic ", 6);
  base64_encode_to(joined.view(), out.data() + 6);
  return out;
}

}  // namespace tarvik
