/*
 * Checks how one saved broadcast server is read from JSON, how servers travel through a whole
 * settings document, and what the fixture servers contain. Reading checks types and missing or
 * repeated keys but puts no limit on ports or bitrates. A password is held in plain form in the
 * settings record and in protected form in the document; an empty one is written as null.
 */
#include "settings/saved_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "settings/settings_file.h"
#include "test_dirs.h"

namespace tarvik::saved_server_test {
namespace {

// Broken JSON and a wrong record both come out as an error of the same result type, so the tests
// need not tell the two stages apart.
Result<SavedBroadcastServer> read_one(const std::string& text) {
  auto r = JsonReader::parse(text);
  if (!r) return fail(r.error());
  return read_saved_server(*r);
}

// The closing brace is left off so that a test can add more keys before closing the object.
// protected_password is absent because it is the one key that may be missing.
constexpr const char* kFull =
    R"({"id": 7, "name": "N", "server": "h", "port": 70000, "mount": "/m", "username": "u", "tls": true, "bitrate": 9)";

// The array form has the order id, name, server, port, mount, username, protected_password, tls,
// bitrate. A missing password and a null one read the same, and an unknown key is skipped with all
// it contains. Port 70000 and bitrate 9 are kept as given.
TEST(SavedServer, ReadsObjectAndArrayForms) {
  auto a = read_one(std::string(kFull) + "}");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->id, 7u);
  EXPECT_EQ(a->port, 70000);
  EXPECT_EQ(a->bitrate, 9);
  EXPECT_FALSE(a->protected_password);
  auto b = read_one(std::string(kFull) + R"(, "protected_password": null, "comment": {"x": [1, 2]}})");
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(*a == *b);
  auto c = read_one(R"([7, "N", "h", 70000, "/m", "u", null, true, 9])");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(*a == *c);
  // The id is 2^64 - 1, the largest that 64 unsigned bits can hold.
  auto big = read_one(R"([18446744073709551615, "", "", 0, "", "", "pw", false, 0])");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->id, 18446744073709551615u);
  EXPECT_EQ(big->protected_password, "pw");
}

TEST(SavedServer, ReadErrors) {
  // Each case has one fault: tls missing, port given twice, eight and then ten values where nine
  // belong, an id of 2^64, and so on down to documents that are no record at all.
  const std::string cases[] = {
      R"({"id": 7, "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "bitrate": 9})",
      std::string(kFull) + R"(, "port": 1})",
      R"([7, "N", "h", 1, "/m", "u", null, true])",
      R"([7, "N", "h", 1, "/m", "u", null, true, 1, 1])",
      R"({"id": 18446744073709551616, "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": true, "bitrate": 9})",
      R"({"id": -1, "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": true, "bitrate": 9})",
      R"({"id": 1.0, "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": true, "bitrate": 9})",
      R"({"id": "1", "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": true, "bitrate": 9})",
      R"({"id": 1, "name": null, "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": true, "bitrate": 9})",
      R"({"id": 1, "name": "N", "server": "h", "port": 1, "mount": "/m", "username": "u", "tls": "yes", "bitrate": 9})",
      "\"server\"", "null", "3",
  };
  for (const auto& c : cases) EXPECT_FALSE(read_one(c)) << c;
}

TEST(SavedServer, BitrateIndex) {
  // The indexes 4 and -1 lie outside the table and fall back to 192, the rate of index 1.
  const std::pair<int, unsigned> rates[] = {{0, 128}, {1, 192}, {2, 256}, {3, 320}, {4, 192}, {-1, 192}};
  for (auto [i, k] : rates) EXPECT_EQ(bitrate_kbps_for_index(i), k);
}

TEST(SavedServer, WriteThenReadGivesEveryFieldBack) {
  testing::PrivateKeyHome home;
  AppSettings s = default_settings();
  // The first server has a password and the second has none, so only the first comes back with a
  // protected one. The odd port numbers and the mount without a slash must pass through unchanged.
  s.broadcast_servers.push_back({9, "Näme \"q\"", "h", 70000, "no-slash", "u", "secret ñ", true, 2});
  s.broadcast_servers.push_back({4, "", "", -5, "", "", "", false, 0});
  auto text = compose_settings_text(s);
  ASSERT_TRUE(text);
  auto doc = parse_settings_document(*text);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->broadcast_servers->size(), 2u);
  const auto& r0 = (*doc->broadcast_servers)[0];
  EXPECT_EQ(r0.name, "Näme \"q\"");
  EXPECT_EQ(r0.port, 70000);
  EXPECT_EQ(r0.mount, "no-slash");
  EXPECT_TRUE(r0.protected_password);
  EXPECT_FALSE((*doc->broadcast_servers)[1].protected_password);
  EXPECT_EQ((*doc->broadcast_servers)[1].port, -5);
}

TEST(SavedServer, Fixture) {
  auto one = fixture_server(1);
  EXPECT_EQ(one.name, "Station One");
  EXPECT_EQ(fixture_server(2).name, "Station Two");
  EXPECT_EQ(one.server, "127.0.0.1");
  EXPECT_EQ(one.port, 9);
  EXPECT_EQ(fixture_server(2).mount, "/station-2");
  EXPECT_EQ(one.username, "dj-1");
  EXPECT_NE(one.password, fixture_server(2).password);
  EXPECT_EQ(fixture_server(2).bitrate, 2);
  // Every other number is the second station; each password is one 17-character
  // prefix followed by the number.
  const std::string prefix(one.password.view().substr(0, 17));
  // 10 and the largest 64-bit number show that the whole number is appended, not just a last
  // digit.
  for (std::uint64_t n : {1ull, 2ull, 3ull, 10ull, 18446744073709551615ull}) {
    const auto s = fixture_server(n);
    EXPECT_EQ(s.name, n == 1 ? "Station One" : "Station Two") << n;
    EXPECT_EQ(s.password.view(), prefix + std::to_string(n)) << n;
  }
  EXPECT_EQ(one.password.size(), 18u);
}

}  // namespace
}  // namespace tarvik::saved_server_test
