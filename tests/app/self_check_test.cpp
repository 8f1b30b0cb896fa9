// The command line: every switch byte for byte, anywhere, combined; the
// smoke test only alone; the deadlines; and the failure line's quoting.
#include <gtest/gtest.h>

#include "app/failure_text.h"
#include "app/self_check.h"

namespace tarvik::self_check_test {
namespace {

using namespace std::chrono_literals;

// Each row is a whole argument list with the mode expected from it. The smoke_only column is true
// only when that switch has no other check beside it: with --locale-check, self_check stays true
// but smoke_test is false. A near miss such as a trailing space or "=1" counts as an unknown
// argument and sets nothing. The last row's length of 13 is the 12 bytes of --smoke-test plus the
// byte 0xff.
TEST(Switches, EachIsRecognisedOnlyByItsExactBytesAnywhereOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    bool self_check, smoke_only, bpm, locale, session;
  } cases[] = {
      {{"tarvikdj"}, false, false, false, false, false},
      {{"tarvikdj", "--unknown", "x.mp3"}, false, false, false, false, false},
      {{"tarvikdj", "--smoke-test"}, true, true, false, false, false},
      {{"--smoke-test"}, true, true, false, false, false},  // the program's own path counts too
      {{"tarvikdj", "--Smoke-test"}, false, false, false, false, false},
      {{"tarvikdj", "--smoke-test "}, false, false, false, false, false},
      {{"tarvikdj", "--smoke-test=1"}, false, false, false, false, false},
      {{"tarvikdj", "x", "--locale-check", "--smoke-test"}, true, false, false, true, false},
      {{"tarvikdj", "--bpm-fixture", "--tempo-fixture"}, true, false, true, false, false},
      {{"tarvikdj", "--session-verify"}, true, false, false, false, true},
      {{"tarvikdj", std::string("--smoke-test\xff", 13)}, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const SelfCheckMode m = recognise_switches(c.args);
    const std::string line = c.args.back();
    EXPECT_EQ(m.self_check, c.self_check) << line;
    EXPECT_EQ(m.smoke_test, c.smoke_only) << line;
    EXPECT_EQ(m.bpm_fixture, c.bpm) << line;
    EXPECT_EQ(m.locale_check, c.locale) << line;
    EXPECT_EQ(m.session(), c.session) << line;
  }
  // Several of these have no column in the table above, so here each one is only checked for
  // turning on self_check.
  const char* all[] = {"--keyboard-check",  "--queue-check",      "--queue-fixture",  "--tempo-fixture",
                       "--bpm-fixture",     "--encoder-fixture",  "--audio-fixture",  "--servers-fixture",
                       "--broadcast-fixture", "--metadata-fixture", "--session-fixture", "--session-verify",
                       "--locale-check"};
  for (const char* sw : all) EXPECT_TRUE(recognise_switches({"p", sw}).self_check) << sw;
}

// Limits are not added up: servers alone gets 12 s, servers with tempo 30 s, tempo with bpm 60 s,
// so the longest one decides.
TEST(Switches, TheDeadlineFollowsTheSlowestFixture) {
  auto deadline = [](std::vector<std::string> a) { return self_check_deadline(recognise_switches(a)); };
  EXPECT_EQ(deadline({"p", "--smoke-test"}), 8s);
  EXPECT_EQ(deadline({"p", "--servers-fixture"}), 12s);
  EXPECT_EQ(deadline({"p", "--servers-fixture", "--tempo-fixture"}), 30s);
  EXPECT_EQ(deadline({"p", "--tempo-fixture", "--bpm-fixture"}), 60s);
}

// The failure text is the same whichever of the two is missing; nullopt means the smoke test
// passed.
TEST(Switches, TheSmokeTestNeedsTheEngineAndAnOpenOutput) {
  EXPECT_EQ(smoke_test_failure(true, true), std::nullopt);
  EXPECT_EQ(smoke_test_failure(true, false), kSmokeFailed);
  EXPECT_EQ(smoke_test_failure(false, true), kSmokeFailed);
}

TEST(FailureLine, QuotesWithBackslashEscapes) {
  struct Case {
    // A std::string because one input holds a NUL: its explicit length of 7 counts t, tab, r, CR,
    // NUL, x and 0x7f, where a plain literal would stop after the fourth.
    std::string text;
    const char* line;
  } cases[] = {
      {"a\"b\\c\n", "Error: \"a\\\"b\\\\c\\n\"\n"},
      {"Session fixture requires a test directory", "Error: \"Session fixture requires a test directory\"\n"},
      {std::string("t\tr\r\0x\x7f", 7), "Error: \"t\\tr\\r\\0x\\u{7f}\"\n"},
      {"Versión — ∞", "Error: \"Versión — ∞\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_line(c.text), c.line);
}

}  // namespace
}  // namespace tarvik::self_check_test
