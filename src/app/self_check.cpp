#include "app/self_check.h"

#include <algorithm>

namespace tarvik {

SelfCheckMode recognise_switches(const std::vector<std::string>& args) {
  auto given = [&](std::string_view sw) { return std::find(args.begin(), args.end(), sw) != args.end(); };
  SelfCheckMode m;
  m.keyboard_check = given("--keyboard-check");
  m.queue_check = given("--queue-check");
  m.queue_fixture = given("--queue-fixture");
  m.tempo_fixture = given("--tempo-fixture");
  m.bpm_fixture = given("--bpm-fixture");
  m.encoder_fixture = given("--encoder-fixture");
  m.audio_fixture = given("--audio-fixture");
  m.servers_fixture = given("--servers-fixture");
  m.broadcast_fixture = given("--broadcast-fixture");
  m.metadata_fixture = given("--metadata-fixture");
  m.session_fixture = given("--session-fixture");
  m.session_verify = given("--session-verify");
  m.locale_check = given("--locale-check");
  m.self_check = m.keyboard_check || m.queue_check || m.queue_fixture || m.tempo_fixture || m.bpm_fixture ||
                 m.encoder_fixture || m.audio_fixture || m.servers_fixture || m.broadcast_fixture ||
                 m.metadata_fixture || m.session_fixture || m.session_verify || m.locale_check;
  if (!m.self_check) m.smoke_test = m.self_check = given("--smoke-test");
  return m;
}

std::chrono::milliseconds self_check_deadline(const SelfCheckMode& mode) {
  using namespace std::chrono_literals;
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
