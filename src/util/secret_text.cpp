/*
 * Keeps each text in an anonymous mapping that of_size makes and the destructor wipes and unmaps.
 * The mapping's length is not stored but computed again from size_, so the two must stay in step.
 */
#include "util/secret_text.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "util/secret_traces.h"

namespace tarvik {

namespace {

std::size_t mapped_size(std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // One byte more for the terminating zero, rounded up to whole pages: with 4096-byte pages, 4095
  // gives 4096 and 4096 gives 8192.
  return (size + 1 + page - 1) / page * page;
}

}  // namespace

SecretText SecretText::of_size(std::size_t size) {
  const std::size_t len = mapped_size(size);
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  if (madvise(p, len, MADV_DONTDUMP) != 0) {
    // No SecretText owns the pages yet, so they are released here.
    munmap(p, len);
    throw std::bad_alloc();
  }
  (void)mlock(p, len);  // kept out of swap too, where the limit allows
  SecretText s;
  s.data_ = static_cast<char*>(p);
  s.size_ = size;
  return s;
}

SecretText::SecretText(std::string_view text) {
  if (text.empty()) return;
  *this = of_size(text.size());
  std::memcpy(data_, text.data(), text.size());
  clear_vector_registers();  // the copy went through them
}

SecretText SecretText::joined(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (auto p : pieces) n += p.size();
  SecretText s = of_size(n);
  char* at = s.data_;
  for (auto p : pieces) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!p.empty()) std::memcpy(at, p.data(), p.size());
    at += p.size();
  }
  clear_vector_registers();
  return s;
}

SecretText::~SecretText() {
  if (!data_) return;
  const std::size_t len = mapped_size(size_);
  // Wiped before munlock, while the pages still cannot be swapped out; a plain memset could be
  // optimized away.
  explicit_bzero(data_, size_);
  munlock(data_, len);
  munmap(data_, len);
}

}  // namespace tarvik
