// The metadata sender: one small thread per source connection worker that
// performs the HTTP metadata updates, so the streaming thread never waits on
// HTTP. The source connection publishes what the server should show now into
// a shared slot; the sender sends each new job once, retries a failed one
// every 3 s, and reports each outcome on its result channel.
//
// publish_metadata_job: source connection thread (takes the slot lock only to
// replace the job). metadata_sender_worker: the sender's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "broadcast/broadcast_target.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr const char* kTextMetadataSent = "Metadata sent";
inline constexpr std::size_t kMetadataResultCapacity = 8;
inline constexpr std::chrono::seconds kMetadataRetry{3};

struct MetadataJob {
  BroadcastTarget target;
  SharedText song;
  std::uint64_t connection = 0;
};

struct MetadataResult {
  SharedText song;
  std::uint64_t connection = 0;
  std::string text;
};

struct MetadataSlot {
  std::mutex mu;
  std::condition_variable changed;  // a new job (or none) was published, or stop was set
  std::optional<MetadataJob> job;
  std::uint64_t generation = 0;  // raised by every publication
};

// Performs one update; the default is send_metadata_update with the thread's
// own HttpAgent. Tests give their own.
using MetadataSendFn = std::function<Result<void>(const BroadcastTarget&, std::string_view song)>;

// The handle owned by the source connection. Releasing it sets stop and wakes
// the thread, which ends at once (after a request in flight, at most 3 s).
class MetadataSender {
 public:
  Receiver<MetadataResult> results;
  std::shared_ptr<MetadataSlot> slot;
  std::shared_ptr<std::atomic<bool>> stop;

  MetadataSender() = default;
  MetadataSender(MetadataSender&&) = default;
  MetadataSender& operator=(MetadataSender&& o) noexcept {
    if (this != &o) {
      release();
      results = std::move(o.results);
      slot = std::move(o.slot);
      stop = std::move(o.stop);
    }
    return *this;
  }
  ~MetadataSender() { release(); }

 private:
  // Set under the slot's lock: an idle sender sleeps without a time-out and
  // must not miss it.
  void release() noexcept {
    if (!stop) return;
    if (!slot) return stop->store(true);
    {
      std::lock_guard lk(slot->mu);
      stop->store(true);
    }
    slot->changed.notify_all();
  }
};

// Same text: the same shared text, or equal bytes.
inline bool same_text(const SharedText& a, const SharedText& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// Starts the detached thread. A thread that cannot be created is fatal.
MetadataSender start_metadata_sender(MetadataSendFn send = {});

void publish_metadata_job(MetadataSender& sender, std::optional<MetadataJob> job);

void metadata_sender_worker(Sender<MetadataResult> results, std::shared_ptr<std::atomic<bool>> stop,
                            std::shared_ptr<MetadataSlot> slot, MetadataSendFn send);

}  // namespace tarvik
