/*
 * Runs a two-tick sequence, scroll then focus, whose position is held in step_. The setters and
 * begin() move it through set_step(), which tells requests_ when a sequence starts or ends;
 * requests_ in turn calls tick() to perform the pending step. Inputs set before begin() are stored
 * and announced but move no step.
 */
#include "windows/queue_focus_sequence.h"

namespace tarvik {

QueueFocusSequence::QueueFocusSequence(QObject* parent) : QObject(parent) {
  requests_.add([this] { return step_ != 0; }, [this] { tick(); });
}

void QueueFocusSequence::set_focus_allowed(bool allowed) {
  if (allowed == focus_allowed_) return;
  focus_allowed_ = allowed;
  emit focus_allowed_changed();
  if (begun_ && !allowed) set_step(0);
}

void QueueFocusSequence::set_serial(int serial) {
  if (serial == serial_) return;
  serial_ = serial;
  emit serial_changed();
  if (begun_ && focus_allowed_) set_step(1);
}

void QueueFocusSequence::set_announce(bool announce) {
  if (announce == announce_) return;
  announce_ = announce;
  emit announce_changed();
}

void QueueFocusSequence::set_upcoming_count(int count) {
  if (count == upcoming_count_) return;
  upcoming_count_ = count;
  emit upcoming_count_changed();
}

void QueueFocusSequence::begin() {
  if (begun_) return;
  set_step(serial_ > 0 ? 1 : 0);
  begun_ = true;
  requests_.update();
}

QueueFocusSequence::Target QueueFocusSequence::target() const {
  return !announce_ && upcoming_count_ > 0 ? ListTarget : StatusTarget;
}

int QueueFocusSequence::tick() {
  if (step_ == 1) {
    const Target t = target();
    emit scroll_requested(t);
    set_step(2);
    return t == ListTarget ? ScrollList : ScrollStatus;
  }
  if (step_ == 2) {
    // Worked out again rather than kept from the scroll tick, so inputs changed in between decide
    // where the focus goes.
    const Target t = target();
    // Cleared before the signal, so a new serial set by a handler starts a sequence that this tick
    // does not overwrite.
    set_step(0);
    emit focus_requested(t);
    return t == ListTarget ? FocusList : FocusStatus;
  }
  return Nothing;
}

void QueueFocusSequence::set_step(int step) {
  if (step == step_) return;
  const bool was_running = step_ != 0;
  step_ = step;
  emit step_changed();
  // Going from 0 to 1 or from 2 to 0 updates the timer; going from 1 to 2 lets it run on.
  if (was_running != (step_ != 0)) requests_.update();
}

}  // namespace tarvik
