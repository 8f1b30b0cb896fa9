/*
 * Checks the text float_text gives for a float in two ways. A table fixes the layout, and a run
 * over random bit patterns reads each finite result back and expects the identical float.
 */
#include "util/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tarvik::float_text_test {
namespace {

TEST(FloatText, Table) {
  // Plain digits hold at 0.000001, while 1e-7 and 1e13 take an exponent. Neighbouring floats near
  // 1234567890123 lie 131072 apart, so 1234568000000.0 still names the same one.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},        {8005.0f, "8005.0"}, {12.5f, "12.5"},    {0.8f, "0.8"},
      {0.000001f, "0.000001"}, {1e-7f, "1e-7"},  {1.5e-7f, "1.5e-7"}, {0.0f, "0.0"},
      {-12.0f, "-12.0"},    {-0.25f, "-0.25"},   {1e13f, "1e13"},    {1234567890123.0f, "1234568000000.0"},
      {3.4028235e38f, "3.4028235e38"}, {100.0f, "100.0"}, {0.1f, "0.1"}, {0.00001f, "0.00001"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.v), c.text) << c.v;
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity()), "null");
}

TEST(FloatText, ReadsBackExactly) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t b = bits(rng);
    float v;
    std::memcpy(&v, &b, sizeof v);
    // About 1 pattern in 256 is a NaN or an infinity, written as "null", which is no number to
    // read back.
    if (!std::isfinite(v)) continue;
    std::string s = float_text(v);
    float back = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << s;
    ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
    // Bytes are compared because == would let -0.0 come back as 0.0.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
  }
}

}  // namespace
}  // namespace tarvik::float_text_test
