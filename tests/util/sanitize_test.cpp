#include "util/sanitize.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::sanitize_test {
namespace {

TEST(SanitizeText, Cases) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Artist\n\tName\x7f!", "ArtistName!"},
      {"  padded  ", "padded"},
      {std::string(600, ' ') + "x", ""},                     // the letter lies past the 512 kept characters
      {std::string(1000, 'a'), std::string(512, 'a')},
      {"\x01\x02 \x1f\t \x7f", ""},
      {"caf\xc3\xa9 \xc2\x85", "caf\xc3\xa9"},                // U+0085 is a C1 control
      {"\xe3\x80\x80Zen\xe2\x80\x83", "Zen"},                 // ideographic space, em space
      {"a\xc2\xa0", "a"},                                     // no-break space is white space
      {"\xe2\x80\x8b" "b", "\xe2\x80\x8b" "b"},               // zero-width space is not
      {std::string("nul\0in", 6), "nulin"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},             // invalid UTF-8 becomes U+FFFD
      // A surrogate is invalid too: 0xA0 cannot follow 0xED, so each of its
      // three bytes is an ill-formed subpart of its own (as in a queue title).
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_text(c.in), c.out) << c.in;
}

TEST(SanitizeText, BoundCountsCodePointsNotBytes) {
  std::string in;
  for (int i = 0; i < 600; ++i) in += "\xc3\xa9";  // two bytes each
  const auto out = sanitize_text(in);
  EXPECT_EQ(out.size(), 1024u);
  // Dropped control characters do not count against the bound.
  EXPECT_EQ(sanitize_text(std::string(100, '\n') + std::string(512, 'z')), std::string(512, 'z'));
}

TEST(Utf8Lossy, KeepsValidTextAndReplacesTheRest) {
  EXPECT_EQ(utf8_lossy("plain \xc3\xa9"), "plain \xc3\xa9");
  EXPECT_EQ(utf8_lossy("\xc3"), "\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("\xc3(x"), "\xef\xbf\xbd(x");
  EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace tarvik::sanitize_test
