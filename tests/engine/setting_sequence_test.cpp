// Setting groups: the engine reports the newest sequence number it handled in
// each group, whatever it made of the value; commands outside the groups and
// older numbers change nothing.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace tarvik::setting_sequence_test {
namespace {

// The first half sends commands through the dispatcher and reads the numbers back from a status;
// the second checks directly which group each command type belongs to.
TEST(SettingSequences, TheStatusReportsTheNewestNumberHandledPerGroup) {
  test::NoServerEngine engine;
  EngineState& e = *engine.e;
  dispatch_command(e, SetMonitoring{true, 5});
  dispatch_command(e, SetDucking{-30.0f, -12.0f, 80.0f, 900.0f, false, 2});
  dispatch_command(e, SetMainOutput{std::string("no-such-device"), 7});  // refused later, applied now
  // The number and the value are handled separately. The group keeps 5, the highest number seen,
  // yet monitoring still turns off because the later command's value is applied.
  dispatch_command(e, SetMonitoring{false, 3});                          // older than 5
  dispatch_command(e, SetMasterVolume{0.5f});                            // carries no number
  dispatch_command(e, StopAllCarts{});
  const EngineStatus s = build_engine_status(e);
  EXPECT_EQ(s.applied_settings[index_of(SettingGroup::Monitoring)], 5u);
  EXPECT_FALSE(s.monitoring) << "the value is still handled";
  EXPECT_EQ(s.applied_settings[index_of(SettingGroup::Ducking)], 2u);
  EXPECT_EQ(s.applied_settings[index_of(SettingGroup::MainOutput)], 7u);
  // A group that has received no number reports 0, and so does one whose only command came without
  // a number, like the master volume here.
  EXPECT_EQ(s.applied_settings[index_of(SettingGroup::MasterVolume)], 0u);
  EXPECT_EQ(s.applied_settings[index_of(SettingGroup::Crossfader)], 0u);

  // The commands are left at their defaults, so a group is reported even when no number was set.
  // Two groups have two commands each: both metadata commands count toward ManualMetadata, and
  // ImportQueue and QueueNotice share Playlist. Deck volume and tempo have one group per deck,
  // chosen by the deck index.
  const std::pair<EngineCommand, SettingGroup> carriers[] = {
      {SetMainOutput{}, SettingGroup::MainOutput},         {SetHeadphoneOutput{}, SettingGroup::HeadphoneOutput},
      {SetHeadphoneVolume{}, SettingGroup::HeadphoneVolume}, {SetMicrophone{}, SettingGroup::Microphone},
      {SetMicrophoneMuted{}, SettingGroup::MicrophoneMuted}, {SetMicrophoneVolume{}, SettingGroup::MicrophoneVolume},
      {SetMasterVolume{}, SettingGroup::MasterVolume},     {SetCrossfader{}, SettingGroup::Crossfader},
      {SetMonitoring{}, SettingGroup::Monitoring},         {SetVoiceProcessing{}, SettingGroup::VoiceProcessing},
      {SetDucking{}, SettingGroup::Ducking},               {SendManualMetadata{}, SettingGroup::ManualMetadata},
      {SetAutomaticMetadata{}, SettingGroup::ManualMetadata}, {SetCartSound{}, SettingGroup::CartSound},
      {ImportQueue{}, SettingGroup::Playlist}, {QueueNotice{}, SettingGroup::Playlist},
      {SetDeckVolume{0}, SettingGroup::DeckVolumeA}, {SetDeckVolume{1}, SettingGroup::DeckVolumeB},
      {SetDeckTempo{0}, SettingGroup::DeckTempoA}, {SetDeckTempo{1}, SettingGroup::DeckTempoB}};
  for (const auto& [command, group] : carriers) {
    auto carried = carried_sequence(command);
    // Must stop the test on failure, because the next line dereferences the result. The index
    // printed is the position of the command's type in the variant.
    ASSERT_TRUE(carried) << command.index();
    EXPECT_EQ(carried->group, group) << command.index();
  }
  // Commands outside the groups yield no value at all, which differs from a group with number 0.
  EXPECT_FALSE(carried_sequence(SetMicrophoneEnabled{true}));
  EXPECT_FALSE(carried_sequence(PlayPauseDeck{0}));
  EXPECT_FALSE(carried_sequence(SetDeckVolume{2})) << "no deck, no group";
  EXPECT_FALSE(carried_sequence(SetDeckTempo{2}));
}

}  // namespace
}  // namespace tarvik::setting_sequence_test
