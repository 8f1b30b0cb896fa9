/*
 * Turns any text into one line by walking its code points and escaping those that would end the
 * quotes or break the line.
 */
#include "app/failure_text.h"

#include <cstdio>

#include "util/utf8.h"

namespace tarvik {

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Moves i past the code point, which is why the loop has no increment.
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_control_char(cp)) {
          char buf[16];
          // Eight hex digits would still fit: 13 bytes with the terminator.
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
          out += buf;
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

std::string failure_line(std::string_view text) { return "Error: " + quoted_text(text) + "\n"; }

}  // namespace tarvik
