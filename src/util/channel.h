// channel<T>: a multi-producer, multi-consumer message channel between threads.
//
// Bounded (capacity N), rendezvous (capacity 0: a send waits for a receiver,
// try_send succeeds only when a receiver is waiting) or unbounded. The channel
// is disconnected when every sender or every receiver is gone; counting is done
// by the Sender and Receiver handles, which are cheap to copy.
//
//   auto [tx, rx] = make_channel<int>(32);
//   if (auto sent = tx.try_send(1); !sent) log(sent.error().text());  // never blocks
//   auto v = rx.try_recv();                                           // never blocks
//
// try_send and try_recv never block and are safe on the engine thread (they
// take a short priority-inheriting mutex, never wait on a condition).
// A receiver that also waits for other things (the engine waits for its
// device too) gives the channel a Doorbell that every send rings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/doorbell.h"
#include "util/expected.h"
#include "util/pi_mutex.h"

namespace tarvik {

inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

enum class SendError { Full, Closed };
enum class RecvError { Empty, Timeout, Closed };

inline const char* send_error_text(SendError e) {
  return e == SendError::Full ? "sending on a full channel" : "sending on a closed channel";
}
inline const char* recv_error_text(RecvError e) {
  switch (e) {
    case RecvError::Empty: return "receiving on an empty channel";
    case RecvError::Timeout: return "timed out waiting on channel";
    case RecvError::Closed: return "receiving on a closed channel";
  }
  return "";
}

namespace detail {

// The values waiting in a channel. A bounded channel keeps them in slots made
// with the channel, so that sending and receiving never allocate or free
// (the engine thread sends on such channels every block); an unbounded or a
// rendezvous channel grows a deque.
template <typename T>
class ItemQueue {
 public:
  explicit ItemQueue(std::size_t capacity) {
    if (capacity != kUnbounded && capacity > 0) slots_.resize(capacity);
  }

  bool empty() const noexcept { return size() == 0; }
  std::size_t size() const noexcept { return slots_.empty() ? spill_.size() : count_; }

  // Room is the caller's to check (ChannelState::room) before a push.
  void push_back(T value) {
    if (slots_.empty()) {
      spill_.push_back(std::move(value));
      return;
    }
    slots_[(head_ + count_) % slots_.size()].emplace(std::move(value));
    ++count_;
  }
  T& front() { return slots_.empty() ? spill_.front() : *slots_[head_]; }
  void pop_front() {
    if (slots_.empty()) {
      spill_.pop_front();
      return;
    }
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  void clear() {
    while (!empty()) pop_front();
  }

 private:
  std::vector<std::optional<T>> slots_;
  std::deque<T> spill_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : items(cap), capacity(cap) {}
  pi_mutex mu;  // the engine thread takes it too: holders inherit its priority
  std::condition_variable_any not_empty;
  std::condition_variable_any not_full;
  ItemQueue<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::size_t waiting_receivers = 0;  // for rendezvous channels
  std::size_t taken = 0;              // rendezvous: items handed over so far
  bool interrupted = false;           // a waiting receive returns empty-handed once
  std::shared_ptr<Doorbell> bell;     // rung after each send, if set

  bool room() const {
    if (capacity == kUnbounded) return true;
    if (capacity == 0) return items.size() < waiting_receivers;
    return items.size() < capacity;
  }
};
}  // namespace detail

template <typename T>
class Receiver;

// A failed send hands the value back so the caller can release or retry it.
template <typename T>
struct SendFailure {
  SendError error;
  T value;
  const char* text() const { return send_error_text(error); }
};

// Nothing on success; the failure with the value on failure.
template <typename T>
using SendResult = expected<void, SendFailure<T>>;

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { detach(); }

  bool valid() const { return s_ != nullptr; }

  // Messages sent and not yet taken (for measurements; it may change at once).
  std::size_t queued() const {
    if (!s_) return 0;
    std::lock_guard lk(s_->mu);
    return s_->items.size();
  }

  // Never blocks. On failure the value is returned inside the failure.
  // Ends a receiver's recv_timeout now (or its next one) without a value, as
  // a time-out: for a receiver that must look at something else (a stop flag).
  void interrupt_receiver() {
    if (!s_) return;
    std::shared_ptr<Doorbell> bell;
    {
      std::lock_guard lk(s_->mu);
      s_->interrupted = true;
      bell = s_->bell;
    }
    s_->not_empty.notify_all();
    if (bell) bell->ring();
  }

