/*
 * Checks how the sixteen cart pads and their ducking level are read from JSON, normalised, matched
 * to pressed keys and written back. Reading with parse_cart_settings checks types and array
 * lengths but leaves values as they are; build_cart_bank then corrects a bank in place, limiting
 * numbers, tidying names and dropping repeated shortcuts. A shortcut is a number: 0 is no key, 1
 * to 11 are F1 to F11, and 12 to 19 are the digits 1 to 8. The small helpers build the JSON and
 * the key text that the tests feed in.
 */
#include "settings/saved_pads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using namespace tarvik;

namespace saved_pads_test {
namespace {

// A `carts` object whose 16 pads are all `{}` except the ones given.
std::string bank_json(const std::vector<std::pair<std::size_t, std::string>>& pads, std::string extra = "") {
  // The array always has 16 pads, since the reader refuses any other length. extra goes in behind
  // the closing bracket and so has to bring its own comma, as in `, "duck_db": -6`. If an index is
  // given twice, the later text wins.
  std::string s = "{\"pads\": [";
  for (std::size_t i = 0; i < 16; ++i) {
    std::string pad = "{}";
    for (auto& [idx, text] : pads)
      if (idx == i) pad = text;
    s += (i ? "," : "") + pad;
  }
  s += "]" + extra + "}";
  return s;
}

// A failed parse is recorded as a test failure and a default bank returned, so the calling test
// carries on. The ASSERT macros cannot be used here because they return without a value.
CartSettings parsed(const std::string& text) {
  auto r = parse_cart_settings(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : CartSettings{};
}

// Encodes one code point in one, two or three bytes. 0xE9 gives 0xC0|3 and 0x80|0x29, that is C3
// A9. Three bytes reach only to 0xFFFF, so callers must stay within that.
std::string utf8_char(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

// Without a pads key the whole default bank is used, keys and ducking included.
TEST(CartBank, DefaultBankWhenPadsAreMissing) {
  CartSettings bank = parsed("{}");
  EXPECT_EQ(bank, CartSettings{});
  for (std::size_t i = 0; i < 16; ++i) {
    const PadSettings& p = bank.pads[i];
    EXPECT_FALSE(p.path.has_value());
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.volume, 1.0f);
    // Pads 0 to 7 show F1 to F8. From pad 8 on the digit is i - 7, so pad 8 shows "1" and pad 15
    // shows "8".
    EXPECT_EQ(cart_shortcut_text(p.shortcut), i < 8 ? "F" + std::to_string(i + 1) : std::to_string(i - 7)) << i;
    EXPECT_EQ(p.duck, i >= 8) << i;
  }
  EXPECT_EQ(bank.duck_db, -12.0f);
}

TEST(CartBank, MissingPadKeysTakeThePadDefaults) {
  // Read pads are not the default bank's pads: a pad without keys has no key and no ducking.
  CartSettings bank = parsed(bank_json({{9, "{\"path\": \"/a/b.wav\", \"unknown\": [1, 2], \"name\": \"Jingle\"}"}}));
  // Defaults are filled in key by key: the ducking level is missing here and still becomes -12,
  // although the pads were given.
  EXPECT_EQ(bank.duck_db, -12.0f);
  EXPECT_EQ(bank.pads[0], PadSettings{});
  EXPECT_EQ(bank.pads[9].path, std::filesystem::path("/a/b.wav"));
  EXPECT_EQ(bank.pads[9].name, "Jingle");
  EXPECT_EQ(bank.pads[9].volume, 1.0f);
  // In the default bank pad 9 has the key "2" and ducks. Neither carries over to a pad that was
  // read from the file.
  EXPECT_EQ(bank.pads[9].shortcut, 0u);
  EXPECT_FALSE(bank.pads[9].duck);
}

// The order is path, name, volume, shortcut, duck. A short array leaves the rest at the pad
// defaults, so [] is a plain pad, and null stands for no path.
TEST(CartBank, PadAsArrayTakesValuesInKeyOrder) {
  CartSettings bank = parsed(bank_json({{0, "[\"/x.mp3\", \"X\", 0.5]"},
                                        {1, "[null, \"Y\", 1, 14, true]"},
                                        {2, "[]"}},
                                       ", \"duck_db\": -6"));
  EXPECT_EQ(bank.pads[0].path, std::filesystem::path("/x.mp3"));
  EXPECT_EQ(bank.pads[0].name, "X");
  EXPECT_EQ(bank.pads[0].volume, 0.5f);
  EXPECT_EQ(bank.pads[0].shortcut, 0u);
  EXPECT_FALSE(bank.pads[1].path.has_value());
  EXPECT_EQ(bank.pads[1].shortcut, 14u);
  EXPECT_TRUE(bank.pads[1].duck);
  EXPECT_EQ(bank.pads[2], PadSettings{});
  EXPECT_EQ(bank.duck_db, -6.0f);
}

TEST(CartBank, ReadingErrors) {
  struct Case {
    std::string json;
    std::string error;
  };
  // These two are built by hand because bank_json cannot produce a wrong number of pads.
  std::string fifteen = "{\"pads\": [";
  for (int i = 0; i < 15; ++i) fifteen += i ? ",{}" : "{}";
  fifteen += "]}";
  std::string seventeen = "{\"pads\": [";
  for (int i = 0; i < 17; ++i) seventeen += i ? ",{}" : "{}";
  seventeen += "]}";
  // A missing pads key means the default bank, but an empty array is an error of length 0. Too few
  // and too many elements have different wordings. Keys may not repeat within one object, and
  // numbers are not converted: 2.5 is no shortcut and 1 is no boolean.
  const Case cases[] = {
      {fifteen, "invalid length 15, expected an array of length 16"},
      {seventeen, "invalid length 17, expected fewer elements in array"},
      {"{\"pads\": []}", "invalid length 0, expected an array of length 16"},
      {bank_json({{3, "{\"name\": \"a\", \"name\": \"b\"}"}}), "duplicate field `name`"},
      {"{\"duck_db\": 1, \"duck_db\": 2}", "duplicate field `duck_db`"},
      {bank_json({{3, "[null, \"\", 1, 0, false, 7]"}}), "invalid length 6, expected fewer elements in array"},
      {bank_json({{3, "{\"shortcut\": -1}"}}), "invalid value: integer `-1`, expected u64"},
      {bank_json({{3, "{\"shortcut\": 2.5}"}}), "invalid type: floating point `2.5`, expected u64"},
      {bank_json({{3, "{\"volume\": \"loud\"}"}}), "invalid type: string \"loud\", expected f32"},
      {bank_json({{3, "{\"duck\": 1}"}}), "invalid type: integer `1`, expected a boolean"},
      {bank_json({{3, "{\"name\": null}"}}), "invalid type: null, expected a string"},
      {bank_json({{3, "{\"path\": 5}"}}), "invalid type: integer `5`, expected path string"},
      {bank_json({{3, "7"}}), "invalid type: integer `7`, expected struct PadSettings"},
      {"7", "invalid type: integer `7`, expected struct Settings"},
  };
  for (const auto& c : cases) {
    auto r = parse_cart_settings(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // The bank, like every settings record, may also be an array of its values.
  EXPECT_EQ(parsed("[]"), CartSettings{});
  // Duplicate keys in different objects are fine.
  EXPECT_TRUE(parse_cart_settings(bank_json({{0, "{\"name\": \"a\"}"}, {1, "{\"name\": \"b\"}"}})).has_value());
}

TEST(CartBank, NormalisationTable) {
  CartSettings bank;
  // The default pads already hold shortcuts. Clearing them leaves only the keys set below to
  // compete with each other.
  for (auto& p : bank.pads) p = PadSettings{};
  bank.pads[0] = {std::nullopt, "  Horn\n", 1.5f, 3, true};      // Effects pad never ducks
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and "c" is one.
  bank.pads[1] = {std::nullopt, "a\tb\x7f" "c", -0.2f, 3, false};  // duplicate key: pad 0 keeps it
  bank.pads[2] = {std::nullopt, "", std::nanf(""), 20, false};    // beyond the choices
  bank.pads[3] = {std::nullopt, "", std::numeric_limits<float>::infinity(), 19, false};
  bank.pads[8] = {std::nullopt, "Liner", 0.25f, 19, true};        // taken by pad 3
  bank.pads[9] = {std::nullopt, "", 0.0f, 0, true};
  bank.pads[10] = {std::nullopt, "", 1.0f, 0, false};
  bank.duck_db = -45.0f;
  // Pads are served from the lowest index up. Pad 0 keeps shortcut 3, so pad 1 loses it; pad 3
  // keeps 19, the highest choice, so pad 8 loses it; 20 is past the end and becomes 0. Shortcut 0
  // may be held by many pads at once.
  build_cart_bank(bank);

  struct Want {
    std::size_t pad;
    const char* name;
    float volume;
    std::uint64_t shortcut;
    bool duck;
  };
  const Want want[] = {
      {0, "Horn", 1.0f, 3, false}, {1, "abc", 0.0f, 0, false},   {2, "", 1.0f, 0, false}, {3, "", 1.0f, 19, false},
      {8, "Liner", 0.25f, 0, true}, {9, "", 0.0f, 0, true}, {10, "", 1.0f, 0, false},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.pad);
    EXPECT_EQ(bank.pads[w.pad].name, w.name);
    EXPECT_EQ(bank.pads[w.pad].volume, w.volume);
    EXPECT_EQ(bank.pads[w.pad].shortcut, w.shortcut);
    EXPECT_EQ(bank.pads[w.pad].duck, w.duck);
  }
  // The level is limited to the range -30 to 0, so -45 becomes -30.
  EXPECT_EQ(bank.duck_db, -30.0f);

  // Values that are not finite go back to the default of -12 instead of the nearest limit. Minus
  // infinity shows the order: limiting it first would give -30.
  for (auto [in, out] : {std::pair{3.0f, 0.0f}, {-6.5f, -6.5f}, {std::nanf(""), -12.0f},
                         {-std::numeric_limits<float>::infinity(), -12.0f}}) {
    bank.duck_db = in;
    build_cart_bank(bank);
    EXPECT_EQ(bank.duck_db, out) << in;
  }
}

// The limit counts characters, not bytes. 128 characters take 256 bytes in the two-byte name and
// 384 in the three-byte one, and a cut by bytes could split a character. In pad 2, cutting before
// the control character is removed would leave only 127.
TEST(CartBank, NamesAreCutTo128Characters) {
  CartSettings bank;
  bank.pads[0].name = std::string(200, 'x');
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += utf8_char(0x00E9);  // two bytes each
  bank.pads[1].name = wide;
  std::string cjk;
  for (int i = 0; i < 130; ++i) cjk += utf8_char(0x4E2D);
  bank.pads[2].name = "\x01" + cjk;  // the control character goes before the cut
  build_cart_bank(bank);
  EXPECT_EQ(bank.pads[0].name, std::string(128, 'x'));
  EXPECT_EQ(bank.pads[1].name, wide.substr(0, 256));
  EXPECT_EQ(bank.pads[2].name, cjk.substr(0, 128 * 3));
}

TEST(CartBank, SlotForKey) {
  // Function keys arrive as single code points counting up from 0xF704 for F1, so fkey(3) is
  // 0xF706. The lookup takes this form as well as the written name "F3".
  auto fkey = [](int n) { return utf8_char(0xF704 + n - 1); };
  std::array<PadSettings, 16> pads{};  // all "None"
  pads[2].shortcut = 3;                // F3
  pads[5].shortcut = 11;               // F11
  pads[7].shortcut = 13;               // "2"
  pads[12].shortcut = 13;              // later pad with the same key: the first wins
  EXPECT_EQ(cart_slot_for_key(pads, fkey(3)), 2u);
  EXPECT_EQ(cart_slot_for_key(pads, "F3"), 2u);
  EXPECT_EQ(cart_slot_for_key(pads, fkey(11)), 5u);
  EXPECT_EQ(cart_slot_for_key(pads, "2"), 7u);
  EXPECT_EQ(cart_slot_for_key(pads, "1"), std::nullopt);  // no pad has "1"
  EXPECT_EQ(cart_slot_for_key(pads, "9"), std::nullopt);
  // F12 is not among the choices, as number 12 already stands for the digit "1".
  EXPECT_EQ(cart_slot_for_key(pads, utf8_char(0xF70F)), std::nullopt);  // F12
  EXPECT_EQ(cart_slot_for_key(pads, "F12"), std::nullopt);
  // "12" is the number of a shortcut, not the name of a key, and finds nothing.
  EXPECT_EQ(cart_slot_for_key(pads, "12"), std::nullopt);
  EXPECT_EQ(cart_slot_for_key(pads, ""), std::nullopt);
  // Most pads here have shortcut 0. Neither an empty text nor "None" may match them, or a stray
  // event would start a cart.
  EXPECT_EQ(cart_slot_for_key(pads, "None"), std::nullopt);

  const auto defaults = default_cart_pads();
  EXPECT_EQ(cart_slot_for_key(defaults, fkey(1)), 0u);
  EXPECT_EQ(cart_slot_for_key(defaults, fkey(8)), 7u);
  EXPECT_EQ(cart_slot_for_key(defaults, fkey(9)), std::nullopt);
  EXPECT_EQ(cart_slot_for_key(defaults, "1"), 8u);
  EXPECT_EQ(cart_slot_for_key(defaults, "8"), 15u);
}

// The second argument is the nesting depth. At depth 1 each line after the first moves two spaces
// to the right; the first does not, because it follows a key on the same line. The volume is
// written as 0.8, not as the longer decimal value of the float.
TEST(CartBank, WritesThePrettyForm) {
  PadSettings pad{std::filesystem::path("/music/a \"b\".wav"), "Tab\there", 0.8f, 12, true};
  auto text = serialize_cart_pad(pad, 0);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"path\": \"/music/a \\\"b\\\".wav\",\n"
            "  \"name\": \"Tab\\there\",\n"
            "  \"volume\": 0.8,\n"
            "  \"shortcut\": 12,\n"
            "  \"duck\": true\n"
            "}");

  auto bank = serialize_cart_bank(CartSettings{}, 1);
  ASSERT_TRUE(bank.has_value());
  const std::string& b = *bank;
  EXPECT_EQ(b.substr(0, 40), "{\n    \"pads\": [\n      {\n        \"path\": ");
  EXPECT_NE(b.find("        \"path\": null,\n        \"name\": \"\",\n        \"volume\": 1.0,\n        \"shortcut\": 1,\n"
                   "        \"duck\": false\n      },\n      {\n"),
            std::string::npos);
  EXPECT_NE(b.find("      }\n    ],\n    \"duck_db\": -12.0\n  }"), std::string::npos);
  EXPECT_EQ(b.back(), '}');
  EXPECT_TRUE(nlohmann::json::accept(b));
}

// Equality compares floats exactly, so the written digits must lead back to the same float, even
// for 1.0e-7. The names and paths cover non-ASCII letters, a backslash and a control character.
TEST(CartBank, WriteReadRoundTrip) {
  CartSettings bank;
  bank.pads[4] = {std::filesystem::path("/s/\xc3\xa9t\xc3\xa9.flac"), "\xc3\x89t\xc3\xa9 \\ jingle", 0.3f, 7, false};
  bank.pads[11].path = std::filesystem::path("/s/ctl\x01.wav");
  bank.pads[11].volume = 1.0e-7f;
  bank.duck_db = -7.25f;
  auto text = serialize_cart_bank(bank);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(parsed(*text), bank);
}

// One bad path in the last pad fails the whole bank, and no partial text is returned.
TEST(CartBank, PathThatIsNotUnicodeFailsTheWrite) {
  CartSettings bank;
  bank.pads[15].path = std::filesystem::path("/music/\xff\xfe.wav");
  auto text = serialize_cart_bank(bank);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}
}  // namespace saved_pads_test
