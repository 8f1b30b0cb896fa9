// The settings record and its file: AppSettings with its defaults and change
// rules, the 22-key SettingsDocument of settings.json, the writer (our own
// pretty layout and shortest float digits, atomic replacement) and the strict
// reader. write_settings runs on the settings saver thread;
// parse_settings_document on the user-interface thread while loading.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "settings/saved_pads.h"
#include "settings/saved_server.h"
#include "util/engine_constants.h"
#include "util/expected.h"
#include "util/json_reader.h"
#include "util/server_fields.h"

namespace tarvik {

inline constexpr std::size_t kSettingsSizeLimit = 1048576;

class JsonWriter;

// How each kind of setting is kept: its type, and how it is written, taken
// from a read document and compared (`initial` is the row's default, which
// a volume falls back to).
namespace setting_rule {
#define TARVIK_SETTING_RULE(rule_name, ...)                                                   \
  struct rule_name {                                                                          \
    using type = __VA_ARGS__;                                                                 \
    static bool write(JsonWriter& w, const type& v, const type& initial);                    \
    static void load(type& v, const type& initial);                                           \
    static bool equal(const type& a, const type& b, bool nan_equal);                          \
  };
TARVIK_SETTING_RULE(text, std::string)
TARVIK_SETTING_RULE(flag, bool)
TARVIK_SETTING_RULE(port, std::int32_t)
TARVIK_SETTING_RULE(bitrate, std::int32_t)
TARVIK_SETTING_RULE(device, std::optional<std::string>)
TARVIK_SETTING_RULE(volume, float)  // 0-1
TARVIK_SETTING_RULE(volume_pair, std::array<float, 2>)
TARVIK_SETTING_RULE(language, std::string)  // "en" or "es"
TARVIK_SETTING_RULE(carts, CartSettings)
TARVIK_SETTING_RULE(shortcuts, std::vector<std::string>)
// The document's own forms.
TARVIK_SETTING_RULE(servers, std::optional<std::vector<SavedBroadcastServer>>)
TARVIK_SETTING_RULE(version, std::uint32_t)
TARVIK_SETTING_RULE(secret, std::optional<std::string>)
#undef TARVIK_SETTING_RULE
}  // namespace setting_rule

// A server's port and bitrate as the settings keep them: 1-65535 and 0-3.
inline std::int32_t kept_port(std::int32_t v) { return std::clamp(v, 1, 65535); }
inline std::int32_t kept_bitrate(std::int32_t v) { return std::clamp(v, 0, 3); }

// The keys of settings.json, one row each, in the file's order:
//   X(where, rule, key, initial)
// `where` is `value` for a member of SettingsValues (the settings in memory
// and the document both hold it, under the key's name) or `document` for one
// the document alone holds, in its saved form. The server form's connection
// fields come from util/server_fields.h in its order, each row with its own
// where, rule and key: the password is kept protected (protected_password),
// the port and the bitrate in their ranges.
// clang-format off
#define TARVIK_SETTINGS_KEYS(X) \
  X(document, servers, broadcast_servers, std::nullopt) \
  X(document, version, version, 1) \
  TARVIK_SERVER_CONNECTION(TARVIK_SETTINGS_FORM_KEY, X) \
  X(value, device, microphone, std::nullopt) \
  X(value, device, output, std::nullopt) \
  X(value, device, cue_output, std::nullopt) \
  X(value, volume, cue_volume, kDefaultCueVolume) \
  X(value, volume, microphone_volume, kDefaultMicrophoneVolume) \
  X(value, volume_pair, deck_volumes, kDefaultDeckVolume) \
  X(value, volume, master_volume, kDefaultMasterVolume) \
  X(value, language, language, "en") \
  X(value, carts, carts, CartSettings()) \
  X(value, flag, show_queue, false) \
  X(value, flag, show_carts, true) \
  X(value, flag, show_diagnostics, false) \
  X(value, shortcuts, shortcuts, std::vector<std::string>())

// A server form row as a settings row.
#define TARVIK_SETTINGS_FORM_KEY(X, kind, field, member, init, where, rule, key) X(where, rule, key, init)
// clang-format on

// The values the settings in memory and the document of settings.json share,
// with their defaults (the `value` rows).
#define TARVIK_SETTINGS_DECLARE(rule, key, init) setting_rule::rule::type key = setting_initial<setting_rule::rule>(init);
#define TARVIK_SETTINGS_MEMBER_value TARVIK_SETTINGS_DECLARE
#define TARVIK_SETTINGS_MEMBER_document(rule, key, init)
#define TARVIK_SETTINGS_VALUE_MEMBER(where, rule, key, init) TARVIK_SETTINGS_MEMBER_##where(rule, key, init)

template <class Rule, class T>
typename Rule::type setting_initial(T&& v) {
  if constexpr (std::is_same_v<Rule, setting_rule::volume_pair>)
    return {v, v};
  else if constexpr (std::is_same_v<Rule, setting_rule::secret>)
    return std::nullopt;  // no saved password, whatever the form's empty text
  else
    return typename Rule::type(std::forward<T>(v));
}

struct SettingsValues {
  TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_VALUE_MEMBER)
};

