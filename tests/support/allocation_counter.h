// Counts every allocation of the test program that includes this header:
// the replaced operators pair malloc with free, which the compiler cannot see
// through. Replacement functions may be defined once per program, so exactly
// one source file of a test program includes it.
//
//   const std::size_t before = test::allocations();
//   ... the code that must not allocate ...
//   EXPECT_EQ(test::allocations() - before, 0u);
//   (test::frees() counts the releases the same way)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tarvik::test {
inline std::atomic<std::size_t> g_allocations{0};
inline std::atomic<std::size_t> g_frees{0};
inline std::size_t allocations() { return g_allocations.load(); }
inline std::size_t frees() { return g_frees.load(); }
}  // namespace tarvik::test

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  tarvik::test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) tarvik::test::g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  if (p) tarvik::test::g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
#pragma GCC diagnostic pop
