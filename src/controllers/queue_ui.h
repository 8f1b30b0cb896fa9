// The play queue's controller: the queue transport and editing handlers, the
// playlist save and import, and the queue view, refreshed from the engine's
// queue snapshot.
//
//   QueuePanelState queue = install_queue_ui(window, commands);
//   refresh_queue_view(queue, window, status.queue.get(), status.queue_remaining_seconds, levels_due, "en");
//
// User-interface thread only.
#pragma once

#include <string_view>

#include "engine/commands.h"
#include "mixer/playout.h"
#include "windows/main_window.h"

namespace tarvik {

// What the queue view keeps between ticks (the last snapshot among others).
struct QueuePanelState {};

QueuePanelState install_queue_ui(MainWindow& window, EngineCommandSender commands);

// `snapshot` may be null (a status without a queue).
void refresh_queue_view(QueuePanelState& queue, MainWindow& window, const QueueSnapshot* snapshot,
                        double queue_position_seconds, bool levels_due, std::string_view language);

}  // namespace tarvik
