// The strict JSON reader of the program's own files (settings, saved pads,
// saved servers, playlists, the BPM cache). The text is checked by our own
// tokenizer (RFC 8259 syntax, UTF-8 in strings, nothing but white space after
// the value, any depth) and turned into a flat list of tokens in one pass; a
// byte-order mark is refused.
// Records are then read from that list through a table of {key, member}:
// exact keys in any order, a known key twice refused, unknown keys skipped
// with their values (or refused), required keys checked, and the record also
// accepted as an array of its values in key order. Messages follow one style:
// "invalid type: integer `7`, expected struct PadSettings",
// "invalid length 15, expected an array of length 16", "duplicate field `name`".
// A syntax error carries its position: "syntax error: invalid literal at line
// 1 column 2". Callers that word their own messages take parse_checked() and,
// after a record read failed, failure(): what went wrong, the key concerned
// and where (line and byte column, from 1, of the last byte of the token read
// last, which is the one a record error is about: the closing brace for a
// missing key). Tokens keep only their byte offset; lines are counted when a
// failure is asked for. Tokens view the text they were read from (strings
// without escapes, the digits of floats), so keep that text alive while the
// reader is used.
//
//   struct Pad { std::string name; float volume = 1; };
//   constexpr JsonField<Pad> kPadFields[] = {json_member<&Pad::name>("name"),
//                                            json_member<&Pad::volume>("volume")};
//   Pad pad;
//   auto r = JsonReader::parse(text);
//   if (r) read_json_record(*r, JsonRecord<Pad>{"struct Pad", kPadFields}, pad);
//
// Any thread; a reader is used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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
  union {
    std::int64_t i;  // Int (negative integers)
    std::uint64_t u = 0;  // Uint (non-negative integers)
    double d;  // Float
  };
  std::uint32_t last = 0;  // the offset of the token's last byte in the text
  std::string_view text;  // String, Key; the number as written for Float (a view of the text or the reader's)
};

// Why a text or a record was refused.
enum class JsonProblem : std::uint8_t {
  None,
  Empty,          // nothing but white space
  ByteOrderMark,
  Syntax,         // not JSON
  EndOfInput,     // the text ends inside the value
  TrailingText,   // more than white space after the value
  DuplicateKey,   // `key` given twice
  UnknownKey,     // `key` is not one of the record's
  MissingKey,     // the required `key` is absent
  WrongShape,     // the record is neither an object nor an array
  WrongLength,    // the record's array form has too few or too many values
  BadValue,       // the value of `key` has the wrong type or range (also inside it)
};

struct JsonFailure {
  JsonProblem problem = JsonProblem::None;
  std::string key;           // the key concerned, for the key and value problems
  std::uint32_t line = 1;    // where the reader stood, from 1
  std::uint32_t column = 1;  // in bytes, from 1
  std::string message;       // parse_checked: the parser's own text, without the position
  std::vector<std::string> within;  // the keys of the records around `key`, the nearest first
};

struct JsonParseOptions {
  // Refuse a key given twice in any object, also inside values that a record
  // reader skips (otherwise only the keys a record knows are checked).
  bool unique_keys_everywhere = false;
};

class JsonReader {
 public:
  // Parses the whole input; a syntax error is returned with its position.
  static Result<JsonReader> parse(std::string_view bytes, JsonParseOptions options = {});
  // The same, a refusal as a JsonFailure.
  static expected<JsonReader, JsonFailure> parse_checked(std::string_view bytes, JsonParseOptions options = {});

  bool done() const { return pos_ >= tokens_.size(); }
  const JsonToken& peek() const { return tokens_[pos_]; }
  const JsonToken& next() { return tokens_[pos_++]; }
  // Skips one complete value (any depth, no limit).
  void skip_value();

  // Record readers note why they failed; the first note, the innermost, stays,
  // and the keys of the values around it that failed with it are kept too.
  void note_failure(JsonProblem problem, std::string_view key);
  // The noted problem and key of a failed read and where the reader stood.
  JsonFailure failure() const;

