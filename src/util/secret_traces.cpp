#include "util/secret_traces.h"

#include <alloca.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The main thread's stack grows down from where the loader started it to its limit.
extern "C" void* __libc_stack_end;

namespace tarvik {

namespace {

constexpr std::size_t kWipedStack = 64 * 1024;
// Left between the wipe and the end of the thread's stack.
constexpr std::size_t kStackMargin = 16 * 1024;

// The lowest address of this thread's stack; 0 when unknown.
std::uintptr_t stack_low_end() noexcept {
  thread_local const std::uintptr_t low = [] {
    if (::gettid() == ::getpid()) {
      // pthread_getattr_np would read the whole memory map for it.
      rlimit limit{};
      if (getrlimit(RLIMIT_STACK, &limit) != 0) return std::uintptr_t{0};
      const auto top = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
      const std::uintptr_t size = limit.rlim_cur == RLIM_INFINITY ? std::uintptr_t{8} << 20 : limit.rlim_cur;
      return top > size ? top - size : std::uintptr_t{0};
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? reinterpret_cast<std::uintptr_t>(addr) : std::uintptr_t{0};
  }();
  return low;
}

// Claims `size` bytes of stack below this frame (a signal taken meanwhile
// goes below them) and wipes them.
__attribute__((noinline)) void wipe_stack_below(std::size_t size) noexcept {
  void* below = alloca(size);
  explicit_bzero(below, size);
  __asm__ volatile("" : : "r"(below) : "memory");
}

}  // namespace

// Never inlined: the asm below names no register it clears, which is right
// only at a call, where every vector register is the caller's to save.
__attribute__((noinline)) void clear_vector_registers() noexcept {
  // VZEROALL clears zmm0-15 whole; the string functions of the C library
  // also use zmm16-31 (ymm16-31), which only AVX-512 has.
  static const bool avx = __builtin_cpu_supports("avx");
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) {
    __asm__ volatile(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
            : "memory");
  }
  if (avx) {
    __asm__ volatile("vzeroall" ::: "memory");
  } else {
    __asm__ volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
            : "memory");
  }
}

void wipe_secret_traces() noexcept {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t low = stack_low_end();
  if (low != 0 && here > low + kStackMargin) wipe_stack_below(std::min(kWipedStack, here - low - kStackMargin));
  clear_vector_registers();
}

}  // namespace tarvik
