/*
 * Checks the settings file from record to text to disk and back. compose_settings_text turns an
 * AppSettings into JSON and corrects values on the way; write_settings puts that text on disk by
 * way of a temporary file in the same folder; parse_settings_document reads text into a document,
 * strict about types but leaving ranges alone. The writer tests compare against a default text
 * assembled here by hand, so changing a key, its order, its default or the layout makes them fail.
 * The remaining tests cover defaults, comparison and the refusal of values that are not finite.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "settings/password.h"
#include "settings/settings_file.h"
#include "settings/shortcuts.h"
#include "test_dirs.h"

namespace tarvik::settings_file_test {
namespace {
using testing::PrivateKeyHome;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The text is put together without calling the writer, so it does not repeat a mistake made there.
// It ends at the closing brace, with no line break.
std::string expected_default_text() {
  std::string t = "{\n";
  t += "  \"broadcast_servers\": [],\n";
  t += "  \"version\": 2,\n";
  t += "  \"server\": \"\",\n";
  t += "  \"port\": 8005,\n";
  t += "  \"mount\": \"/live\",\n";
  t += "  \"username\": \"\",\n";
  t += "  \"protected_password\": null,\n";
  t += "  \"tls\": false,\n";
  t += "  \"bitrate\": 1,\n";
  t += "  \"microphone\": null,\n";
  t += "  \"output\": null,\n";
  t += "  \"cue_output\": null,\n";
  t += "  \"cue_volume\": 0.8,\n";
  t += "  \"microphone_volume\": 1.0,\n";
  t += "  \"deck_volumes\": [\n    1.0,\n    1.0\n  ],\n";
  t += "  \"master_volume\": 0.8,\n";
  t += "  \"language\": \"en\",\n";
  t += "  \"carts\": {\n    \"pads\": [\n";
  for (int i = 0; i < 16; ++i) {
    t += "      {\n";
    t += "        \"path\": null,\n";
    t += "        \"name\": \"\",\n";
    t += "        \"volume\": 1.0,\n";
    // The first eight pads have shortcuts 1 to 8. Pad 8 jumps to 12 and pad 15 ends at 19, which
    // leaves 9 to 11 unassigned by default.
    t += "        \"shortcut\": " + std::to_string(i < 8 ? i + 1 : i + 4) + ",\n";
    t += std::string("        \"duck\": ") + (i < 8 ? "false" : "true") + "\n";
    t += i < 15 ? "      },\n" : "      }\n";
  }
  t += "    ],\n    \"duck_db\": -12.0\n  },\n";
  t += "  \"show_queue\": false,\n";
  t += "  \"show_carts\": true,\n";
  t += "  \"show_diagnostics\": false,\n";
  t += "  \"shortcuts\": [\n";
  // 65 shortcuts are expected, and the last one, at index 64, has no comma.
  for (size_t i = 0; i < 65; ++i) {
    t += "    \"" + std::string(DEFAULT_SHORTCUTS[i]) + "\"";
    t += i < 64 ? ",\n" : "\n";
  }
  t += "  ]\n}";
  return t;
}

TEST(SettingsWriter, DefaultsGiveTheExactText) {
  PrivateKeyHome home;
  auto text = compose_settings_text(default_settings());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, expected_default_text());
  AppSettings s = default_settings();
  s.shortcuts.clear();
  auto empty = compose_settings_text(s);
  ASSERT_TRUE(empty);
  // An empty list is written on one line and stays empty; the defaults are not put back.
  EXPECT_NE(empty->find("  \"shortcuts\": []\n}"), std::string::npos);
}

// Numbers that are not finite become their defaults and volumes are limited to 0 to 1, so the deck
// volumes -0.25 and 2 turn into 0 and 1. Port and bitrate are written as they stand. The language
// "ES" in capitals is not accepted and becomes "en".
TEST(SettingsWriter, WrittenValuesOfTheSnapshot) {
  PrivateKeyHome home;
  AppSettings s = default_settings();
  s.cue_volume = std::numeric_limits<float>::quiet_NaN();
  s.master_volume = std::numeric_limits<float>::infinity();
  s.microphone_volume = 1.5f;
  s.deck_volumes = {-0.25f, 2.0f};
  s.port = 70000;
  s.bitrate = 9;
  s.language = "ES";
  s.server = "tab\there \"q\" \\ / \x1f ñ";
  s.microphone = "Mic 1";
  s.password = "pw";
  s.carts.pads[3].volume = std::numeric_limits<float>::quiet_NaN();
  s.carts.duck_db = std::numeric_limits<float>::quiet_NaN();
  s.broadcast_servers.push_back({7, "Seven", "h", 70000, "/m", "u", "", true, 9});
  auto text = compose_settings_text(s);
  ASSERT_TRUE(text) << text.error();
  for (const char* want : {"\"cue_volume\": 0.8,", "\"master_volume\": 0.8,", "\"microphone_volume\": 1.0,",
                           "\"deck_volumes\": [\n    0.0,\n    1.0\n  ],", "\"port\": 70000,", "\"bitrate\": 9,",
                           "\"language\": \"en\",", "\"server\": \"tab\\there \\\"q\\\" \\\\ / \\u001f ñ\",",
                           "\"microphone\": \"Mic 1\",", "\"duck_db\": -12.0",
                           "    {\n      \"id\": 7,\n      \"name\": \"Seven\",\n      \"server\": \"h\",\n"
                           "      \"port\": 70000,\n      \"mount\": \"/m\",\n      \"username\": \"u\",\n"
                           "      \"protected_password\": null,\n      \"tls\": true,\n      \"bitrate\": 9\n    }\n  ],"})
    EXPECT_NE(text->find(want), std::string::npos) << want << "\n" << *text;
  // JSON has no NaN, and a writer that passed it on would typically print null, which the reader
  // refuses for a volume.
  EXPECT_EQ(text->find("null,\n        \"name\": \"\",\n        \"volume\": null"), std::string::npos);
  // The password must not appear in plain form; the next line checks that its protected form is
  // there as a string.
  EXPECT_EQ(text->find("\"pw\""), std::string::npos);
  EXPECT_NE(text->find("\"protected_password\": \""), std::string::npos);

  // Everything written reads back, NaNs included (sanitised at the write).
  auto doc = parse_settings_document(*text);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->carts.pads[3].volume, 1.0f);
  EXPECT_EQ(doc->port, 70000);
  EXPECT_EQ((*doc->broadcast_servers)[0].port, 70000);
  EXPECT_EQ(doc->server, s.server);
}

// Every failure here comes before the target file is replaced.
TEST(SettingsWriter, EncodingAndPathFailures) {
  PrivateKeyHome home;
  TempDir d;
  AppSettings s = default_settings();
  s.carts.pads[0].path = std::filesystem::path("/music/\xff.wav");
  // The reason, a path that is not UTF-8, is not passed on; the caller gets only the general
  // message.
  EXPECT_EQ(write_settings(d.path / "settings.json", s).error(), "Could not encode settings.");
  s = default_settings();
  // A bare file name has no folder part and is refused.
  EXPECT_EQ(write_settings("settings.json", s).error(), "Invalid settings path");

  // Too large: thousands of long server names.
  for (std::uint64_t i = 1; i <= 3000; ++i)
    s.broadcast_servers.push_back({i, std::string(400, 'n'), "h", 1, "/", "", "", false, 1});
  // The names alone come to 3000 * 400 = 1,200,000 bytes. The old contents must survive, so the
  // size has to be checked before the file is touched.
  write_file(d.path / "settings.json", "previous");
  EXPECT_EQ(write_settings(d.path / "settings.json", s).error(), "Settings exceed the size limit and were not saved.");
  EXPECT_EQ(read_file(d.path / "settings.json"), "previous");
}

TEST(SettingsWriter, AtomicWriteModesAndFailures) {
  PrivateKeyHome home;
  TempDir d;
  // Neither a nor b exists yet; the writer has to create both.
  const auto path = d.path / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_settings(path, default_settings()));
  // The second save replaces a file that is already there, and the text must not change.
  ASSERT_TRUE(write_settings(path, default_settings()));
  EXPECT_EQ(read_file(path), expected_default_text());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file, and only the owner may enter its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // settings.json is the single entry, so two saves have left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  if (::geteuid() != 0) {  // root ignores folder permissions
    // With 0500 no new file can be created in the folder, although settings.json itself could
    // still be written. The failure shows that the writer goes through a new file and does not
    // write over the old one.
    ASSERT_EQ(::chmod(path.parent_path().c_str(), 0500), 0);
    AppSettings s = default_settings();
    // The changed setting makes the new text differ from the old, so the comparison below can tell
    // whether anything was written.
    s.show_queue = true;
    auto r = write_settings(path, s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Cannot save settings: ")) << r.error();
    ::chmod(path.parent_path().c_str(), 0700);
    // The full permissions are put back first, as the folder has to be writable again to be
    // cleaned up.
    EXPECT_EQ(read_file(path), expected_default_text());
  }
  write_file(d.path / "file", "x");
  // "file" is an ordinary file, so no folder can be made below it.
  auto r = write_settings(d.path / "file" / "sub" / "settings.json", default_settings());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Cannot create settings directory: ")) << r.error();
}

// A temporary file that a killed run with the same process id left behind
// never makes a save fail: the writer takes the next name.
TEST(SettingsWriter, ALeftoverTemporaryNameIsSkipped) {
  PrivateKeyHome home;
  TempDir d;
  const auto path = d.path / "settings.json";
  // The counter gives the number the next temporary name will use, so the test can occupy exactly
  // that name. The name also contains the process id.
  const std::uint64_t next = settings_temp_names_used();
  const std::string leftover = ".settings-" + std::to_string(::getpid()) + "-" + std::to_string(next) + ".tmp";
  write_file(d.path / leftover, "half a file");
  ASSERT_TRUE(write_settings(path, default_settings()));
  EXPECT_EQ(read_file(path), expected_default_text());
  // The leftover is neither overwritten nor removed.
  EXPECT_EQ(read_file(d.path / leftover), "half a file");
  // Two numbers are used up: one for the occupied name and one for the name that worked.
  EXPECT_EQ(settings_temp_names_used(), next + 2);
}

TEST(SettingsReader, EmptyObjectIsTheDefaultDocument) {
  auto doc = parse_settings_document("{}");
  ASSERT_TRUE(doc);
  // A document without a version counts as version 1, while the writer puts 2.
  EXPECT_EQ(doc->version, 1u);
  // A missing server list is kept apart from an empty one; the array form in the next test gives a
  // list that is present but empty.
  EXPECT_FALSE(doc->broadcast_servers);
  EXPECT_EQ(doc->port, 8005);
  EXPECT_EQ(doc->mount, "/live");
  EXPECT_FALSE(doc->microphone || doc->output || doc->cue_output || doc->protected_password);
  EXPECT_EQ(doc->cue_volume, 0.8f);
  EXPECT_EQ(doc->language, "en");
  EXPECT_TRUE(doc->carts == CartSettings{});
  EXPECT_EQ(doc->shortcuts, default_shortcuts());
}

TEST(SettingsReader, AcceptedForms) {
  // Keys are case-sensitive, so "Version" is just an unknown key, and a "version" nested inside
  // another value does not count as a repeat. The port and bitrate are the limits of a signed
  // 32-bit number. 1e39 is beyond the largest float and is read as infinity, not refused. A null
  // server list reads as absent, and an empty shortcut list stays empty.
  auto doc = parse_settings_document(
      R"({"version": 2, "Version": 3, "extra": [[{"a": [1, {"b": null}]}], {"version": 9}], "port": -2147483648,)"
      R"( "bitrate": 2147483647, "deck_volumes": [1, 0], "cue_volume": 1e39, "microphone": null,)"
      R"( "broadcast_servers": null, "shortcuts": []})"
      "\n\n \t\r\n");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->version, 2u);
  EXPECT_EQ(doc->port, -2147483648);
  EXPECT_EQ(doc->bitrate, 2147483647);
  EXPECT_EQ(doc->deck_volumes[0], 1.0f);
  EXPECT_EQ(doc->deck_volumes[1], 0.0f);
  EXPECT_TRUE(std::isinf(doc->cue_volume));
  EXPECT_FALSE(doc->microphone);
  EXPECT_FALSE(doc->broadcast_servers);
  EXPECT_TRUE(doc->shortcuts.empty());

  // The values follow the order in which the writer puts the keys, and whatever the array leaves
  // out takes its default.
  auto arr = parse_settings_document(R"([[], 2, "host"])");
  ASSERT_TRUE(arr) << arr.error();
  ASSERT_TRUE(arr->broadcast_servers);
  EXPECT_TRUE(arr->broadcast_servers->empty());
  EXPECT_EQ(arr->version, 2u);
  EXPECT_EQ(arr->server, "host");
  EXPECT_EQ(arr->port, 8005);

  auto rt = parse_settings_document(R"({"version": 4294967295, "cue_volume": 0.1, "server": "\u00f1\ud83d\ude00"})");
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->version, 4294967295u);
  EXPECT_EQ(rt->cue_volume, 0.1f);
  EXPECT_EQ(rt->server, "ñ😀");
}

TEST(SettingsReader, ErrorTable) {
  std::string arr23 = "[";
  for (int i = 0; i < 23; ++i) arr23 += i ? ",null" : "null";
  arr23 += "]";
  const std::string cases[] = {
      R"({"version": 2, "version": 2})", R"({"version": 2.0})", R"({"version": -1})", R"({"version": "2"})",
      R"({"version": 4294967296})", R"({"port": 2147483648})", R"({"port": -2147483649})", R"({"server": null})",
      R"({"deck_volumes": [1]})", R"({"deck_volumes": [1, 1, 1]})", R"({"deck_volumes": null})",
      R"({"tls": 1})", R"({"show_queue": null})", R"({"shortcuts": [1]})", R"({"shortcuts": null})",
      R"({"cue_volume": "1"})", R"({"language": null})", R"({} x)", R"({}{})", "\xEF\xBB\xBF{}", "", "null",
      "\"text\"", "2", R"({"a": 1,})", R"({'a': 1})", "{/* c */}", R"({"server": "a)" "\x01" R"("})",
      R"({"server": "\x"})", "{\"server\": \"\xC3\x28\"}", R"({"server": "\ud800"})", arr23,
      R"({"broadcast_servers": {}})", R"({"carts": null})", R"({"carts": 1})",
      R"({"carts": {"pads": [], "duck_db": 1}})", R"({"carts": {"duck_db": null}})",
      R"({"carts": {"duck_db": 1, "duck_db": 1}})", R"({"carts": [[], 1, 2]})", R"({"carts": {"pads": {}}})",
      R"({"microphone": 3})", R"({"protected_password": false})",
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_settings_document(c)) << c;
}

