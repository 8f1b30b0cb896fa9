/*
 * Turns streaming server entries into file records and reads such records back.
 * collect_saved_servers replaces each clear password with its protected form, and
 * serialize_saved_server writes one record as a JSON object. Reading goes through a single field
 * table whose order matches that of the written keys. The port and the bitrate index pass through
 * as they are, without being clamped.
 */
#include "settings/saved_server.h"

#include "settings/password.h"
#include "util/sanitize.h"
#include "util/utf8.h"

namespace tarvik {

std::string clean_server_name(std::string_view text) {
  return std::string(utf8_prefix(sanitize_text(text), kServerNameMaxChars));
}

// Index 7 gives 192 here, but after kept_bitrate it would be 3 and give 320.
std::uint32_t bitrate_kbps_for_index(std::int32_t index) {
  switch (index) {
    case 0: return 128;
    case 1: return 192;
    case 2: return 256;
    case 3: return 320;
    default: return 192;
  }
}

// A text that cannot be encoded ends the call in the middle of the object, so the caller must
// discard what the writer has produced.
bool serialize_saved_server(const SavedBroadcastServer& s, JsonWriter& w, int level) {
  const int in = level + 1;
  w.raw("{");
  w.member(in, "id", true);
  w.unsigned_integer(s.id);
  w.member(in, "name", false);
  if (!w.string(s.name)) return false;
  w.member(in, "server", false);
  if (!w.string(s.server)) return false;
  w.member(in, "port", false);
  w.integer(s.port);
  w.member(in, "mount", false);
  if (!w.string(s.mount)) return false;
  w.member(in, "username", false);
  if (!w.string(s.username)) return false;
  w.member(in, "protected_password", false);
  if (!w.optional_string(s.protected_password)) return false;
  w.member(in, "tls", false);
  w.boolean(s.tls);
  w.member(in, "bitrate", false);
  w.integer(s.bitrate);
  w.newline(level);
  w.raw("}");
  return true;
}

namespace {

constexpr JsonField<SavedBroadcastServer> kServerFields[] = {
    json_member<&SavedBroadcastServer::id>("id", true),
    json_member<&SavedBroadcastServer::name>("name", true),
    json_member<&SavedBroadcastServer::server>("server", true),
    json_member<&SavedBroadcastServer::port>("port", true),
    json_member<&SavedBroadcastServer::mount>("mount", true),
    json_member<&SavedBroadcastServer::username>("username", true),
    json_member<&SavedBroadcastServer::protected_password>("protected_password"),
    json_member<&SavedBroadcastServer::tls>("tls", true),
    json_member<&SavedBroadcastServer::bitrate>("bitrate", true),
};
// Catches a key added to one list and not the other, but it compares counts only: order and
// spelling have to be kept in step by hand.
static_assert(std::size(kServerFields) == kSavedServerKeys.size());
constexpr JsonRecord<SavedBroadcastServer> kServerRecord{"struct SavedBroadcastServer", kServerFields, 9};

}  // namespace

Result<void> json_read(JsonReader& r, SavedBroadcastServer& out) {
  out = SavedBroadcastServer{};
  return read_json_record(r, kServerRecord, out);
}

Result<SavedBroadcastServer> read_saved_server(JsonReader& r) {
  SavedBroadcastServer s;
  if (auto res = json_read(r, s); !res) return fail(std::move(res).error());
  return s;
}

Result<std::vector<SavedBroadcastServer>> collect_saved_servers(const std::vector<BroadcastServerEntry>& entries) {
  std::vector<SavedBroadcastServer> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    auto pw = protect_saved_password(e.password.view());
    if (!pw) return fail(pw.error());
    // Filled by position, in the member order of SavedBroadcastServer. Neighbours of the same
    // type, such as mount and username, could be swapped without a compile error.
    out.push_back(SavedBroadcastServer{e.id, e.name, e.server, e.port, e.mount, e.username, std::move(*pw), e.tls,
                                       e.bitrate});
  }
  return out;
}

// For n = 2 this gives id 2, mount /station-2, username dj-2 and bitrate index 2, which is 256
// kbit/s. Any number other than 1 takes the second name.
BroadcastServerEntry fixture_server(std::uint64_t n) {
  BroadcastServerEntry e;
  e.id = n;
  e.name = n == 1 ? "Station One" : "Station Two";
  e.server = "127.0.0.1";
  e.port = 9;
  e.mount = "/station-" + std::to_string(n);
  e.username = "dj-" + std::to_string(n);
  // Built at run time so no literal credential sits in the binary's strings.
  e.password = SecretText::joined({"fixture", "-password-", std::to_string(n)});  // a 17-character prefix in all
  e.tls = false;
  e.bitrate = static_cast<std::int32_t>(n);
  return e;
}

}  // namespace tarvik
