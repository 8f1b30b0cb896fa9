#include "util/sanitize.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/utf8.h"

namespace tarvik {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxKept = 512;

// Decodes one code point at text[i]; an invalid sequence yields U+FFFD and
// advances by the bytes that belong to it (at least one).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= text.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(text[j]);
    if ((b & 0xC0) != 0x80) {
      i = j;  // the byte that broke the sequence starts the next one
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}


bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// The Unicode White_Space property (controls among it are already dropped).
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string sanitize_text(std::string_view text) {
  std::vector<char32_t> kept;
  kept.reserve(std::min(text.size(), kMaxKept));
  for (std::size_t i = 0; i < text.size() && kept.size() < kMaxKept;) {
    const char32_t cp = next_code_point(text, i);
    if (!is_control(cp)) kept.push_back(cp);
  }
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && is_white_space(kept[begin])) ++begin;
  while (end > begin && is_white_space(kept[end - 1])) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k) append_utf8(out, kept[k]);
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_code_point(bytes, i));
  return out;
}

}  // namespace tarvik
