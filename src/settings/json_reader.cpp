/*
 * Turns JSON text into a flat list of tokens and hands typed values out of it. JsonReader::parse
 * runs nlohmann's SAX parser with a Collector as its handler, which appends one token per event to
 * the reader's own list. The read functions and skip_value then walk that list through one shared
 * position, so values have to be asked for in document order. A typed read consumes its token
 * before checking it, so a failed read leaves the position past the refused value. parse hands out
 * a reader only after the whole text was accepted, which is why the later walk can rely on
 * balanced brackets.
 */
#include "settings/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarvik {

namespace {
// Has the handler interface that sax_parse calls. A callback that returns true lets parsing go on;
// false stops it and makes sax_parse return false.
struct Collector {
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  std::vector<JsonToken>& out;
  std::string error;

  // The returned reference points into the vector and holds only until the next push, which may
  // reallocate.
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
    // The parser reports numbers with a minus sign here, so -0 arrives as 0 and becomes Uint. Int
    // tokens are therefore strictly negative, which lets read_u64 call an Int out of range without
    // looking at its value.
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
    // read_f32 rounds from these digits. An integer too large for 64 bits arrives here as well and
    // keeps its digits too.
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
    return true;
  }
  bool key(string_t& s) {
    push(JsonKind::Key).text = std::move(s);
    return true;
  }
  bool end_object() {
    push(JsonKind::EndObject);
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
    error = ex.what();
    return false;
  }
};

std::string type_error(std::string_view what, std::string_view expected, JsonKind found) {
  return std::string(what) + ": invalid type " + json_kind_name(found) + ", expected " + std::string(expected);
}
}  // namespace

std::string json_kind_name(JsonKind k) {
  switch (k) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return "boolean";
    case JsonKind::Int:
    case JsonKind::Uint: return "integer";
    case JsonKind::Float: return "floating point number";
    case JsonKind::String: return "string";
    case JsonKind::Key: return "key";
    case JsonKind::BeginObject: return "object";
    case JsonKind::EndObject: return "end of object";
    case JsonKind::BeginArray: return "array";
    case JsonKind::EndArray: return "end of array";
  }
  return "value";
}

Result<JsonReader> JsonReader::parse(std::string_view bytes) {
  // The SAX parser would silently skip a byte-order mark; the format has none.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return fail("byte-order mark at line 1 column 1");
  JsonReader r;
  r.tokens_.reserve(bytes.size() / 8 + 4);
  Collector c{r.tokens_, {}};
  // The last two arguments demand that nothing but white space follows the value and that comments
  // are refused.
  bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &c, nlohmann::json::input_format_t::json, true, false);
  if (!ok) return fail(c.error.empty() ? std::string("invalid JSON") : c.error);
  return r;
}

// Must start on the first token of a value. A scalar takes one step; for [1,{"a":2}] the depth
// runs 1, 1, 2, 2, 2, 1, 0 and the loop ends just past the closing bracket.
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

Result<std::string> JsonReader::read_string(std::string_view what) {
  const JsonToken& t = next();
  if (t.kind != JsonKind::String) return fail(type_error(what, "a string", t.kind));
  return t.text;
}

Result<std::optional<std::string>> JsonReader::read_optional_string(std::string_view what) {
  const JsonToken& t = next();
  if (t.kind == JsonKind::Null) return std::optional<std::string>();
  if (t.kind != JsonKind::String) return fail(type_error(what, "a string or null", t.kind));
  return std::optional<std::string>(t.text);
}

Result<bool> JsonReader::read_bool(std::string_view what) {
  const JsonToken& t = next();
  if (t.kind != JsonKind::Bool) return fail(type_error(what, "a boolean", t.kind));
  return t.boolean;
}

Result<std::int32_t> JsonReader::read_i32(std::string_view what) {
  const JsonToken& t = next();
  // Int is negative, so only the lower limit matters here, and Uint needs only the upper one:
  // -2147483648 passes, 2147483648 fails.
  if (t.kind == JsonKind::Int) {
    if (t.i < std::numeric_limits<std::int32_t>::min()) return fail(std::string(what) + ": integer out of range");
    return static_cast<std::int32_t>(t.i);
  }
  if (t.kind == JsonKind::Uint) {
    if (t.u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(std::string(what) + ": integer out of range");
    return static_cast<std::int32_t>(t.u);
  }
  return fail(type_error(what, "an i32", t.kind));
}

Result<std::uint64_t> JsonReader::read_u64(std::string_view what) {
  const JsonToken& t = next();
  if (t.kind == JsonKind::Uint) return t.u;
  if (t.kind == JsonKind::Int) return fail(std::string(what) + ": integer out of range");
  return fail(type_error(what, "a u64", t.kind));
}

Result<std::uint32_t> JsonReader::read_u32(std::string_view what) {
  // read_u64 already refuses negative numbers, so only the upper limit is left to test here.
  auto v = read_u64(what);
  if (!v) return fail(v.error());
  if (*v > std::numeric_limits<std::uint32_t>::max()) return fail(std::string(what) + ": integer out of range");
  return static_cast<std::uint32_t>(*v);
}

Result<std::uint8_t> JsonReader::read_u8(std::string_view what) {
  auto v = read_u64(what);
  if (!v) return fail(v.error());
  if (*v > 255) return fail(std::string(what) + ": integer out of range");
  return static_cast<std::uint8_t>(*v);
}

Result<float> JsonReader::read_f32(std::string_view what) {
  const JsonToken& t = next();
  switch (t.kind) {
    case JsonKind::Int: return static_cast<float>(t.i);
    case JsonKind::Uint: return static_cast<float>(t.u);
    case JsonKind::Float: {
      // Round once, from the digits as written, not through the double.
      float v = 0;
      auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      // from_chars leaves v unset in this case, so the double tells overflow from underflow: 1e39
      // gives infinity and 1e-50 gives zero. The sign is kept, so -1e39 gives minus infinity.
      if (r.ec == std::errc::result_out_of_range) {
        const float mag = std::fabs(t.d) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
        return std::signbit(t.d) ? -mag : mag;
      }
      if (r.ec != std::errc()) return static_cast<float>(t.d);
      return v;
    }
    default: return fail(type_error(what, "a number", t.kind));
  }
}

}  // namespace tarvik
