/*
 * Tests how the settings store loads, queues, writes and reports settings, using real files in
 * temporary folders. Many of the tests run one cycle: text is put on disk, load_settings builds a
 * store from it, a MainWindowFields filled from that store is edited, and sync_settings_from_ui
 * plays the window's tick, copying the form in, queueing a change and handing back the store's
 * message. stop_settings_saver then ends the saver and writes what is still pending, so the file
 * is read after it. A store whose load failed has no saver and leaves the file alone.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "settings/password.h"
#include "util/thread.h"
#include "test_dirs.h"
#include "tests/support/finished_process.h"

namespace tarvik::settings_store_test {
namespace {
using namespace std::chrono_literals;
using testing::PrivateKeyHome;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// Builds the window's form from the settings, so that a first sync finds nothing changed. A field
// left out here would reach the sync with its default value and could look like a user's edit.
MainWindowFields window_for(const AppSettings& s) {
  MainWindowFields w;
  w.server_host = s.server;
  w.server_port = s.port;
  w.server_mount = s.mount;
  w.server_username = s.username;
  // The characters stay owned by s, so the settings must outlive the form and keep this password
  // while the form is in use.
  w.server_password = s.password.view();  // a view, as the window lends it
  w.server_tls = s.tls;
  w.server_bitrate = s.bitrate;
  w.language = s.language;
  w.show_queue = s.show_queue;
  w.show_carts = s.show_carts;
  w.show_diagnostics = s.show_diagnostics;
  return w;
}

// Shared by the SettingsLoad and SettingsSaver suites, which are aliases of it. Each test gets its
// own key home and its own folder, so neither keys nor files pass from one test to the next.
struct Fixture : ::testing::Test {
  PrivateKeyHome home;
  TempDir dir;
  // The parent folder does not exist until put() or the saver creates it, which lets a test start
  // with neither file nor folder.
  std::filesystem::path path() const { return dir.path / "Tarvik DJ" / "settings.json"; }
  void put(const std::string& text) {
    std::filesystem::create_directories(path().parent_path());
    write_file(path(), text);
  }
  // Loads with the saver allowed. Tests pass a short debounce to see a write soon, or a long one
  // to prove that something did not wait for it.
  SettingsStore load(std::chrono::milliseconds debounce = 500ms) { return load_settings(path(), false, debounce); }
};

using SettingsLoad = Fixture;

// A missing file is no error: the message stays empty and the saver runs, unlike a file that
// exists but cannot be used.
TEST_F(SettingsLoad, NoFileNoFolderRunsOnDefaultsAndCreatesOnFirstChange) {
  auto store = load(50ms);
  EXPECT_TRUE(store.saver_running());
  EXPECT_EQ(store.message, "");
  EXPECT_TRUE(store.current == default_settings());
  auto w = window_for(store.current);
  sync_settings_from_ui(store, w);
  EXPECT_FALSE(std::filesystem::exists(path()));  // nothing changed, nothing written
  w.show_queue = true;
  sync_settings_from_ui(store, w);
  // Stopping writes the pending change, so the file can be read at once without sleeping through
  // the debounce.
  EXPECT_TRUE(stop_settings_saver(store));
  auto doc = parse_settings_document(read_file(path()));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->show_queue);
  struct stat st {};
  ASSERT_EQ(::stat(path().parent_path().c_str(), &st), 0);
  // The saver made this folder itself, and it must be open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsLoad, FailedLoadsKeepTheFileAndRunWithoutSaver) {
  // The text around the filler is 9 characters, 7 before and 2 after, so limit - 8 + 9 gives limit
  // + 1, the smallest size that must be refused.
  const std::string big = "{\"x\": \"" + std::string(kSettingsSizeLimit - 8, 'a') + "\"}";
  ASSERT_EQ(big.size(), kSettingsSizeLimit + 1);
  // Pairs of file text and the exact message expected. A server row is an array in fixed order:
  // id, name, host, port, mount, user name, password, TLS, bitrate; so true in fourth place is
  // reported as "port". The reported column is that of the value's last character: in the first
  // "port" case the string "8000" fills columns 24 to 29, and the message says 29.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version": 3})",
       "Saved settings use an unsupported version; the existing file was preserved. Settings will not be saved."},
      {R"({"version": 0})",
       "Saved settings use an unsupported version; the existing file was preserved. Settings will not be saved."},
      {R"({"broadcast_servers": [[4, "a", "h", 1, "/", "", null, false, 1], [4, "b", "h", 1, "/", "", null, false, 1]]})",
       "Saved broadcast server IDs are invalid. Settings will not be saved."},
      {R"({"broadcast_servers": [[0, "a", "h", 1, "/", "", null, false, 1]]})",
       "Saved broadcast server IDs are invalid. Settings will not be saved."},
      {R"({"version": 2, "version": 2})",
       "Saved settings are invalid; the existing file was preserved. Settings will not be saved."},
      {"{", "Saved settings are invalid; the existing file was preserved. Settings will not be saved."},
      // A value of the wrong type names its entry, and the entries around it.
      {R"({"version": 2, "port": "8000"})",
       "Saved settings are invalid: the entry \"port\" has a value of the wrong type or range at line 1, column 29; "
       "the existing file was preserved. Settings will not be saved."},
      {"{\"version\": 2,\n \"broadcast_servers\": [[4, \"a\", \"h\", true, \"/\", \"\", null, false, 1]]}",
       "Saved settings are invalid: the entry \"port\" in \"broadcast_servers\" has a value of the wrong type or "
       "range at line 2, column 41; the existing file was preserved. Settings will not be saved."},
      // The cart bank is a record of its own: a value of another type there is named as the others are.
      {"{\"version\": 2,\n \"carts\": 5}",
       "Saved settings are invalid: the entry \"carts\" has a value of the wrong type or range at line 2, column 11; "
       "the existing file was preserved. Settings will not be saved."},
      {"{\"version\": 2,\n \"carts\": \"none\"}",
       "Saved settings are invalid: the entry \"carts\" has a value of the wrong type or range at line 2, column 16; "
       "the existing file was preserved. Settings will not be saved."},
      {big, "Saved settings exceed the size limit. Settings will not be saved."},
      {R"({"protected_password": "abc"})", "The saved password is invalid. Settings will not be saved."},
      {R"({"protected_password": "AAAA"})",
       "The system could not protect or restore the broadcast password. Settings will not be saved."},
  };
  for (const auto& [text, message] : cases) {
    put(text);
    {
      // The inner scope destroys the store before the file is compared, so a write during its
      // destruction would be caught too.
      auto store = load(20ms);
      EXPECT_FALSE(store.saver_running());
      EXPECT_EQ(store.message, message);
      EXPECT_TRUE(store.current == default_settings());
      auto w = window_for(store.current);
      // Real edits are made, since an unchanged form would not be saved even by a working saver.
      w.server_host = "changed";
      w.show_diagnostics = true;
      sync_settings_from_ui(store, w);
      EXPECT_EQ(w.settings_save_status, message);
      // Twice the 20 ms debounce, so a saver running by mistake would have had time to overwrite
      // the file before the next tick.
      std::this_thread::sleep_for(40ms);
      sync_settings_from_ui(store, w);
      // With no saver to stop, stopping still succeeds: the load failure was already reported and
      // is not repeated as a save error.
      EXPECT_TRUE(stop_settings_saver(store));
    }
    // Byte for byte the same text, not merely equal settings: the user can still repair the file
    // or open it with a version that understands it.
    EXPECT_EQ(read_file(path()), text) << message;
  }
}

// Each sentence of a load failure is translated on its own; a system error's
// detail stays as the system wrote it.
TEST_F(SettingsLoad, FailureMessagesInSpanish) {
  const std::string not_saved = " No se guardará la configuración.";
  const std::pair<std::string, std::string> cases[] = {
      {"{", "La configuración guardada no es válida; se conservó el archivo existente." + not_saved},
      {R"({"version": 3})",
       "La configuración guardada usa una versión no compatible; se conservó el archivo existente." + not_saved},
      {R"({"broadcast_servers": [[0, "a", "h", 1, "/", "", null, false, 1]]})",
       "Los identificadores de los servidores de emisión guardados no son válidos." + not_saved},
      {R"({"broadcast_servers": [[4, "a", "h", true, "/", "", null, false, 1]]})",
       "La configuración guardada no es válida: la entrada \"port\" en \"broadcast_servers\" tiene un valor de tipo o "
       "rango incorrecto en la línea 1, columna 41; se conservó el archivo existente." + not_saved},
  };
  // The store keeps its message in English and each sync translates it into the window's language.
  // Switching to "es" and back to "en" on one store shows that the stored text is not altered by
  // translation.
  for (const auto& [text, spanish] : cases) {
    put(text);
    auto store = load(20ms);
    auto w = window_for(store.current);
    w.language = "es";
    sync_settings_from_ui(store, w);
    EXPECT_EQ(w.settings_save_status, spanish) << text;
    w.language = "en";
    sync_settings_from_ui(store, w);
    EXPECT_EQ(w.settings_save_status, store.message);
  }

  std::filesystem::remove(path());
  std::filesystem::create_directories(path());  // opens, but cannot be read
  auto store = load(20ms);
  const std::string head = "Cannot read saved settings: ";
  ASSERT_TRUE(store.message.starts_with(head)) << store.message;
  // Cuts out the system's own words, which differ between machines. The 28 is the length of "
  // Settings will not be saved." with its leading space; the next assertion puts the parts
  // together again to prove the cut was right.
  const std::string detail = store.message.substr(head.size(), store.message.size() - head.size() - 28);
  ASSERT_EQ(head + detail + " Settings will not be saved.", store.message);
  auto w = window_for(store.current);
  w.language = "es";
  sync_settings_from_ui(store, w);
  // Only the sentences around the detail change language; the detail is expected unchanged.
  EXPECT_EQ(w.settings_save_status, "No se pudo leer la configuración guardada: " + detail + not_saved);
}

// The system refuses the saver's thread: the run goes on as after a failed
// load, on the file's settings, tells the presenter and writes nothing.
TEST_F(SettingsLoad, ARefusedSaverThreadIsReportedAndNothingIsWritten) {
  const std::string text = R"({"version": 2, "show_queue": true})";
  put(text);
  // The refusal is by thread name and is set just around the load, the step that starts the saver.
  refuse_thread_starts("settings-saver");
  auto store = load(20ms);
  refuse_thread_starts("");
  EXPECT_FALSE(store.saver_running());
  // Differs from a failed load in one point: the file was read properly, so its values are used
  // and not the defaults.
  EXPECT_TRUE(store.current.show_queue);
  EXPECT_EQ(store.message, "The system could not start the settings saver. Settings will not be saved.");
  auto w = window_for(store.current);
  w.language = "es";
  // An edit that would normally be queued, so the unchanged file below proves that nothing was
  // written.
  w.show_carts = true;
  sync_settings_from_ui(store, w);
  EXPECT_EQ(w.settings_save_status,
            "El sistema no pudo iniciar el guardado de la configuración. No se guardará la configuración.");
  EXPECT_TRUE(stop_settings_saver(store));
  EXPECT_EQ(read_file(path()), text);
}

// Temporary files of killed runs go at start, when the store will write its
// folder; nothing else in the folder is touched.
TEST_F(SettingsLoad, StaleTemporaryFilesAreRemovedAtStart) {
  // The temporary file's name carries the id of the process that wrote it. An id whose process has
  // ended marks the file as left behind; a live writer's file would not be such a case.
  const std::string gone = std::to_string(test::finished_process_id());
  // Both names hold the same finished process id, so only the prefix can spare the second one.
  const std::string stale = ".settings-" + gone + "-0.tmp", other = ".bpm-" + gone + "-0.tmp";
  auto plant = [&] {
    std::filesystem::create_directories(path().parent_path());
    write_file(path().parent_path() / stale, "{\"version\": 2");
    write_file(path().parent_path() / other, "x");
  };
  // A file that cannot be used: nothing in the folder changes.
  put("{");
  plant();
  {
    auto store = load(20ms);
    ASSERT_FALSE(store.saver_running());
  }
  // Tidying depends on the load having succeeded; after a failed one even a stale file of the
  // store's own stays.
  EXPECT_TRUE(std::filesystem::exists(path().parent_path() / stale));

  // An empty object is a valid file: every entry may be missing, the version included, and the
  // saver starts.
  put("{}");
  auto store = load(20ms);
  ASSERT_TRUE(store.saver_running());
  EXPECT_FALSE(std::filesystem::exists(path().parent_path() / stale));
  EXPECT_TRUE(std::filesystem::exists(path().parent_path() / other));
  auto w = window_for(store.current);
  w.show_carts = true;
  sync_settings_from_ui(store, w);
  EXPECT_TRUE(stop_settings_saver(store));
  // The tidying must not hinder the store's own later write through a temporary file in the same
  // folder.
  EXPECT_TRUE(parse_settings_document(read_file(path()))->show_carts);
}

TEST_F(SettingsLoad, ExactlyTheSizeLimitIsRead) {
  // The same 9 characters of wrapping as in the oversized case, so limit - 9 + 9 lands exactly on
  // the limit. Together the two cases pin the boundary: the limit is accepted, one byte more is
  // not. The unknown entry "x" is ignored.
  const std::string text = "{\"x\": \"" + std::string(kSettingsSizeLimit - 9, 'a') + "\"}";
  ASSERT_EQ(text.size(), kSettingsSizeLimit);
  put(text);
  auto store = load();
  EXPECT_TRUE(store.saver_running());
  EXPECT_EQ(store.message, "");
}

TEST_F(SettingsLoad, UnreadableFileAndMissingFolder) {
  std::filesystem::create_directories(path());  // opens, but cannot be read
  {
    auto store = load();
    EXPECT_TRUE(store.message.starts_with("Cannot read saved settings: ")) << store.message;
    EXPECT_TRUE(store.message.ends_with(" Settings will not be saved."));
    EXPECT_FALSE(store.saver_running());
  }
  EXPECT_TRUE(std::filesystem::is_directory(path()));
  // No path at all, as app_settings_path() returns when no environment variable gives a folder.
  // This is a single message of its own, not a failure with the usual second sentence added.
  auto none = load_settings(std::nullopt, false);
  EXPECT_EQ(none.message, "Settings directory is unavailable; settings will not be saved.");
  EXPECT_FALSE(none.saver_running());
  // The same path that just gave a read error. With the second argument true the load gives no
  // message and starts no saver.
  auto check = load_settings(path(), true);
  EXPECT_EQ(check.message, "");
  EXPECT_FALSE(check.saver_running());
}

// One file with many values out of bounds shows that bad ranges are corrected in memory while the
// load still succeeds; a wrong type, by contrast, fails the whole load.
TEST_F(SettingsLoad, RangeRulesMigrationAndShortcuts) {
  put(R"({"server": " host ", "port": 0, "bitrate": 9, "mount": "/m", "username": "u", "tls": true,)"
      R"( "language": "ES", "cue_volume": 1.5, "microphone_volume": -0.5, "master_volume": 1e39,)"
      R"( "deck_volumes": [-1e39, 0.5], "shortcuts": ["F3", "Ctrl+F3", "F3"],)"
      R"( "carts": {"duck_db": -40, "pads": [)"
      R"({"shortcut": 3, "name": "\tTab\nName  ", "volume": 2.5}, {"shortcut": 25, "duck": true}, {}, {"shortcut": 5},)"
      R"({}, {}, {}, {}, {}, {"shortcut": 5, "duck": true}, {}, {}, {}, {}, {}, {"volume": -1}]}})");
  auto store = load();
  ASSERT_EQ(store.message, "");
  const AppSettings& s = store.current;
  // The file has no "broadcast_servers" entry but has a server in the single-server fields, so one
  // saved server is made from them, with id 1 and the host as its name. The spaces in " host " are
  // kept.
  ASSERT_EQ(s.broadcast_servers.size(), 1u);
  const auto& e = s.broadcast_servers[0];
  EXPECT_EQ(e.id, 1u);
  EXPECT_EQ(e.name, " host ");
  EXPECT_EQ(e.server, " host ");
  // The made entry carries the corrected values: port 0 becomes 1 and bitrate 9 becomes 3, as in
  // the form's own fields below.
  EXPECT_EQ(e.port, 1);
  EXPECT_EQ(e.bitrate, 3);
  EXPECT_EQ(e.mount, "/m");
  EXPECT_TRUE(e.tls);
  EXPECT_EQ(s.port, 1);
  EXPECT_EQ(s.bitrate, 3);
  // The language must match exactly: "ES" is not "es" and falls back to English.
  EXPECT_EQ(s.language, "en");
  // Finite values are clamped to 0..1: 1.5 gives 1 and -0.5 gives 0.
  EXPECT_EQ(s.cue_volume, 1.0f);
  EXPECT_EQ(s.microphone_volume, 0.0f);
  // 1e39 is beyond the largest float, about 3.4e38, and is not clamped to 1 but replaced by the
  // default 0.8. Likewise -1e39 for the first deck gives its default of 1, not 0.
  EXPECT_EQ(s.master_volume, 0.8f);
  EXPECT_EQ(s.deck_volumes[0], 1.0f);
  EXPECT_EQ(s.deck_volumes[1], 0.5f);
  EXPECT_EQ(s.carts.duck_db, -30.0f);
  // The tab, the line break and the trailing spaces are removed from the name. In the raw string
  // they are JSON escapes, decoded by the parser.
  EXPECT_EQ(s.carts.pads[0].name, "TabName");
  EXPECT_EQ(s.carts.pads[0].volume, 1.0f);
  // A shortcut number out of range, 25, costs the pad its duck flag as well as its key.
  EXPECT_EQ(s.carts.pads[1].shortcut, 0u);
  EXPECT_FALSE(s.carts.pads[1].duck);
  // Pads 3 and 9 both ask for key 5. The first one keeps it; pad 9 loses only the key and, unlike
  // pad 1, keeps its duck flag.
  EXPECT_EQ(s.carts.pads[3].shortcut, 5u);
  EXPECT_EQ(s.carts.pads[9].shortcut, 0u);
  EXPECT_TRUE(s.carts.pads[9].duck);
  EXPECT_EQ(s.carts.pads[15].volume, 0.0f);
  EXPECT_EQ(s.shortcuts[0], "Ctrl+M");  // a bare key is refused for this action
  EXPECT_EQ(s.shortcuts[1], "Ctrl+F3");
  EXPECT_EQ(s.shortcuts[2], "");  // F3 is pad 0's own key
  // Nothing is saved merely because loading normalised values.
  EXPECT_TRUE(store.last_queued == store.current);

  put(R"({"server": "   "})");
  // A host of spaces only counts as no server, so no entry is made from it.
  EXPECT_TRUE(load().current.broadcast_servers.empty());
  // An empty list is not the same as a missing one: it says that the user has no saved servers, so
  // the single-server fields are not turned into an entry again.
  put(R"({"server": "h", "broadcast_servers": []})");
  EXPECT_TRUE(load().current.broadcast_servers.empty());
  put(R"({"broadcast_servers": [[7, "a", "h", 70000, "/", "", null, false, -1], [3, "b", "h", 1, "/", "", null, false, 9]]})");
  auto two = load();
  ASSERT_EQ(two.current.broadcast_servers.size(), 2u);
  // Ids and their order are kept as saved, 7 before 3; ids need to be unique and not zero, but not
  // ascending.
  EXPECT_EQ(two.current.broadcast_servers[0].id, 7u);
  // The port of a saved server is kept even at 70000, while its bitrate is brought into 0..3: -1
  // gives 0 and 9 gives 3.
  EXPECT_EQ(two.current.broadcast_servers[0].port, 70000);
  EXPECT_EQ(two.current.broadcast_servers[0].bitrate, 0);
  EXPECT_EQ(two.current.broadcast_servers[1].bitrate, 3);
}

TEST_F(SettingsLoad, PasswordsRoundTripThroughTheFileAndNeverInClear) {
  {
    auto store = load(20ms);
    auto w = window_for(store.current);
    // Put straight into the settings because the sync does not copy saved servers from the window.
    // The next sync still queues it, as the whole of the settings is compared.
    store.current.broadcast_servers.push_back({5, "S", "h", 8000, "/live", "dj", "srv-sécret", false, 1});
    w.server_password = "ed-sécret";
    sync_settings_from_ui(store, w);
    EXPECT_TRUE(stop_settings_saver(store));
  }
  const std::string text = read_file(path());
  // Both passwords end in the same word, so one search covers the form's and the server's.
  EXPECT_EQ(text.find("sécret"), std::string::npos);
  auto again = load();
  EXPECT_EQ(again.message, "");
  EXPECT_EQ(again.current.password, "ed-sécret");
  EXPECT_EQ(again.current.broadcast_servers.at(0).password, "srv-sécret");

  // Another user's key (or a lost key): restore fails, defaults, no saving.
  std::filesystem::remove(home.key_file());
  auto lost = load(20ms);
  EXPECT_EQ(lost.message, "The system could not protect or restore the broadcast password. Settings will not be saved.");
  EXPECT_FALSE(lost.saver_running());
  EXPECT_TRUE(lost.current == default_settings());
  EXPECT_EQ(read_file(path()), text);
}

// The tick copies the window's form into the settings' own form only: the
// saved servers are the server editor's save's to write (tests/controllers).
TEST_F(SettingsLoad, SyncCopiesTheFormAndLeavesTheSavedServers) {
  put(R"({"broadcast_servers": [[1, "a", "h", 1, "/", "", null, false, 1]]})");
  auto store = load_settings(std::nullopt, true);  // no saver: only the copying is looked at
  store.current.broadcast_servers = {{1, "a", "h", 1, "/", "", "", false, 1}};
  // A copy taken before the sync, to compare the whole list with afterwards.
  const auto saved = store.current.broadcast_servers;
  MainWindowFields w = window_for(store.current);
  w.server_host = "new.example";
  w.server_port = 9000;
  w.language = "es";
  sync_settings_from_ui(store, w);
  EXPECT_EQ(store.current.server, "new.example");
  EXPECT_EQ(store.current.port, 9000);
  EXPECT_EQ(store.current.language, "es");
  EXPECT_EQ(store.current.broadcast_servers, saved);
}

using SettingsSaver = Fixture;

// Ticks until the saver has reported on its write, as the window's tick would
// see it; a loaded machine can take a while to get the saver thread running.
void wait_for_save_message(SettingsStore& store, MainWindowFields& w) {
  const auto start = Clock::now();
  while (store.message.empty() && Clock::now() - start < 10s) {
    std::this_thread::sleep_for(20ms);
    sync_settings_from_ui(store, w);
  }
}

// Each change restarts the default 500 ms debounce. The edits come at about 0, 100 and 200 ms, so
// the one write is due near 700 ms, which is 500 ms after the last edit.
TEST_F(SettingsSaver, BurstGivesOneWriteAboutHalfASecondAfterTheLast) {
  auto store = load();
  auto w = window_for(store.current);
  for (int i = 0; i < 3; ++i) {
    w.server_host = "host-" + std::to_string(i);
    sync_settings_from_ui(store, w);
    if (i < 2) std::this_thread::sleep_for(100ms);
  }
  const auto last = Clock::now();
  // Changed and changed back before the next tick: nothing queued.
  store.current.server = "zzz";
  // Comparison is by value against what was last queued, so a round trip between two ticks leaves
  // no trace and does not restart the debounce.
  store.current.server = "host-2";
  queue_settings_if_changed(store);
  while (!std::filesystem::exists(path()) && Clock::now() - last < 3s) std::this_thread::sleep_for(5ms);
  const auto waited = Clock::now() - last;
  ASSERT_TRUE(std::filesystem::exists(path()));
  // Had the debounce counted from the first edit, the write would come about 300 ms after the
  // last, below this bound. The 50 ms of slack allow for the clock being read after the sync; the
  // upper bound is wide for slow machines.
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 1500ms);
  // Longer than one debounce, so a second write queued by mistake would show up in the count.
  std::this_thread::sleep_for(700ms);
  int writes = 0;
  // The saver sends one result per write, and a result that tests false means success. Counting
  // them shows the number of writes, which the file alone could not.
  while (auto r = store.results.try_recv()) {
    EXPECT_FALSE(*r);
    ++writes;
  }
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(parse_settings_document(read_file(path()))->server, "host-2");
  for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
    EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(SettingsSaver, ChangeFollowedByShutdownIsWrittenAtOnce) {
  // The debounce is far longer than the 2 seconds allowed below, so the test passes only if
  // stopping cuts the wait short.
  auto store = load(10s);
  auto w = window_for(store.current);
  w.show_queue = true;
  sync_settings_from_ui(store, w);
  const auto t0 = Clock::now();
  EXPECT_TRUE(stop_settings_saver(store));
  EXPECT_LT(Clock::now() - t0, 2s);
  EXPECT_TRUE(parse_settings_document(read_file(path()))->show_queue);
  EXPECT_TRUE(stop_settings_saver(store));  // again: nothing to stop
}

// A non-empty folder in the file's place makes the final rename fail (also as root).
void block_target(const std::filesystem::path& p) {
  std::filesystem::create_directories(p);
  write_file(p / "keep", "x");
}

TEST_F(SettingsSaver, FailedWriteIsReportedAndRetriedAtShutdown) {
  auto store = load(20ms);
  ASSERT_TRUE(store.saver_running());
  block_target(path());
  auto w = window_for(store.current);
  w.show_queue = true;
  sync_settings_from_ui(store, w);
  wait_for_save_message(store, w);
  EXPECT_TRUE(store.message.starts_with("Cannot save settings: ")) << store.message;
  EXPECT_EQ(w.settings_save_status, store.message);
  // Nothing changed since: the failure must still come back at exit.
  auto r = stop_settings_saver(store);
  // The retry at exit fails as well, since the folder is still in the way, and its error goes to
  // the caller because no further tick will show a message.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Cannot save settings: "));
  EXPECT_TRUE(std::filesystem::is_directory(path()));
  // The one entry left is the blocking folder, so both failed writes removed their temporary
  // files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path().parent_path()), {}), 1);  // no temporary left
}

TEST_F(SettingsSaver, FailureThenRecoveryIsNotReportedAtExit) {
  auto store = load(20ms);
  block_target(path());
  auto w = window_for(store.current);
  w.show_queue = true;
  sync_settings_from_ui(store, w);
  wait_for_save_message(store, w);
  ASSERT_FALSE(store.message.empty());
  // Clears the obstacle without any new edit. The saver must remember that its last write failed,
  // or it would have nothing to write at exit; the earlier error must not be returned once the
  // retry has worked.
  std::filesystem::remove_all(path());
  EXPECT_TRUE(stop_settings_saver(store));  // the retry at exit succeeds
  EXPECT_TRUE(parse_settings_document(read_file(path()))->show_queue);
}

// NaN is not equal to itself, so a plain comparison would find a change on each tick. With ticks
// every 20 ms and a debounce of 200 ms, the write would then be put off for ever.
TEST_F(SettingsSaver, NanDoesNotRequeueEveryTick) {
  auto store = load(200ms);
  auto w = window_for(store.current);
  // Set in the settings directly, as the form built here has no volume fields.
  store.current.cue_volume = std::numeric_limits<float>::quiet_NaN();
  store.current.carts.pads[0].volume = std::numeric_limits<float>::quiet_NaN();
  sync_settings_from_ui(store, w);
  const auto t0 = Clock::now();
  // Ticks keep coming; the debounce must still run out.
  while (!std::filesystem::exists(path()) && Clock::now() - t0 < 2s) {
    sync_settings_from_ui(store, w);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(path()));
  auto doc = parse_settings_document(read_file(path()));
  ASSERT_TRUE(doc);  // the program's own file stays readable
  // Reading back gives the defaults, 0.8 for the cue and 1 for the pad, the same rule as for a
  // volume too large for a float.
  EXPECT_EQ(doc->cue_volume, 0.8f);
  EXPECT_EQ(doc->carts.pads[0].volume, 1.0f);
}

// Removes one variable at a time to show the order: APPDATA, then XDG_CONFIG_HOME, then HOME with
// .config added, then no path. The checks are EXPECT, not ASSERT, so a failure still reaches the
// lines that restore the environment.
TEST(SettingsFolder, EnvironmentOrder) {
  // Copies the value, since the pointer from getenv may not survive a later setenv. An unset
  // variable is kept apart from an empty one, so it can be unset again.
  auto save = [](const char* n) -> std::optional<std::string> {
    const char* v = ::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto restore = [](const char* n, const std::optional<std::string>& v) {
    if (v) ::setenv(n, v->c_str(), 1);
    else ::unsetenv(n);
  };
  auto a = save("APPDATA"), x = save("XDG_CONFIG_HOME"), h = save("HOME");
  ::setenv("APPDATA", "/a", 1);
  ::setenv("XDG_CONFIG_HOME", "/x", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(app_settings_path(), std::filesystem::path("/a/Tarvik DJ/settings.json"));
  ::unsetenv("APPDATA");
  EXPECT_EQ(app_settings_path(), std::filesystem::path("/x/Tarvik DJ/settings.json"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app_settings_path(), std::filesystem::path("/h/.config/Tarvik DJ/settings.json"));
  ::unsetenv("HOME");
  EXPECT_EQ(app_settings_path(), std::nullopt);
  restore("APPDATA", a);
  restore("XDG_CONFIG_HOME", x);
  restore("HOME", h);
}

// A writer killed at any moment leaves the old file or the new one.
TEST(SettingsCrash, KilledWriterLeavesOldOrNewFile) {
  TempDir dir;
  const auto path = dir.path / "settings.json";
  AppSettings a = default_settings(), b = default_settings();
  // Long values make each write take longer, so a kill is more likely to land inside one. The two
  // texts have equal length but different letters, so a mix of both would match neither.
  a.server = std::string(300000, 'a');
  b.server = std::string(300000, 'b');
  const std::string ta = *compose_settings_text(a), tb = *compose_settings_text(b);
  // Puts a complete file in place first, so even a child killed before its first write leaves
  // something valid to read.
  ASSERT_TRUE(write_settings(path, a));
  // The delays grow from 15 to 43 ms in steps of 7, so the kills fall at different points of the
  // writing.
  for (int round = 0; round < 5; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop, so it cannot return into the test runner; only the kill
      // ends it.
      for (int i = 0;; ++i) (void)write_settings(path, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + round * 7));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure that it has ended before the file is read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string now = read_file(path);
    EXPECT_TRUE(now == ta || now == tb) << "round " << round << " size " << now.size();
  }
  // The next start tidies what the killed writers left, and saves.
  {
    // The temporary files carry the ids of the killed children, which is how this load can tell
    // them from those of a live writer.
    auto store = load_settings(path, false, 10ms);
    ASSERT_TRUE(store.saver_running());
    auto w = window_for(store.current);
    w.server_host = "after";
    sync_settings_from_ui(store, w);
    EXPECT_TRUE(stop_settings_saver(store));
  }
  EXPECT_EQ(parse_settings_document(read_file(path))->server, "after");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename(), "settings.json");
}

}  // namespace
}  // namespace tarvik::settings_store_test
