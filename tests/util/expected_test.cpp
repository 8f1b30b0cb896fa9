// The expected stand-in (used where the standard library has none) behaves
// like std::expected on the operations the program uses.
#include "util/expected.h"

#include <gtest/gtest.h>

#include <string>

// Inside the stand-in's own namespace, so `expected` is the stand-in here and
// nowhere else.
namespace tarvik::stand_in {
namespace {

expected<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return unexpected<std::string>(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(ExpectedStandIn, ValueErrorAndChaining) {
  auto seven = parse_digit('7');
  ASSERT_TRUE(seven);
  EXPECT_EQ(*seven, 7);
  EXPECT_EQ(seven.value_or(0), 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit: x");
  EXPECT_EQ(bad.value_or(-1), -1);

  // and_then runs the next step only after a success and passes a failure on.
  auto doubled = [](int v) -> expected<int, std::string> { return v * 2; };
  auto refuse = [](int) -> expected<int, std::string> { return unexpected<std::string>("refused"); };
  EXPECT_EQ(*seven.and_then(doubled), 14);
  EXPECT_EQ(seven.and_then(refuse).error(), "refused");
  EXPECT_EQ(bad.and_then(doubled).error(), "not a digit: x");
  EXPECT_EQ(*parse_digit('4').and_then(doubled), 8);  // on a temporary

  // transform maps the value and may change its type, void included.
  auto text = seven.transform([](int v) { return std::to_string(v) + "!"; });
  static_assert(std::is_same_v<decltype(text), expected<std::string, std::string>>);
  EXPECT_EQ(*text, "7!");
  EXPECT_EQ(bad.transform([](int v) { return v + 1; }).error(), "not a digit: x");
  int seen = 0;
  auto done = seven.transform([&](int v) { seen = v; });
  static_assert(std::is_same_v<decltype(done), expected<void, std::string>>);
  EXPECT_TRUE(done);
  EXPECT_EQ(seen, 7);
}

TEST(ExpectedStandIn, VoidResults) {
  expected<void, std::string> ok;
  expected<void, std::string> failed = unexpected<std::string>("no room");
  EXPECT_TRUE(ok);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no room");
  auto next = [] { return expected<int, std::string>(3); };
  EXPECT_EQ(*ok.and_then(next), 3);
  EXPECT_EQ(failed.and_then(next).error(), "no room");
  EXPECT_EQ(*ok.transform([] { return 5; }), 5);
  EXPECT_EQ(failed.transform([] { return 5; }).error(), "no room");
}

}  // namespace
}  // namespace tarvik::stand_in
