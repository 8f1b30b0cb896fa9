// Server entry validation and the Basic authorization value.
#include "broadcast/broadcast_target.h"

#include <string_view>

namespace tarvik {
namespace {

// Decodes one code point at s[i]; invalid bytes come back as themselves
// (never whitespace or control) and advance by one.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n = 0;
  std::uint32_t cp = c;
  if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
  if (n == 0 || i + n >= s.size()) {
    ++i;
    return c < 0x80 ? c : 0xFFFFFFFF;
  }
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFFFFFF;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += n + 1;
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}
bool is_control(std::uint32_t cp) { return cp <= 31 || (cp >= 127 && cp <= 159); }

template <typename Pred>
bool any_code_point(std::string_view s, Pred pred) {
  for (std::size_t i = 0; i < s.size();)
    if (pred(next_code_point(s, i))) return true;
  return false;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    if (!is_white_space(next_code_point(s, j))) break;
    start = j;
  }
  // Find the end of the last non-whitespace code point.
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    std::uint32_t cp = next_code_point(s, i);
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(start, end - start);
}

bool contains_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(in[i])) << 16) |
                      (std::uint32_t(static_cast<unsigned char>(in[i + 1])) << 8) |
                      std::uint32_t(static_cast<unsigned char>(in[i + 2]));
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  std::size_t rest = in.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint32_t(static_cast<unsigned char>(in[i])) << 16;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(in[i])) << 16) |
                      (std::uint32_t(static_cast<unsigned char>(in[i + 1])) << 8);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

Result<Url> validate_server_entry(const BroadcastTarget& t) {
  std::string_view host_trimmed = trim_white_space(t.host);
  if (t.port == 0 || host_trimmed.empty() || contains_any(t.host, "@/?#") || any_code_point(t.host, is_white_space))
    return fail(kTextHostPort);

  if (t.mount.empty() || t.mount[0] != '/' || t.mount.size() > 1024 || contains_any(t.mount, "?#") ||
      any_code_point(t.mount, [](std::uint32_t cp) { return is_white_space(cp) || is_control(cp); }))
    return fail(kTextMount);

  if (trim_white_space(t.username).empty() || contains_any(t.username, ":") ||
      any_code_point(t.username, is_control) || any_code_point(t.password, is_control) || t.username.size() > 512 ||
      t.password.size() > 1024)
    return fail(kTextCredentials);

  if (t.bitrate_kbps != 128 && t.bitrate_kbps != 192 && t.bitrate_kbps != 256 && t.bitrate_kbps != 320)
    return fail(kTextBitrate);

  Url url;
  url.scheme = "http";
  url.host = "localhost";
  if (t.tls) url_set_scheme(url, "https");
  if (!url_set_hostname(url, host_trimmed)) return fail(kTextInvalidHost);
  // The port is already a 16-bit number other than 0, which the setter accepts.
  url_set_port(url, t.port);
  url.path = "/";
  url.query.reset();
  return url;
}

std::string basic_authorization(const BroadcastTarget& t) {
  return "Basic " + base64(t.username + ":" + t.password);
}

}  // namespace tarvik
