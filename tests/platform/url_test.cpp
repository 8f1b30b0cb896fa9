/*
 * Pins the exact text the URL code produces for hosts, setters and form bodies. The host and path
 * tables run each case separately and print the input that failed. The hostname and port tests
 * instead change one Url step by step, so their later checks depend on the calls before them.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

namespace tarvik::url_test {
namespace {

TEST(UrlHost, ParsesAndSerialisesLikeTheStandard) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  // The IPv4 spellings meet in one 32-bit value: 2130706433 is 127 * 2^24 + 1, 0177 is octal for
  // 127, and the 1 in 0x7f.1 fills the last 24 bits. Escapes are decoded before the check, so %41
  // passes as a letter while %25 leaves a forbidden percent sign.
  const Case cases[] = {
      {"Example.ORG", "example.org"},
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"192.168.0.257", nullptr},
      {"1.2.3.4.5", nullptr},
      {"foo.0x", nullptr},  // ends in a number, so the IPv4 parser decides and refuses "foo"
      {"[::1]", "[::1]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[2001:DB8::0:1]", "[2001:db8::1]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[::1", nullptr},
      {"[1:2:3:4:5:6:7:8:9]", nullptr},
      {"ex%41mple.org", "example.org"},
      {"exa mple", nullptr},
      {"a<b", nullptr},
      {"a%25b", nullptr},
      {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
      {"M\xC3\x9C" "NCHEN.de", "xn--mnchen-3ya.de"},
      {"xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"bad\xFFutf8", nullptr},
  };
  for (const auto& c : cases) {
    auto got = parse_host(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in << " gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
}

TEST(UrlSetters, HostnameCutsAtColonOutsideBrackets) {
  Url u;
  EXPECT_TRUE(url_set_hostname(u, "radio.example:9000"));
  EXPECT_EQ(u.host, "radio.example");
  EXPECT_TRUE(url_set_hostname(u, "[::1]"));
  EXPECT_EQ(u.host, "[::1]");
  EXPECT_FALSE(url_set_hostname(u, ":8000"));
  EXPECT_EQ(u.host, "[::1]");  // unchanged
}

TEST(UrlSetters, DefaultPortIsDropped) {
  Url u;
  u.host = "h";
  // 80 is dropped because a fresh Url counts as http.
  url_set_port(u, 80);
  EXPECT_EQ(u.authority(), "h");
  url_set_port(u, 8000);
  EXPECT_EQ(u.authority(), "h:8000");
  url_set_scheme(u, "https");
  url_set_port(u, 443);
  EXPECT_EQ(u.authority(), "h");
  EXPECT_EQ(u.effective_port(), 443);
  // Under https the default is 443, so 80 now has to be written out.
  url_set_port(u, 80);
  EXPECT_EQ(u.serialize(), "https://h:80/");
}

TEST(UrlSetters, PathEncodesAndResolvesDots) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Escaped dots count as dots, a closing dot segment leaves its slash, and ? and # are escaped so
  // they stay in the path.
  const Case cases[] = {
      {"/live", "/live"},
      {"/", "/"},
      {"", "/"},
      {"live", "/live"},
      {"/a b", "/a%20b"},
      {"/a\\b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/./b/.", "/a/b/"},
      {"/a/%2E%2e", "/"},
      {"/x?y#z", "/x%3Fy%23z"},
      {"/\xC3\xA9t\xC3\xA9", "/%C3%A9t%C3%A9"},
      {"/{x}^`\"<>", "/%7Bx%7D%5E%60%22%3C%3E"},
      {"/100%", "/100%"},
  };
  for (const auto& c : cases) {
    Url u;
    url_set_path(u, c.in);
    EXPECT_EQ(u.path, c.out) << c.in;
  }
}

TEST(FormUrlencode, EncodesPairsTheStandardWay) {
  EXPECT_EQ(form_urlencode({{"mount", "/live"}, {"mode", "updinfo"}, {"charset", "UTF-8"}, {"song", "Artist - Title"}}),
            "mount=%2Flive&mode=updinfo&charset=UTF-8&song=Artist+-+Title");
  EXPECT_EQ(form_urlencode({{"song", "a&b=c+d~*._-"}}), "song=a%26b%3Dc%2Bd%7E*._-");
  EXPECT_EQ(form_urlencode({{"song", "Bj\xC3\xB6rk"}}), "song=Bj%C3%B6rk");
  EXPECT_EQ(form_urlencode({{"song", ""}}), "song=");
}

}  // namespace
}  // namespace tarvik::url_test
