// The deferred requests of a window: each request is a condition ("pending")
// and one step ("tick"). While a request is pending its QTimer runs at the
// machine's interval (20 ms for focus moves and view actions, 10 ms for
// row refreshes) and each expiry runs one step; a step usually clears the
// condition or moves it on. Plain state: tests switch the real timers off
// and drive the steps themselves.
//
//   RequestMachine requests{std::chrono::milliseconds(20)};
//   requests.add([this] { return pending_view_action() != 0; }, [this] { view_action_tick(); });
//   connect(this, &MainWindow::pending_view_action_changed, [this] { requests.update(); });
//   requests.set_manual(true);   // tests: no real timer starts
//   requests.tick();             // one interval: each running request steps once, in order
//
// Requests are numbered from 1 in the order they were added. update() must
// follow every change of a condition (connect it to the properties' notify
// signals). User-interface thread only; needs a QCoreApplication.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik {

class RequestMachine {
 public:
  explicit RequestMachine(std::chrono::milliseconds interval) : interval_(interval) {}
  RequestMachine(const RequestMachine&) = delete;
  RequestMachine& operator=(const RequestMachine&) = delete;
  ~RequestMachine();

  // Adds the next request; its timer starts at the next update().
  void add(std::function<bool()> pending, std::function<void()> step);
  // Starts the timer of each pending request (unless manual) and stops the others.
  void update();
  // One interval: each request that runs now steps once, in the order added.
  void tick();
  bool running(int request) const;  // 1-based; false for a number not added
  // Its real timer runs, and how often it was started (tests check that a
  // running request's timer is never restarted).
  bool timer_active(int request) const;
  int timer_starts(int request) const;
  // Manual: the real timers never start, tick() is the only clock.
  void set_manual(bool manual);

 private:
  struct Request {
    std::function<bool()> pending;
    std::function<void()> step;
    std::unique_ptr<QTimer> timer;
    bool running = false;
    int starts = 0;
  };
  const Request* find(int request) const;
  std::chrono::milliseconds interval_;
  std::vector<Request> requests_;
  bool manual_ = false;
};

}  // namespace tarvik
