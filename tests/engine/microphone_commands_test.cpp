// Microphone, voice and ducking commands on an engine driven pass by pass,
// with no sound server reachable (every open and listing fails).
#include "engine/microphone_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/tempo_match.h"
#include "engine_harness.h"

namespace tarvik::microphone_commands_test {
namespace {

using namespace std::chrono_literals;

// Passes run only when a test asks for them, so the state right after a command can be checked
// before the engine handles any answer from the listing or the opener.
class MicrophoneCommands : public ::testing::Test {
 protected:
  // Runs passes back to back until the condition holds or 3 s are over. The assertion returns only
  // from this helper, so after a timeout the test body still goes on.
  template <typename Pred>
  void pass_until(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!pred() && std::chrono::steady_clock::now() < until) engine_pass(*e_);
    ASSERT_TRUE(pred()) << e_->status_text;
  }

  // Must stay declared before e_, which is a reference into it and is initialised from it.
  test::NoServerEngine engine_;
  std::unique_ptr<EngineState>& e_ = engine_.e;
};

TEST_F(MicrophoneCommands, SwitchingOnFollowsTheListingAndTheOpener) {
  ASSERT_TRUE(e_->microphone.listing);  // start-up lists the inputs
  // While the inputs are still being listed, switching on is refused and no opener is started. The
  // same command works further down, once the listing has ended, even though it ended in failure.
  dispatch_command(*e_, SetMicrophoneEnabled{true});
  EXPECT_EQ(e_->status_text, "Saved microphone unavailable. Choose an available input before enabling it.");
  EXPECT_FALSE(e_->microphone.opener);
  pass_until([&] { return !e_->microphone.listing; });
  // Only the start of the text is compared, because the rest is the error's own wording.
  EXPECT_EQ(e_->status_text.rfind("Could not list microphones: ", 0), 0u) << e_->status_text;
  ASSERT_EQ(e_->microphone.inputs.size(), 1u);  // the list stays at its default entry

  dispatch_command(*e_, SetMicrophoneEnabled{true});
  EXPECT_EQ(e_->status_text, "Starting microphone…");
  ASSERT_TRUE(e_->microphone.opener);
  // No pass has run since the command, so the opener's answer is still unhandled: the microphone
  // is starting but not active.
  EngineStatus s = build_engine_status(*e_);
  EXPECT_TRUE(s.microphone_starting);
  EXPECT_FALSE(s.microphone_active);
  dispatch_command(*e_, SetMicrophoneEnabled{true});  // already on: nothing
  EXPECT_EQ(e_->status_text, "Starting microphone…");
  pass_until([&] { return !e_->microphone.opener; });
  EXPECT_EQ(e_->status_text.rfind("Could not activate microphone: ", 0), 0u) << e_->status_text;
  s = build_engine_status(*e_);
  EXPECT_EQ(s.microphone_status, "Microphone inactive");
  EXPECT_FALSE(s.microphone_starting);
}

TEST_F(MicrophoneCommands, OffIsReportedEvenWhenAlreadyOff) {
  // A level above zero is planted so that the reset shows. The epoch also moves on by one,
  // although no microphone was running.
  e_->levels.microphone_level = 0.7f;
  const auto epoch = e_->mixer.limiter.microphone_epoch;
  dispatch_command(*e_, SetMicrophoneEnabled{false});
  EXPECT_EQ(e_->status_text, "Microphone off.");
  EXPECT_EQ(e_->levels.microphone_level, 0.0f);
  EXPECT_EQ(e_->mixer.limiter.microphone_epoch, epoch + 1);
}

TEST_F(MicrophoneCommands, ChoosingAMicrophone) {
  // The start-up listing has to finish first: its failure writes the status text, which would
  // overwrite the "x" used below to prove that nothing was reported.
  pass_until([&] { return !e_->microphone.listing; });
  e_->microphone.inputs.push_back(DeviceEntry{"USB", std::string("usb"), true});
  e_->microphone.inputs.push_back(DeviceEntry{"Gone", std::string("gone"), false});
  e_->status_text = "x";
  dispatch_command(*e_, SetMicrophone{std::string("gone")});  // listed as unavailable
  EXPECT_FALSE(e_->microphone.name);
  dispatch_command(*e_, SetMicrophone{std::string("nowhere")});
  EXPECT_FALSE(e_->microphone.name);
  dispatch_command(*e_, SetMicrophone{std::string("usb")});  // off: only the choice changes
  EXPECT_EQ(e_->microphone.name, "usb");
  EXPECT_FALSE(e_->microphone.opener);
  EXPECT_EQ(e_->status_text, "x");
  dispatch_command(*e_, SetMicrophoneEnabled{true});
  ASSERT_TRUE(e_->microphone.opener);
  // Changing the choice while the microphone is on starts an opener for the new one at once. An
  // empty name selects the system default.
  dispatch_command(*e_, SetMicrophone{std::nullopt});
  EXPECT_EQ(e_->status_text, "Switching microphone…");
  EXPECT_FALSE(e_->microphone.name);
  EXPECT_TRUE(e_->microphone.opener);
}

TEST_F(MicrophoneCommands, NewListWithoutTheChosenMicrophoneClosesIt) {
  pass_until([&] { return !e_->microphone.listing; });
  e_->microphone.inputs.push_back(DeviceEntry{"USB", std::string("usb"), true});
  dispatch_command(*e_, SetMicrophone{std::string("usb")});
  dispatch_command(*e_, SetMicrophoneEnabled{true});
  ASSERT_TRUE(e_->microphone.opener);
  // Puts a finished listing into the engine's own channel, as if the server had answered without
  // the USB entry. Servicing the microphone directly then handles it without running a whole pass.
  ASSERT_TRUE(e_->microphone.list_sender.try_send(DeviceListResult(std::vector<DeviceEntry>{
      DeviceEntry{"System default microphone", std::nullopt, true}})));
  service_microphone(microphone_target(*e_));
  EXPECT_FALSE(e_->microphone.opener);
  EXPECT_EQ(e_->status_text,
            "The saved microphone is unavailable. Choose an available input, or refresh after reconnecting it.");
  // The chosen name is not forgotten: it is appended after the default as an unavailable entry,
  // which makes two.
  ASSERT_EQ(e_->microphone.inputs.size(), 2u);
  EXPECT_EQ(e_->microphone.inputs[1], (DeviceEntry{"Saved microphone unavailable — choose an available input", std::string("usb"), false}));
}

TEST_F(MicrophoneCommands, MuteVolumeVoiceAndDucking) {
  dispatch_command(*e_, SetMicrophoneMuted{true});
  EXPECT_EQ(e_->status_text, "Microphone muted.");
  EXPECT_TRUE(e_->mixer.microphone_muted);
  dispatch_command(*e_, SetMicrophoneMuted{false});
  EXPECT_EQ(e_->status_text, "Microphone unmuted.");
  dispatch_command(*e_, SetMicrophoneVolume{1.7f});
  // Volume is limited to 0 to 1 when the command is handled, so 1.7 is stored as 1 and -0.2 as 0.
  EXPECT_EQ(e_->mixer.microphone_volume, 1.0f);
  dispatch_command(*e_, SetMicrophoneVolume{-0.2f});
  EXPECT_EQ(e_->mixer.microphone_volume, 0.0f);
  // Ducking settings are stored exactly; the mixer clamps where it uses them.
  dispatch_command(*e_, SetDucking{-70.0f, 0.0f, 5.0f, 9000.0f, false});
  EXPECT_EQ(e_->mixer.ducking, (DuckingSettings{-70.0f, 0.0f, 5.0f, 9000.0f, false}));
  dispatch_command(*e_, SetVoiceProcessing{100, 2});
  EXPECT_EQ(e_->mixer.voice_highpass_hz, 100u);
  EXPECT_EQ(e_->mixer.voice_compressor, 2u);
  EngineStatus s = build_engine_status(*e_);
  EXPECT_EQ(s.voice_highpass_hz, 100u);
  EXPECT_EQ(s.ducking, e_->mixer.ducking);
}

TEST_F(MicrophoneCommands, TempoMatchCodeIsStoredPerDeck) {
  dispatch_command(*e_, MatchDeckTempo{0});
  EXPECT_EQ(e_->decks.tempo_match[0], static_cast<std::int32_t>(TempoMatch::Unavailable));  // empty decks
  // The planted 2 would be lost if a deck number out of range were wrapped onto a real deck, as 7
  // % 2 = 1 would do.
  e_->decks.tempo_match[1] = 2;
  dispatch_command(*e_, MatchDeckTempo{7});  // not a deck: nothing at all
  EXPECT_EQ(e_->decks.tempo_match[1], 2);
}

}  // namespace
}  // namespace tarvik::microphone_commands_test
