/*
 * Filters decoded code points into a buffer, trims it by moving two indexes, and encodes what is
 * left.
 */
#include "util/sanitize.h"

#include <algorithm>
#include <vector>

#include "util/utf8.h"

namespace tarvik {

namespace {
constexpr std::size_t kMaxKept = 512;
}  // namespace

std::string sanitize_text(std::string_view text) {
  std::vector<char32_t> kept;
  kept.reserve(std::min(text.size(), kMaxKept));
  // Dropped characters do not count towards the limit, but white space does: after 600 leading
  // spaces the result is empty, whatever follows them.
  for (std::size_t i = 0; i < text.size() && kept.size() < kMaxKept;) {
    const char32_t cp = next_code_point(text, i);
    if (!is_control_char(cp)) kept.push_back(cp);
  }
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && is_unicode_white_space(kept[begin])) ++begin;
  while (end > begin && is_unicode_white_space(kept[end - 1])) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k) append_utf8(out, kept[k]);
  return out;
}

}  // namespace tarvik