TEST(CartBankReader, Forms) {
  // Wraps the pads in a complete settings document; pads_of repeats one pad so that the count can
  // be set to 15, 16 or 17.
  auto pad = [](const std::string& body) { return "{\"carts\": {\"pads\": [" + body + "]}}"; };
  auto pads_of = [](std::string one, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + one;
    return s;
  };
  EXPECT_FALSE(parse_settings_document(pad(pads_of("{}", 15))));
  EXPECT_FALSE(parse_settings_document(pad(pads_of("{}", 17))));
  auto empty_pads = parse_settings_document(pad(pads_of("{}", 16)));
  ASSERT_TRUE(empty_pads);
  EXPECT_TRUE(empty_pads->carts.pads[10] == PadSettings{});  // no key and no ducking even in a Liners slot
  EXPECT_EQ(empty_pads->carts.duck_db, -12.0f);

  auto arr = parse_settings_document(pad(pads_of(R"(["/a.wav", "N", 0.5, 3, true])", 16)));
  // The object gives the keys in reverse order and adds an unknown one, and still has to equal the
  // array form.
  auto obj = parse_settings_document(
      pad(pads_of(R"({"duck": true, "shortcut": 3, "volume": 0.5, "name": "N", "path": "/a.wav", "x": {"y": 1}})", 16)));
  ASSERT_TRUE(arr && obj);
  EXPECT_TRUE(arr->carts == obj->carts);
  EXPECT_EQ(arr->carts.pads[0].path, std::filesystem::path("/a.wav"));
  EXPECT_EQ(arr->carts.pads[0].volume, 0.5f);

  for (const char* bad : {R"(["/a", "n", 1, 1, true, 1])", R"({"shortcut": -1})", R"({"shortcut": 3.5})",
                          R"({"shortcut": "3"})", R"({"shortcut": 18446744073709551616})", R"({"name": null})",
                          R"({"path": 1})", R"({"duck": 0})", R"({"volume": null})", R"({"name": "a", "name": "a"})"})
    EXPECT_FALSE(parse_settings_document(pad(pads_of(bad, 16)))) << bad;
  // Out-of-range values pass as long as they fit their types: 2^64 - 1 as a shortcut and 7 as a
  // volume. Correcting them is left to a later step.
  auto big = parse_settings_document(pad(pads_of(R"({"shortcut": 18446744073709551615, "volume": 7})", 16)));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->carts.pads[0].shortcut, 18446744073709551615u);
  EXPECT_EQ(big->carts.pads[0].volume, 7.0f);

  auto depth = parse_settings_document(R"({"carts": {"duck_db": -40}})");
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->carts.duck_db, -40.0f);  // the loader clamps
  // The first value of the array is the pads, and null is no list of pads. An empty array gives
  // the default bank.
  auto carr = parse_settings_document(R"({"carts": [null]})");
  EXPECT_FALSE(carr);
  auto carr2 = parse_settings_document(R"({"carts": []})");
  ASSERT_TRUE(carr2);
  EXPECT_TRUE(carr2->carts == CartSettings{});
}

