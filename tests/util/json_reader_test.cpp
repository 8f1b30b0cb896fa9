#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tarvik::json_reader_test {
namespace {

// The tokenizer takes exactly the texts an RFC 8259 parser takes: nlohmann's
// strict parser is the judge.
TEST(JsonReader, AcceptsWhatTheGrammarAllowsAndNothingElse) {
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const std::string cases[] = {
      "", " \n\t\r", "null", "true", "false", "nul", "nulL", "truex", "True", "0", "-0", "01", "-01", "-", "1.",
      ".5", "1e", "1e+", "1E-2", "+1", "0x10", "1.5e300", "1e400", "-1e400", "1e-400", "-1e-400", "1e999999999999999999999", "0e99999", "18446744073709551616",
      "-9223372036854775809", "[1,]", "[,1]", "[1 2]", "[1,,2]", "[", "]", "{", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}",
      "{1:2}", "{\"a\":1 \"b\":2}", "{\"a\":{\"b\":[{}]}}", "\"abc", "\"a\\qb\"", "\"\\u12\"", "\"\\u12G4\"",
      "\"\\uD800\"", "\"\\uDC00\"", "\"\\uD83D\\uDE00\"", "\"\\uD83D\\u0041\"", "\"\\uD83D\"x", "\"\\u0000\"",
      "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\x01\"", "\"\x7f\"", "\"\t\"", "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC0\xAF\"",
      "\"\xC1\xBF\"", "\"\xE0\x80\xAF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"",
      "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", "\"\xFF\"", "\xC3\xA9", "[1]x",
      "[1] ", "{} {}", "1 2", "/* c */ 1", "[1] // c", "[\"a\" , 1 ,{ \"k\" : null } ]", deep, deep + "]",
      std::string(1, '\0'), std::string("\"a\0b\"", 5), "\"a\nb\"", "[1\v]", "\f1",
  };
  for (const std::string& text : cases) {
    const bool ours = JsonReader::parse(text).has_value();
    EXPECT_EQ(ours, nlohmann::json::accept(text)) << text.substr(0, 40);
  }
}

// Numbers come out in the kind the record readers expect: non-negative
// integers unsigned, negative ones signed, everything else (also integers
// beyond 64 bits) floating point with the digits as written; beyond the
// largest double is refused (above), below the smallest is zero.
TEST(JsonReader, NumbersAndStringsAsWritten) {
  const std::string text =
      "[-0, 18446744073709551615, -9223372036854775808, 18446744073709551616, -1e-400, 2.50, "
      "\"plain\", \"a\\n\\u00e9\\ud83d\\ude00\\/\", \"\\u0000\"]";
  auto r = JsonReader::parse(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->next().kind, JsonKind::BeginArray);
  const JsonToken& zero = r->next();
  EXPECT_EQ(zero.kind, JsonKind::Uint);
  EXPECT_EQ(zero.u, 0u);
  EXPECT_EQ(r->next().u, 18446744073709551615u);
  const JsonToken& min = r->next();
  EXPECT_EQ(min.kind, JsonKind::Int);
  EXPECT_EQ(min.i, std::numeric_limits<std::int64_t>::min());
  const JsonToken& beyond = r->next();
  EXPECT_EQ(beyond.kind, JsonKind::Float);
  EXPECT_EQ(beyond.d, 18446744073709551616.0);
  EXPECT_EQ(beyond.text, "18446744073709551616");
  const JsonToken& tiny = r->next();
  EXPECT_EQ(tiny.d, 0.0);
  EXPECT_TRUE(std::signbit(tiny.d));
  const JsonToken& f = r->next();
  EXPECT_EQ(f.d, 2.5);
  EXPECT_EQ(f.text, "2.50");
  EXPECT_EQ(r->next().text, "plain");
  EXPECT_EQ(r->next().text, "a\n\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_EQ(r->next().text, std::string_view("\0", 1));
  EXPECT_EQ(r->next().kind, JsonKind::EndArray);
  EXPECT_TRUE(r->done());
}

// A refusal names its line and byte column: the byte that broke the syntax,
// one past the end when the text stops early, the repeated key's closing quote.
TEST(JsonReader, RefusalsSayWhere) {
  struct Case {
    std::string text;
    JsonParseOptions options;
    JsonProblem problem;
    std::uint32_t line, column;
  };
  const Case cases[] = {
      {"{\"version\": 1,, }", {}, JsonProblem::Syntax, 1, 15},
      {"[1]\n\n x", {}, JsonProblem::TrailingText, 3, 2},
      {"", {}, JsonProblem::Empty, 1, 1},
      {"[\"a", {}, JsonProblem::EndOfInput, 1, 4},
      {"[\"\xC3\x28\"]", {}, JsonProblem::Syntax, 1, 4},
      {"[\n  tru]", {}, JsonProblem::Syntax, 2, 6},
      {"[1,\n 1e400 ]", {}, JsonProblem::Syntax, 2, 6},
      {"\xEF\xBB\xBF[]", {}, JsonProblem::ByteOrderMark, 1, 1},
      {"{\"a\": {\"b\": 1,\n \"b\": 2}}", {.unique_keys_everywhere = true}, JsonProblem::DuplicateKey, 2, 4},
  };
  for (const Case& c : cases) {
    auto r = JsonReader::parse_checked(c.text, c.options);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().problem, c.problem) << c.text;
    EXPECT_EQ(std::pair(r.error().line, r.error().column), std::pair(c.line, c.column)) << c.text;
    EXPECT_EQ(JsonReader::parse(c.text, c.options).error(),
              r.error().message + " at line " + std::to_string(c.line) + " column " + std::to_string(c.column));
  }
  EXPECT_EQ(JsonReader::parse_checked("{\"a\": {\"b\": 1, \"b\": 2}}", {.unique_keys_everywhere = true}).error().key,
            "b");
  EXPECT_TRUE(JsonReader::parse("{\"a\": 1, \"a\": 2}"));  // only the records check their own keys
}

}  // namespace
}  // namespace tarvik::json_reader_test
