#include "settings/saved_server.h"

#include "settings/password.h"
#include "util/base64.h"

namespace tarvik {

std::uint32_t bitrate_kbps_for_index(std::int32_t index) {
  switch (index) {
    case 0: return 128;
    case 1: return 192;
    case 2: return 256;
    case 3: return 320;
    default: return 192;
  }
}

bool serialize_saved_server(const SavedBroadcastServer& s, JsonPrettyWriter& w, int level) {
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

Result<SavedBroadcastServer> read_saved_server(JsonReader& r) {
  SavedBroadcastServer s;
  std::vector<bool> present;
  auto field = [&](size_t i) -> Result<void> {
    switch (i) {
      case 0: {
        auto v = r.read_u64("server id");
        if (!v) return fail(v.error());
        s.id = *v;
        return {};
      }
      case 1:
      case 2:
      case 4:
      case 5: {
        auto v = r.read_string(kSavedServerKeys[i]);
        if (!v) return fail(v.error());
        (i == 1 ? s.name : i == 2 ? s.server : i == 4 ? s.mount : s.username) = std::move(*v);
        return {};
      }
      case 3:
      case 8: {
        auto v = r.read_i32(kSavedServerKeys[i]);
        if (!v) return fail(v.error());
        (i == 3 ? s.port : s.bitrate) = *v;
        return {};
      }
      case 6: {
        auto v = r.read_optional_string("protected_password");
        if (!v) return fail(v.error());
        s.protected_password = std::move(*v);
        return {};
      }
      case 7: {
        auto v = r.read_bool("tls");
        if (!v) return fail(v.error());
        s.tls = *v;
        return {};
      }
    }
    return {};
  };
  auto res = read_json_record(r, kSavedServerKeys, "broadcast server", 9, 9, field, &present);
  if (!res) return fail(res.error());
  for (size_t i = 0; i < kSavedServerKeys.size(); ++i) {
    if (i != 6 && !present[i]) return fail("broadcast server: missing field `" + std::string(kSavedServerKeys[i]) + "`");
  }
  return s;
}

std::string basic_authorization_value(std::string_view username, std::string_view password) {
  std::string joined;
  joined.reserve(username.size() + 1 + password.size());
  joined += username;
  joined += ':';
  joined += password;
  return "Basic " + base64_encode(joined);
}

Result<std::vector<SavedBroadcastServer>> collect_saved_servers(const std::vector<BroadcastServerEntry>& entries) {
  std::vector<SavedBroadcastServer> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    auto pw = protect_saved_password(e.password);
    if (!pw) return fail(pw.error());
    out.push_back(SavedBroadcastServer{e.id, e.name, e.server, e.port, e.mount, e.username, std::move(*pw), e.tls,
                                       e.bitrate});
  }
  return out;
}

BroadcastServerEntry fixture_server(std::uint64_t n) {
  BroadcastServerEntry e;
  e.id = n;
  e.name = n == 1 ? "Station One" : n == 2 ? "Station Two" : "Station " + std::to_string(n);
  e.server = "127.0.0.1";
  e.port = 9;
  e.mount = "/station-" + std::to_string(n);
  e.username = "dj-" + std::to_string(n);
  // Built at run time so no literal credential sits in the binary's strings.
  std::string pw = "fixture";
  pw += "-pass-";
  pw += std::to_string(n);
  e.password = pw;
  e.tls = false;
  e.bitrate = static_cast<std::int32_t>(n);
  return e;
}

}  // namespace tarvik
