// The JSON writer of the program's own files. Pretty layout (settings, saved
// pads, playlists): two spaces of indentation per level, one member or
// element per line, "key": value, line feeds only. Compact layout (the BPM
// cache): no white space at all. Strings are escaped as \" \\ \b \f \n \r \t
// and \u00XX for other control bytes; floats take their shortest form with a
// ".0" on whole numbers. The writer composes into a std::string; any thread.
//
//   std::string out;
//   JsonWriter w(out);
//   w.raw("{");
//   w.member(1, "volume", true);
//   w.number(0.8f);
//   w.newline(0);
//   w.raw("}");                                  // {\n  "volume": 0.8\n}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

enum class JsonLayout { Pretty, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonLayout layout = JsonLayout::Pretty) : out_(out), layout_(layout) {}

  // A new line at `level` (two spaces each); nothing in the compact layout.
  void newline(int level) {
    if (layout_ == JsonLayout::Compact) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(level) * 2, ' ');
  }
  // Starts member `key` of an object at `level`: line break, indent, "key": .
  void member(int level, std::string_view key, bool first) {
    if (!first) out_ += ',';
    newline(level);
    string(key);
    out_ += layout_ == JsonLayout::Compact ? ":" : ": ";
  }
  // Starts element of an array at `level`.
  void element(int level, bool first) {
    if (!first) out_ += ',';
    newline(level);
  }
  // False when `text` is not valid UTF-8 (it cannot be JSON text).
  bool string(std::string_view text);
  bool optional_string(const std::optional<std::string>& text) {
    if (!text) {
      out_ += "null";
      return true;
    }
    return string(*text);
  }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void null() { out_ += "null"; }
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(float v);  // shortest form; NaN and infinities as null
  void optional_number(const std::optional<float>& v) {
    if (v)
      number(*v);
    else
      null();
  }
  void raw(std::string_view text) { out_ += text; }
  std::string& out() { return out_; }

 private:
  std::string& out_;
  JsonLayout layout_;
};

// The escaped JSON form of a valid UTF-8 text, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarvik
