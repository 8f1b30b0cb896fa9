// UTF-8 helpers: validation, decoding to code points and back, and the
// Unicode White_Space test. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The code points of valid UTF-8, or none.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(const std::vector<char32_t>& cps);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Control characters in the C0 and C1 ranges (U+0000-U+001F, U+007F-U+009F).
inline bool is_control_char(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace tarvik
