#include "settings/saved_pads.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "util/float_text.h"
#include "util/sanitize.h"
#include "util/utf8.h"

namespace tarvik {

PadSettings default_cart_pad(std::size_t index) {
  PadSettings p;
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

namespace {

// The first `max_chars` code points of valid UTF-8 text.
std::string cut_to_chars(const std::string& text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A code point starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

void build_cart_bank(CartSettings& bank) {
  std::array<bool, kCartShortcutChoiceCount> taken{};
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    PadSettings& p = bank.pads[i];
    p.name = cut_to_chars(sanitize_text(p.name), kCartNameMaxChars);
    p.volume = std::isfinite(p.volume) ? std::clamp(p.volume, 0.0f, 1.0f) : 1.0f;
    if (p.shortcut >= kCartShortcutChoiceCount || (p.shortcut != 0 && taken[p.shortcut])) p.shortcut = 0;
    if (p.shortcut != 0) taken[p.shortcut] = true;
    if (i < kEffectsPadCount) p.duck = false;
  }
  bank.duck_db = std::isfinite(bank.duck_db) ? std::clamp(bank.duck_db, kMinCartDuckDb, kMaxCartDuckDb)
                                             : kDefaultCartDuckDb;
}

std::optional<std::size_t> cart_slot_for_key(const std::array<PadSettings, kCartPadCount>& pads,
                                             std::string_view key_text) {
  std::string name;
  // The function keys arrive as one private-use character each, U+F704 (F1)
  // to U+F70E (F11): EF 9C 84 … EF 9C 8E in UTF-8.
  if (key_text.size() == 3 && static_cast<unsigned char>(key_text[0]) == 0xEF &&
      static_cast<unsigned char>(key_text[1]) == 0x9C && static_cast<unsigned char>(key_text[2]) >= 0x84 &&
      static_cast<unsigned char>(key_text[2]) <= 0x8E) {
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

PadField pad_settings_field(std::string_view key) {
  if (key == "path") return PadField::kPath;
  if (key == "name") return PadField::kName;
  if (key == "volume") return PadField::kVolume;
  if (key == "shortcut") return PadField::kShortcut;
  if (key == "duck") return PadField::kDuck;
  return PadField::kSkip;
}

namespace {

using json = nlohmann::ordered_json;

std::string number_text(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// How an unexpected JSON value is named in an "invalid type" error.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + number_text(v.get<double>()) + "`";
    case json::value_t::string: return "string " + json_string_literal(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

unexpected<std::string> invalid_type(const json& v, std::string_view expected) {
  return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::optional<std::filesystem::path>> read_path(const json& v) {
  if (v.is_null()) return std::optional<std::filesystem::path>{};
  if (!v.is_string()) return invalid_type(v, "path string");
  return std::optional<std::filesystem::path>(std::filesystem::path(v.get<std::string>()));
}

Result<float> read_f32(const json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  const double d = v.get<double>();
  // Out of float range becomes infinite (the normalisation then fixes it)
  // rather than an undefined conversion.
  if (std::fabs(d) > std::numeric_limits<float>::max())
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

Result<std::uint64_t> read_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return fail("invalid value: integer `" + std::to_string(i) + "`, expected u64");
  }
  return invalid_type(v, "u64");
}

Result<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<void> read_pad_field(PadSettings& pad, PadField field, const json& v) {
  switch (field) {
    case PadField::kPath: {
      auto r = read_path(v);
      if (!r) return fail(r.error());
      pad.path = std::move(*r);
      break;
    }
    case PadField::kName: {
      auto r = read_string(v);
      if (!r) return fail(r.error());
      pad.name = std::move(*r);
      break;
    }
    case PadField::kVolume: {
      auto r = read_f32(v);
      if (!r) return fail(r.error());
      pad.volume = *r;
      break;
    }
    case PadField::kShortcut: {
      auto r = read_u64(v);
      if (!r) return fail(r.error());
      pad.shortcut = *r;
      break;
    }
    case PadField::kDuck: {
      auto r = read_bool(v);
      if (!r) return fail(r.error());
      pad.duck = *r;
      break;
    }
    case PadField::kSkip: break;
  }
  return {};
}

}  // namespace

Result<PadSettings> read_pad_settings(const json& value) {
  PadSettings pad;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto r = read_pad_field(pad, pad_settings_field(it.key()), it.value());
      if (!r) return fail(r.error());
    }
    return pad;
  }
  if (value.is_array()) {
    static constexpr PadField kOrder[] = {PadField::kPath, PadField::kName, PadField::kVolume, PadField::kShortcut,
                                          PadField::kDuck};
    if (value.size() > std::size(kOrder))
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto r = read_pad_field(pad, kOrder[i], value[i]);
      if (!r) return fail(r.error());
    }
    return pad;
  }
  return invalid_type(value, "struct PadSettings");
}

Result<CartSettings> read_cart_settings(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Settings");
  CartSettings bank;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const json& v = it.value();
    if (it.key() == "pads") {
      if (!v.is_array()) return invalid_type(v, "an array of length 16");
      if (v.size() < kCartPadCount)
        return fail("invalid length " + std::to_string(v.size()) + ", expected an array of length 16");
      if (v.size() > kCartPadCount)
        return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      for (std::size_t i = 0; i < kCartPadCount; ++i) {
        auto pad = read_pad_settings(v[i]);
        if (!pad) return fail(pad.error());
        bank.pads[i] = std::move(*pad);
      }
    } else if (it.key() == "duck_db") {
      auto r = read_f32(v);
      if (!r) return fail(r.error());
      bank.duck_db = *r;
    }
  }
  return bank;
}

Result<CartSettings> parse_cart_settings(std::string_view json_text) {
  // Keys seen so far, one set per open object; a key met twice stops the parse.
  std::vector<std::vector<std::string>> open;
  std::string duplicate;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string& k = parsed.get_ref<const std::string&>();
        auto& seen = open.back();
        for (const auto& s : seen)
          if (s == k) {
            duplicate = k;
            throw std::runtime_error("duplicate");
          }
        seen.push_back(k);
        break;
      }
      default: break;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(json_text.begin(), json_text.end(), cb);
  } catch (const std::exception& e) {
    if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
    return fail(e.what());
  }
  return read_cart_settings(value);
}

// ---- writing ----

std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string indent(std::size_t level) { return std::string(level * 2, ' '); }

}  // namespace

