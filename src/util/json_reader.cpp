/*
 * Reads JSON in two stages: the whole text is first checked and cut into a flat list of tokens,
 * then typed readers take those tokens one after another. JsonReader::parse_checked runs the
 * Tokenizer, which writes straight into the reader's token list and string buffer; parse does the
 * same but folds a failure into one line of text. The json_read overloads each take one token and
 * either convert it or return a message naming what was found and what was expected. Token texts
 * are views into the source bytes or the string buffer, so the source must outlive the reader's
 * use. Positions are kept as byte offsets and become line and column only when a failure is
 * reported.
 */
#include "util/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <array>
#include <cstring>

#include "util/json_writer.h"

namespace tarvik {

namespace {

// Bytes that stand for themselves inside a string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  // 0x7F counts as plain too, since JSON forbids only control characters below 0x20. Bytes from
  // 0x80 up stay false and go through the UTF-8 check.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, which hex4 takes as the sign to refuse.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one to four bytes at w and returns the place after them; the caller provides the room and
// never passes a surrogate. U+20AC becomes E2 82 AC.
char* put_utf8(char* w, char32_t cp) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

// Whether a number as written (valid JSON) is at least 1 in magnitude: which
// way a double out of range went.
bool at_least_one(std::string_view digits) {
  std::size_t i = digits.starts_with('-') ? 1 : 0;
  // Positions count digits only, not the point, so int_digits - first - 1 is the power of ten of
  // the first non-zero digit.
  std::int64_t int_digits = 0, first = -1, position = 0;  // `first`: where the first non-zero digit stands
  bool fraction = false;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    if (digits[i] == '.') {
      fraction = true;
      continue;
    }
    if (!fraction) ++int_digits;
    if (first < 0 && digits[i] != '0') first = position;
    ++position;
  }
  // Only zeros: the value is zero whatever the exponent says.
  if (first < 0) return false;
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    ++i;
    const bool negative = digits[i] == '-';
    if (digits[i] == '+' || digits[i] == '-') ++i;
    // The cap keeps a very long exponent from overflowing the 64-bit sum.
    for (; i < digits.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (digits[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // For "0.001e5", int_digits = 1, first = 3 and exponent = 5, giving 2: the value is 100, so
  // true. "1e-400" gives -400, so false.
  return int_digits - first - 1 + exponent >= 0;
}

// The strict tokenizer: RFC 8259 (no comments, no trailing commas, UTF-8 in
// strings checked, nothing but white space after the value), any depth
// without recursion. A string without escapes is a view of the text itself;
// one with escapes is decoded into a buffer as large as the text (a decoded
// string never takes more room than it does there).
class Tokenizer {
 public:
  // Holds references to the caller's token list and buffer and fills them in place; after a failed
  // run the list keeps the tokens pushed so far.
  Tokenizer(std::string_view text, std::vector<JsonToken>& out, std::unique_ptr<char[]>& strings, bool unique_keys)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), out_(out), strings_(strings),
        unique_keys_(unique_keys) {}

  // The failure when run() returned false.
  JsonProblem problem = JsonProblem::None;
  // Carries no position; parse_checked turns error_read into line and column separately.
  std::string message;
  std::size_t error_read = 0;  // bytes read up to and with the one refused; one past the end at the end
  std::string duplicate_key;

  // Each turn of the outer loop reads one value or opens one container, and the inner loop then
  // closes whatever that value completes. A vector of flags stands in for the call stack, so deep
  // nesting costs memory on the heap rather than stack.
  bool run() {
    skip_white_space();
    if (p_ == end_) {
      // Set before at_end, which fills in a problem only where none is noted yet.
      problem = JsonProblem::Empty;
      return at_end("expected a value");
    }
    std::vector<bool> in_object;  // the open containers, innermost last
    while (true) {
      if (p_ == end_) return at_end("expected a value");
      const char c = *p_;
      bool complete = true;
      if (c == '{' || c == '[') {
        const bool object = c == '{';
        push(object ? JsonKind::BeginObject : JsonKind::BeginArray, p_);
        ++p_;
        skip_white_space();
        // An empty container is complete at once and never enters in_object or open_keys_, so
        // neither needs popping for it.
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          push(object ? JsonKind::EndObject : JsonKind::EndArray, p_);
          ++p_;
        } else {
          in_object.push_back(object);
          if (object) {
            // open_keys_ has one entry for each open non-empty object; it must grow before key(),
            // which looks at the last entry.
            if (unique_keys_) open_keys_.emplace_back();
            if (!key()) return false;
          }
          complete = false;
        }
      } else if (!scalar()) {
        return false;
      }
      // A container was just opened: go round again for its first element, or for the value of the
      // key just read.
      if (!complete) continue;
      // After a complete value: close what it completes, or take the comma before the next.
      while (true) {
        skip_white_space();
        if (in_object.empty()) {
          if (p_ == end_) return true;
          problem = JsonProblem::TrailingText;
          return refuse(p_, "expected the end of the text");
        }
        if (p_ == end_) return at_end(in_object.back() ? "expected ',' or '}'" : "expected ',' or ']'");
        const bool object = in_object.back();
        if (*p_ == ',') {
          ++p_;
          skip_white_space();
          // In an object a key must follow the comma, and in an array the outer loop demands a
          // value, so "[1,]" and a trailing comma before '}' are both refused.
          if (object && !key()) return false;
          break;
        }
        if (*p_ != (object ? '}' : ']')) return refuse(p_, object ? "expected ',' or '}'" : "expected ',' or ']'");
        push(object ? JsonKind::EndObject : JsonKind::EndArray, p_);
        ++p_;
        in_object.pop_back();
        if (object && unique_keys_) open_keys_.pop_back();
      }
    }
  }

 private:
  // The reference returned is good only until the next push, which may move the list. `last`
  // points at the token's final byte; its offset fits 32 bits because parse_checked refuses longer
  // texts.
  JsonToken& push(JsonKind kind, const char* last) {
    JsonToken& t = out_.emplace_back();
    t.kind = kind;
    t.last = static_cast<std::uint32_t>(last - begin_);
    return t;
  }
  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Returns false so that callers can return it directly. A more precise problem set beforehand,
  // such as TrailingText, is kept.
  bool refuse(const char* at, std::string_view what) {
    if (problem == JsonProblem::None) problem = JsonProblem::Syntax;
    message = "syntax error: " + std::string(what);
    error_read = static_cast<std::size_t>(at - begin_) + 1;
    return false;
  }
  bool at_end(std::string_view what) {
    if (problem == JsonProblem::None) problem = JsonProblem::EndOfInput;
    message = "syntax error: unexpected end of the text; " + std::string(what);
    error_read = static_cast<std::size_t>(end_ - begin_) + 1;
    return false;
  }

  // A key, its colon and the white space up to its value.
  bool key() {
    if (p_ == end_) return at_end("expected a string as key");
    if (*p_ != '"') return refuse(p_, "expected a string as key");
    if (!string(JsonKind::Key)) return false;
    if (unique_keys_) {
      auto& keys = open_keys_.back();
      const std::string_view k = out_.back().text;
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) {
        problem = JsonProblem::DuplicateKey;
        duplicate_key = std::string(k);
        message = "duplicate field `" + duplicate_key + "`";
        // The position must be taken from the key's token before that token is dropped.
        error_read = out_.back().last + std::size_t{1};
        out_.pop_back();
        return false;
      }
      keys.push_back(k);
    }
    skip_white_space();
    if (p_ == end_) return at_end("expected ':'");
    if (*p_ != ':') return refuse(p_, "expected ':'");
    ++p_;
    skip_white_space();
    return true;
  }

