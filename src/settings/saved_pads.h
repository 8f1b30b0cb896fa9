// The saved form of the 16 cart pads (pads 0-7 "Effects", 8-15 "Liners"):
// its data model and defaults, the normalisation applied after reading, the
// JSON reading rules and writer used by the settings file under the key
// `carts`, and the mapping from a pressed key to a pad.
//
// Pure functions on plain values; any thread (the settings reader and writer
// run on the user-interface thread, the engine reads a copy at start).
//
//   CartSettings bank = read_cart_bank(reader).value();
//   build_cart_bank(bank);                      // always after reading
//   std::string text = serialize_cart_bank(bank, 1).value();
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/engine_constants.h"
#include "util/expected.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

namespace tarvik {

inline constexpr std::size_t kCartNameMaxChars = 128;
inline constexpr float kMinCartDuckDb = -30.0f;
inline constexpr float kMaxCartDuckDb = 0.0f;
inline constexpr std::uint64_t kCartShortcutChoiceCount = 20;

// The key text of each shortcut value: 0 "None", 1-11 "F1"-"F11", 12-19 "1"-"8".
inline constexpr std::array<std::string_view, kCartShortcutChoiceCount> kCartShortcutChoices = {
    "None", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
    "F10",  "F11", "1", "2",  "3",  "4",  "5",  "6",  "7",  "8"};

// One pad as saved. The member defaults are those of a pad read without keys.
struct PadSettings {
  std::optional<std::filesystem::path> path;  // none: the pad has no sound
  std::string name;
  float volume = kDefaultCartVolume;  // 0 to 1
  std::uint64_t shortcut = 0;   // index into kCartShortcutChoices; 0 = none
  bool duck = false;            // lowers the music while the pad plays

  friend bool operator==(const PadSettings&, const PadSettings&) = default;
};

// The default pad i: no sound, empty name, volume 1, F1-F8 on pads 0-7 and
// keys 1-8 on pads 8-15, ducking on pads 8-15 only.
PadSettings default_cart_pad(std::size_t index);
std::array<PadSettings, kCartPadCount> default_cart_pads();

// The whole bank. A default-constructed value is the default bank.
struct CartSettings {
  std::array<PadSettings, kCartPadCount> pads = default_cart_pads();
  float duck_db = kDefaultCartDuckDb;  // -30 to 0

  friend bool operator==(const CartSettings&, const CartSettings&) = default;
};

// A pad name as it is kept: sanitize_text, then at most 128 code points. An
// empty result leaves the pad unnamed.
std::string clean_cart_name(std::string_view text);

// The key text of a shortcut value ("None" for values beyond the choices).
std::string_view cart_shortcut_text(std::uint64_t shortcut);

// Normalises a bank just read: names sanitised and cut to 128 characters,
// volumes made finite and clamped to 0-1, shortcuts above 19 or already taken
// by a lower pad set to 0, Effects pads never duck, duck_db finite in -30-0.
void build_cart_bank(CartSettings& bank);

// The pad that a pressed key fires. `key_text` is the text the toolkit
// delivers: the characters U+F704-U+F70E for F1-F11 (also accepted as the key
// names "F1"-"F11"), or one of the digits "1"-"8".
std::optional<std::size_t> cart_slot_for_key(const std::array<PadSettings, kCartPadCount>& pads,
                                             std::string_view key_text);

// ---- reading ----

// Reading by the settings reader's rules: every key optional, unknown keys
// skipped, a key twice refused ("duplicate field `{}`"), `pads` exactly 16
// entries, the bank and each pad also as an array of their values in key
// order. The result still needs build_cart_bank.
Result<CartSettings> read_cart_bank(JsonReader& r);
Result<std::array<PadSettings, kCartPadCount>> read_cart_pads(JsonReader& r);
Result<PadSettings> read_cart_pad(JsonReader& r);
// The same for the members of a record that holds them.
Result<void> json_read(JsonReader& r, CartSettings& out);
Result<void> json_read(JsonReader& r, PadSettings& out);

// Parses JSON text holding a `carts` value alone, then read_cart_bank.
Result<CartSettings> parse_cart_settings(std::string_view json_text);

// ---- writing ----

// The pretty JSON form (two-space indent, keys in the saved order, floats in
// their shortest form such as "1.0"). The text starts with "{" and ends with
// "}"; inner lines are indented one level deeper than `indent_level`, so the
// result can follow `"carts": ` at that level without reindenting. A path
// that is not valid UTF-8 fails with "path contains invalid UTF-8 characters".
Result<std::string> serialize_cart_bank(const CartSettings& bank, std::size_t indent_level = 0);
Result<std::string> serialize_cart_pad(const PadSettings& pad, std::size_t indent_level = 0);
// The same into a writer placed where the value starts.
Result<void> write_cart_bank(JsonWriter& w, const CartSettings& bank, int level);

}  // namespace tarvik
