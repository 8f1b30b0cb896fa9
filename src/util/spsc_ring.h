// spsc_ring<T>: a lock-free single-producer, single-consumer ring of values.
//
// One thread pushes, one thread pops; neither ever blocks, locks or allocates
// after construction, so both ends are safe in a device callback.
//
//   spsc_ring<float> ring(4096);
//   ring.push(x);                    // producer
//   float y; ring.pop(y);            // consumer
//
// Capacity is exact (a ring of N holds N values).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace tarvik {

inline constexpr std::size_t kCacheLine = 64;

template <typename T>
class spsc_ring {
 public:
  explicit spsc_ring(std::size_t capacity)
      : capacity_(capacity), size_(capacity + 1), buf_(std::make_unique<T[]>(capacity + 1)) {}

  spsc_ring(const spsc_ring&) = delete;
  spsc_ring& operator=(const spsc_ring&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }

  // Values ready to pop (exact for the consumer, a lower bound for the producer).
  std::size_t occupied() const noexcept {
    std::size_t h = head_.load(std::memory_order_acquire);
    std::size_t t = tail_.load(std::memory_order_acquire);
    return t >= h ? t - h : t + size_ - h;
  }
  // Free slots (exact for the producer).
  std::size_t vacant() const noexcept { return capacity_ - occupied(); }
  bool empty() const noexcept { return occupied() == 0; }

  bool push(const T& v) noexcept {
    std::size_t t = tail_.load(std::memory_order_relaxed);
    std::size_t next = t + 1 == size_ ? 0 : t + 1;
    if (next == head_.load(std::memory_order_acquire)) return false;
    buf_[t] = v;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  bool pop(T& out) noexcept {
    std::size_t h = head_.load(std::memory_order_relaxed);
    if (h == tail_.load(std::memory_order_acquire)) return false;
    out = buf_[h];
    head_.store(h + 1 == size_ ? 0 : h + 1, std::memory_order_release);
    return true;
  }

  // Pushes as many values of src as fit; returns how many.
  std::size_t push_slice(std::span<const T> src) noexcept {
    std::size_t t = tail_.load(std::memory_order_relaxed);
    std::size_t h = head_.load(std::memory_order_acquire);
    std::size_t used = t >= h ? t - h : t + size_ - h;
    std::size_t n = std::min(src.size(), capacity_ - used);
    for (std::size_t i = 0; i < n; ++i) {
      buf_[t] = src[i];
      t = t + 1 == size_ ? 0 : t + 1;
    }
    tail_.store(t, std::memory_order_release);
    return n;
  }

  // Pops up to dst.size() values; returns how many.
  std::size_t pop_slice(std::span<T> dst) noexcept {
    std::size_t h = head_.load(std::memory_order_relaxed);
    std::size_t t = tail_.load(std::memory_order_acquire);
    std::size_t avail = t >= h ? t - h : t + size_ - h;
    std::size_t n = std::min(dst.size(), avail);
    for (std::size_t i = 0; i < n; ++i) {
      dst[i] = buf_[h];
      h = h + 1 == size_ ? 0 : h + 1;
    }
    head_.store(h, std::memory_order_release);
    return n;
  }

 private:
  const std::size_t capacity_;
  const std::size_t size_;
  std::unique_ptr<T[]> buf_;
  alignas(kCacheLine) std::atomic<std::size_t> head_{0};
  alignas(kCacheLine) std::atomic<std::size_t> tail_{0};
  char pad_[kCacheLine - sizeof(std::atomic<std::size_t>)];
};

}  // namespace tarvik
