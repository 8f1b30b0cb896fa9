// The settings record and its file: AppSettings with its defaults and change
// rules, the 22-key SettingsDocument of settings.json, the writer (our own
// pretty layout and shortest float digits, atomic replacement) and the strict
// reader. write_settings runs on the settings saver thread;
// parse_settings_document on the user-interface thread while loading.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/saved_pads.h"
#include "settings/saved_server.h"
#include "util/engine_constants.h"
#include "util/expected.h"
#include "util/json_reader.h"

namespace tarvik {

inline constexpr std::size_t kSettingsSizeLimit = 1048576;

// The values the settings in memory and the document of settings.json share,
// with their defaults. The two differ only in the server list and the password
// (the document holds both in their protected, saved form) and the version.
struct SettingsValues {
  std::string server;
  std::int32_t port = 8005;
  std::string mount = "/live";
  std::string username;
  bool tls = false;
  std::int32_t bitrate = 1;
  std::optional<std::string> microphone;
  std::optional<std::string> output;
  std::optional<std::string> cue_output;
  float cue_volume = kDefaultCueVolume;
  float microphone_volume = kDefaultMicrophoneVolume;
  std::array<float, 2> deck_volumes = {kDefaultDeckVolume, kDefaultDeckVolume};
  float master_volume = kDefaultMasterVolume;
  std::string language = "en";
  CartSettings carts;
  bool show_queue = false;
  bool show_carts = true;
  bool show_diagnostics = false;
  std::vector<std::string> shortcuts;
};

struct AppSettings : SettingsValues {
  std::vector<BroadcastServerEntry> broadcast_servers;
  std::string password;
};

AppSettings default_settings();

// Equality by the settings rules (floats as numbers, paths by component).
// With `nan_equal` a NaN equals a NaN: the saver's change detection uses it so
// that a NaN does not count as a change on every tick.
bool settings_equal(const AppSettings& a, const AppSettings& b, bool nan_equal = false);
inline bool operator==(const AppSettings& a, const AppSettings& b) { return settings_equal(a, b); }
bool cart_banks_equal(const CartSettings& a, const CartSettings& b, bool nan_equal = false);

inline constexpr std::array<std::string_view, 22> kSettingsKeys = {
    "broadcast_servers", "version", "server", "port", "mount", "username", "protected_password", "tls",
    "bitrate", "microphone", "output", "cue_output", "cue_volume", "microphone_volume", "deck_volumes",
    "master_volume", "language", "carts", "show_queue", "show_carts", "show_diagnostics", "shortcuts"};

struct SettingsDocument : SettingsValues {
  std::optional<std::vector<SavedBroadcastServer>> broadcast_servers;
  std::uint32_t version = 1;
  std::optional<std::string> protected_password;
};

SettingsDocument default_settings_document();

// ---- reading ----
Result<SettingsDocument> parse_settings_document(std::string_view bytes);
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
