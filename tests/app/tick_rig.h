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
    auto [ctx, crx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    auto [stx, srx] = make_channel<EngineStatus>(kUnbounded);
    t.engine.commands = std::move(ctx);
    t.engine.status = std::move(srx);
    commands = std::move(crx);
    status = std::move(stx);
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
