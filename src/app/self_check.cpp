/*
 * Turns the command line into mode flags, then derives from them how long a run may last. The
 * smoke test's verdict is separate and rests only on two audio flags.
 */
#include "app/self_check.h"

#include <algorithm>
#include <utility>

namespace tarvik {

SelfCheckMode recognise_switches(const std::vector<std::string>& args) {
  // The switches besides the smoke test, in the order they are looked for.
  static constexpr std::pair<std::string_view, bool SelfCheckMode::*> kSwitches[] = {
      {"--keyboard-check", &SelfCheckMode::keyboard_check},
      {"--queue-check", &SelfCheckMode::queue_check},
      {"--queue-fixture", &SelfCheckMode::queue_fixture},
      {"--tempo-fixture", &SelfCheckMode::tempo_fixture},
      {"--bpm-fixture", &SelfCheckMode::bpm_fixture},
      {"--encoder-fixture", &SelfCheckMode::encoder_fixture},
      {"--audio-fixture", &SelfCheckMode::audio_fixture},
      {"--servers-fixture", &SelfCheckMode::servers_fixture},
      {"--broadcast-fixture", &SelfCheckMode::broadcast_fixture},
      {"--metadata-fixture", &SelfCheckMode::metadata_fixture},
      {"--session-fixture", &SelfCheckMode::session_fixture},
      {"--session-verify", &SelfCheckMode::session_verify},
      {"--locale-check", &SelfCheckMode::locale_check},
  };
  auto given = [&](std::string_view sw) { return std::find(args.begin(), args.end(), sw) != args.end(); };
  SelfCheckMode m;
  for (const auto& [sw, flag] : kSwitches) {
    m.*flag = given(sw);
    // Accumulates over the table, so one match is enough and a later absent switch cannot clear
    // it.
    m.self_check = m.self_check || m.*flag;
  }
  // Must follow the loop, which settles whether another switch was given: with --queue-check and
  // --smoke-test together, smoke_test stays false while self_check is true.
  if (!m.self_check) m.smoke_test = m.self_check = given("--smoke-test");
  return m;
}

std::chrono::milliseconds self_check_deadline(const SelfCheckMode& mode) {
  using namespace std::chrono_literals;
  // Longest limit first, so combined fixtures get the larger one: BPM with tempo gives 60 s, not
  // 30 s or the sum.
  if (mode.bpm_fixture) return 60s;
  if (mode.tempo_fixture) return 30s;
  if (mode.servers_fixture) return 12s;
  return 8s;
}

std::optional<std::string> smoke_test_failure(bool audio_ready, bool output_opened) {
  if (audio_ready && output_opened) return std::nullopt;
  return std::string(kSmokeFailed);
}

}  // namespace tarvik
