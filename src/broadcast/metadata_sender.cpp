// The metadata sender thread; see metadata_sender.h.
#include "broadcast/metadata_sender.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "broadcast/source_connection.h"
#include "broadcast/metadata_update.h"
#include "util/thread.h"

namespace tarvik {
namespace {

struct JobKey {
  std::uint64_t connection = 0;
  SharedText song;
};

bool same_job(const std::optional<JobKey>& key, const MetadataJob& job) {
  return key && key->connection == job.connection && same_text(key->song, job.song);
}

}  // namespace

MetadataSender start_metadata_sender(MetadataSendFn send) {
  auto [tx, rx] = make_channel<MetadataResult>(kMetadataResultCapacity);
  MetadataSender s;
  s.results = std::move(rx);
  s.slot = std::make_shared<MetadataSlot>();
  s.stop = std::make_shared<std::atomic<bool>>(false);
  // The count is captured first so that it is released last.
  start_detached_thread("metadata-sender", [count = std::make_shared<BroadcastThreadCount>(), tx = std::move(tx),
                                            stop = s.stop, slot = s.slot, send = std::move(send)]() mutable {
    metadata_sender_worker(std::move(tx), std::move(stop), std::move(slot), std::move(send));
  });
  return s;
}

void publish_metadata_job(MetadataSender& sender, std::optional<MetadataJob> job) {
  std::optional<MetadataJob> old;
  {
    std::lock_guard lk(sender.slot->mu);
    old = std::exchange(sender.slot->job, std::move(job));
  }
  sender.slot->changed.notify_all();
  // The previous job is released here, outside the lock.
}

void metadata_sender_worker(Sender<MetadataResult> results, std::shared_ptr<std::atomic<bool>> stop,
                            std::shared_ptr<MetadataSlot> slot, MetadataSendFn send) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  try {
    std::unique_ptr<HttpAgent> agent;
    if (!send) {
      agent = std::make_unique<HttpAgent>();
      send = [a = agent.get()](const BroadcastTarget& t, std::string_view song) {
        return send_metadata_update(*a, t, song);
      };
    }
    using clock = std::chrono::steady_clock;
    auto retry_at = clock::now();
    std::optional<JobKey> last_attempt, last_success;
    while (!stop->load()) {
      std::optional<MetadataJob> job;
      {
        std::lock_guard lk(slot->mu);
        job = slot->job;
      }
      if (!job) {
        last_attempt.reset();
        last_success.reset();
        retry_at = clock::now();
        std::unique_lock lk(slot->mu);
        slot->changed.wait_for(lk, kMetadataIdleWait, [&] { return slot->job.has_value() || stop->load(); });
        continue;
      } else {
        if (!same_job(last_attempt, *job)) retry_at = clock::now();
        if (!same_job(last_success, *job) && clock::now() >= retry_at) {
          last_attempt = JobKey{job->connection, job->song};
          static const std::string kEmpty;
          auto r = send(job->target, job->song ? std::string_view(*job->song) : std::string_view(kEmpty));
          if (r) {
            last_success = JobKey{job->connection, job->song};
            (void)results.try_send(MetadataResult{job->song, job->connection, kTextMetadataSent});
            retry_at = clock::now();
          } else {
            (void)results.try_send(MetadataResult{job->song, job->connection, r.error()});
            retry_at = clock::now() + kMetadataRetry;
          }
        }
      }
      std::this_thread::sleep_for(kMetadataPoll);
    }
  } catch (...) {
    // A failure here must not take the program down; the sender just ends.
  }
}

}  // namespace tarvik
