/*
 * Decodes, checks, encodes and trims UTF-8 text, with decode_one as the one place that judges
 * whether a sequence is well formed. The strict functions give up at its first refusal, while
 * next_code_point turns a refusal into U+FFFD and moves on, and the lossy functions and trimming
 * are built on that. append_utf8 goes the other way, and utf8_prefix only counts sequence starts
 * without decoding.
 */
#include "util/utf8.h"

#include <cstdint>

namespace tarvik {

namespace {

// The length and allowed second-byte range of a sequence that starts with
// lead byte b0; length 0 when b0 cannot start one.
struct LeadByte {
  std::size_t length = 0;
  unsigned char second_lo = 0x80;
  unsigned char second_hi = 0xBF;
  // The payload bits of the lead byte, the top of the code point.
  char32_t bits = 0;
};

// C0 and C1 could start only overlong forms, and F5 and up only values above U+10FFFF, so they get
// length 0. The narrowed second byte does the rest: after E0 and F0 it excludes overlong forms,
// after ED surrogates, after F4 values above U+10FFFF.
LeadByte lead_byte(unsigned char b0) noexcept {
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(b0 & 0x1F)};
  if (b0 >= 0xE0 && b0 <= 0xEF)
    return {3, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF),
            static_cast<char32_t>(b0 & 0x0F)};
  if (b0 >= 0xF0 && b0 <= 0xF4)
    return {4, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF),
            static_cast<char32_t>(b0 & 0x07)};
  return {};
}

// The code point at text[i] and its length, or length 0 for an ill-formed
// subpart whose length goes to `bad`.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& cp, std::size_t& bad) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const LeadByte lead = lead_byte(b0);
  if (lead.length == 0) {
    bad = 1;
    return 0;
  }
  cp = lead.bits;
  unsigned char lo = lead.second_lo, hi = lead.second_hi;
  std::size_t j = i + 1;
  // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC.
  for (std::size_t k = 1; k < lead.length; ++k, ++j) {
    if (j >= text.size()) {
      bad = j - i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(text[j]);
    if (b < lo || b > hi) {
      // Counts the bytes accepted so far and leaves out the one that broke the sequence, so that
      // it is decoded afresh. E2 82 41 gives 2, and the next call starts at 41.
      bad = j - i;
      return 0;
    }
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return lead.length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t bad = 0;
    const std::size_t n = decode_one(text, i, cp, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // One slot per byte is enough, since every code point takes at least one byte.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t bad = 0;
    const std::size_t n = decode_one(text, i, cp, bad);
    if (n == 0) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& i) noexcept {
  char32_t cp;
  std::size_t bad = 0;
  const std::size_t n = decode_one(text, i, cp, bad);
  if (n == 0) {
    // `bad` is at least 1 whenever decode_one refuses, so i moves on every call and the loops
    // built on this end.
    i += bad;
    return kReplacementCharacter;
  }
  i += n;
  return cp;
}

std::vector<char32_t> decode_utf8_lossy(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a lone FF grows from one byte to the three of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_code_point(bytes, i));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29).
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_utf8(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

bool is_unicode_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // Decodes on a copy, so start stays at the first code point that is not white space.
    std::size_t j = start;
    if (!is_unicode_white_space(next_code_point(text, j))) break;
    start = j;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();)
    if (!is_unicode_white_space(next_code_point(text, i))) end = i;
  return text.substr(start, end - start);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A code point starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Tested at the start of the next code point, so the last one kept stays whole: C3 A9 78
      // with a limit of 1 is cut at index 2.
      if (count == max_code_points) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace tarvik
