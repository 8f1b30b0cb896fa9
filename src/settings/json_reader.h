// Strict JSON reading for the program's own files (settings, playlists). The
// text is checked by nlohmann's SAX parser (RFC 8259 syntax, UTF-8, nothing but
// white space after the value, no byte-order mark) and turned into a flat list
// of events; the record readers then walk that list, so they can refuse
// repeated keys, read numbers in exactly the wanted type and skip unknown
// values without building a tree. Any thread; a reader is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace tarvik {

enum class JsonKind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Key, BeginObject, EndObject, BeginArray, EndArray };

struct JsonToken {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  std::int64_t i = 0;   // Int (negative integers)
  std::uint64_t u = 0;  // Uint (non-negative integers)
  double d = 0;         // Float
  std::string text;     // String, Key; the number as written for Float
};

class JsonReader {
 public:
  // Parses the whole input; a syntax error is returned with its position.
  static Result<JsonReader> parse(std::string_view bytes);

  bool done() const { return pos_ >= tokens_.size(); }
  const JsonToken& peek() const { return tokens_[pos_]; }
  const JsonToken& next() { return tokens_[pos_++]; }
  // Skips one complete value (any depth, no limit).
  void skip_value();

  // Typed reads of the next value; each fails on a wrong type or range.
  Result<std::string> read_string(std::string_view what);
  Result<std::optional<std::string>> read_optional_string(std::string_view what);
  Result<bool> read_bool(std::string_view what);
  Result<std::int32_t> read_i32(std::string_view what);
  Result<std::uint32_t> read_u32(std::string_view what);
  Result<std::uint64_t> read_u64(std::string_view what);
  Result<std::uint8_t> read_u8(std::string_view what);
  Result<float> read_f32(std::string_view what);  // any number, nearest float, overflow gives infinity

 private:
  std::vector<JsonToken> tokens_;
  size_t pos_ = 0;
};

// Reads a record at the reader's position in the object form (exact keys in
// any order, unknown keys skipped with their values, a known key twice is an
// error) or the array form (values in key order, at most `max_array`, at least
// `min_array`). `read_field(i)` reads the value for key i. `present`, when
// given, receives which keys were read.
template <typename ReadField>
Result<void> read_json_record(JsonReader& r, std::span<const std::string_view> keys, std::string_view what,
                              size_t min_array, size_t max_array, ReadField&& read_field,
                              std::vector<bool>* present = nullptr);

std::string json_kind_name(JsonKind k);

// ---- implementation of the template ----
template <typename ReadField>
Result<void> read_json_record(JsonReader& r, std::span<const std::string_view> keys, std::string_view what,
                              size_t min_array, size_t max_array, ReadField&& read_field, std::vector<bool>* present) {
  std::vector<bool> seen(keys.size(), false);
  if (r.done()) return fail(std::string(what) + ": unexpected end");
  const JsonToken& open = r.next();
  if (open.kind == JsonKind::BeginObject) {
    while (true) {
      const JsonToken& t = r.next();
      if (t.kind == JsonKind::EndObject) break;
      size_t idx = keys.size();
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == t.text) {
          idx = i;
          break;
        }
      }
      if (idx == keys.size()) {
        r.skip_value();
        continue;
      }
      if (seen[idx]) return fail(std::string(what) + ": duplicate field `" + std::string(keys[idx]) + "`");
      seen[idx] = true;
      if (auto res = read_field(idx); !res) return res;
    }
  } else if (open.kind == JsonKind::BeginArray) {
    size_t n = 0;
    while (r.peek().kind != JsonKind::EndArray) {
      if (n >= max_array) return fail(std::string(what) + ": too many values in array form");
      seen[n] = true;
      if (auto res = read_field(n); !res) return res;
      ++n;
    }
    r.next();
    if (n < min_array) return fail(std::string(what) + ": too few values in array form");
  } else {
    return fail(std::string(what) + ": expected an object or array, found " + json_kind_name(open.kind));
  }
  if (present) *present = std::move(seen);
  return {};
}

}  // namespace tarvik
