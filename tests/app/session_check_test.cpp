// The session check's stages in the tick, on statuses the test sends itself:
// what each stage waits for, what the fixture puts into the window, and
// every way a restored session can fall short.
#include "app/session_check.h"
#include "tests/app/tick_rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::session_check_test {
namespace {

// A ready engine whose device listing is finished. The second input, at index 1, is the one the
// fixture has to pick; the entry at index 0 is only the default.
EngineStatus listed_status() {
  EngineStatus s;
  s.audio_ready = true;
  s.output_open = true;
  s.outputs = {system_default_output_entry()};
  s.inputs = {default_microphone_entry(), DeviceEntry{"Test Mic", "mic", true}};
  return s;
}

// The engine after the fixture's commands (and after a restart on them).
EngineStatus applied_status() {
  // The volumes are fractions of the percentages the window's callbacks carry: "deck 0 37" comes
  // back from the engine as 0.37.
  EngineStatus s = listed_status();
  s.microphone_name = "mic";
  s.decks[0].volume = 0.37f;
  s.decks[1].volume = 0.71f;
  s.microphone_volume = 0.43f;
  s.master_volume = 0.62f;
  return s;
}

class SessionStage : public ::testing::Test {
 protected:
  // The callbacks only record what the window asks for, so the engine's side changes solely
  // through the statuses a test sends.
  SessionStage() {
    t.quit = [this] { ++quits; };
    w.on_microphone_selected([this](int i) { calls.push_back("microphone " + std::to_string(i)); });
    w.on_deck_volume_changed(
        [this](int deck, float v) { calls.push_back("deck " + std::to_string(deck) + " " + std::to_string(int(v))); });
    w.on_microphone_volume_changed([this](float v) { calls.push_back("mic volume " + std::to_string(int(v))); });
    w.on_master_volume_changed([this](float v) { calls.push_back("master " + std::to_string(int(v))); });
    // The server editor the fixture saves its form through.
    auto installed = install_broadcast_ui(w, t.engine.commands, t.settings, t.sequences);
    // ADD_FAILURE because the ASSERT macros return from the function, which a constructor does not
    // allow. On success the tick state takes over the installed editor and keeps it for the whole
    // test.
    if (!installed) ADD_FAILURE() << installed.error();
    else t.broadcast_ui = std::move(*installed);
  }
  // The interface language is shared by the whole process and the fixture stage switches it to
  // Spanish, so it is put back for the tests that follow.
  ~SessionStage() override { select_ui_language(QStringLiteral("en")); }
  // The status has to be queued before the tick that is to read it. A failed send leaves only this
  // helper, not the calling test.
  void tick_with(EngineStatus s) {
    ASSERT_TRUE(rig.status.try_send(std::move(s)));
    ui_tick(t);
  }
  // The window as the verify run loads it from the fixture's file.
  void restored_window() {
    w.set_language(1);
    w.set_server_host(kSessionHost);
    w.set_server_port(kSessionPort);
    w.set_server_mount(kSessionMount);
    w.set_server_username(kSessionUsername);
    w.set_server_password(session_password());
    w.set_server_tls(kSessionTls);
    w.set_server_bitrate(kSessionBitrate);
    // The saved microphone lives in the tick state, not in the window, and has to match the
    // engine's "mic": "pulse:other" or no value at all makes the verify stage fail.
    t.saved_microphone = "pulse:mic";
  }
  // The order of these members matters: the application must exist before the window, and the
  // window before the rig built on it. The references t and cells point into the rig, so assigning
  // to cells resets what the tick itself uses.
  QApplication& app = test::qt_app();
  MainWindow w;
  test::TickRig rig{w};
  TickState& t = rig.t;
  SelfCheckCells& cells = *t.cells;
  int quits = 0;
  std::vector<std::string> calls;
};

TEST_F(SessionStage, TheFixtureWaitsForAudioAndTheListingThenSetsItsStateOnce) {
  t.mode.session_fixture = true;
  // Each of these two statuses is held back by a single condition, so both must hold before
  // anything in the window is touched.
  EngineStatus not_ready = listed_status();
  not_ready.audio_ready = false;
  EngineStatus listing = listed_status();
  listing.input_listing = true;
  for (const EngineStatus& s : {not_ready, listing}) {
    tick_with(s);
    EXPECT_EQ(cells.session_stage, 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w.language(), 0);
  }

  tick_with(listed_status());
  EXPECT_EQ(cells.session_stage, 1u);
  EXPECT_EQ(w.language(), 1);
  EXPECT_EQ(ui_language(), "es");
  EXPECT_EQ(w.server_host(), "session-check.invalid");
  EXPECT_EQ(w.server_port(), 9743);
  EXPECT_EQ(w.server_mount(), "/test-live");
  EXPECT_EQ(w.server_username(), "fixture-dj");
  EXPECT_EQ(w.server_password().view(), "quarry-lambda-blossom-vent");
  EXPECT_TRUE(w.server_tls());
  EXPECT_EQ(w.server_bitrate(), 2);
  // Saved as typing saves it: the first server holds the form, named as "Add server" names it.
  ASSERT_EQ(t.settings->current.broadcast_servers.size(), 1u);
  BroadcastServerEntry saved = t.settings->current.broadcast_servers[0];
  // The name is Spanish, so the language must be switched before the server is added.
  EXPECT_EQ(saved.name, "Nuevo servidor 1");
  EXPECT_EQ(w.server_name(), "Nuevo servidor 1");
  EXPECT_EQ(w.selected_server(), 0);
  // The id and the name are given when the server is added and are not part of the form, so they
  // are blanked on this copy before the whole entry is compared.
  saved.id = 0;
  saved.name.clear();
  EXPECT_EQ(saved, session_form());
  // The vector also fixes the order of the requests, with the microphone before the volumes.
  EXPECT_EQ(calls, (std::vector<std::string>{"microphone 1", "deck 0 37", "deck 1 71", "mic volume 43", "master 62"}));

  // Until the engine shows every volume (within 0.001) and a microphone, it waits.
  std::vector<std::function<void(EngineStatus&)>> short_of_it = {
      [](EngineStatus& s) { s.microphone_name.reset(); },
      [](EngineStatus& s) { s.decks[0].volume = 0.3715f; },
      [](EngineStatus& s) { s.decks[1].volume = 0.7085f; },
      [](EngineStatus& s) { s.microphone_volume = 0.4315f; },
      [](EngineStatus& s) { s.master_volume = 0.6185f; },
      [](EngineStatus& s) { s.input_listing = true; },
  };
  // Each round spoils one value of a fresh status. The volumes are off by 0.0015, some above and
  // some below, so the 0.001 tolerance has to hold in both directions.
  for (std::size_t i = 0; i < short_of_it.size(); ++i) {
    EngineStatus s = applied_status();
    short_of_it[i](s);
    tick_with(s);
    EXPECT_EQ(cells.session_stage, 1u) << i;
  }
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(calls.size(), 5u) << "the state is set once";

  EngineStatus close_enough = applied_status();
  // Off by 0.0009, just inside the tolerance, so the stage finishes.
  close_enough.master_volume = 0.6209f;
  tick_with(close_enough);
  EXPECT_EQ(cells.session_stage, 2u);
  EXPECT_EQ(cells.session_failure, std::nullopt);
  EXPECT_EQ(quits, 1);
}

TEST_F(SessionStage, TheFixtureNeedsAMicrophoneBesideTheDefault) {
  t.mode.session_fixture = true;
  EngineStatus s = listed_status();
  // With only the default entry left, the fixture gives up on the first tick instead of waiting,
  // and does so before it asks for any microphone or volume.
  s.inputs = {default_microphone_entry()};
  tick_with(s);
  EXPECT_EQ(cells.session_failure, "Session fixture requires a real input device");
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(calls.empty());
}

// Unlike the fixture, which waits while a volume is wrong, verify decides on the first tick that
// has audio and a finished listing. Each fault breaks one part of an otherwise correct session,
// and they share one failure text.
TEST_F(SessionStage, VerifyPassesOnlyOnTheWholeRestoredSession) {
  t.mode.session_verify = true;
  struct Fault {
    const char* what;
    std::function<void(MainWindow&, TickState&, EngineStatus&)> apply;
  };
  const std::vector<Fault> faults = {
      {"host", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_host("127.0.0.1"); }},
      {"port", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_port(8005); }},
      {"mount", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_mount("/live"); }},
      {"user", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_username(""); }},
      {"password", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_password(""); }},
      {"tls", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_tls(false); }},
      {"bitrate", [](MainWindow& w, TickState&, EngineStatus&) { w.set_server_bitrate(1); }},
      {"language", [](MainWindow& w, TickState&, EngineStatus&) { w.set_language(0); }},
      {"no microphone named", [](MainWindow&, TickState&, EngineStatus& s) { s.microphone_name.reset(); }},
      {"another microphone", [](MainWindow&, TickState& t, EngineStatus&) { t.saved_microphone = "pulse:other"; }},
      {"no saved microphone", [](MainWindow&, TickState& t, EngineStatus&) { t.saved_microphone.reset(); }},
      {"deck A", [](MainWindow&, TickState&, EngineStatus& s) { s.decks[0].volume = 0.8f; }},
      {"deck B", [](MainWindow&, TickState&, EngineStatus& s) { s.decks[1].volume = 0.8f; }},
      {"microphone volume", [](MainWindow&, TickState&, EngineStatus& s) { s.microphone_volume = 1.0f; }},
      {"master", [](MainWindow&, TickState&, EngineStatus& s) { s.master_volume = 0.8f; }},
      {"microphone open", [](MainWindow&, TickState&, EngineStatus& s) { s.microphone_active = true; }},
      {"monitoring", [](MainWindow&, TickState&, EngineStatus& s) { s.monitoring = true; }},
      {"on air", [](MainWindow&, TickState&, EngineStatus& s) { s.broadcast_active = true; }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    // The previous fault left a failure, a quit and a changed window or tick state behind. All of
    // it is restored first, and the fault is applied last, or the restore would undo it.
    cells = SelfCheckCells{};
    quits = 0;
    restored_window();
    EngineStatus s = applied_status();
    fault.apply(w, t, s);
    tick_with(s);
    EXPECT_EQ(cells.session_failure, "Session settings did not restore correctly");
    EXPECT_EQ(quits, 1);
  }

  cells = SelfCheckCells{};
  quits = 0;
  restored_window();
  EngineStatus listing = applied_status();
  listing.input_listing = true;
  tick_with(listing);
  EXPECT_EQ(quits, 0) << "decided only once the listing is done";
  tick_with(applied_status());
  EXPECT_EQ(cells.session_failure, std::nullopt);
  EXPECT_EQ(cells.session_stage, 2u);
  EXPECT_EQ(quits, 1);
  // The record is not cleared between rounds, so this covers the failed runs as well as the
  // passing one.
  EXPECT_TRUE(calls.empty()) << "verifying changes nothing";
}

// A run whose engine never reported ready runs no stage, and its result is
// the smoke test's failure whatever the mode asked for.
TEST_F(SessionStage, WithoutAudioReadyNoStageRunsAndTheSmokeTestFails) {
  for (bool fixture : {true, false}) {
    t.mode.session_fixture = fixture;
    t.mode.session_verify = !fixture;
    restored_window();
    // Everything else in this status is what a passing session needs, so the missing audio alone
    // holds the stages back.
    EngineStatus s = applied_status();
    s.audio_ready = false;
    for (int i = 0; i < 3; ++i) tick_with(s);
    EXPECT_EQ(cells.session_stage, 0u);
    // The session check reports no failure of its own here, so its result alone would look like a
    // pass; the smoke test's verdict has to be asked for too.
    EXPECT_EQ(cells.session_failure, std::nullopt);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(smoke_test_failure(cells.audio_ready, cells.output_opened),
              "Desktop smoke test failed: audio output did not initialize");
  }
}

}  // namespace
}  // namespace tarvik::session_check_test
