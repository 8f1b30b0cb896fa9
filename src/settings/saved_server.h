// Streaming servers as the settings keep them: the in-memory entry with its
// password in the clear (in memory kept out of crash dumps), its file record with the protected password, the record's
// JSON forms (object, or array of its nine values) and the bitrate index.
// Pure functions; user-interface thread and settings saver thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_reader.h"
#include "util/secret_text.h"
#include "util/json_writer.h"
#include "util/expected.h"

namespace tarvik {

struct BroadcastServerEntry {
  std::uint64_t id = 0;  // nonzero and unique within a list
  std::string name;
  std::string server;
  std::int32_t port = 8005;
  std::string mount = "/live";
  std::string username;
  SecretText password;  // in the clear: never written to disk as such, never dumped
  bool tls = false;
  std::int32_t bitrate = 1;
  friend bool operator==(const BroadcastServerEntry&, const BroadcastServerEntry&) = default;
};

struct SavedBroadcastServer {
  std::uint64_t id = 0;
  std::string name;
  std::string server;
  std::int32_t port = 0;
  std::string mount;
  std::string username;
  std::optional<std::string> protected_password;
  bool tls = false;
  std::int32_t bitrate = 1;
  friend bool operator==(const SavedBroadcastServer&, const SavedBroadcastServer&) = default;
};

inline constexpr std::array<std::string_view, 9> kSavedServerKeys = {
    "id", "name", "server", "port", "mount", "username", "protected_password", "tls", "bitrate"};

inline constexpr std::size_t kServerNameMaxChars = 128;

// A server name as it is kept: sanitize_text, then at most 128 code points.
// An empty result leaves the server labelled by its host.
std::string clean_server_name(std::string_view text);

// kbit/s of a bitrate index: 0 128, 1 192, 2 256, 3 320, anything else 192.
std::uint32_t bitrate_kbps_for_index(std::int32_t index);

// Writes the record as an object whose members sit at `level` + 1; the caller
// has placed the writer where the value starts. False when a text is not UTF-8.
bool serialize_saved_server(const SavedBroadcastServer& record, JsonWriter& w, int level);

// Every key but protected_password is required; the array form holds all nine.
Result<SavedBroadcastServer> read_saved_server(JsonReader& r);
Result<void> json_read(JsonReader& r, SavedBroadcastServer& out);

// The file records of a list of entries, each password protected afresh; the
// first protection failure ends the call with its text.
Result<std::vector<SavedBroadcastServer>> collect_saved_servers(const std::vector<BroadcastServerEntry>& entries);

// The entry of the server-list fixture (n = 1 or 2).
BroadcastServerEntry fixture_server(std::uint64_t n);

}  // namespace tarvik
