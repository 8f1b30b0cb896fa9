#include "util/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "util/json_writer.h"

namespace tarvik {

namespace {
// Turns the SAX events into tokens. Strings, keys and the digits of floats are
// copied into one buffer as large as the text (their decoded forms never take
// more room than they do in it), so no token needs an allocation of its own.
struct Collector {
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Collector(std::vector<JsonToken>& tokens, char* string_buffer, bool unique)
      : out(tokens), strings(string_buffer), unique_keys(unique) {}

  std::vector<JsonToken>& out;
  char* strings;  // the next free byte of the string buffer
  bool unique_keys = false;
  std::size_t depth = 0;
  bool value_done = false;  // the top-level value is complete
  std::size_t error_offset = 0;  // with `error` from the parser: the bytes it had read
  std::string error;
  bool duplicate = false;      // with unique_keys: a key was given twice
  std::string duplicate_key;  // and which
  std::vector<std::vector<std::string_view>> open_keys;  // with unique_keys: the keys of each open object

  JsonToken& push(JsonKind k) {
    JsonToken& t = out.emplace_back();
    t.kind = k;
    return t;
  }
  std::string_view keep(const string_t& s) {
    char* at = strings;
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    strings += s.size();
    return {at, s.size()};
  }
  bool scalar_done() {
    if (depth == 0) value_done = true;
    return true;
  }
  bool null() {
    push(JsonKind::Null);
    return scalar_done();
  }
  bool boolean(bool v) {
    push(JsonKind::Bool).boolean = v;
    return scalar_done();
  }
  bool number_integer(number_integer_t v) {
    if (v >= 0) {
      push(JsonKind::Uint).u = static_cast<std::uint64_t>(v);
    } else {
      push(JsonKind::Int).i = v;
    }
    return scalar_done();
  }
  bool number_unsigned(number_unsigned_t v) {
    push(JsonKind::Uint).u = v;
    return scalar_done();
  }
  bool number_float(number_float_t v, const string_t& s) {
    auto& t = push(JsonKind::Float);
    t.d = v;
    t.text = keep(s);
    return scalar_done();
  }
  bool string(string_t& s) {
    push(JsonKind::String).text = keep(s);
    return scalar_done();
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    push(JsonKind::BeginObject);
    ++depth;
    if (unique_keys) open_keys.emplace_back();
    return true;
  }
  bool key(string_t& s) {
    if (unique_keys) {
      auto& keys = open_keys.back();
      for (const auto& k : keys)
        if (k == s) {
          error = "duplicate field `" + s + "`";
          duplicate = true;
          duplicate_key = s;
          return false;
        }
      push(JsonKind::Key).text = keep(s);
      keys.push_back(out.back().text);
      return true;
    }
    push(JsonKind::Key).text = keep(s);
    return true;
  }
  bool end_object() {
    push(JsonKind::EndObject);
    if (unique_keys) open_keys.pop_back();
    --depth;
    return scalar_done();
  }
  bool start_array(std::size_t) {
    push(JsonKind::BeginArray);
    ++depth;
    return true;
  }
  bool end_array() {
    push(JsonKind::EndArray);
    --depth;
    return scalar_done();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_offset = position;
    error = syntax_detail(ex.what());
    return false;
  }

