// Values shared between threads by reference: a flag, a counter, a text.
// Flags and counters are atomics behind a shared pointer, so either side may
// outlive the other; a shared text is immutable once published.
//
//   SharedFlag stop = std::make_shared<std::atomic<bool>>(false);
//   stop->store(true, std::memory_order_release);        // one thread
//   if (stop->load(std::memory_order_acquire)) return;   // the other
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;
// Handed on by reference: the same text object travels with every block
// until it changes.
using SharedText = std::shared_ptr<const std::string>;

}  // namespace tarvik