 private:
  std::string_view source_;
  std::unique_ptr<char[]> strings_;  // the decoded strings that had escapes
  std::vector<JsonToken> tokens_;
  size_t pos_ = 0;
  JsonProblem problem_ = JsonProblem::None;
  std::string_view problem_key_;  // a token's text or a field table's key
  std::vector<std::string> problem_within_;
};

// How a value is named in a message: "null", "boolean `true`", "integer `7`",
// "floating point `2.5`", "string \"loud\"", "sequence", "map".
std::string json_describe(const JsonToken& t);
// "invalid type: {what the value is}, expected {expected}".
std::string json_type_error(const JsonToken& found, std::string_view expected);

// ---- reading one value into a member ----
Result<void> json_read(JsonReader& r, std::string& out);
Result<void> json_read(JsonReader& r, std::filesystem::path& out);
Result<void> json_read(JsonReader& r, bool& out);
Result<void> json_read(JsonReader& r, std::int32_t& out);
Result<void> json_read(JsonReader& r, std::uint8_t& out);
Result<void> json_read(JsonReader& r, std::uint32_t& out);
Result<void> json_read(JsonReader& r, std::uint64_t& out);
Result<void> json_read(JsonReader& r, float& out);  // any number, nearest float, overflow gives infinity

// null gives none; anything else is read as T.
template <typename T>
Result<void> json_read(JsonReader& r, std::optional<T>& out);
// An array of any length.
template <typename T>
Result<void> json_read(JsonReader& r, std::vector<T>& out);
// An array of exactly N values.
template <typename T, std::size_t N>
Result<void> json_read(JsonReader& r, std::array<T, N>& out);

// ---- records ----
template <typename Record>
struct JsonField {
  std::string_view key;
  Result<void> (*read)(JsonReader&, Record&);
  bool required = false;
};

template <typename Record>
struct JsonRecord {
  std::string_view type_name;  // "struct PadSettings", named when the value is neither object nor array
  std::span<const JsonField<Record>> fields;
  std::size_t min_array = 0;       // the array form's least number of values
  bool unknown_keys_fail = false;  // refuse keys the table does not list
};

namespace detail {
template <typename M>
struct MemberOf;
template <typename C, typename T>
struct MemberOf<T C::*> {
  using record = C;
};
template <auto Member>
Result<void> read_member(JsonReader& r, typename MemberOf<decltype(Member)>::record& record) {
  return json_read(r, record.*Member);
}
// Counts the values left in an array whose opening bracket was read, up to
// and including its closing bracket.
std::size_t count_rest_of_array(JsonReader& r);
}  // namespace detail

// The field for a member read by json_read.
template <auto Member>
constexpr JsonField<typename detail::MemberOf<decltype(Member)>::record> json_member(std::string_view key,
                                                                                   bool required = false) {
  return {key, &detail::read_member<Member>, required};
}

// Reads a record at the reader's position into `out` (members not given keep
// what `out` held).
template <typename Record>
Result<void> read_json_record(JsonReader& r, const JsonRecord<Record>& shape, Record& out);

// ---- implementation of the templates ----
template <typename T>
Result<void> json_read(JsonReader& r, std::optional<T>& out) {
  if (!r.done() && r.peek().kind == JsonKind::Null) {
    r.next();
    out.reset();
    return {};
  }
  T value{};
  if (auto res = json_read(r, value); !res) return res;
  out = std::move(value);
  return {};
}

template <typename T>
Result<void> json_read(JsonReader& r, std::vector<T>& out) {
  const JsonToken& open = r.next();
  if (open.kind != JsonKind::BeginArray) return fail(json_type_error(open, "a sequence"));
  out.clear();
  while (r.peek().kind != JsonKind::EndArray)
    if (auto res = json_read(r, out.emplace_back()); !res) return res;
  r.next();
  return {};
}

