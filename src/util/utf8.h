// The UTF-8 toolkit: the strict check, strict and lossy decoding, encoding,
// and the character tests and trimming the texts of the program need. Pure
// functions, any thread.
//
// Lossy decoding replaces each maximal ill-formed subpart with one U+FFFD
// (the practice the Unicode standard recommends, and what browsers do): a
// byte that cannot start a sequence is one subpart; a lead byte followed by
// fewer continuation bytes than it needs, each in its allowed range, is one
// subpart with those bytes; the byte that broke the sequence starts the next.
// So "\xFF" gives one U+FFFD, "\xE2\x82" one, and the surrogate "\xED\xA0\x80"
// three (0xA0 is out of range after 0xED).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The code points of valid UTF-8, or none.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);

// The code point at text[i] (i < text.size()), advancing i past it; an
// ill-formed subpart gives U+FFFD and is skipped whole.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept;
std::vector<char32_t> decode_utf8_lossy(std::string_view text);
// Valid UTF-8 with every ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(const std::vector<char32_t>& cps);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

// Control characters in the C0 and C1 ranges (U+0000-U+001F, U+007F-U+009F).
inline bool is_control_char(char32_t cp) noexcept { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Whether any code point of the (lossily decoded) text passes `pred`.
template <typename Pred>
bool any_code_point(std::string_view text, Pred pred) {
  for (std::size_t i = 0; i < text.size();)
    if (pred(next_code_point(text, i))) return true;
  return false;
}

// The text without Unicode white space at either end (ill-formed bytes are
// not white space).
std::string_view trim_white_space(std::string_view text);

// The first `max_code_points` code points of valid UTF-8 text (all of it
// when it is shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points) noexcept;

}  // namespace tarvik