  // The first byte alone decides the kind; a stray ']' or ',' where a value belongs ends up in the
  // last line.
  bool scalar() {
    const char c = *p_;
    if (c == '"') return string(JsonKind::String);
    if (c == '-' || is_digit(c)) return number();
    if (c == 't') return literal("true", JsonKind::Bool, true);
    if (c == 'f') return literal("false", JsonKind::Bool, false);
    if (c == 'n') return literal("null", JsonKind::Null, false);
    return refuse(p_, "expected a value");
  }

  // Checks only the word itself: in "truex" the token for true is pushed, and run() then refuses
  // the 'x'.
  bool literal(std::string_view word, JsonKind kind, bool value) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i == end_) return at_end("invalid literal");
      if (p_[i] != word[i]) return refuse(p_ + i, "invalid literal");
    }
    push(kind, p_ + word.size() - 1).boolean = value;
    p_ += word.size();
    return true;
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return at_end("invalid number");
    // A leading zero stands alone, so "01" yields the number 0 and run() refuses the '1' that
    // follows.
    if (*p_ == '0') {
      ++p_;
    } else if (is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      return refuse(p_, "invalid number");
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_) return at_end("invalid number");
      if (!is_digit(*p_)) return refuse(p_, "invalid number");
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return at_end("invalid number");
      if (!is_digit(*p_)) return refuse(p_, "invalid number");
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    const std::string_view digits(start, static_cast<std::size_t>(p_ - start));
    if (integer) {
      // Integers beyond 64 bits are read as floating point, as the grammar allows.
      if (*start == '-') {
        std::int64_t v = 0;
        // Fails only when the value does not fit; the code then falls through to the
        // floating-point reading below.
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          if (v == 0) {
            // Zero is stored as Uint, so an Int token is always negative; read_integer relies on
            // that.
            push(JsonKind::Uint, p_ - 1).u = 0;  // "-0"
          } else {
            push(JsonKind::Int, p_ - 1).i = v;
          }
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          push(JsonKind::Uint, p_ - 1).u = v;
          return true;
        }
      }
    }
    // from_chars leaves d untouched when the result is out of range, so the digits themselves must
    // tell overflow from underflow: "1e400" is refused, "-1e-400" becomes -0.0.
    double d = 0;
    if (std::from_chars(start, p_, d).ec == std::errc::result_out_of_range) {
      // Beyond the largest double is refused, below the smallest is zero.
      if (at_least_one(digits)) return refuse(p_ - 1, "number out of range");
      d = *start == '-' ? -0.0 : 0.0;
    }
    JsonToken& t = push(JsonKind::Float, p_ - 1);
    t.d = d;
    // The digits are kept so that the float reader can round from them again.
    t.text = digits;
    return true;
  }

  // A string at the opening quote.
  bool string(JsonKind kind) {
    // Takes runs of plain bytes in one go and stops only at a quote, an escape, a control
    // character or a multi-byte sequence. While w is null nothing is copied, and the token can
    // point straight into the source.
    ++p_;
    const char* start = p_;
    char* w = nullptr;  // the decoded form, once an escape needs one
    char* w_start = nullptr;
    while (true) {
      const char* run = p_;
      while (p_ < end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
      if (w) {
        std::memcpy(w, run, static_cast<std::size_t>(p_ - run));
        w += p_ - run;
      }
      if (p_ == end_) return at_end("missing closing quote of a string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return refuse(p_, "control character in a string (it must be escaped)");
      if (c == '\\') {
        if (!w) {
          if (!strings_) strings_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(end_ - begin_));
          w_start = w = strings_.get() + strings_used_;
          // The part before the first escape was not copied so far; from here on each piece goes
          // to w.
          std::memcpy(w, start, static_cast<std::size_t>(p_ - start));
          w += p_ - start;
        }
        if (!escape(w)) return false;
        continue;
      }
      const std::size_t n = utf8_sequence();
      if (n == 0) return false;
      if (w) {
        std::memcpy(w, p_, n);
        w += n;
      }
      p_ += n;
    }
    // p_ is at the closing quote, which makes that quote the token's last byte.
    JsonToken& t = push(kind, p_);
    if (w) {
      t.text = std::string_view(w_start, static_cast<std::size_t>(w - w_start));
      // Room is claimed only once the string is complete; the next decoded string starts right
      // behind it.
      strings_used_ += static_cast<std::size_t>(w - w_start);
    } else {
      t.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    ++p_;
    return true;
  }

  // One escape at the backslash, decoded at w.
  bool escape(char*& w) {
    ++p_;
    if (p_ == end_) return at_end("missing closing quote of a string");
    const char c = *p_;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        // hex4 has moved past the fourth digit, so p_ - 1 points at the last digit of the refused
        // escape.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return refuse(p_ - 1, "a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          constexpr std::string_view kPair = "a high surrogate must be followed by a low one";
          if (p_ == end_) return at_end(kPair);
          if (*p_ != '\\') return refuse(p_, kPair);
          if (++p_ == end_) return at_end(kPair);
          if (*p_ != 'u') return refuse(p_, kPair);
          char32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return refuse(p_ - 1, kPair);
          // Each half brings ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        w = put_utf8(w, cp);
        // hex4 already moved p_ past the escape, so this skips the ++p_ the one-letter escapes
        // need.
        return true;
      }
      default: return refuse(p_, "invalid escape in a string");
    }
    *w++ = plain;
    ++p_;
    return true;
  }

  // The four hex digits after "\u" (p_ at the 'u'), leaving p_ after them.
  bool hex4(char32_t& cp) {
    ++p_;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) return at_end("'\\u' must be followed by 4 hex digits");
      const int h = hex_value(*p_);
      if (h < 0) return refuse(p_, "'\\u' must be followed by 4 hex digits");
      cp = cp << 4 | static_cast<char32_t>(h);
    }
    return true;
  }

  // The length of the well-formed UTF-8 sequence at p_ (no overlong forms, no
  // surrogates, nothing above U+10FFFF), or 0 with the failure noted.
  std::size_t utf8_sequence() {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char c = u[0];
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F a
      // surrogate. F0 and F4 below are narrowed likewise against overlong forms and values above
      // U+10FFFF. C0 and C1 could only start overlong forms, hence the start at C2.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      refuse(p_, "invalid UTF-8 in a string");
      return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
      if (p_ + i == end_) {
        at_end("missing closing quote of a string");
        return 0;
      }
      const unsigned char b = u[i];
      if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) {
        refuse(p_ + i, "invalid UTF-8 in a string");
        return 0;
      }
    }
    return n;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<JsonToken>& out_;
  std::unique_ptr<char[]>& strings_;
  // Bytes of strings_ taken by finished strings.
  std::size_t strings_used_ = 0;
  bool unique_keys_;
  std::vector<std::vector<std::string_view>> open_keys_;  // with unique_keys_: the keys of each open object
};

