#include "util/reclaim.h"

#include <pthread.h>

#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "util/channel.h"
#include "util/thread.h"
#include "util/realtime.h"

namespace tarvik {
namespace {

struct Item {
  std::unique_ptr<detail::Reclaimable> holder;
  std::shared_ptr<std::promise<void>> done;  // set for flush markers
};


Sender<Item>& reclaim_sender() {
  static Sender<Item> tx = [] {
    auto [tx, rx] = make_unbounded_channel<Item>();
    try {
      start_detached_thread("reclaim", [rx = std::move(rx)]() mutable {
        run_at_normal_priority();  // may be started by the engine thread
        while (auto item = rx.recv()) {
          item->holder.reset();
          if (item->done) item->done->set_value();
        }
      });
    } catch (const std::system_error& e) {
      // The channel is closed: everything is released where it is given up.
      report_refused_worker(std::string("start reclaim: ") + thread_start_error(e));
    }
    return tx;
  }();
  return tx;
}

}  // namespace

namespace detail {
void reclaim_erased(std::unique_ptr<Reclaimable> holder) noexcept {
  try {
    if (auto sent = reclaim_sender().try_send(Item{std::move(holder), nullptr}); !sent) sent.error().value.holder.reset();
  } catch (...) {
    // Out of memory while queueing: the holder was destroyed on unwinding.
  }
}
}  // namespace detail

void reclaim_flush() {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  if (reclaim_sender().try_send(Item{nullptr, done})) fut.wait();
}

}  // namespace tarvik
