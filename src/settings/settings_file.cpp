/*
 * Converts the settings in memory to the text of settings.json, reads that text back, and compares
 * two sets of settings. The row table TARVIK_SETTINGS_KEYS is expanded here into the comparison,
 * the reader's field list and the writer, and each row names the setting_rule that does the work.
 * Saving protects the passwords first, composes the whole text in memory and only then touches the
 * disk. Reading starts from the defaults and returns values as found; the load functions of the
 * rules bring them into range as a separate step. The one piece of changing shared state is the
 * counter for temporary file names.
 */
#include "settings/settings_file.h"

#include <atomic>
#include <cmath>

#include "util/json_writer.h"
#include "settings/password.h"
#include "settings/shortcuts.h"
#include "util/atomic_file.h"

namespace tarvik {

namespace {
// A NaN is unequal even to itself, so without the flag a setting that holds one would differ from
// its own copy at every comparison.
bool floats_equal(float a, float b, bool nan_equal) {
  if (nan_equal && std::isnan(a) && std::isnan(b)) return true;
  return a == b;
}

bool paths_equal(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  // Two absent paths are equal, and an absent path differs from any present one. The line also
  // guards the dereferences below.
  if (!a || !b) return !a && !b;
  return *a == *b;  // component by component
}

std::atomic<std::uint64_t> g_settings_temp_counter{0};
// Used both to create temporary files and to find leftover ones. With two separate patterns the
// clean-up would miss what the writer leaves behind.
constexpr TempNamePattern kSettingsTempNames{".settings-", ".tmp"};
}  // namespace

// The table gives `shortcuts` an empty list, so the real default list is put in here; a plain
// AppSettings{} goes without it.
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

// Members are compared one by one because the defaulted operator== cannot treat two NaNs as equal.
// A new member of PadSettings or CartSettings has to be added here too, or changes to it go
// unnoticed.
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

// A `value` row becomes one more && term, and a `document` row becomes nothing because AppSettings
// has no such member. The servers and the clear password are therefore compared by hand in
// settings_equal, which also gives the first && something to follow.
#define TARVIK_SETTINGS_EQUAL_value(rule, key, init) &&setting_rule::rule::equal(a.key, b.key, nan_equal)
#define TARVIK_SETTINGS_EQUAL_document(rule, key, init)
#define TARVIK_SETTINGS_EQUAL(where, rule, key, init) TARVIK_SETTINGS_EQUAL_##where(rule, key, init)
bool settings_equal(const AppSettings& a, const AppSettings& b, bool nan_equal) {
  return a.broadcast_servers == b.broadcast_servers && a.password == b.password
      TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_EQUAL);
}
#undef TARVIK_SETTINGS_EQUAL
#undef TARVIK_SETTINGS_EQUAL_value
#undef TARVIK_SETTINGS_EQUAL_document

