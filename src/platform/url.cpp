// URL Standard pieces for http/https: host parsing, setters, form encoding.
#include "platform/url.h"

#include "util/utf8.h"

#include <dlfcn.h>
#include <idn2.h>

#include <array>
#include <cstring>

namespace tarvik {
namespace {

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a byte that is_ascii_hex accepted; anything else falls through to the last line and
// gives a meaningless number.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char kHexUpper[] = "0123456789ABCDEF";

void append_percent_encoded(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kHexUpper[b >> 4]);
  out.push_back(kHexUpper[b & 0xF]);
}

// Decodes in one pass, so the result is never decoded again: "%2541" gives "%41". A "%" without
// two hex digits after it is kept as it stands. The output can hold any byte, NUL and broken UTF-8
// included, so callers check it afterwards.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '%' && i + 2 < in.size() &&
        is_ascii_hex(static_cast<unsigned char>(in[i + 1])) && is_ascii_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part, which is why callers may use back() unchecked. Empty parts are
// kept: "a." gives "a" and "". The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// IPv4 number parser; values above 2^32 saturate (they fail later anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is no number, but a bare "0x" is zero: the prefix is removed first and the
  // second empty check answers 0.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  if (in.empty()) return 0;
  std::uint64_t v = 0;
  for (char ch : in) {
    unsigned char c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = hex_value(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      d = c - '0';
      if (d >= radix) return std::nullopt;
    }
    // Growth stops once v passes 2^40, so a long run of digits can't overflow 64 bits, while the
    // loop still checks the remaining characters. The stopped value stays above every limit
    // parse_ipv4 applies.
    if (v <= (std::uint64_t{1} << 40)) v = v * radix + d;
  }
  return v;
}

// Decides whether a host must be read as IPv4. One trailing dot is ignored, so "1.2.3.4." counts,
// and so does "a.0x1f".
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    // All-digit labels count even where the number parser refuses them: "09" is bad octal, yet it
    // must go to parse_ipv4 and fail there rather than pass as a domain name.
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every number but the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::size_t n = numbers.size();
  // With n numbers the last one covers 5 - n bytes: below 256 when there are four, below 2^32 when
  // there is one.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - n));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

// Fills the pieces from the left, noting in compress the index just after a "::", and moves the
// pieces behind it to the right end once the input is used up. Takes the text without its
// brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reading past the end gives -1, which no byte can equal, so the lookahead below needs no length
  // checks.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    // This check keeps piece_index within the array for every write below.
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two gaps ambiguous.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them again
      // as decimal.
      p -= length;
      // The tail takes two pieces, so it can start no later than piece 6.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          // A zero followed by another digit is refused, so "01" fails here, although parse_ipv4
          // would read it as octal.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something; "1:" fails, while in "1::" the second colon
      // is picked up at the top of the loop.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Swaps the pieces after the gap to the end, last one first, leaving zeros in their place. For
    // "::1", compress is 1 and piece_index 2, so one swap moves the 1 from piece 1 to piece 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and starting best_len at 1 leaves a
    // lone zero piece uncompressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // After an earlier piece its own colon is already written, so one more completes the "::".
      // Thus 1:0:0:2:0:0:0:3 becomes "[1:0:0:2::3]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    int n = 0;
    std::uint16_t v = a[i];
    char tmp[4];
    int k = 0;
    // Digits come out lowest first and are reversed below; the do-while makes a zero piece print
    // "0".
    do {
      tmp[k++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v);
    while (k) buf[n++] = tmp[--k];
    out.append(buf, n);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

namespace {

// libidn2 (and libunistring under it) is opened by the first address with a
// name outside ASCII, not when the program starts: most addresses never need it.
struct Idn2 {
  decltype(&::idn2_to_ascii_8z) to_ascii_8z = nullptr;
  decltype(&::idn2_free) free = nullptr;
};

const Idn2& idn2_library() {
  // Loaded once, with concurrent first callers waiting for it. A failure is remembered as well,
  // and the handle is never closed, so the pointers stay valid.
  static const Idn2 loaded = [] {
    Idn2 l;
    void* h = dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) return l;
    l.free = reinterpret_cast<decltype(l.free)>(dlsym(h, "idn2_free"));
    // Looked up only if the matching free was found, so a caller has to test to_ascii_8z alone.
    if (l.free) l.to_ascii_8z = reinterpret_cast<decltype(l.to_ascii_8z)>(dlsym(h, "idn2_to_ascii_8z"));
    return l;
  }();
  return loaded;
}

}  // namespace