struct LineColumn {
  std::uint32_t line = 1, column = 1;
};

// The line and column of the `read`-th byte: a column is a byte, a read past
// the end is one more column.
LineColumn line_column_of(std::string_view text, std::size_t read) {
  const std::size_t n = std::min(read, text.size());
  const std::string_view head = text.substr(0, n);
  const auto lines = static_cast<std::uint32_t>(std::count(head.begin(), head.end(), '\n'));
  const std::size_t last = head.rfind('\n');
  const std::size_t start = last == std::string_view::npos ? 0 : last + 1;
  return {lines + 1, static_cast<std::uint32_t>(read - start)};
}

std::string double_text(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Keeps a whole number recognisable as floating point in messages: 3 is shown as "3.0".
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
    // Int tokens are negative, so only the lower bound matters; for an unsigned T the minimum is 0
    // and each of them is refused.
    if (t.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return out_of_range(t, expected);
    return static_cast<T>(t.i);
  }
  if (t.kind == JsonKind::Uint) {
    // Uint tokens are never negative, so only the upper bound matters: 300 for a u8 gives "invalid
    // value: integer `300`, expected u8".
    if (t.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range(t, expected);
    return static_cast<T>(t.u);
  }
  // Float tokens land here, so 1.0 is no integer, and neither is a whole number too large for 64
  // bits.
  return fail(json_type_error(t, expected));
}

template <typename T>
Result<void> read_integer_into(JsonReader& r, T& out, std::string_view expected) {
  auto v = read_integer<T>(r, expected);
  if (!v) return fail(std::move(v).error());
  // Reached only on success; after a failure `out` keeps its old value.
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

// Must be called between two elements of an array; it also takes the closing token. After reading
// 1 from [1,[2,3],4] it returns 2, as a nested array counts once.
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
    return unexpected(JsonFailure{problem, std::move(key), at.line, at.column, std::move(message), {}});
  };
  if (bytes.starts_with("\xEF\xBB\xBF")) return refuse(JsonProblem::ByteOrderMark, "byte-order mark", {});
  // Token offsets are 32-bit, and error positions reach one past the end, so the size must stay
  // below the maximum.
  if (bytes.size() >= std::numeric_limits<std::uint32_t>::max())
    return refuse(JsonProblem::Syntax, "text too long", {});
  JsonReader r;
  // Kept because failure() counts lines in it later.
  r.source_ = bytes;
  // A rough guess at the number of tokens to spare regrowth; the list still grows when it is too
  // low.
  r.tokens_.reserve(bytes.size() / 16 + 4);
  Tokenizer t(bytes, r.tokens_, r.strings_, options.unique_keys_everywhere);
  if (t.run()) return r;
  return refuse(t.problem, std::move(t.message), line_column_of(bytes, t.error_read), std::move(t.duplicate_key));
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
  // A record met a value of another type: that is the wrong value of the key
  // holding it (only the whole document's shape stays a shape problem).
  if (problem_ == JsonProblem::WrongShape && problem_key_.empty() && problem == JsonProblem::BadValue &&
      !key.empty()) {
    problem_ = problem;
    problem_key_ = key;
    return;
  }
  if (problem_ != JsonProblem::None) {
    // The first problem stays the reported one; later calls only add their key to the list, in the
    // order they come.
    if (problem == JsonProblem::BadValue && !key.empty()) problem_within_.emplace_back(key);
    return;
  }
  problem_ = problem;
  problem_key_ = key;
}