  // The {detail} of the library's "[json.exception.parse_error.101] parse
  // error at line 1, column 2: {detail}"; the position is counted apart.
  static std::string syntax_detail(std::string_view what) {
    const auto a = what.find(" at line ");
    const auto colon = what.find(": ", a == std::string_view::npos ? 0 : a);
    if (a == std::string_view::npos || colon == std::string_view::npos) return std::string(what);
    return std::string(what.substr(colon + 2));
  }
};

struct LineColumn {
  std::uint32_t line = 1, column = 1;
};

// The line and column of the `offset`-th byte read, counted as the parser
// counts them: a column is a byte, a read past the end is one more column.
LineColumn line_column_of(std::string_view text, std::size_t offset) {
  const std::size_t n = std::min(offset, text.size());
  const std::string_view head = text.substr(0, n);
  const auto lines = static_cast<std::uint32_t>(std::count(head.begin(), head.end(), '\n'));
  const std::size_t last = head.rfind('\n');
  const std::size_t start = last == std::string_view::npos ? 0 : last + 1;
  return {lines + 1, static_cast<std::uint32_t>(offset - start)};
}

// Where the `index`-th token ends (its last byte). The text up to it is known
// to be valid JSON, so the scan only needs to tell the lexical elements
// apart; they come in the order the SAX events did.
LineColumn locate_token(std::string_view text, std::size_t index) {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  std::size_t found = 0;
  std::size_t i = 0;
  auto advance = [&] {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
    ++i;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '}' || c == '[' || c == ']') {
      advance();
    } else if (c == '"') {
      advance();
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') advance();
        if (i < text.size()) advance();
      }
      if (i < text.size()) advance();
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') {
      advance();
      continue;
    } else {  // a number or a literal: up to the next structural byte or white space
      while (i < text.size() && std::string_view(" \t\n\r,:]}").find(text[i]) == std::string_view::npos) advance();
    }
    if (found++ == index) break;
  }
  return {line, column};
}