// NaN and both infinities give the fallback, which is returned without clamping; 1.7 gives 1 and
// -0.2 gives 0.
float settings_volume(float v, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// ---------------------------------------------------------------- the rules

namespace {
// A list as a JSON array, `[]` when empty.
template <class List, class Element>
bool write_list(JsonWriter& w, const List& list, Element&& element) {
  if (list.empty()) {
    w.raw("[]");
    return true;
  }
  bool ok = true;
  w.raw("[");
  for (size_t i = 0; i < list.size(); ++i) {
    // The levels are fixed because these lists are direct members of the top object: the key is at
    // level 1 and the elements at 2.
    w.element(2, i == 0);
    // After the first failure the remaining elements are no longer encoded. The brackets are still
    // closed, but the false result tells the caller to drop the text.
    ok = ok && element(list[i]);
  }
  w.newline(1);
  w.raw("]");
  return ok;
}
}  // namespace

namespace setting_rule {
// The rules whose values compare and load as they are.
#define TARVIK_PLAIN_RULE(rule_name)                                                         \
  void rule_name::load(type&, const type&) {}                                                \
  bool rule_name::equal(const type& a, const type& b, bool) { return a == b; }
TARVIK_PLAIN_RULE(text)
TARVIK_PLAIN_RULE(flag)
TARVIK_PLAIN_RULE(device)
TARVIK_PLAIN_RULE(servers)
TARVIK_PLAIN_RULE(version)
TARVIK_PLAIN_RULE(secret)
#undef TARVIK_PLAIN_RULE

bool text::write(JsonWriter& w, const type& v, const type&) { return w.string(v); }

bool flag::write(JsonWriter& w, const type& v, const type&) {
  w.boolean(v);
  return true;
}

bool port::write(JsonWriter& w, const type& v, const type&) {
  w.integer(v);
  return true;
}
// 0 becomes 1 and 70000 becomes 65535. The write function does not apply this range, so it holds
// only for values that went through load.
void port::load(type& v, const type&) { v = kept_port(v); }
bool port::equal(const type& a, const type& b, bool) { return a == b; }

bool bitrate::write(JsonWriter& w, const type& v, const type&) {
  w.integer(v);
  return true;
}
void bitrate::load(type& v, const type&) { v = kept_bitrate(v); }
bool bitrate::equal(const type& a, const type& b, bool) { return a == b; }

bool device::write(JsonWriter& w, const type& v, const type&) { return w.optional_string(v); }

bool volume::write(JsonWriter& w, const type& v, const type& initial) {
  w.number(settings_volume(v, initial));
  return true;
}
void volume::load(type& v, const type& initial) { v = settings_volume(v, initial); }
bool volume::equal(const type& a, const type& b, bool nan_equal) { return floats_equal(a, b, nan_equal); }

// Each side falls back on its own: a NaN in the first volume leaves a second volume of 0.4 as it
// is.
bool volume_pair::write(JsonWriter& w, const type& v, const type& initial) {
  w.raw("[");
  w.element(2, true);
  w.number(settings_volume(v[0], initial[0]));
  w.element(2, false);
  w.number(settings_volume(v[1], initial[1]));
  w.newline(1);
  w.raw("]");
  return true;
}
void volume_pair::load(type& v, const type& initial) {
  v = {settings_volume(v[0], initial[0]), settings_volume(v[1], initial[1])};
}
bool volume_pair::equal(const type& a, const type& b, bool nan_equal) {
  return floats_equal(a[0], b[0], nan_equal) && floats_equal(a[1], b[1], nan_equal);
}

// Only the two languages are kept; anything else is English.
bool language::write(JsonWriter& w, const type& v, const type&) { return w.string(v == "es" ? "es" : "en"); }
// The match is exact, so "ES" also turns into "en".
void language::load(type& v, const type&) { v = v == "es" ? "es" : "en"; }
bool language::equal(const type& a, const type& b, bool) { return a == b; }

bool carts::write(JsonWriter& w, const type& v, const type&) {
  // The bank is written by its own rules, so a NaN volume or depth can never
  // make the file unreadable (the reader refuses null numbers).
  CartSettings bank = v;
  // Works on the copy, so the snapshot being saved stays unchanged.
  build_cart_bank(bank);
  // Only success or failure is passed on. A pad path that is not valid UTF-8 is therefore reported
  // by compose_settings_text with its general encoding message.
  return write_cart_bank(w, bank, 1).has_value();
}
void carts::load(type& v, const type&) { build_cart_bank(v); }
bool carts::equal(const type& a, const type& b, bool nan_equal) { return cart_banks_equal(a, b, nan_equal); }

bool shortcuts::write(JsonWriter& w, const type& v, const type&) {
  return write_list(w, v, [&](const std::string& text) { return w.string(text); });
}
void shortcuts::load(type& v, const type&) { v = validate_shortcuts(v); }
bool shortcuts::equal(const type& a, const type& b, bool) { return a == b; }

bool servers::write(JsonWriter& w, const type& v, const type&) {
  // An absent list is written like an empty one, as []. The static vector gives both branches an
  // object to refer to, so no list is copied.
  static const std::vector<SavedBroadcastServer> kNone;
  return write_list(w, v ? *v : kNone, [&](const SavedBroadcastServer& record) { return serialize_saved_server(record, w, 2); });
}

bool version::write(JsonWriter& w, const type& v, const type&) {
  w.unsigned_integer(v);
  return true;
}

bool secret::write(JsonWriter& w, const type& v, const type&) { return w.optional_string(v); }
}  // namespace setting_rule

// ---------------------------------------------------------------- reading

namespace {

// The field for a member the document shares with AppSettings: json_member
// would take its record to be SettingsValues.
template <auto Member>
Result<void> read_value_member(JsonReader& r, SettingsDocument& d) {
  // The type of the member selects the json_read overload, so a row with a new type needs one that
  // fits.
  return json_read(r, d.*Member);
}
template <auto Member>
constexpr JsonField<SettingsDocument> value_member(std::string_view key) {
  return {key, &read_value_member<Member>};
}

#define TARVIK_SETTINGS_FIELD(where, rule, key, init) value_member<&SettingsDocument::key>(#key),
constexpr JsonField<SettingsDocument> kDocumentFields[] = {TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_FIELD)};
#undef TARVIK_SETTINGS_FIELD

}  // namespace

