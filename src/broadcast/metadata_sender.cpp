// The metadata sender thread; see metadata_sender.h.
#include "broadcast/metadata_sender.h"

#include <string>
#include <system_error>

#include "broadcast/broadcast_thread.h"
#include "broadcast/metadata_update.h"
#include "util/thread.h"

namespace tarvik {
namespace {

struct JobKey {
  std::uint64_t connection = 0;
  SharedText song;
};

// The connection counts as well as the song, so a new connection is sent the same song again.
// Without a key no job matches.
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
  // A refused thread leaves the results channel closed, which the source
  // connection sees.
  try {
    start_detached_thread("metadata-sender", [count = std::make_shared<BroadcastThreadCount>(), tx = std::move(tx),
                                              stop = s.stop, slot = s.slot, send = std::move(send)]() mutable {
      metadata_sender_worker(std::move(tx), std::move(stop), std::move(slot), std::move(send));
    });
  } catch (const std::system_error& e) {
    report_refused_worker(std::string("start metadata-sender: ") + thread_start_error(e));
  }
  return s;
}

void publish_metadata_job(MetadataSender& sender, std::optional<MetadataJob> job) {
  std::optional<MetadataJob> old;
  {
    // Job and generation change under one lock, so the worker never pairs a new number with an old
    // job.
    std::lock_guard lk(sender.slot->mu);
    old = std::exchange(sender.slot->job, std::move(job));
    ++sender.slot->generation;
  }
  sender.slot->changed.notify_all();
  // The previous job is released here, outside the lock.
}

void metadata_sender_worker(Sender<MetadataResult> results, std::shared_ptr<std::atomic<bool>> stop,
                            std::shared_ptr<MetadataSlot> slot, MetadataSendFn send) {
  block_sigpipe_here();
  try {
    // The lambda below keeps a bare pointer to the agent, so the agent is declared outside the
    // loop that calls it.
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
    std::uint64_t seen = 0;
    bool retry_due = false;  // a failed job waits for retry_at
    while (!stop->load()) {
      std::optional<MetadataJob> job;
      {
        // Sleeps until a publication, a due retry or the stop.
        std::unique_lock lk(slot->mu);
        // Tested before sleeping, so a publication made during a send is not missed. Setting stop
        // wakes nobody by itself: changed must be notified too, or an untimed wait goes on.
        auto woken = [&] { return slot->generation != seen || stop->load(); };
        if (retry_due) slot->changed.wait_until(lk, retry_at, woken);
        else slot->changed.wait(lk, woken);
        if (stop->load()) break;
        // Several publications since the last look collapse into the newest job. It is copied so
        // that the slow send runs without the lock.
        seen = slot->generation;
        job = slot->job;
      }
      retry_due = false;
      // An empty publication forgets both keys, so the same song published afterwards is sent
      // again.
      if (!job) {
        last_attempt.reset();
        last_success.reset();
        retry_at = clock::now();
      } else {
        // A job other than the last one tried does not wait out the earlier failure. If A fails
        // and B is published, B goes out at once; if A is published again, retry_at stands and A
        // waits for the rest of the delay.
        if (!same_job(last_attempt, *job)) retry_at = clock::now();
        if (!same_job(last_success, *job) && clock::now() >= retry_at) {
          last_attempt = JobKey{job->connection, job->song};
          static const std::string kEmpty;
          auto r = send(job->target, job->song ? std::string_view(*job->song) : std::string_view(kEmpty));
          // Reports are best effort: a refused try_send changes neither the recorded success nor
          // the retry time.
          if (r) {
            last_success = JobKey{job->connection, job->song};
            (void)results.try_send(MetadataResult{job->song, job->connection, kTextMetadataSent});
            retry_at = clock::now();
          } else {
            (void)results.try_send(MetadataResult{job->song, job->connection, r.error()});
            retry_at = clock::now() + kMetadataRetry;
          }
        }
        // Also true when a repeated job woke the thread before retry_at and nothing was sent, so
        // the next wait is timed again. After a success the thread sleeps until a publication or
        // the stop.
        retry_due = !same_job(last_success, *job);
      }
    }
  } catch (...) {
    // A failure here must not take the program down; the sender just ends.
  }
}

}  // namespace tarvik
