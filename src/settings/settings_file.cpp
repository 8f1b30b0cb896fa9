#include "settings/settings_file.h"

#include <atomic>
#include <cmath>

#include "settings/json_writer.h"
#include "settings/password.h"
#include "settings/shortcuts.h"
#include "util/atomic_file.h"

namespace tarvik {

namespace {
bool floats_equal(float a, float b, bool nan_equal) {
  if (nan_equal && std::isnan(a) && std::isnan(b)) return true;
  return a == b;
}

bool paths_equal(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;  // component by component
}

std::atomic<std::uint64_t> g_settings_temp_counter{0};
constexpr TempNamePattern kSettingsTempNames{".settings-", ".tmp"};
}  // namespace

AppSettings default_settings() {
  AppSettings s;
  s.shortcuts = default_shortcuts();
  return s;
}

SettingsDocument default_settings_document() {
  SettingsDocument d;
  d.shortcuts = default_shortcuts();
  return d;
}

bool cart_banks_equal(const CartSettings& a, const CartSettings& b, bool nan_equal) {
  if (!floats_equal(a.duck_db, b.duck_db, nan_equal)) return false;
  for (size_t i = 0; i < kCartPadCount; ++i) {
    const auto& p = a.pads[i];
    const auto& q = b.pads[i];
    if (!floats_equal(p.volume, q.volume, nan_equal) || p.duck != q.duck || p.name != q.name ||
        p.shortcut != q.shortcut || !paths_equal(p.path, q.path))
      return false;
  }
  return true;
}

bool settings_equal(const AppSettings& a, const AppSettings& b, bool nan_equal) {
  return a.broadcast_servers == b.broadcast_servers && a.server == b.server && a.port == b.port &&
         a.mount == b.mount && a.username == b.username && a.password == b.password && a.tls == b.tls &&
         a.bitrate == b.bitrate && a.microphone == b.microphone && a.output == b.output &&
         a.cue_output == b.cue_output && floats_equal(a.cue_volume, b.cue_volume, nan_equal) &&
         floats_equal(a.microphone_volume, b.microphone_volume, nan_equal) &&
         floats_equal(a.deck_volumes[0], b.deck_volumes[0], nan_equal) &&
         floats_equal(a.deck_volumes[1], b.deck_volumes[1], nan_equal) &&
         floats_equal(a.master_volume, b.master_volume, nan_equal) && a.language == b.language &&
         cart_banks_equal(a.carts, b.carts, nan_equal) && a.show_queue == b.show_queue &&
         a.show_carts == b.show_carts && a.show_diagnostics == b.show_diagnostics && a.shortcuts == b.shortcuts;
}

float settings_volume(float v, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// ---------------------------------------------------------------- reading

Result<PadSettings> read_cart_pad(JsonReader& r) {
  static constexpr std::array<std::string_view, 5> keys = {"path", "name", "volume", "shortcut", "duck"};
  PadSettings pad;
  auto field = [&](size_t i) -> Result<void> {
    switch (i) {
      case 0: {
        auto v = r.read_optional_string("path");
        if (!v) return fail(v.error());
        if (*v) pad.path = std::filesystem::path(std::move(**v));
        else pad.path.reset();
        return {};
      }
      case 1: {
        auto v = r.read_string("name");
        if (!v) return fail(v.error());
        pad.name = std::move(*v);
        return {};
      }
      case 2: {
        auto v = r.read_f32("volume");
        if (!v) return fail(v.error());
        pad.volume = *v;
        return {};
      }
      case 3: {
        auto v = r.read_u64("shortcut");
        if (!v) return fail(v.error());
        pad.shortcut = *v;
        return {};
      }
      default: {
        auto v = r.read_bool("duck");
        if (!v) return fail(v.error());
        pad.duck = *v;
        return {};
      }
    }
  };
  auto res = read_json_record(r, keys, "cart pad", 0, 5, field);
  if (!res) return fail(res.error());
  return pad;
}

Result<std::array<PadSettings, kCartPadCount>> read_cart_pads(JsonReader& r) {
  const JsonToken& open = r.next();
  if (open.kind != JsonKind::BeginArray) return fail("pads: invalid type " + json_kind_name(open.kind) + ", expected an array");
  std::array<PadSettings, kCartPadCount> pads;
  size_t n = 0;
  while (r.peek().kind != JsonKind::EndArray) {
    if (n >= kCartPadCount) return fail("pads: invalid length, expected an array of length 16");
    auto pad = read_cart_pad(r);
    if (!pad) return fail(pad.error());
    pads[n++] = std::move(*pad);
  }
  r.next();
  if (n != kCartPadCount) return fail("pads: invalid length " + std::to_string(n) + ", expected an array of length 16");
  return pads;
}

Result<CartSettings> read_cart_bank(JsonReader& r) {
  static constexpr std::array<std::string_view, 2> keys = {"pads", "duck_db"};
  CartSettings bank;  // the default bank for absent keys
  auto field = [&](size_t i) -> Result<void> {
    if (i == 0) {
      auto v = read_cart_pads(r);
      if (!v) return fail(v.error());
      bank.pads = std::move(*v);
      return {};
    }
    auto v = r.read_f32("duck_db");
    if (!v) return fail(v.error());
    bank.duck_db = *v;
    return {};
  };
  auto res = read_json_record(r, keys, "carts", 0, 2, field);
  if (!res) return fail(res.error());
  return bank;
}

Result<SettingsDocument> read_settings_document(JsonReader& r) {
  SettingsDocument d = default_settings_document();
  auto str = [&](std::string& dst, std::string_view what) -> Result<void> {
    auto v = r.read_string(what);
    if (!v) return fail(v.error());
    dst = std::move(*v);
    return {};
  };
  auto opt = [&](std::optional<std::string>& dst, std::string_view what) -> Result<void> {
    auto v = r.read_optional_string(what);
    if (!v) return fail(v.error());
    dst = std::move(*v);
    return {};
  };
  auto i32 = [&](std::int32_t& dst, std::string_view what) -> Result<void> {
    auto v = r.read_i32(what);
    if (!v) return fail(v.error());
    dst = *v;
    return {};
  };
  auto f32 = [&](float& dst, std::string_view what) -> Result<void> {
    auto v = r.read_f32(what);
    if (!v) return fail(v.error());
    dst = *v;
    return {};
  };
  auto boolean = [&](bool& dst, std::string_view what) -> Result<void> {
    auto v = r.read_bool(what);
    if (!v) return fail(v.error());
    dst = *v;
    return {};
  };
  auto field = [&](size_t i) -> Result<void> {
    const std::string_view key = kSettingsKeys[i];
    switch (i) {
      case 0: {
        if (r.peek().kind == JsonKind::Null) {
          r.next();
          d.broadcast_servers.reset();
          return {};
        }
        const JsonToken& open = r.next();
        if (open.kind != JsonKind::BeginArray)
          return fail("broadcast_servers: invalid type " + json_kind_name(open.kind) + ", expected an array");
        std::vector<SavedBroadcastServer> list;
        while (r.peek().kind != JsonKind::EndArray) {
          auto s = read_saved_server(r);
          if (!s) return fail(s.error());
          list.push_back(std::move(*s));
        }
        r.next();
        d.broadcast_servers = std::move(list);
        return {};
      }
      case 1: {
        auto v = r.read_u32(key);
        if (!v) return fail(v.error());
        d.version = *v;
        return {};
      }
      case 2: return str(d.server, key);
      case 3: return i32(d.port, key);
      case 4: return str(d.mount, key);
      case 5: return str(d.username, key);
      case 6: return opt(d.protected_password, key);
      case 7: return boolean(d.tls, key);
      case 8: return i32(d.bitrate, key);
      case 9: return opt(d.microphone, key);
      case 10: return opt(d.output, key);
      case 11: return opt(d.cue_output, key);
      case 12: return f32(d.cue_volume, key);
      case 13: return f32(d.microphone_volume, key);
      case 14: {
        const JsonToken& open = r.next();
        if (open.kind != JsonKind::BeginArray)
          return fail("deck_volumes: invalid type " + json_kind_name(open.kind) + ", expected an array");
        size_t n = 0;
        while (r.peek().kind != JsonKind::EndArray) {
          if (n >= 2) return fail("deck_volumes: invalid length, expected an array of length 2");
          if (auto res = f32(d.deck_volumes[n], key); !res) return res;
          ++n;
        }
        r.next();
        if (n != 2) return fail("deck_volumes: invalid length " + std::to_string(n) + ", expected an array of length 2");
        return {};
      }
      case 15: return f32(d.master_volume, key);
      case 16: return str(d.language, key);
      case 17: {
        auto v = read_cart_bank(r);
        if (!v) return fail(v.error());
        d.carts = std::move(*v);
        return {};
      }
      case 18: return boolean(d.show_queue, key);
      case 19: return boolean(d.show_carts, key);
      case 20: return boolean(d.show_diagnostics, key);
      default: {
        const JsonToken& open = r.next();
        if (open.kind != JsonKind::BeginArray)
          return fail("shortcuts: invalid type " + json_kind_name(open.kind) + ", expected an array");
        std::vector<std::string> list;
        while (r.peek().kind != JsonKind::EndArray) {
          auto s = r.read_string("shortcut");
          if (!s) return fail(s.error());
          list.push_back(std::move(*s));
        }
        r.next();
        d.shortcuts = std::move(list);
        return {};
      }
    }
  };
  auto res = read_json_record(r, kSettingsKeys, "settings", 0, kSettingsKeys.size(), field);
  if (!res) return fail(res.error());
  return d;
}

Result<SettingsDocument> parse_settings_document(std::string_view bytes) {
  auto reader = JsonReader::parse(bytes);
  if (!reader) return fail(reader.error());
  auto doc = read_settings_document(*reader);
  if (!doc) return fail(doc.error());
  if (!reader->done()) return fail("trailing characters");
  return doc;
}

// ---------------------------------------------------------------- writing

Result<std::string> compose_settings_text(const AppSettings& s) {
  auto pw = protect_saved_password(s.password);
  if (!pw) return fail(pw.error());
  auto servers = collect_saved_servers(s.broadcast_servers);
  if (!servers) return fail(servers.error());

  // The bank is written by its own rules, so a NaN volume or depth can never
  // make the file unreadable (the reader refuses null numbers).
  CartSettings bank = s.carts;
  build_cart_bank(bank);
  auto carts = serialize_cart_bank(bank, 1);
  if (!carts) return fail("Could not encode settings.");

  std::string out;
  out.reserve(4096 + servers->size() * 256);
  JsonPrettyWriter w(out);
  bool ok = true;
  w.raw("{");
  w.member(1, "broadcast_servers", true);
  if (servers->empty()) {
    w.raw("[]");
  } else {
    w.raw("[");
    for (size_t i = 0; i < servers->size(); ++i) {
      w.element(2, i == 0);
      ok = ok && serialize_saved_server((*servers)[i], w, 2);
    }
    w.newline(1);
    w.raw("]");
  }
  w.member(1, "version", false);
  w.unsigned_integer(2);
  w.member(1, "server", false);
  ok = ok && w.string(s.server);
  w.member(1, "port", false);
  w.integer(s.port);
  w.member(1, "mount", false);
  ok = ok && w.string(s.mount);
  w.member(1, "username", false);
  ok = ok && w.string(s.username);
  w.member(1, "protected_password", false);
  ok = ok && w.optional_string(*pw);
  w.member(1, "tls", false);
  w.boolean(s.tls);
  w.member(1, "bitrate", false);
  w.integer(s.bitrate);
  w.member(1, "microphone", false);
  ok = ok && w.optional_string(s.microphone);
  w.member(1, "output", false);
  ok = ok && w.optional_string(s.output);
  w.member(1, "cue_output", false);
  ok = ok && w.optional_string(s.cue_output);
  w.member(1, "cue_volume", false);
  w.number(settings_volume(s.cue_volume, 0.8f));
  w.member(1, "microphone_volume", false);
  w.number(settings_volume(s.microphone_volume, 1.0f));
  w.member(1, "deck_volumes", false);
  w.raw("[");
  w.element(2, true);
  w.number(settings_volume(s.deck_volumes[0], 1.0f));
  w.element(2, false);
  w.number(settings_volume(s.deck_volumes[1], 1.0f));
  w.newline(1);
  w.raw("]");
  w.member(1, "master_volume", false);
  w.number(settings_volume(s.master_volume, 0.8f));
  w.member(1, "language", false);
  w.string(s.language == "es" ? "es" : "en");
  w.member(1, "carts", false);
  w.raw(*carts);
  w.member(1, "show_queue", false);
  w.boolean(s.show_queue);
  w.member(1, "show_carts", false);
  w.boolean(s.show_carts);
  w.member(1, "show_diagnostics", false);
  w.boolean(s.show_diagnostics);
  w.member(1, "shortcuts", false);
  if (s.shortcuts.empty()) {
    w.raw("[]");
  } else {
    w.raw("[");
    for (size_t i = 0; i < s.shortcuts.size(); ++i) {
      w.element(2, i == 0);
      ok = ok && w.string(s.shortcuts[i]);
    }
    w.newline(1);
    w.raw("]");
  }
  w.newline(0);
  w.raw("}");
  if (!ok) return fail("Could not encode settings.");
  return out;
}

Result<void> write_settings(const std::filesystem::path& path, const AppSettings& snapshot) {
  auto text = compose_settings_text(snapshot);
  if (!text) return fail(text.error());
  if (text->size() > kSettingsSizeLimit) return fail("Settings exceed the size limit and were not saved.");
  const std::filesystem::path dir = path.parent_path();
  if (dir.empty() || !path.has_filename()) return fail("Invalid settings path");
  if (auto r = create_private_dirs(dir); !r) return fail("Cannot create settings directory: " + system_error_text(r.error()));
  if (auto r = write_file_atomically(path, kSettingsTempNames, g_settings_temp_counter, *text); !r)
    return fail("Cannot save settings: " + system_error_text(r.error()));
  return {};
}

void remove_stale_settings_temp_files(const std::filesystem::path& path) {
  remove_stale_temp_files(path.parent_path(), kSettingsTempNames);
}

std::uint64_t settings_temp_names_used() { return g_settings_temp_counter.load(); }

}  // namespace tarvik
