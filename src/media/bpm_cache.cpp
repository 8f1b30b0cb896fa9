#include "media/bpm_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include "util/atomic_file.h"
#include "util/float_text.h"
#include "util/strict_json.h"
#include "util/utf8.h"

namespace tarvik {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};
constexpr TempNamePattern kBpmTempNames{".bpm-", ".tmp"};

bool in_bpm_range(float v) { return std::isfinite(v) && v >= 20.0f && v <= 400.0f; }

void append_json_string(std::string& out, std::string_view s) {
  out += Json(std::string(s)).dump();
}

void append_optional_float(std::string& out, const std::optional<float>& v) {
  if (v && std::isfinite(*v))
    append_float_text(out, *v);
  else
    out += "null";
}

// Field access for an object given either as an object or as an array of its
// fields in order.
struct Fields {
  const Json& j;
  const char* const* names;
  std::size_t count;

  Result<const Json*> get(std::size_t i, bool optional) const {
    if (j.is_object()) {
      auto it = j.find(names[i]);
      if (it == j.end()) {
        if (optional) return static_cast<const Json*>(nullptr);
        return fail(std::string("missing field `") + names[i] + "`");
      }
      return &*it;
    }
    if (i >= j.size()) {
      if (optional) return static_cast<const Json*>(nullptr);
      return fail(std::string("missing field `") + names[i] + "`");
    }
    return &j[i];
  }
};

Result<Fields> fields_of(const Json& j, const char* const* names, std::size_t count) {
  if (j.is_object()) return Fields{j, names, count};
  if (j.is_array()) {
    if (j.size() > count) return fail("invalid length");
    return Fields{j, names, count};
  }
  return fail("invalid type: expected an object");
}

template <typename T>
Result<T> read_uint(const Json& v) {
  if (!v.is_number_integer()) return fail("invalid type: expected an integer");
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<T>::max()) return fail("integer out of range");
    return static_cast<T>(u);
  }
  auto s = v.get<std::int64_t>();
  if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) return fail("integer out of range");
  return static_cast<T>(s);
}

Result<std::optional<float>> read_opt_float(const Json* v) {
  if (!v || v->is_null()) return std::optional<float>{};
  if (!v->is_number()) return fail("invalid type: expected a number");
  return std::optional<float>(static_cast<float>(v->get<double>()));
}

Result<BpmKey> parse_key(const Json& j) {
  static const char* const names[] = {"path", "length", "modified_seconds", "modified_nanos"};
  auto f = fields_of(j, names, 4);
  if (!f) return fail(f.error());
  BpmKey key;
  auto p = f->get(0, false);
  if (!p) return fail(p.error());
  if (!(*p)->is_string()) return fail("invalid type: expected a string");
  key.path = fs::path((*p)->get<std::string>());
  auto len = f->get(1, false);
  if (!len) return fail(len.error());
  auto l = read_uint<std::uint64_t>(**len);
  if (!l) return fail(l.error());
  key.length = *l;
  auto sec = f->get(2, false);
  if (!sec) return fail(sec.error());
  auto s = read_uint<std::uint64_t>(**sec);
  if (!s) return fail(s.error());
  key.modified_seconds = *s;
  auto ns = f->get(3, false);
  if (!ns) return fail(ns.error());
  auto n = read_uint<std::uint32_t>(**ns);
  if (!n) return fail(n.error());
  key.modified_nanos = *n;
  return key;
}

Result<BpmEntry> parse_entry(const Json& j) {
  static const char* const names[] = {"key", "analyzed", "estimated", "manual"};
  auto f = fields_of(j, names, 4);
  if (!f) return fail(f.error());
  BpmEntry e;
  auto k = f->get(0, false);
  if (!k) return fail(k.error());
  auto key = parse_key(**k);
  if (!key) return fail(key.error());
  e.key = std::move(*key);
  auto a = f->get(1, false);
  if (!a) return fail(a.error());
  if (!(*a)->is_boolean()) return fail("invalid type: expected a boolean");
  e.analyzed = (*a)->get<bool>();
  auto est = f->get(2, true);
  if (!est) return fail(est.error());
  auto ev = read_opt_float(*est);
  if (!ev) return fail(ev.error());
  e.estimated = *ev;
  auto man = f->get(3, true);
  if (!man) return fail(man.error());
  auto mv = read_opt_float(*man);
  if (!mv) return fail(mv.error());
  e.manual = *mv;
  return e;
}

}  // namespace

bool bpm_paths_equal(const fs::path& a, const fs::path& b) {
  auto skip_dot = [](fs::path::const_iterator it, fs::path::const_iterator end) {
    while (it != end && (*it == "." || it->empty())) ++it;
    return it;
  };
  auto ia = a.begin(), ea = a.end(), ib = b.begin(), eb = b.end();
  while (true) {
    ia = skip_dot(ia, ea);
    ib = skip_dot(ib, eb);
    if (ia == ea || ib == eb) return ia == ea && ib == eb;
    if (ia->native() != ib->native()) return false;
    ++ia;
    ++ib;
  }
}

bool bpm_keys_match(const BpmKey& a, const BpmKey& b) {
  return a.length == b.length && a.modified_seconds == b.modified_seconds &&
         a.modified_nanos == b.modified_nanos && bpm_paths_equal(a.path, b.path);
}