template <typename T, std::size_t N>
Result<void> json_read(JsonReader& r, std::array<T, N>& out) {
  const JsonToken& open = r.next();
  if (open.kind != JsonKind::BeginArray)
    return fail(json_type_error(open, "an array of length " + std::to_string(N)));
  std::size_t n = 0;
  while (r.peek().kind != JsonKind::EndArray) {
    if (n == N)
      return fail("invalid length " + std::to_string(n + detail::count_rest_of_array(r)) +
                  ", expected fewer elements in array");
    if (auto res = json_read(r, out[n]); !res) return res;
    ++n;
  }
  r.next();
  if (n != N)
    return fail("invalid length " + std::to_string(n) + ", expected an array of length " + std::to_string(N));
  return {};
}

template <typename Record>
Result<void> read_json_record(JsonReader& r, const JsonRecord<Record>& shape, Record& out) {
  const auto& fields = shape.fields;
  const std::size_t count = fields.size();
  // Which keys were read: one bit each (tables have far fewer than 64 keys).
  if (count > 64) return fail("record " + std::string(shape.type_name) + " has more than 64 keys");
  std::uint64_t seen = 0;
  auto read_field = [&](std::size_t idx) -> Result<void> {
    seen |= std::uint64_t{1} << idx;
    auto res = fields[idx].read(r, out);
    if (!res) r.note_failure(JsonProblem::BadValue, fields[idx].key);
    return res;
  };
  if (r.done()) {
    r.note_failure(JsonProblem::WrongShape, {});
    return fail("unexpected end of the document");
  }
  const JsonToken& open = r.next();
  if (open.kind == JsonKind::BeginObject) {
    std::size_t hint = 0;  // files list the keys in table order: try the one after the last first
    while (true) {
      const JsonToken& key = r.next();
      if (key.kind == JsonKind::EndObject) break;
      std::size_t idx = count;
      for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = hint + n < count ? hint + n : hint + n - count;
        if (fields[i].key == key.text) {
          idx = i;
          break;
        }
      }
      if (idx == count) {
        if (shape.unknown_keys_fail) {
          r.note_failure(JsonProblem::UnknownKey, key.text);
          std::string known;
          for (std::size_t i = 0; i < count; ++i) known += (i ? ", `" : "`") + std::string(fields[i].key) + "`";
          return fail("unknown field `" + std::string(key.text) + "`, expected one of " + known);
        }
        r.skip_value();
        continue;
      }
      if (seen >> idx & 1) {
        r.note_failure(JsonProblem::DuplicateKey, fields[idx].key);
        return fail("duplicate field `" + std::string(fields[idx].key) + "`");
      }
      if (auto res = read_field(idx); !res) return res;
      hint = idx + 1 < count ? idx + 1 : 0;
    }
  } else if (open.kind == JsonKind::BeginArray) {
    std::size_t n = 0;
    while (r.peek().kind != JsonKind::EndArray) {
      if (n == count) {
        r.note_failure(JsonProblem::WrongLength, {});
        return fail("invalid length " + std::to_string(n + detail::count_rest_of_array(r)) +
                    ", expected fewer elements in array");
      }
      if (auto res = read_field(n); !res) return res;
      ++n;
    }
    r.next();
    if (n < shape.min_array) {
      r.note_failure(JsonProblem::WrongLength, {});
      return fail("invalid length " + std::to_string(n) + ", expected " + std::string(shape.type_name) + " with " +
                  std::to_string(shape.min_array) + " elements");
    }
  } else {
    r.note_failure(JsonProblem::WrongShape, {});
    return fail(json_type_error(open, shape.type_name));
  }
  for (std::size_t i = 0; i < count; ++i)
    if (fields[i].required && !(seen >> i & 1)) {
      r.note_failure(JsonProblem::MissingKey, fields[i].key);
      return fail("missing field `" + std::string(fields[i].key) + "`");
    }
  return {};
}

}  // namespace tarvik
