/*
 * Appends strings and numbers as JSON text to the caller's string. String bytes are copied in
 * runs, broken only where a byte needs an escape.
 */
#include "util/json_writer.h"

#include <charconv>

#include "util/float_text.h"
#include "util/utf8.h"

namespace tarvik {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so the bytes of multi-byte UTF-8 (0x80 and up) do not compare below 0x20 and pass
    // unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

bool JsonWriter::string(std::string_view text) {
  // Checked before anything is appended, so a refusal leaves out_ as it was.
  if (!is_valid_utf8(text)) return false;
  append_json_string(out_, text);
  return true;
}

void JsonWriter::integer(std::int64_t v) {
  // The longest value, the minimum, takes 20 characters, so to_chars cannot fail.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::number(float v) { append_float_text(out_, v); }

}  // namespace tarvik
