// The settings store: loads settings.json once at start, mirrors the main
// window's server form (into the settings' own form: the saved servers are
// written by the server editor's save alone), language and panel flags into the live settings on
// every tick, hands a snapshot to the background saver when something
// changed, and stops the saver at exit. A file that cannot be used is never
// written during that run.
//
// Threads: the store is used on the user-interface thread only. The saver
// thread shares just the SettingsSaverSlot (one mutex, one condition variable)
// and the sending end of the result channel.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "settings/settings_file.h"
#include "util/channel.h"
#include "util/server_fields.h"

namespace tarvik {

inline constexpr const char* kTextNoSettingsDir = "Settings directory is unavailable; settings will not be saved.";
inline constexpr const char* kTextSettingsTooLarge = "Saved settings exceed the size limit.";
inline constexpr const char* kTextSettingsInvalid = "Saved settings are invalid; the existing file was preserved.";
// A value of the wrong type or range: "Saved settings are invalid: the entry
// "port" in "broadcast_servers" has a value of the wrong type or range at line
// L, column C; the existing file was preserved."
inline constexpr std::string_view kTextSettingsInvalidHead = "Saved settings are invalid: ";
inline constexpr std::string_view kTextSettingsBadValue = " has a value of the wrong type or range";
inline constexpr std::string_view kTextSettingsInvalidTail = "; the existing file was preserved.";
inline constexpr const char* kTextSettingsVersion =
    "Saved settings use an unsupported version; the existing file was preserved.";
inline constexpr const char* kTextServerIds = "Saved broadcast server IDs are invalid.";
// The sentence every load failure ends with; the store keeps the two apart
// when it translates the message.
inline constexpr std::string_view kTextSettingsNotSaved = "Settings will not be saved.";
inline constexpr const char* kTextSaverRefused = "The system could not start the settings saver.";
inline constexpr const char* kTextSaverStopped =
    "The settings worker stopped unexpectedly; the latest changes may not have been saved.";

// One message per finished write: none on success, the failure text otherwise.
using SaveResult = std::optional<std::string>;

struct SettingsSaverSlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<AppSettings> pending;
  bool stop = false;
  std::uint64_t generation = 0;  // raised with every new snapshot
  bool abnormal_end = false;  // set by the saver thread when its body failed
  std::chrono::milliseconds debounce{500};
};

// The server fields' kinds as the settings read them from the main window
// (the password is looked at in the window's own memory, not copied).
#define TARVIK_SERVER_FIELD_STD_text std::string
#define TARVIK_SERVER_FIELD_STD_number std::int32_t
#define TARVIK_SERVER_FIELD_STD_flag bool
#define TARVIK_SERVER_FIELD_STD_secret std::string_view

// The main window's fields the store reads (and the one it writes).
struct MainWindowFields {
  // The window's server form, server_host and the rest (util/server_fields.h);
  // the password is a view of the window's own, valid for the one call.
#define TARVIK_WINDOW_FORM_MEMBER(A, kind, field, member, init, ...) TARVIK_SERVER_FIELD_STD_##kind server_##field = init;
  TARVIK_SERVER_CONNECTION(TARVIK_WINDOW_FORM_MEMBER, _)
#undef TARVIK_WINDOW_FORM_MEMBER
  std::string language = "en";  // the window language's code: "en" or "es"
  bool show_queue = false;
  bool show_carts = true;
  bool show_diagnostics = false;
  std::string settings_save_status;  // written by the store
};

class SettingsStore {
 public:
  SettingsStore() = default;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  SettingsStore(SettingsStore&&) = default;
  SettingsStore& operator=(SettingsStore&&) = delete;
  ~SettingsStore();

  Receiver<SaveResult> results;
  AppSettings current;
  AppSettings last_queued;
  std::string message;
  std::shared_ptr<SettingsSaverSlot> saver_slot;
  std::optional<std::thread> saver_thread;
  // The last write reported a failure; at shutdown the settings are queued
  // again so the final write is tried and its failure reported.
  bool last_write_failed = false;

  bool saver_running() const { return saver_slot != nullptr; }
};

// `debounce` is the saver's quiet time (500 ms; tests may shorten it).
SettingsStore load_settings(const std::optional<std::filesystem::path>& path, bool self_check,
                            std::chrono::milliseconds debounce = std::chrono::milliseconds(500));
SettingsStore load_app_settings(bool self_check);
SettingsStore load_settings_from_dir(const std::filesystem::path& dir);

// The settings file of this user: $APPDATA, else $XDG_CONFIG_HOME, else
// $HOME/.config, then "Tarvik DJ/settings.json"; none when nothing resolves.
std::optional<std::filesystem::path> app_settings_path();

void sync_settings_from_ui(SettingsStore& store, MainWindowFields& window);
// Hands the current settings to the saver when they differ from the last
// snapshot handed over (or, with `force`, in any case).
void queue_settings_if_changed(SettingsStore& store, bool force = false);
// Takes every waiting saver result without waiting.
void drain_settings_results(SettingsStore& store);

// Stops and joins the saver; fails with the text to report at exit, if any.
// When the last write had failed, the current settings are queued once more
// first, so the final write is tried and its own result is what is reported.
Result<void> stop_settings_saver(SettingsStore& store);

void settings_saver_worker(std::shared_ptr<SettingsSaverSlot> slot, std::filesystem::path path,
                           Sender<SaveResult> results);

}  // namespace tarvik
