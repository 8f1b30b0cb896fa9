/*
 * Checks base64 and UTF-8 conversion in both directions, with the weight on what the decoders must
 * refuse. Invalid base64 is turned into a marker text, so good and bad input can be compared
 * alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/base64.h"
#include "util/utf8.h"

namespace tarvik::base64_utf8_test {
namespace {

std::string decoded(std::string_view t) {
  auto v = base64_decode(t);
  return v ? std::string(v->begin(), v->end()) : std::string("<invalid>");
}

TEST(Base64, EncodesRfcVectors) {
  EXPECT_EQ(base64_encode(std::string_view("")), "");
  EXPECT_EQ(base64_encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(std::string_view("foo")), "Zm9v");
  EXPECT_EQ(base64_encode(std::string_view("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\xfd")), "//79");
}

TEST(Base64, DecodesOnlyCanonicalText) {
  EXPECT_EQ(decoded(""), "");
  EXPECT_EQ(decoded("Zg=="), "f");
  EXPECT_EQ(decoded("Zm8="), "fo");
  EXPECT_EQ(decoded("Zm9vYmFy"), "foobar");
  // Unused bits before the padding must be zero: in Zh== the h is 33, binary 100001, whose last
  // four bits are left over and not zero, while the g of Zg== is 100000.
  for (const char* bad : {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Zm9v\r\n", "=Zg=", "Z===",
                          "Zg==Zg==", "Zm-v", "Zm_v", "Zg=a"})
    EXPECT_EQ(decoded(bad), "<invalid>") << bad;
}

TEST(Utf8, ValidatesStrictly) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("ñandú €  \xF0\x9F\x8E\xB5"));
  // In order: a lone continuation byte, two overlong forms, a surrogate, a value above U+10FFFF, a
  // cut-off sequence and a byte UTF-8 never uses.
  for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "a\xFFz"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  auto cps = decode_utf8("añ€");
  ASSERT_TRUE(cps);
  EXPECT_EQ(*cps, (std::vector<char32_t>{U'a', U'ñ', U'€'}));
  EXPECT_EQ(encode_utf8(*cps), "añ€");
  EXPECT_TRUE(is_unicode_white_space(0x3000));
  EXPECT_TRUE(is_unicode_white_space(0x85));
  EXPECT_FALSE(is_unicode_white_space(0x200B));
}

}  // namespace
}  // namespace tarvik::base64_utf8_test