Result<std::string> serialize_cart_pad(const PadSettings& pad, std::size_t level) {
  const std::string in = indent(level + 1);
  std::string out = "{\n";
  out += in + "\"path\": ";
  if (pad.path) {
    const std::string& native = pad.path->native();
    if (!is_valid_utf8(native)) return fail("path contains invalid UTF-8 characters");
    out += json_string_literal(native);
  } else {
    out += "null";
  }
  out += ",\n" + in + "\"name\": " + json_string_literal(pad.name);
  out += ",\n" + in + "\"volume\": ";
  append_float_text(out, pad.volume);
  out += ",\n" + in + "\"shortcut\": " + std::to_string(pad.shortcut);
  out += ",\n" + in + "\"duck\": " + (pad.duck ? "true" : "false");
  out += "\n" + indent(level) + "}";
  return out;
}

Result<std::string> serialize_cart_bank(const CartSettings& bank, std::size_t level) {
  const std::string in = indent(level + 1);
  std::string out = "{\n" + in + "\"pads\": [\n";
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    auto pad = serialize_cart_pad(bank.pads[i], level + 2);
    if (!pad) return fail(pad.error());
    out += indent(level + 2) + *pad + (i + 1 < kCartPadCount ? ",\n" : "\n");
  }
  out += in + "],\n" + in + "\"duck_db\": ";
  append_float_text(out, bank.duck_db);
  out += "\n" + indent(level) + "}";
  return out;
}

}  // namespace tarvik
