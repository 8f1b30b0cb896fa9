// Hands large objects (decoded tracks, cart audio) to a background thread to
// be destroyed there, so the engine thread never pays for a big free.
//
//   reclaim(std::move(old_track));   // engine thread: returns at once
//
// The reclaim thread is started on first use and lives with the process.
#pragma once

#include <memory>
#include <utility>

namespace tarvik {

namespace detail {
struct Reclaimable {
  virtual ~Reclaimable() = default;
};
template <typename T>
struct ReclaimHolder final : Reclaimable {
  explicit ReclaimHolder(T&& v) : value(std::move(v)) {}
  T value;
};
// Queues the holder; destroys it inline only when the queue is unavailable.
void reclaim_erased(std::unique_ptr<Reclaimable> holder) noexcept;
}  // namespace detail

template <typename T>
void reclaim(T&& value) {
  detail::reclaim_erased(std::make_unique<detail::ReclaimHolder<std::decay_t<T>>>(std::move(value)));
}

// Waits until everything queued so far has been destroyed (tests, shutdown).
void reclaim_flush();

}  // namespace tarvik