std::string double_text(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

unexpected<std::string> out_of_range(const JsonToken& t, std::string_view expected) {
  return fail("invalid value: " + json_describe(t) + ", expected " + std::string(expected));
}

// An integer token within [lo, hi], or the type or range message for `expected`.
template <typename T>
Result<T> read_integer(JsonReader& r, std::string_view expected) {
  const JsonToken& t = r.next();
  if (t.kind == JsonKind::Int) {
    if (t.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return out_of_range(t, expected);
    return static_cast<T>(t.i);
  }
  if (t.kind == JsonKind::Uint) {
    if (t.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range(t, expected);
    return static_cast<T>(t.u);
  }
  return fail(json_type_error(t, expected));
}

template <typename T>
Result<void> read_integer_into(JsonReader& r, T& out, std::string_view expected) {
  auto v = read_integer<T>(r, expected);
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}

}  // namespace

std::string json_describe(const JsonToken& t) {
  switch (t.kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return std::string("boolean `") + (t.boolean ? "true" : "false") + "`";
    case JsonKind::Int: return "integer `" + std::to_string(t.i) + "`";
    case JsonKind::Uint: return "integer `" + std::to_string(t.u) + "`";
    case JsonKind::Float: return "floating point `" + double_text(t.d) + "`";
    case JsonKind::String: {
      std::string out = "string ";
      append_json_string(out, t.text);
      return out;
    }
    case JsonKind::Key: return "key";
    case JsonKind::BeginObject: return "map";
    case JsonKind::EndObject: return "end of map";
    case JsonKind::BeginArray: return "sequence";
    case JsonKind::EndArray: return "end of sequence";
  }
  return "value";
}

std::string json_type_error(const JsonToken& found, std::string_view expected) {
  return "invalid type: " + json_describe(found) + ", expected " + std::string(expected);
}

std::size_t detail::count_rest_of_array(JsonReader& r) {
  std::size_t n = 0;
  while (r.peek().kind != JsonKind::EndArray) {
    r.skip_value();
    ++n;
  }
  r.next();
  return n;
}

expected<JsonReader, JsonFailure> JsonReader::parse_checked(std::string_view bytes, JsonParseOptions options) {
  auto refuse = [](JsonProblem problem, std::string message, LineColumn at, std::string key = {}) {
    return unexpected(JsonFailure{problem, std::move(key), at.line, at.column, std::move(message)});
  };
  // The SAX parser would silently skip a byte-order mark; the format has none.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return refuse(JsonProblem::ByteOrderMark, "byte-order mark", {});
  JsonReader r;
  r.source_ = bytes;
  r.strings_ = std::make_unique_for_overwrite<char[]>(bytes.size());
  r.tokens_.reserve(bytes.size() / 8 + 4);
  Collector c(r.tokens_, r.strings_.get(), options.unique_keys_everywhere);
  if (nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &c, nlohmann::json::input_format_t::json, true, false))
    return r;
  if (c.duplicate) {
    // The collector refused the key that would have been the next token.
    return refuse(JsonProblem::DuplicateKey, std::move(c.error), locate_token(bytes, r.tokens_.size()),
                  std::move(c.duplicate_key));
  }
  if (c.error.empty()) return refuse(JsonProblem::Syntax, "invalid JSON", {});
  JsonProblem problem = JsonProblem::Syntax;
  if (bytes.find_first_not_of(" \t\n\r") == std::string_view::npos)
    problem = JsonProblem::Empty;
  else if (c.value_done)
    problem = JsonProblem::TrailingText;
  else if (c.error_offset > bytes.size())
    problem = JsonProblem::EndOfInput;
  return refuse(problem, std::move(c.error), line_column_of(bytes, c.error_offset));
}

Result<JsonReader> JsonReader::parse(std::string_view bytes, JsonParseOptions options) {
  auto r = parse_checked(bytes, options);
  if (!r) {
    const JsonFailure& f = r.error();
    return fail(f.message + " at line " + std::to_string(f.line) + " column " + std::to_string(f.column));
  }
  return std::move(*r);
}

void JsonReader::note_failure(JsonProblem problem, std::string_view key) {
  if (problem_ != JsonProblem::None) return;
  problem_ = problem;
  problem_key_ = key;
}

JsonFailure JsonReader::failure() const {
  JsonFailure f;
  f.problem = problem_ == JsonProblem::None ? JsonProblem::BadValue : problem_;
  f.key = std::string(problem_key_);
  if (!tokens_.empty()) {  // the token read last; the first one before any
    const LineColumn at = locate_token(source_, pos_ == 0 ? 0 : std::min(pos_, tokens_.size()) - 1);
    f.line = at.line;
    f.column = at.column;
  }
  return f;
}

void JsonReader::skip_value() {
  size_t depth = 0;
  do {
    switch (tokens_[pos_++].kind) {
      case JsonKind::BeginObject:
      case JsonKind::BeginArray: ++depth; break;
      case JsonKind::EndObject:
      case JsonKind::EndArray: --depth; break;
      default: break;
    }
  } while (depth > 0);
}

Result<void> json_read(JsonReader& r, std::string& out) {
  const JsonToken& t = r.next();
  if (t.kind != JsonKind::String) return fail(json_type_error(t, "a string"));
  out.assign(t.text);
  return {};
}

Result<void> json_read(JsonReader& r, std::filesystem::path& out) {
  const JsonToken& t = r.next();
  if (t.kind != JsonKind::String) return fail(json_type_error(t, "path string"));
  out = std::filesystem::path(t.text);
  return {};
}

Result<void> json_read(JsonReader& r, bool& out) {
  const JsonToken& t = r.next();
  if (t.kind != JsonKind::Bool) return fail(json_type_error(t, "a boolean"));
  out = t.boolean;
  return {};
}

Result<void> json_read(JsonReader& r, std::int32_t& out) { return read_integer_into(r, out, "i32"); }
Result<void> json_read(JsonReader& r, std::uint8_t& out) { return read_integer_into(r, out, "u8"); }
Result<void> json_read(JsonReader& r, std::uint32_t& out) { return read_integer_into(r, out, "u32"); }
Result<void> json_read(JsonReader& r, std::uint64_t& out) { return read_integer_into(r, out, "u64"); }

Result<void> json_read(JsonReader& r, float& out) {
  const JsonToken& t = r.next();
  switch (t.kind) {
    case JsonKind::Int: out = static_cast<float>(t.i); return {};
    case JsonKind::Uint: out = static_cast<float>(t.u); return {};
    case JsonKind::Float: {
      // Round once, from the digits as written, not through the double.
      float v = 0;
      auto res = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      if (res.ec == std::errc::result_out_of_range) {
        const float mag = std::fabs(t.d) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
        out = std::signbit(t.d) ? -mag : mag;
      } else {
        out = res.ec == std::errc() ? v : static_cast<float>(t.d);
      }
      return {};
    }
    default: return fail(json_type_error(t, "f32"));
  }
}

}  // namespace tarvik
