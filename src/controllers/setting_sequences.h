// The window side of the setting groups (engine/setting_groups.h): the
// newest sequence number sent in each group. A handler that sends a setting
// command takes the next number, puts it into the command and, when the send
// succeeded, records it; the tick writes a group's value from a status only
// when that status has applied the group's newest number.
//
//   if (sequences->acknowledged(SettingGroup::Ducking, status.applied_settings))
//     window.set_ducking_enabled(status.ducking.enabled);
//
// User-interface thread only.
#pragma once

#include <memory>

#include "engine/setting_groups.h"

namespace tarvik {

class SettingSequences {
 public:
  SettingSequence next(SettingGroup g) const { return sent_[index_of(g)] + 1; }
  void sent(SettingGroup g, SettingSequence seq) {
    if (seq > sent_[index_of(g)]) sent_[index_of(g)] = seq;
  }
  SettingSequence newest(SettingGroup g) const { return sent_[index_of(g)]; }
  bool acknowledged(SettingGroup g, const AppliedSettings& applied) const {
    return applied[index_of(g)] >= sent_[index_of(g)];
  }

 private:
  AppliedSettings sent_{};
};

using SharedSequences = std::shared_ptr<SettingSequences>;

}  // namespace tarvik
