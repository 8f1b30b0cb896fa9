// A slot that holds at most one handler for one user action of a window.
//
//   Callback<bool(QString, bool)> cart_key;
//   cart_key.install([](QString key, bool repeat) { return key == "1"; });
//   bool taken = cart_key.invoke("1", false);
//
// invoke() with no handler installed, or from inside the running handler
// (a nested call), does nothing and returns the result type's default:
// false, an empty text, nothing. Installing a handler replaces the previous
// one; installing while the handler runs is a programming error and aborts.
// User-interface thread only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace tarvik {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  using Handler = std::function<R(Args...)>;

  void install(Handler handler) {
    if (running_) {
      std::fputs("a window callback's handler was installed while it runs\n", stderr);
      std::abort();
    }
    handler_ = std::move(handler);
  }

  bool installed() const { return static_cast<bool>(handler_); }

  R invoke(Args... args) {
    if (!handler_ || running_) return R();
    running_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{running_};
    return handler_(std::forward<Args>(args)...);
  }

 private:
  Handler handler_;
  bool running_ = false;
};

}  // namespace tarvik