Result<SettingsDocument> read_settings_document(JsonReader& r) {
  // Starting from the defaults lets a key missing from the file keep its default, including the
  // shortcut list that the table itself leaves empty.
  SettingsDocument d = default_settings_document();
  if (auto res = read_json_record(r, JsonRecord<SettingsDocument>{"struct SettingsDocument", kDocumentFields}, d); !res)
    return fail(std::move(res).error());
  return d;
}

Result<SettingsDocument> parse_settings_document(std::string_view bytes, JsonFailure* failure) {
  auto reader = JsonReader::parse_checked(bytes);
  if (!reader) {
    const JsonFailure& f = reader.error();
    if (failure) *failure = f;
    return fail(f.message + " at line " + std::to_string(f.line) + " column " + std::to_string(f.column));
  }
  auto doc = read_settings_document(*reader);
  if (!doc) {
    if (failure) *failure = reader->failure();
    return fail(doc.error());
  }
  if (!reader->done()) return fail("trailing characters");
  return doc;
}

// ---------------------------------------------------------------- writing

Result<std::string> compose_settings_text(const AppSettings& s) {
  auto pw = protect_saved_password(s.password.view());
  if (!pw) return fail(pw.error());
  auto servers = collect_saved_servers(s.broadcast_servers);
  if (!servers) return fail(servers.error());

  SettingsDocumentOwn own;
  own.broadcast_servers = std::move(*servers);
  // Replaces the row's initial 1, which is what a document without the key reads as.
  own.version = 2;
  own.protected_password = std::move(*pw);

  std::string out;
  // Only a size estimate, 4864 bytes for three servers; a longer text still grows as needed. The
  // server list must already be set, since the optional is dereferenced here.
  out.reserve(4096 + own.broadcast_servers->size() * 256);
  JsonWriter w(out);
  bool ok = true;
  bool first = true;
  w.raw("{");
// The write call stands left of && so that a row is still written after an earlier one failed,
// while ok stays false once it has been cleared.
#define TARVIK_SETTINGS_WRITE_value(rule, key) ok = setting_rule::rule::write(w, s.key, initial_settings_values().key) && ok;
// The servers, version and secret rules ignore their third argument, so own.key merely fills the
// place.
#define TARVIK_SETTINGS_WRITE_document(rule, key) ok = setting_rule::rule::write(w, own.key, own.key) && ok;
// Expands to several statements, so it belongs directly in a block and not under an if without
// braces. Only the first row passes true for `first`.
#define TARVIK_SETTINGS_WRITE(where, rule, key, init) \
  w.member(1, #key, first);                           \
  first = false;                                      \
  TARVIK_SETTINGS_WRITE_##where(rule, key)
  TARVIK_SETTINGS_KEYS(TARVIK_SETTINGS_WRITE)
#undef TARVIK_SETTINGS_WRITE
#undef TARVIK_SETTINGS_WRITE_value
#undef TARVIK_SETTINGS_WRITE_document
  w.newline(0);
  w.raw("}");
  if (!ok) return fail("Could not encode settings.");
  return out;
}

// The text, its size and the path are checked before the first disk access, so a refusal at those
// steps leaves the existing file untouched.
Result<void> write_settings(const std::filesystem::path& path, const AppSettings& snapshot) {
  auto text = compose_settings_text(snapshot);
  if (!text) return fail(text.error());
  // A text of exactly 1048576 bytes is still accepted.
  if (text->size() > kSettingsSizeLimit) return fail("Settings exceed the size limit and were not saved.");
  const std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent directory and is refused, as is a path that ends in a
  // separator.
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
