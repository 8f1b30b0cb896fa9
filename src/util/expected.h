// Failures are values: tarvik::expected<T, E> is std::expected where the
// standard library has it, and a small stand-in with the same interface where
// it does not (clang with GCC 12's library, used for the fuzz builds): value,
// error, and_then and transform.
//
// The convention: a step that can fail returns Result<T> (Result<void> for
// "nothing or a failure"); std::optional stands for a value that may be
// absent, never for a failure.
#pragma once

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#endif

#include <optional>
#include <type_traits>
#include <variant>

namespace tarvik {

// The stand-in; always compiled, so its tests run with every compiler.
namespace stand_in {

template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  E& error() & { return e_; }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_;
};
template <typename E>
unexpected(E) -> unexpected<E>;

template <typename T, typename E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  expected() : v_(std::in_place_index<0>) {}
  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::decay_t<U>, expected>>>
  expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <typename G>
  expected(unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  template <typename U>
  T value_or(U&& d) const& { return has_value() ? value() : static_cast<T>(std::forward<U>(d)); }

  // f(value) -> expected<U, E>; a failure passes through unchanged.
  template <typename F>
  auto and_then(F&& f) & { return has_value() ? std::forward<F>(f)(value()) : decltype(f(value()))(unexpected<E>(error())); }
  template <typename F>
  auto and_then(F&& f) const& {
    return has_value() ? std::forward<F>(f)(value()) : decltype(f(value()))(unexpected<E>(error()));
  }
  template <typename F>
  auto and_then(F&& f) && {
    using R = decltype(f(std::move(*this).value()));
    return has_value() ? std::forward<F>(f)(std::move(*this).value()) : R(unexpected<E>(std::move(*this).error()));
  }
  // f(value) -> U gives expected<U, E>; a failure passes through unchanged.
  template <typename F>
  auto transform(F&& f) const& {
    using U = std::remove_cvref_t<decltype(f(value()))>;
    if (!has_value()) return expected<U, E>(unexpected<E>(error()));
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)(value());
      return expected<U, E>();
    } else {
      return expected<U, E>(std::forward<F>(f)(value()));
    }
  }
  template <typename F>
  auto transform(F&& f) && {
    using U = std::remove_cvref_t<decltype(f(std::move(*this).value()))>;
    if (!has_value()) return expected<U, E>(unexpected<E>(std::move(*this).error()));
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)(std::move(*this).value());
      return expected<U, E>();
    } else {
      return expected<U, E>(std::forward<F>(f)(std::move(*this).value()));
    }
  }

 private:
  std::variant<T, E> v_;
};

template <typename E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  expected() = default;
  template <typename G>
  expected(unexpected<G> u) : e_(std::move(u).error()) {}
  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  void operator*() const {}
  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

  // f() -> expected<U, E>; a failure passes through unchanged.
  template <typename F>
  auto and_then(F&& f) const& { return has_value() ? std::forward<F>(f)() : decltype(f())(unexpected<E>(error())); }
  template <typename F>
  auto and_then(F&& f) && {
    return has_value() ? std::forward<F>(f)() : decltype(f())(unexpected<E>(std::move(*this).error()));
  }
  // f() -> U gives expected<U, E>; a failure passes through unchanged.
  template <typename F>
  auto transform(F&& f) const& {
    using U = std::remove_cvref_t<decltype(f())>;
    if (!has_value()) return expected<U, E>(unexpected<E>(error()));
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)();
      return expected<U, E>();
    } else {
      return expected<U, E>(std::forward<F>(f)());
    }
  }

 private:
  std::optional<E> e_;
};

}  // namespace stand_in

#if defined(__cpp_lib_expected)
using std::expected;
using std::unexpected;
#else
using stand_in::expected;
using stand_in::unexpected;
#endif

}  // namespace tarvik

namespace tarvik {
// The common case: a value or a user-facing failure text.
template <typename T>
using Result = expected<T, std::string>;

inline unexpected<std::string> fail(std::string text) { return unexpected<std::string>(std::move(text)); }
}  // namespace tarvik
