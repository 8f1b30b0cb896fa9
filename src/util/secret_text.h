// Text that must stay out of crash dumps: a decrypted password, a built
// Authorization header. Its bytes live in pages of their own, marked not to
// be dumped (MADV_DONTDUMP) and locked out of swap where the limit allows,
// and are wiped when released. Copies are separate pages, wiped the same way.
// Any thread; one object is not shared between threads.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tarvik {

class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string_view text);  // NOLINT: built from any text
  SecretText(const char* text) : SecretText(std::string_view(text)) {}
  SecretText(const std::string& text) : SecretText(std::string_view(text)) {}
  SecretText(const SecretText& o) : SecretText(o.view()) {}
  SecretText(SecretText&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  SecretText& operator=(SecretText o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~SecretText();

  // The pieces one after the other, with no plain copy in between.
  static SecretText joined(std::initializer_list<std::string_view> pieces);
  // size zero bytes to fill in place; a terminating zero follows.
  static SecretText of_size(std::size_t size);

  std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
  const char* c_str() const noexcept { return data_ ? data_ : ""; }
  char* data() noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  friend bool operator==(const SecretText& a, const SecretText& b) noexcept { return a.view() == b.view(); }

 private:
  char* data_ = nullptr;  // size_ + 1 bytes, the last one zero
  std::size_t size_ = 0;
};

}  // namespace tarvik