  [[nodiscard]] SendResult<T> try_send(T value) {
    if (!s_) return failure(SendError::Closed, std::move(value));
    std::unique_lock lk(s_->mu);
    if (s_->receivers == 0) return failure(SendError::Closed, std::move(value));
    if (!s_->room()) return failure(SendError::Full, std::move(value));
    s_->items.push_back(std::move(value));
    auto bell = s_->bell;
    lk.unlock();
    s_->not_empty.notify_one();
    if (bell) bell->ring();
    return {};
  }

  // Blocks while the channel is full. Fails only when every receiver is gone.
  [[nodiscard]] SendResult<T> send(T value) {
    if (!s_) return failure(SendError::Closed, std::move(value));
    std::unique_lock lk(s_->mu);
    s_->not_full.wait(lk, [&] { return s_->receivers == 0 || s_->room(); });
    if (s_->receivers == 0) return failure(SendError::Closed, std::move(value));
    s_->items.push_back(std::move(value));
    if (s_->capacity == 0) {
      // Rendezvous: wait until a receiver has taken it (or all receivers left).
      std::size_t ticket = s_->taken + s_->items.size();
      lk.unlock();
      s_->not_empty.notify_one();
      lk.lock();
      s_->not_full.wait(lk, [&] { return s_->taken >= ticket || s_->receivers == 0; });
      return {};
    }
    auto bell = s_->bell;
    lk.unlock();
    s_->not_empty.notify_one();
    if (bell) bell->ring();
    return {};
  }

  void reset() {
    detach();
    s_.reset();
  }

 private:
  static SendResult<T> failure(SendError e, T value) {
    return unexpected<SendFailure<T>>(SendFailure<T>{e, std::move(value)});
  }
  void attach() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lk(s_->mu);
      last = --s_->senders == 0;
    }
    if (last) s_->not_empty.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  Receiver(const Receiver& o) : s_(o.s_) { attach(); }
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Receiver() { detach(); }

  bool valid() const { return s_ != nullptr; }

  // From now on every send (and interrupt_receiver) also rings `bell`.
  void ring_on_send(std::shared_ptr<Doorbell> bell) {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    s_->bell = std::move(bell);
  }

  // Never blocks. Empty while a sender exists; Closed once all are gone and
  // nothing is left.
  std::optional<T> try_recv(RecvError* err = nullptr) {
    if (!s_) {
      if (err) *err = RecvError::Closed;
      return std::nullopt;
    }
    std::unique_lock lk(s_->mu);
    if (!s_->items.empty()) return take(lk);
    if (err) *err = s_->senders == 0 ? RecvError::Closed : RecvError::Empty;
    return std::nullopt;
  }

  // Blocks until a value arrives or every sender is gone.
  std::optional<T> recv() {
    if (!s_) return std::nullopt;
    std::unique_lock lk(s_->mu);
    ++s_->waiting_receivers;
    s_->not_full.notify_all();
    s_->not_empty.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0; });
    --s_->waiting_receivers;
    if (s_->items.empty()) return std::nullopt;
    return take(lk);
  }

  template <typename Rep, typename Period>
  std::optional<T> recv_timeout(std::chrono::duration<Rep, Period> timeout, RecvError* err = nullptr) {
    if (!s_) {
      if (err) *err = RecvError::Closed;
      return std::nullopt;
    }
    std::unique_lock lk(s_->mu);
    ++s_->waiting_receivers;
    s_->not_full.notify_all();
    bool ready = s_->not_empty.wait_for(
        lk, timeout, [&] { return !s_->items.empty() || s_->senders == 0 || s_->interrupted; });
    --s_->waiting_receivers;
    const bool interrupted = std::exchange(s_->interrupted, false);
    if (!s_->items.empty()) return take(lk);
    if (interrupted && s_->senders > 0) {
      if (err) *err = RecvError::Timeout;
      return std::nullopt;
    }
    if (err) *err = (ready || s_->senders == 0) ? RecvError::Closed : RecvError::Timeout;
    return std::nullopt;
  }

  void reset() {
    detach();
    s_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<pi_mutex>& lk) {
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    ++s_->taken;
    lk.unlock();
    s_->not_full.notify_all();
    return v;
  }
  void attach() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    ++s_->receivers;
  }
  void detach() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lk(s_->mu);
      last = --s_->receivers == 0;
      if (last) s_->items.clear();
    }
    if (last) s_->not_full.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

// Takes and drops every value waiting on the channel (never blocks).
template <typename T>
void drain(Receiver<T>& rx) {
  while (rx.try_recv()) {
  }
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  return make_channel<T>(kUnbounded);
}

}  // namespace tarvik
