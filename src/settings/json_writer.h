// Pieces of the pretty JSON writer of the program's own files: two spaces of
// indentation per level, one member or element per line, "key": value, line
// feeds only, and the settings file's string and number forms. The writer
// composes into a std::string; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

class JsonPrettyWriter {
 public:
  explicit JsonPrettyWriter(std::string& out) : out_(out) {}

  // A new line at `level` (two spaces each).
  void newline(int level) {
    out_ += '\n';
    out_.append(static_cast<size_t>(level) * 2, ' ');
  }
  // Starts member `key` of an object at `level`: line break, indent, "key": .
  void member(int level, std::string_view key, bool first) {
    if (!first) out_ += ',';
    newline(level);
    string(key);
    out_ += ": ";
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
  void raw(std::string_view text) { out_ += text; }
  std::string& out() { return out_; }

 private:
  std::string& out_;
};

// The escaped JSON form of a valid UTF-8 text, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarvik
