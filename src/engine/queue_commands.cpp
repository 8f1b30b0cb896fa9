/*
 * Applies queue commands to the playout and leaves large adds to a builder thread, so the calling
 * thread need not prepare them. start_queue_add sends the paths with a snapshot of the queue;
 * service_queue_adds installs the answer, sends the job again if the queue has changed, or makes
 * the add itself when the builder is late. A serial ties each answer to the add in flight, so an
 * add already made in place is not installed a second time. Commands for which
 * waits_behind_queue_add is true are meant to wait meanwhile, which keeps them in order.
 */
#include "engine/queue_commands.h"

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "util/realtime.h"
#include "util/reclaim.h"
#include "util/thread.h"

namespace tarvik {

namespace {

void clear_tempo_match(const QueueCommandTarget& t) { t.tempo_match = {0, 0}; }

void queue_builder_thread(Receiver<QueueAddJob> jobs, Sender<QueueAddJob> results) {
  run_at_normal_priority();
  while (auto job = jobs.recv()) {
    playout_prepare_add(job->add, *job->base);
    // Drops the builder's reference to the snapshot here, so that a long list whose last holder
    // this is gets freed on this thread.
    job->base.reset();
    if (!results.send(std::move(*job))) return;  // the engine has gone
  }
}

// Sends the add in flight to the builder against the queue as it is now.
bool send_add_job(EngineQueue& q, const Playout& p, QueueAddJob job) {
  if (!q.builder || !q.building) return false;
  // A job sent again is stamped anew with the current snapshot, revision and first id, so nothing
  // from the outdated attempt is left in it.
  job.base = queue_snapshot(q, p);
  job.add.revision = p.revision;
  job.add.first_id = p.next_entry_id;
  job.add.paths = q.building->paths;
  job.serial = q.building->serial;
  // Does not wait: the channel has one slot, and a job that does not fit comes back in the error.
  // False tells the caller to add in place, which works because q.building still holds the paths.
  auto sent = q.builder->jobs.try_send(std::move(job));
  if (sent) return true;
  reclaim(std::move(sent.error().value));
  return false;
}

// Ends the add in flight however it was made. The fade of an import is applied only if tracks were
// added, as in the ImportQueue handler.
void finish_add(EngineQueue& q, Playout& p, bool added) {
  if (added && q.building->fade_seconds) {
    // Setting the fade may raise the revision, which would make a current upcoming list look
    // outdated. If both stood at 7 and the queue moves to 8, the list is marked 8 too; one that
    // was already behind stays behind.
    const bool list_current = p.upcoming_list && p.upcoming_list_revision == p.revision;
    playout_set_crossfade_seconds(p, *q.building->fade_seconds);
    if (list_current) p.upcoming_list_revision = p.revision;  // the upcoming list is as it was
  }
  reclaim(std::move(q.building->paths));
  q.building.reset();
}

// The builder could not take it or is late: the add is made here.
void add_in_place(EngineQueue& q, Playout& p) { finish_add(q, p, playout_add_tracks(p, *q.building->paths)); }

}  // namespace

QueueBuilder start_queue_builder(std::shared_ptr<Doorbell> bell) {
  auto [job_tx, job_rx] = make_channel<QueueAddJob>(1);
  auto [result_tx, result_rx] = make_channel<QueueAddJob>(1);
  // Rings the bell when a result is sent, so a waiting engine can notice it.
  result_rx.ring_on_send(std::move(bell));
  QueueBuilder b{std::move(job_tx), std::move(result_rx)};
  try {
    start_detached_thread("queue-builder", [rx = std::move(job_rx), tx = std::move(result_tx)]() mutable {
      queue_builder_thread(std::move(rx), std::move(tx));
    });
  } catch (const std::system_error& e) {
    // The builder is returned even if its thread did not start. Adds still get made, through the
    // failed send or the build_wait limit.
    report_refused_worker(std::string("start queue-builder: ") + thread_start_error(e));
  }
  return b;
}

// On true the paths have been moved out of c, so the caller must not handle the command again. On
// false c is untouched and still has to be handled.
bool start_queue_add(EngineQueue& q, Playout& p, EngineCommand& c, std::chrono::steady_clock::time_point now) {
  std::vector<std::filesystem::path>* paths = nullptr;
  std::optional<std::uint32_t> fade;
  if (auto* add = std::get_if<AddToQueue>(&c)) {
    paths = &add->paths;
  } else if (auto* import = std::get_if<ImportQueue>(&c)) {
    paths = &import->paths;
    fade = import->fade_seconds;
  }
  // A list of exactly kInPlaceAddPaths paths is still added in place. Only one add can be in
  // flight, so a second large one also gives false.
  if (!paths || paths->size() <= kInPlaceAddPaths || !q.builder || q.building) return false;
  q.building = AddInFlight{std::make_shared<const std::vector<std::filesystem::path>>(std::move(*paths)), fade,
                           ++q.add_serial, now};
  if (!send_add_job(q, p, QueueAddJob{})) add_in_place(q, p);
  return true;
}

void service_queue_adds(EngineQueue& q, Playout& p, std::chrono::steady_clock::time_point now) {
  if (!q.builder) return;
  while (auto job = q.builder->results.try_recv()) {
    // If add 4 was late and made in place and add 5 is now in flight, an answer with serial 4 is
    // dropped here.
    if (!q.building || job->serial != q.building->serial) {
      reclaim(std::move(*job));  // made here meanwhile
      continue;
    }
    const AddInstall installed = playout_install_add(p, job->add);
    if (installed == AddInstall::Stale) {
      // The queue changed while it was built: again, onto the queue as it is.
      if (!send_add_job(q, p, std::move(*job))) add_in_place(q, p);
      continue;
    }
    reclaim(std::move(*job));
    finish_add(q, p, installed == AddInstall::Installed);
  }
  // Checked after the results, so an answer that has already arrived is used even when the time is
  // up.
  if (q.building && now - q.building->since >= q.build_wait) add_in_place(q, p);
}

bool waits_behind_queue_add(const EngineCommand& c) {
  // The command's type alone decides, through the QueueCommand concept; no list of types is kept
  // here.
  return std::visit([]<typename C>(const C&) { return QueueCommand<C>; }, c);
}

void handle_queue_command(const QueueCommandTarget& t, const AddToQueue& c) {
  playout_add_tracks(t.mixer.playout, c.paths);
}

void handle_queue_command(const QueueCommandTarget& t, const ImportQueue& c) {
  Playout& q = t.mixer.playout;
  if (playout_add_tracks(q, c.paths)) playout_set_crossfade_seconds(q, c.fade_seconds);
}

void handle_queue_command(const QueueCommandTarget& t, const StartQueue&) {
  // While either deck is loading, the start is refused with a notice, and the tempo match stays as
  // it was.
  if (t.deck_loading[0] || t.deck_loading[1]) {
    playout_set_notice(t.mixer.playout, kTextWaitForDeckLoading);
    return;
  }
  clear_tempo_match(t);
  playout_start(t.mixer.playout, t.mixer.decks);
}

void handle_queue_command(const QueueCommandTarget& t, const StopQueue&) {
  clear_tempo_match(t);
  playout_stop(t.mixer.playout, t.mixer.decks);
}

void handle_queue_command(const QueueCommandTarget& t, const FadeToNext&) { playout_request_fade(t.mixer.playout); }

void handle_queue_command(const QueueCommandTarget& t, const SelectQueueEntry& c) {
  playout_select(t.mixer.playout, c.entry_id);
}

void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntry& c) {
  playout_move_by(t.mixer.playout, c.entry_id, c.step);
}

void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntryTo& c) {
  playout_move(t.mixer.playout, c.entry_id, c.position);
}

void handle_queue_command(const QueueCommandTarget& t, const RemoveQueueEntry& c) {
  playout_remove(t.mixer.playout, c.entry_id);
}

void handle_queue_command(const QueueCommandTarget& t, const UndoQueueEdit&) { playout_undo(t.mixer.playout); }

void handle_queue_command(const QueueCommandTarget& t, const SetCrossfadeSeconds& c) {
  playout_set_crossfade_seconds(t.mixer.playout, c.seconds);
}

void handle_queue_command(const QueueCommandTarget& t, const SetStopAfterCurrent& c) {
  playout_set_stop_after(t.mixer.playout, c.stop_after_current);
}

// Takes a non-const reference because the text is moved out; c.text is used up afterwards.
void handle_queue_command(const QueueCommandTarget& t, QueueNotice& c) {
  playout_set_notice(t.mixer.playout, std::move(c.text));
}

std::shared_ptr<const QueueSnapshot> queue_snapshot(EngineQueue& q, const Playout& playout) {
  // One snapshot is shared until the revision moves, so a queue change that left the revision
  // alone would not show. Holders of the old snapshot keep it unchanged.
  if (!q.snapshot || q.snapshot->revision != playout.revision) {
    // The old one may list 10,000 entries: its last release is not for this thread.
    if (q.snapshot) reclaim(std::exchange(q.snapshot, nullptr));
    q.snapshot = std::make_shared<const QueueSnapshot>(playout_snapshot(playout));
  }
  return q.snapshot;
}

}  // namespace tarvik
