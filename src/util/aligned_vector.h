// aligned_vector<T, A>: a std::vector whose storage starts on an A-byte
// boundary (64: a cache line), for tables that vector loops read in whole
// lines. A load that straddles two lines costs about twice as much.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tarvik {

template <typename T, std::size_t Alignment>
struct AlignedAllocator {
  static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0);
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = AlignedAllocator<U, Alignment>;
  };

  AlignedAllocator() noexcept = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{Alignment}));
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{Alignment}); }

  template <typename U>
  bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept {
    return true;
  }
};

template <typename T, std::size_t Alignment = 64>
using aligned_vector = std::vector<T, AlignedAllocator<T, Alignment>>;

}  // namespace tarvik
