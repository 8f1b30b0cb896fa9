/*
 * Holds the data rules for a bank of cart pads: defaults, clean-up, JSON reading and writing, and
 * the lookup from a pressed key to a pad. Reading fills a bank over its defaults and returns it
 * unchecked, so build_cart_bank has to run before the values are relied on. Writing emits a bank
 * as it stands, passing the indent level down from bank to pad. The functions share no state
 * beyond constant tables.
 */
#include "settings/saved_pads.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "util/sanitize.h"
#include "util/utf8.h"

namespace tarvik {

PadSettings default_cart_pad(std::size_t index) {
  PadSettings p;
  // Both branches give an index into kCartShortcutChoices: pad 0 gets 1 (F1) and pad 8 gets 12
  // (the digit 1). Values 9 to 11 stay unused by the defaults.
  p.shortcut = index < kEffectsPadCount ? index + 1 : index + 4;
  p.duck = index >= kEffectsPadCount;
  return p;
}

std::array<PadSettings, kCartPadCount> default_cart_pads() {
  std::array<PadSettings, kCartPadCount> pads;
  for (std::size_t i = 0; i < kCartPadCount; ++i) pads[i] = default_cart_pad(i);
  return pads;
}

std::string_view cart_shortcut_text(std::uint64_t shortcut) {
  return shortcut < kCartShortcutChoiceCount ? kCartShortcutChoices[shortcut] : kCartShortcutChoices[0];
}

std::string clean_cart_name(std::string_view text) {
  return std::string(utf8_prefix(sanitize_text(text), kCartNameMaxChars));
}

// Pads are visited from low to high, so the lower of two pads with the same shortcut keeps it:
// with value 3 on pads 2 and 5, pad 5 drops to 0. Value 0 is not marked as taken, so several pads
// may go without a shortcut.
void build_cart_bank(CartSettings& bank) {
  std::array<bool, kCartShortcutChoiceCount> taken{};
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    PadSettings& p = bank.pads[i];
    p.name = clean_cart_name(p.name);
    // The finite test comes first because std::clamp hands a NaN back unchanged. An infinity
    // becomes 1 as well, even a negative one.
    p.volume = std::isfinite(p.volume) ? std::clamp(p.volume, 0.0f, 1.0f) : 1.0f;
    // The range test must stay on the left: it keeps a value of 20 or more from indexing past the
    // end of taken.
    if (p.shortcut >= kCartShortcutChoiceCount || (p.shortcut != 0 && taken[p.shortcut])) p.shortcut = 0;
    if (p.shortcut != 0) taken[p.shortcut] = true;
    if (i < kEffectsPadCount) p.duck = false;
  }
  bank.duck_db = std::isfinite(bank.duck_db) ? std::clamp(bank.duck_db, kMinCartDuckDb, kMaxCartDuckDb)
                                             : kDefaultCartDuckDb;
}

// The key text is first turned into a choice name, then compared with the choice of each pad; the
// lowest matching pad wins. Shortcuts of 0 or beyond the table are skipped, so the lookup also
// works on a bank that was not normalised.
std::optional<std::size_t> cart_slot_for_key(const std::array<PadSettings, kCartPadCount>& pads,
                                             std::string_view key_text) {
  std::string name;
  // The function keys arrive as one private-use character each, U+F704 (F1)
  // to U+F70E (F11): EF 9C 84 … EF 9C 8E in UTF-8.
  if (key_text.size() == 3 && static_cast<unsigned char>(key_text[0]) == 0xEF &&
      static_cast<unsigned char>(key_text[1]) == 0x9C && static_cast<unsigned char>(key_text[2]) >= 0x84 &&
      static_cast<unsigned char>(key_text[2]) <= 0x8E) {
    // Byte 0x84 gives F1 and 0x8E gives F11, since 0x8E - 0x84 + 1 is 11.
    name = "F" + std::to_string(static_cast<unsigned char>(key_text[2]) - 0x84 + 1);
  } else if (key_text.size() == 1 && key_text[0] >= '1' && key_text[0] <= '8') {
    name = std::string(key_text);
  } else if (key_text.size() >= 2 && key_text.size() <= 3 && key_text[0] == 'F') {
    // Our own UI layer names the function keys directly.
    for (std::uint64_t v = 1; v <= 11; ++v)
      if (kCartShortcutChoices[v] == key_text) name = std::string(key_text);
  }
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    const std::uint64_t s = pads[i].shortcut;
    if (s >= 1 && s < kCartShortcutChoiceCount && kCartShortcutChoices[s] == name) return i;
  }
  return std::nullopt;
}