TEST(SettingsReader, DeepNestingOnlyInSkippedValues) {
  // The value is skipped, but its 20,000 open brackets still have to be followed to the end. Code
  // that calls itself once per bracket could run out of stack at such a depth.
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  EXPECT_TRUE(parse_settings_document("{\"skip\": " + deep + "}"));
}

// store_finite returns false and leaves the old value alone when the new one is NaN or infinite,
// so the defaults are still there afterwards.
TEST(SettingsRecord, NonFiniteValuesAreRefusedWhereTheyEnter) {
  AppSettings s = default_settings();
  EXPECT_FALSE(store_finite(s.carts.pads[0].volume, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(store_finite(s.carts.duck_db, -std::numeric_limits<float>::infinity()));
  EXPECT_EQ(s.carts.pads[0].volume, 1.0f);
  EXPECT_EQ(s.carts.duck_db, -12.0f);
  EXPECT_TRUE(store_finite(s.cue_volume, 0.25f));
  EXPECT_EQ(s.cue_volume, 0.25f);
}

TEST(SettingsRecord, DefaultsAndEquality) {
  AppSettings s = default_settings();
  EXPECT_TRUE(s.broadcast_servers.empty());
  EXPECT_EQ(s.port, 8005);
  EXPECT_EQ(s.bitrate, 1);
  EXPECT_FALSE(s.show_queue || s.show_diagnostics);
  EXPECT_TRUE(s.show_carts);
  EXPECT_EQ(s.carts.pads[0].shortcut, 1u);
  EXPECT_FALSE(s.carts.pads[0].duck);
  EXPECT_EQ(s.carts.pads[8].shortcut, 12u);
  EXPECT_TRUE(s.carts.pads[8].duck);
  EXPECT_EQ(s.carts.pads[15].shortcut, 19u);
  EXPECT_EQ(s.shortcuts.size(), 65u);

  // NaN is not equal to itself, so a record containing one differs from its own copy under ==.
  // settings_equal with true as its last argument accepts the pair.
  AppSettings nan = s;
  nan.cue_volume = std::numeric_limits<float>::quiet_NaN();
  AppSettings copy = nan;
  EXPECT_FALSE(nan == copy);
  EXPECT_TRUE(settings_equal(nan, copy, true));

  AppSettings a = s, b = s;
  // Paths are compared by their parts, so a doubled slash makes no difference.
  a.carts.pads[2].path = "/music//a.wav";
  b.carts.pads[2].path = "/music/a.wav";
  EXPECT_TRUE(a == b);
  // The two servers differ only in their id, and that alone makes the settings unequal.
  a.broadcast_servers.push_back({1, "n", "h", 1, "/", "u", "p", false, 1});
  b.broadcast_servers.push_back({2, "n", "h", 1, "/", "u", "p", false, 1});
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace tarvik::settings_file_test
