/*
 * Polls deferred work: update() samples each condition into a flag and sets that request's timer
 * to match, then the timer or tick() runs the step.
 */
#include "windows/kit/request_machine.h"

namespace tarvik {

RequestMachine::~RequestMachine() {
  for (auto& r : requests_) r.timer->stop();
}

void RequestMachine::add(std::function<bool()> pending, std::function<void()> step) {
  Request r{std::move(pending), std::move(step), std::make_unique<QTimer>(), false, 0};
  r.timer->setTimerType(Qt::PreciseTimer);
  const std::size_t i = requests_.size();
  // Captures the index, not a reference, because a later push_back may move the requests.
  QObject::connect(r.timer.get(), &QTimer::timeout, [this, i] { requests_[i].step(); });
  requests_.push_back(std::move(r));
}

void RequestMachine::update() {
  const int ms = static_cast<int>(interval_.count());
  for (auto& r : requests_) {
    r.running = r.pending();
    QTimer& t = *r.timer;
    if (!r.running || manual_) {
      t.stop();
    } else if (!t.isActive() || t.interval() != ms) {
      // A timer already running at this interval is left alone: restarting it would begin the wait
      // again, so frequent updates could postpone the step.
      t.start(ms);
      ++r.starts;
    }
  }
}

void RequestMachine::tick() {
  // Flags are copied first, so a step that calls update() affects the next tick, not this one.
  std::vector<bool> due;
  due.reserve(requests_.size());
  for (const auto& r : requests_) due.push_back(r.running);
  for (std::size_t i = 0; i < requests_.size(); ++i)
    if (due[i]) requests_[i].step();
}

const RequestMachine::Request* RequestMachine::find(int request) const {
  if (request < 1 || static_cast<std::size_t>(request) > requests_.size()) return nullptr;
  return &requests_[static_cast<std::size_t>(request - 1)];
}

bool RequestMachine::running(int request) const {
  const Request* r = find(request);
  return r && r->running;
}

bool RequestMachine::timer_active(int request) const {
  const Request* r = find(request);
  return r && r->timer->isActive();
}

int RequestMachine::timer_starts(int request) const {
  const Request* r = find(request);
  return r ? r->starts : 0;
}

void RequestMachine::set_manual(bool manual) {
  manual_ = manual;
  // Applies the mode at once, stopping active timers or starting those of pending requests.
  update();
}

}  // namespace tarvik