// Each value's default, which a volume that is not finite falls back to.
inline const SettingsValues& initial_settings_values() {
  static const SettingsValues values{};
  return values;
}

struct AppSettings : SettingsValues {
  std::vector<BroadcastServerEntry> broadcast_servers;
  SecretText password;  // the settings' own form's, in the clear (never dumped)
};

AppSettings default_settings();

// Equality by the settings rules (floats as numbers, paths by component).
// With `nan_equal` a NaN equals a NaN: the saver's change detection uses it so
// that a NaN does not count as a change on every tick.
bool settings_equal(const AppSettings& a, const AppSettings& b, bool nan_equal = false);
inline bool operator==(const AppSettings& a, const AppSettings& b) { return settings_equal(a, b); }
bool cart_banks_equal(const CartSettings& a, const CartSettings& b, bool nan_equal = false);

#define TARVIK_SETTINGS_KEY_TEXT(where, rule, key, init) std::string_view(#key),
inline constexpr std::array kSettingsKeys = {TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_KEY_TEXT)};
#undef TARVIK_SETTINGS_KEY_TEXT

// The members the document alone holds (the `document` rows).
#define TARVIK_SETTINGS_OWN_MEMBER_document TARVIK_SETTINGS_DECLARE
#define TARVIK_SETTINGS_OWN_MEMBER_value(rule, key, init)
#define TARVIK_SETTINGS_OWN_MEMBER(where, rule, key, init) TARVIK_SETTINGS_OWN_MEMBER_##where(rule, key, init)
struct SettingsDocumentOwn {
  TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_OWN_MEMBER)
};

struct SettingsDocument : SettingsValues, SettingsDocumentOwn {};
SettingsDocument default_settings_document();

// ---- reading ----
// On a refusal, `failure` (when given) says what and where, as the reader noted it.
Result<SettingsDocument> parse_settings_document(std::string_view bytes, JsonFailure* failure = nullptr);
Result<SettingsDocument> read_settings_document(JsonReader& r);

// ---- writing ----
// The document text for a snapshot (no disk access). Fails with the protection
// text or "Could not encode settings.".
Result<std::string> compose_settings_text(const AppSettings& snapshot);
Result<void> write_settings(const std::filesystem::path& path, const AppSettings& snapshot);
// The temporary files write_settings left next to `path` when a run was
// killed mid-write (see remove_stale_temp_files).
void remove_stale_settings_temp_files(const std::filesystem::path& path);
// How many temporary names write_settings has used in this process (tests).
std::uint64_t settings_temp_names_used();

// Where a float enters the settings from the windows or the engine: a value
// that is not finite is refused (false) and the field keeps what it held, so a
// NaN can neither reach the file nor keep the saver busy.
inline bool store_finite(float& field, float value) {
  if (!std::isfinite(value)) return false;
  field = value;
  return true;
}

// The written value of a volume: the fallback when not finite, else clamped to 0-1.
float settings_volume(float v, float fallback);

}  // namespace tarvik