Result<BpmCache> parse_bpm_cache(std::string_view text) {
  auto doc = parse_strict_json(text);
  if (!doc) return fail(doc.error());
  static const char* const names[] = {"version", "entries"};
  auto f = fields_of(*doc, names, 2);
  if (!f) return fail(f.error());
  BpmCache cache;
  auto v = f->get(0, false);
  if (!v) return fail(v.error());
  auto version = read_uint<std::uint32_t>(**v);
  if (!version) return fail(version.error());
  cache.version = *version;
  auto es = f->get(1, false);
  if (!es) return fail(es.error());
  if (!(*es)->is_array()) return fail("invalid type: expected a sequence");
  for (const Json& ej : **es) {
    auto e = parse_entry(ej);
    if (!e) return fail(e.error());
    cache.entries.push_back(std::move(*e));
  }
  return cache;
}

BpmCache read_bpm_cache(const std::optional<fs::path>& path) {
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::string bytes(kBpmCacheMaxBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return {};
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kBpmCacheMaxBytes) return {};
  auto parsed = parse_bpm_cache(bytes);
  if (!parsed) return {};
  if (parsed->version != 1 || parsed->entries.size() > kBpmCacheMaxEntries) return {};
  BpmCache out;
  for (auto& e : parsed->entries) {
    if (!e.key.path.is_absolute()) continue;
    if (e.estimated && !in_bpm_range(*e.estimated)) continue;
    if (e.manual && !in_bpm_range(*e.manual)) continue;
    out.entries.push_back(std::move(e));
  }
  return out;
}

namespace {

void append_entry(std::string& out, const BpmEntry& e) {
  out += "{\"key\":{\"path\":";
  append_json_string(out, e.key.path.native());
  out += ",\"length\":" + std::to_string(e.key.length);
  out += ",\"modified_seconds\":" + std::to_string(e.key.modified_seconds);
  out += ",\"modified_nanos\":" + std::to_string(e.key.modified_nanos);
  out += "},\"analyzed\":";
  out += e.analyzed ? "true" : "false";
  out += ",\"estimated\":";
  append_optional_float(out, e.estimated);
  out += ",\"manual\":";
  append_optional_float(out, e.manual);
  out += '}';
}

}  // namespace

std::string serialize_bpm_cache(const BpmCache& cache, std::size_t* skipped) {
  std::string out = "{\"version\":";
  out += std::to_string(cache.version);
  out += ",\"entries\":[";
  bool first = true;
  std::size_t skip = 0;
  for (const auto& e : cache.entries) {
    if (!is_valid_utf8(e.key.path.native())) {
      ++skip;
      continue;
    }
    if (!first) out += ',';
    first = false;
    append_entry(out, e);
  }
  out += "]}";
  if (skipped) *skipped = skip;
  return out;
}

Result<void> write_bpm_cache(BpmCache& cache, const std::optional<fs::path>& path) {
  if (!path) return {};
  const fs::path parent = path->parent_path();
  if (parent.empty()) return fail("BPM cache has no parent directory");
  if (auto made = create_private_dirs(parent); !made) return fail(system_error_text(made.error()));

  // Entries that cannot be written are not kept: one such path must not make
  // every later save fail.
  std::optional<std::string> problem;
  std::erase_if(cache.entries, [&](const BpmEntry& e) {
    if (is_valid_utf8(e.key.path.native())) return false;
    problem = "path contains invalid UTF-8 characters";
    return true;
  });
  std::string doc = serialize_bpm_cache(cache);
  if (doc.size() > kBpmCacheMaxBytes) {
    // Too large: give up the least recently stored entries until it fits.
    std::size_t excess = doc.size() - kBpmCacheMaxBytes, drop = 0;
    std::string one;
    while (drop < cache.entries.size() && excess > 0) {
      one.clear();
      append_entry(one, cache.entries[drop]);
      excess -= std::min(excess, one.size() + 1);  // the entry and its comma
      ++drop;
    }
    cache.entries.erase(cache.entries.begin(), cache.entries.begin() + static_cast<std::ptrdiff_t>(drop));
    doc = serialize_bpm_cache(cache);
  }
  if (auto w = write_file_atomically(*path, kBpmTempNames, g_temp_counter, doc); !w)
    return fail(system_error_text(w.error()));
  if (problem) return fail(*problem);
  return {};
}

void remove_stale_bpm_temp_files(const std::optional<fs::path>& path) {
  if (path) remove_stale_temp_files(path->parent_path(), kBpmTempNames);
}

void store_bpm_entry(BpmCache& cache, BpmEntry entry) {
  std::erase_if(cache.entries, [&](const BpmEntry& e) { return bpm_paths_equal(e.key.path, entry.key.path); });
  cache.entries.push_back(std::move(entry));
  if (cache.entries.size() > kBpmCacheMaxEntries) cache.entries.erase(cache.entries.begin());
}

Result<BpmKey> bpm_file_key(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(system_error_text(ec));
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return fail(system_error_text(std::error_code(errno, std::generic_category())));
  if (!S_ISREG(st.st_mode)) return fail("Not an audio file");
  if (st.st_mtim.tv_sec < 0) return fail("second time provided was later than self");
  BpmKey key;
  key.path = std::move(canonical);
  key.length = static_cast<std::uint64_t>(st.st_size);
  key.modified_seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  key.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return key;
}

const BpmEntry* find_bpm_entry(const BpmCache& cache, const BpmKey& key) {
  for (auto it = cache.entries.rbegin(); it != cache.entries.rend(); ++it)
    if (bpm_keys_match(it->key, key)) return &*it;
  return nullptr;
}

}  // namespace tarvik
