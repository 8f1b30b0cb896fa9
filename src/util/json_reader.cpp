#include "util/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "util/json_writer.h"

namespace tarvik {

namespace {
struct Collector {
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  std::vector<JsonToken>& out;
  bool unique_keys = false;
  std::string error;
  std::vector<std::vector<std::string>> open_keys;  // with unique_keys: the keys of each open object

  JsonToken& push(JsonKind k) {
    out.emplace_back();
    out.back().kind = k;
    return out.back();
  }
  bool null() {
    push(JsonKind::Null);
    return true;
  }
  bool boolean(bool v) {
    push(JsonKind::Bool).boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) {
    if (v >= 0) {
      push(JsonKind::Uint).u = static_cast<std::uint64_t>(v);
    } else {
      push(JsonKind::Int).i = v;
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    push(JsonKind::Uint).u = v;
    return true;
  }
  bool number_float(number_float_t v, const string_t& s) {
    auto& t = push(JsonKind::Float);
    t.d = v;
    t.text = s;
    return true;
  }
  bool string(string_t& s) {
    push(JsonKind::String).text = std::move(s);
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    push(JsonKind::BeginObject);
    if (unique_keys) open_keys.emplace_back();
    return true;
  }
  bool key(string_t& s) {
    if (unique_keys) {
      auto& keys = open_keys.back();
      for (const auto& k : keys)
        if (k == s) {
          error = "duplicate field `" + s + "`";
          return false;
        }
      keys.push_back(s);
    }
    push(JsonKind::Key).text = std::move(s);
    return true;
  }
  bool end_object() {
    push(JsonKind::EndObject);
    if (unique_keys) open_keys.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    push(JsonKind::BeginArray);
    return true;
  }
  bool end_array() {
    push(JsonKind::EndArray);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = syntax_error_text(ex.what());
    return false;
  }

  // The library's "[json.exception.parse_error.101] parse error at line 1,
  // column 2: {detail}" as "{detail} at line 1 column 2", the form of the
  // other read errors.
  static std::string syntax_error_text(std::string_view what) {
    const std::string_view at = " at line ";
    const auto a = what.find(at);
    const auto colon = what.find(": ", a == std::string_view::npos ? 0 : a);
    if (a == std::string_view::npos || colon == std::string_view::npos) return std::string(what);
    const std::string_view where = what.substr(a + at.size(), colon - a - at.size());  // "1, column 2"
    const auto comma = where.find(", column ");
    if (comma == std::string_view::npos) return std::string(what);
    return std::string(what.substr(colon + 2)) + " at line " + std::string(where.substr(0, comma)) + " column " +
           std::string(where.substr(comma + 9));
  }
};

// Gives the first `count` tokens the line and column of their last byte.
// The text up to them is known to be valid JSON, so the scan only needs to
// tell the lexical elements apart; they come in the order the SAX events did.
void locate_tokens(std::string_view text, std::vector<JsonToken>& tokens, std::size_t count) {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  std::size_t next = 0;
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
  auto close = [&] {
    tokens[next].line = line;
    tokens[next].column = column;
    ++next;
  };
  while (next < count && i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '}' || c == '[' || c == ']') {
      advance();
      close();
    } else if (c == '"') {
      advance();
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') advance();
        if (i < text.size()) advance();
      }
      if (i < text.size()) advance();
      close();
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') {
      advance();
    } else {  // a number or a literal: up to the next structural byte or white space
      while (i < text.size() && std::string_view(" \t\n\r,:]}").find(text[i]) == std::string_view::npos) advance();
      close();
    }
  }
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

Result<JsonReader> JsonReader::parse(std::string_view bytes, JsonParseOptions options) {
  // The SAX parser would silently skip a byte-order mark; the format has none.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return fail("byte-order mark at line 1 column 1");
  JsonReader r;
  r.tokens_.reserve(bytes.size() / 8 + 4);
  Collector c{r.tokens_, options.unique_keys_everywhere, {}, {}};
  bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &c, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    if (!c.error.empty() && c.error.starts_with("duplicate field")) {
      // The collector refused the key that would have been the next token.
      r.tokens_.emplace_back();
      locate_tokens(bytes, r.tokens_, r.tokens_.size());
      r.pos_ = r.tokens_.size();
      return fail(c.error + r.position_text());
    }
    return fail(c.error.empty() ? std::string("invalid JSON") : c.error);
  }
  locate_tokens(bytes, r.tokens_, r.tokens_.size());
  return r;
}

std::string JsonReader::position_text() const {
  if (tokens_.empty()) return {};
  const JsonToken& t = tokens_[pos_ == 0 ? 0 : std::min(pos_, tokens_.size()) - 1];
  return " at line " + std::to_string(t.line) + " column " + std::to_string(t.column);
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
  out = t.text;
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
