// The broadcast group thread; see broadcast_group.h.
#include "broadcast/broadcast_group.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "broadcast/source_connection.h"
#include "util/realtime.h"
#include "util/thread.h"

namespace tarvik {
namespace {

// Blocks wait in the engine's channel (64 blocks, 341 ms) between passes; a
// pass every 40 ms moves about eight of them, and the group wakes 25 times a
// second rather than 200.
constexpr auto kPassSleep = std::chrono::milliseconds(40);
constexpr std::size_t kBlocksPerPass = 64;
// With no server streaming and every change reported, the group sleeps until
// its next order (the engine interrupts the wait when it sets the stop flag).
constexpr auto kIdleWait = std::chrono::hours(24);
std::atomic<bool> g_groups_held{false};

struct Entry {
  BroadcastDestination destination;
  ServerWorker worker;
};

void start_destinations(std::vector<Entry>& workers, std::vector<BroadcastDestination> destinations,
                        const std::shared_ptr<SharedEncoders>& encoders) {
  // Servers that were stopped and report so are pruned; failed ones stay
  // (with their error row) until they are started again.
  std::erase_if(workers, [](const Entry& e) { return !e.worker.active && e.worker.state_text == kTextDisconnected; });
  for (auto& d : destinations) {
    auto found = std::find_if(workers.begin(), workers.end(),
                              [&](const Entry& e) { return e.destination.id == d.id; });
    if (found != workers.end()) {
      if (found->worker.active) continue;  // the running connection continues unchanged
      workers.erase(found);
    }
    Entry e{std::move(d), spawn_server_worker(encoders)};
    if (auto r = connect_server_worker(e.worker, e.destination.target); !r) e.worker.state_text = r.error();
    workers.push_back(std::move(e));
  }
}

}  // namespace

BroadcastStatus reduce_broadcast_status(std::vector<ServerStatus> rows) {
  BroadcastStatus s;
  bool all_disconnected = true, all_connected = true, all_sent = true, some_sent = false;
  for (const auto& r : rows) {
    s.active = s.active || r.active;
    s.connected = s.connected || r.connected;
    all_disconnected = all_disconnected && r.state_text == kTextDisconnected;
    all_connected = all_connected && r.connected;
    bool sent = r.metadata_text == kTextMetadataSent;
    all_sent = all_sent && sent;
    some_sent = some_sent || sent;
  }
  if (rows.empty() || all_disconnected) s.state_text = kTextDisconnected;
  else if (rows.size() == 1) s.state_text = rows[0].state_text;
  else if (all_connected) s.state_text = kTextBroadcasting;
  else s.state_text = "Some servers are not connected";
  if (rows.empty()) s.metadata_text.clear();
  else if (all_sent) s.metadata_text = kTextMetadataSent;
  else if (some_sent) s.metadata_text = "Metadata sent to some servers";
  else s.metadata_text = rows[0].metadata_text;
  s.servers = std::move(rows);
  return s;
}

void broadcast_group_worker(Receiver<GroupCommand> commands, Receiver<BroadcastBlock> blocks,
                            Sender<BroadcastStatus> status, std::uint32_t sample_rate, SharedFlag stop,
                            SharedFlag block_dropped) {
  // Declared first so that the workers' handles go before it.
  auto encoders = std::make_shared<SharedEncoders>(sample_rate);
  std::vector<Entry> workers;
  std::optional<BroadcastStatus> last_sent;
  std::optional<GroupCommand> woken_by;  // the order an idle wait ended with
  auto obey = [&](GroupCommand& cmd) {
    if (std::holds_alternative<GroupStop>(cmd)) {
      for (auto& e : workers) (void)disconnect_server_worker(e.worker);
      drain(blocks);
    } else {
      start_destinations(workers, std::move(std::get<GroupStart>(cmd).destinations), encoders);
    }
  };
  while (!stop->load()) {
    if (g_groups_held.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Orders.
    if (woken_by) obey(*woken_by);
    woken_by.reset();
    while (auto cmd = commands.try_recv()) obey(*cmd);
    // The engine fell behind: drop the backlog and restart the streams on
    // air with current audio. A connection not yet accepted (or waiting to
    // try again) has no stream to resynchronise and goes on with current
    // audio as it is: restarting it too would keep a machine that stalls
    // more often than a connection takes to be accepted off the air.
    if (block_dropped->exchange(false)) {
      drain(blocks);
      for (auto& e : workers) {
        if (!e.worker.active || !e.worker.connected) continue;
        (void)disconnect_server_worker(e.worker);
        (void)connect_server_worker(e.worker, e.destination.target);
      }
    }
    // Fan-out: each block encoded once per bitrate that streams, the
    // frames offered to every worker of that bitrate.
    for (std::size_t i = 0; i < kBlocksPerPass; ++i) {
      auto block = blocks.try_recv();
      if (!block) break;
      encoders->encode_block(block->text, block->frames);
    }
    // Poll, rows, reduce.
    std::vector<ServerStatus> rows;
    rows.reserve(workers.size());
    for (auto& e : workers) {
      poll_worker_state(e.worker);
      rows.push_back(ServerStatus{e.destination.name, e.worker.state_text, e.worker.metadata_text, e.worker.active,
                                  e.worker.connected, e.destination.id});
    }
    BroadcastStatus now = reduce_broadcast_status(std::move(rows));
    // Report only changes; a refused report is offered again next pass.
    bool reported = last_sent && *last_sent == now;
    if (!reported && status.try_send(now)) {
      last_sent = std::move(now);
      reported = true;
    }
    const bool streaming = std::any_of(workers.begin(), workers.end(), [](const Entry& e) { return e.worker.active; });
    RecvError why{};
    if (!streaming && reported) {
      woken_by = commands.recv_timeout(kIdleWait, &why);
      if (!woken_by && why == RecvError::Closed) break;  // nobody can order any more
    } else {
      std::this_thread::sleep_for(kPassSleep);
    }
  }
}

void hold_broadcast_groups(bool held) noexcept { g_groups_held.store(held, std::memory_order_release); }

BroadcastGroupChannels make_broadcast_group_channels() {
  auto [ctx, crx] = make_channel<GroupCommand>(kGroupCommandCapacity);
  auto [btx, brx] = make_channel<BroadcastBlock>(kGroupBlockCapacity);
  auto [stx, srx] = make_channel<BroadcastStatus>(kGroupStatusCapacity);
  BroadcastGroupChannels ch;
  ch.commands = std::move(ctx);
  ch.blocks = std::move(btx);
  ch.status = std::move(srx);
  ch.stop = std::make_shared<std::atomic<bool>>(false);
  ch.block_dropped = std::make_shared<std::atomic<bool>>(false);
  ch.group_side = BroadcastGroupThreadArgs{std::move(crx), std::move(brx), std::move(stx), ENGINE_RATE,
                                           ch.stop, ch.block_dropped};
  return ch;
}

void start_broadcast_group(BroadcastGroupThreadArgs args) {
  // The count is captured first so that it is released last.
  // Only allocation can throw in the body; the engine then sees the channels close.
  // A refused thread closes them too; the engine plays on.
  try {
    start_detached_thread("broadcast-group", [count = std::make_shared<BroadcastThreadCount>(),
                                              args = std::move(args)]() mutable {
      // Above normal load: a group kept from the processor drops the engine's blocks.
      if (!request_realtime(kFeederPriority)) run_at_normal_priority();
      broadcast_group_worker(std::move(args.commands), std::move(args.blocks), std::move(args.status),
                             args.sample_rate, std::move(args.stop), std::move(args.block_dropped));
    });
  } catch (const std::system_error& e) {
    report_refused_worker(std::string("start broadcast-group: ") + thread_start_error(e));
  }
}

}  // namespace tarvik
