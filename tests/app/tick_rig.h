// A tick for a test or a benchmark: its own command and status channels in
// place of the engine, a settings store without a file, empty device lists.
//
//   TickRig rig(window);
//   ASSERT_TRUE(rig.status.try_send(status));
//   ui_tick(rig.t);
#pragma once

#include <memory>
#include <vector>

#include "app/tick.h"

namespace tarvik::test {

struct TickRig {
  explicit TickRig(MainWindow& window) {
    EngineChannels ch = make_engine_channels(kUnbounded);
    t.engine.commands = std::move(ch.commands);
    t.engine.status = std::move(ch.status);
    commands = std::move(ch.engine_commands);
    status = std::move(ch.engine_status);
    t.window = window.weak_handle();
    t.settings = std::make_shared<SettingsStore>();
    t.main_outputs = std::make_shared<std::vector<DeviceEntry>>();
    t.headphone_outputs = std::make_shared<std::vector<DeviceEntry>>();
    t.microphones = std::make_shared<std::vector<DeviceEntry>>();
  }
  TickState t;
  EngineCommandReceiver commands;  // what the handlers sent
  EngineStatusSender status;       // what the engine reports
};

}  // namespace tarvik::test