// Plain ASCII names are only lowercased. Names with an "xn--" label or a byte outside ASCII go
// through libidn2, and give nullopt if the library can't be opened.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    bool punycode = false;
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
          label[3] == '-')
        punycode = true;
    }
    if (!punycode) {
      std::string out = domain;
      for (char& c : out) c = ascii_lower(c);
      if (out.empty()) return std::nullopt;
      return out;
    }
  }
  // Percent-decoding may have produced bytes that are not UTF-8, which the conversion takes as its
  // input.
  if (!is_valid_utf8(domain)) return std::nullopt;
  const Idn2& idn2 = idn2_library();
  if (!idn2.to_ascii_8z) return std::nullopt;
  char* out = nullptr;
  int rc = idn2.to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || !out) {
    if (out) idn2.free(out);
    return std::nullopt;
  }
  std::string result(out);
  idn2.free(out);
  for (char& c : result) c = ascii_lower(c);
  if (result.empty()) return std::nullopt;
  return result;
}

// Percent-encode sets, as predicates over one byte.
bool in_c0_control_set(unsigned char c) { return c <= 0x1F || c > 0x7E; }
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
// An escaped dot counts as a dot, in either case, so "%2E" can't carry a dot segment past
// url_set_path.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

}  // namespace

std::uint16_t Url::default_port() const { return scheme == "https" ? 443 : 80; }
std::uint16_t Url::effective_port() const { return port ? *port : default_port(); }

std::string Url::authority() const {
  std::string out = host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

// A query that is present but empty still writes its "?", unlike an absent one.
std::string Url::serialize() const {
  std::string out = scheme + "://" + authority() + path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  return out;
}

// Returns the host in its normal form, IPv6 with its brackets. The forbidden bytes are checked
// after decoding and conversion, so "a%2Fb" is refused for its slash. A name that ends in a number
// is either a valid IPv4 address or an error, never a domain.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return serialize_ipv6(*a);
  }
  std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Takes the input up to the first port, path, query or fragment delimiter and ignores the rest. On
// false the Url is unchanged.
bool url_set_hostname(Url& url, std::string_view input) {
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r') continue;  // the parser drops these everywhere
    // Inside brackets a colon is part of an IPv6 address, not the start of a port.
    if (c == ':' && !inside_brackets) break;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  if (buffer.empty()) return false;
  auto host = parse_host(buffer);
  if (!host) return false;
  url.host = std::move(*host);
  return true;
}

// The scheme's default port is stored as no port, so authority() leaves it out. The scheme must
// therefore be set already.
void url_set_port(Url& url, std::uint16_t port) {
  if (port == url.default_port()) url.port.reset();
  else url.port = port;
}

void url_set_scheme(Url& url, std::string_view scheme) {
  url.scheme = std::string(scheme);
  // Compared after the new scheme is stored: http with port 443 turned into https loses the port,
  // while 8080 stays.
  if (url.port && *url.port == url.default_port()) url.port.reset();
}

// Splits at slashes of either kind and resolves dot segments on the way: "/a/%2e%2E/b" gives "/b".
// A "?" or "#" is encoded and starts no query or fragment; "%" is kept, so existing escapes are
// not encoded twice. Empty input gives "/".
void url_set_path(Url& url, std::string_view input) {
  std::vector<std::string> segments;
  std::string buffer;
  std::size_t i = 0;
  if (!input.empty() && (input[0] == '/' || input[0] == '\\')) i = 1;
  for (;; ++i) {
    bool eof = i >= input.size();
    char c = eof ? '\0' : input[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      if (!eof) continue;
    }
    bool slash = !eof && (c == '/' || c == '\\');
    if (eof || slash) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the very end leaves an empty segment, which keeps the closing slash:
        // "/a/b/.." gives "/a/".
        if (!slash) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (eof) break;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(c);
    if (in_path_set(b)) append_percent_encoded(buffer, b);
    else buffer.push_back(c);
  }
  std::string path;
  for (auto& s : segments) {
    path.push_back('/');
    path += s;
  }
  url.path = path;
}

namespace {

// The bytes the form encoding keeps as they are (a space becomes "+").
bool form_keeps(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '*' || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

// Keeps the order of the pairs and any duplicates: q = "a b" and x = "1&2" give "q=a+b&x=1%262".
// No pairs give an empty string.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto encode = [](std::string& out, std::string_view s) {
    for (char ch : s) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (form_keeps(c))
        out.push_back(ch);
      else if (c == ' ')
        out.push_back('+');
      else
        append_percent_encoded(out, c);
    }
  };
  std::string out;
  bool first = true;
  for (auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

// Length of one name or value as form_urlencode writes it, without "=" or "&"; the two must change
// together. "a b&" counts 1 + 1 + 1 + 3 = 6, for "a+b%26".
std::size_t form_urlencoded_size(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    n += form_keeps(c) || c == ' ' ? 1 : 3;
  }
  return n;
}

}  // namespace tarvik