// ---- reading ----

namespace {

constexpr JsonField<PadSettings> kPadFields[] = {
    json_member<&PadSettings::path>("path"),         json_member<&PadSettings::name>("name"),
    json_member<&PadSettings::volume>("volume"),     json_member<&PadSettings::shortcut>("shortcut"),
    json_member<&PadSettings::duck>("duck"),
};
constexpr JsonRecord<PadSettings> kPadRecord{"struct PadSettings", kPadFields};

constexpr JsonField<CartSettings> kBankFields[] = {
    json_member<&CartSettings::pads>("pads"),
    json_member<&CartSettings::duck_db>("duck_db"),
};
constexpr JsonRecord<CartSettings> kBankRecord{"struct Settings", kBankFields};

}  // namespace

Result<void> json_read(JsonReader& r, PadSettings& out) {
  out = PadSettings{};  // absent keys take the defaults of a pad read without keys
  return read_json_record(r, kPadRecord, out);
}

Result<void> json_read(JsonReader& r, CartSettings& out) {
  // A bank without `pads` keeps the F1 and digit shortcuts of default_cart_pads, whereas an empty
  // object inside `pads` becomes a pad with shortcut 0 and no ducking.
  out = CartSettings{};  // the default bank for absent keys
  return read_json_record(r, kBankRecord, out);
}

Result<PadSettings> read_cart_pad(JsonReader& r) {
  PadSettings pad;
  if (auto res = json_read(r, pad); !res) return fail(std::move(res).error());
  return pad;
}

Result<std::array<PadSettings, kCartPadCount>> read_cart_pads(JsonReader& r) {
  std::array<PadSettings, kCartPadCount> pads;
  if (auto res = json_read(r, pads); !res) return fail(std::move(res).error());
  return pads;
}

Result<CartSettings> read_cart_bank(JsonReader& r) {
  CartSettings bank;
  if (auto res = json_read(r, bank); !res) return fail(std::move(res).error());
  return bank;
}

Result<CartSettings> parse_cart_settings(std::string_view json_text) {
  auto reader = JsonReader::parse(json_text);
  if (!reader) return fail(std::move(reader).error());
  return read_cart_bank(*reader);
}

// ---- writing ----

namespace {

Result<void> write_cart_pad(JsonWriter& w, const PadSettings& pad, int level) {
  w.raw("{");
  w.member(level + 1, "path", true);
  if (pad.path) {
    if (!w.string(pad.path->native())) return fail("path contains invalid UTF-8 characters");
  } else {
    w.null();
  }
  w.member(level + 1, "name", false);
  if (!w.string(pad.name)) return fail("Could not encode settings.");
  w.member(level + 1, "volume", false);
  w.number(pad.volume);
  w.member(level + 1, "shortcut", false);
  w.unsigned_integer(pad.shortcut);
  w.member(level + 1, "duck", false);
  w.boolean(pad.duck);
  w.newline(level);
  w.raw("}");
  return {};
}

}  // namespace

// At level 1 the bank's keys sit at level 2, the pads at 3 and the keys of a pad at 4. A pad that
// fails ends the call with the text half written, so the caller has to drop it.
Result<void> write_cart_bank(JsonWriter& w, const CartSettings& bank, int level) {
  w.raw("{");
  w.member(level + 1, "pads", true);
  w.raw("[");
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    w.element(level + 2, i == 0);
    if (auto res = write_cart_pad(w, bank.pads[i], level + 2); !res) return res;
  }
  w.newline(level + 1);
  w.raw("]");
  w.member(level + 1, "duck_db", false);
  w.number(bank.duck_db);
  w.newline(level);
  w.raw("}");
  return {};
}

Result<std::string> serialize_cart_pad(const PadSettings& pad, std::size_t level) {
  std::string out;
  JsonWriter w(out);
  if (auto res = write_cart_pad(w, pad, static_cast<int>(level)); !res) return fail(std::move(res).error());
  return out;
}

Result<std::string> serialize_cart_bank(const CartSettings& bank, std::size_t level) {
  std::string out;
  JsonWriter w(out);
  if (auto res = write_cart_bank(w, bank, static_cast<int>(level)); !res) return fail(std::move(res).error());
  return out;
}

}  // namespace tarvik