JsonFailure JsonReader::failure() const {
  JsonFailure f;
  // A caller may ask without having noted anything; the failure then counts as a bad value.
  f.problem = problem_ == JsonProblem::None ? JsonProblem::BadValue : problem_;
  f.key = std::string(problem_key_);
  f.within = problem_within_;
  if (!tokens_.empty()) {  // the token read last; the first one before any
    const JsonToken& t = tokens_[pos_ == 0 ? 0 : std::min(pos_, tokens_.size()) - 1];
    const LineColumn at = line_column_of(source_, t.last + std::size_t{1});
    f.line = at.line;
    f.column = at.column;
  }
  return f;
}

// The next token must start a value: at an end token depth would wrap below zero. A scalar is done
// after one turn, a container when its own end brings depth back to 0. No bounds check is needed
// within a value, since the tokenizer leaves containers balanced.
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
  // The token is taken before its kind is checked, so failure() afterwards points at the refused
  // one. The other overloads work the same way.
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
    // Whole numbers are accepted for a float and rounded to the nearest one it can hold: 16777217
    // becomes 16777216.
    case JsonKind::Int: out = static_cast<float>(t.i); return {};
    case JsonKind::Uint: out = static_cast<float>(t.u); return {};
    case JsonKind::Float: {
      // Round once, from the digits as written, not through the double.
      float v = 0;
      auto res = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      if (res.ec == std::errc::result_out_of_range) {
        // Fits a double but not a float, so the double tells the direction: 1e39 becomes infinity
        // and 1e-50 becomes zero, each with its sign. This is no failure here, unlike a number
        // beyond the double range, which the tokenizer refuses.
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
