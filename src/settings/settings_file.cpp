#include "settings/settings_file.h"

#include <atomic>
#include <cmath>

#include "util/json_writer.h"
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

namespace {

// The field for a member the document shares with AppSettings: json_member
// would take its record to be SettingsValues.
template <auto Member>
Result<void> read_value_member(JsonReader& r, SettingsDocument& d) {
  return json_read(r, d.*Member);
}
template <auto Member>
constexpr JsonField<SettingsDocument> value_member(std::string_view key) {
  return {key, &read_value_member<Member>};
}

// The 22 members in the order of kSettingsKeys (which is also the array form's order).
constexpr JsonField<SettingsDocument> kDocumentFields[] = {
    json_member<&SettingsDocument::broadcast_servers>("broadcast_servers"),
    json_member<&SettingsDocument::version>("version"),
    value_member<&SettingsDocument::server>("server"),
    value_member<&SettingsDocument::port>("port"),
    value_member<&SettingsDocument::mount>("mount"),
    value_member<&SettingsDocument::username>("username"),
    json_member<&SettingsDocument::protected_password>("protected_password"),
    value_member<&SettingsDocument::tls>("tls"),
    value_member<&SettingsDocument::bitrate>("bitrate"),
    value_member<&SettingsDocument::microphone>("microphone"),
    value_member<&SettingsDocument::output>("output"),
    value_member<&SettingsDocument::cue_output>("cue_output"),
    value_member<&SettingsDocument::cue_volume>("cue_volume"),
    value_member<&SettingsDocument::microphone_volume>("microphone_volume"),
    value_member<&SettingsDocument::deck_volumes>("deck_volumes"),
    value_member<&SettingsDocument::master_volume>("master_volume"),
    value_member<&SettingsDocument::language>("language"),
    value_member<&SettingsDocument::carts>("carts"),
    value_member<&SettingsDocument::show_queue>("show_queue"),
    value_member<&SettingsDocument::show_carts>("show_carts"),
    value_member<&SettingsDocument::show_diagnostics>("show_diagnostics"),
    value_member<&SettingsDocument::shortcuts>("shortcuts"),
};
static_assert(std::size(kDocumentFields) == kSettingsKeys.size());

constexpr bool document_fields_follow_the_keys() {
  for (std::size_t i = 0; i < kSettingsKeys.size(); ++i)
    if (kDocumentFields[i].key != kSettingsKeys[i]) return false;
  return true;
}
static_assert(document_fields_follow_the_keys());

}  // namespace

Result<SettingsDocument> read_settings_document(JsonReader& r) {
  SettingsDocument d = default_settings_document();
  if (auto res = read_json_record(r, JsonRecord<SettingsDocument>{"struct SettingsDocument", kDocumentFields}, d); !res)
    return fail(std::move(res).error());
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

  std::string out;
  out.reserve(4096 + servers->size() * 256);
  JsonWriter w(out);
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
  w.number(settings_volume(s.cue_volume, kDefaultCueVolume));
  w.member(1, "microphone_volume", false);
  w.number(settings_volume(s.microphone_volume, kDefaultMicrophoneVolume));
  w.member(1, "deck_volumes", false);
  w.raw("[");
  w.element(2, true);
  w.number(settings_volume(s.deck_volumes[0], kDefaultDeckVolume));
  w.element(2, false);
  w.number(settings_volume(s.deck_volumes[1], kDefaultDeckVolume));
  w.newline(1);
  w.raw("]");
  w.member(1, "master_volume", false);
  w.number(settings_volume(s.master_volume, kDefaultMasterVolume));
  w.member(1, "language", false);
  w.string(s.language == "es" ? "es" : "en");
  w.member(1, "carts", false);
  ok = ok && write_cart_bank(w, bank, 1).has_value();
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
