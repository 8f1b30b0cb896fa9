// The queue panel's focus sequence: when the window asks for the queue to
// take the keyboard focus (it raises queue_focus_serial), the panel first
// scrolls the target into view and one 20 ms tick later focuses it. The
// target is the upcoming-tracks list, or the status field when the request
// asks for the status to be read out or there is nothing to select.
//
// One object per panel instance, created by ui/QueuePanel.qml and destroyed
// with it. QML binds the four inputs, calls begin() once the panel is built
// and carries out what each tick names (scroll_requested, focus_requested):
//
//   QueueFocusSequence {
//       focus_allowed: mainWindow.focus_request_kind === 0 && mainWindow.overlay_mode === 0
//       serial: mainWindow.queue_focus_serial
//       announce: mainWindow.queue_focus_announce
//       upcoming_count: mainWindow.queue_count
//       onFocus_requested: (target) => ...
//   }
//
// step: 0 idle, 1 scroll pending, 2 focus pending. A new serial while focus
// is allowed sets step 1 (a sequence at step 2 scrolls again); focus_allowed
// turning false sets step 0. The step is the one request of a 20 ms
// RequestMachine (windows/kit): its timer runs exactly while step is not 0
// and is never restarted while it runs. Tests call tick() themselves and
// read timer_active(). User-interface thread only.
#pragma once

#include <QObject>

#include "windows/kit/request_machine.h"

namespace tarvik {

class QueueFocusSequence : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool focus_allowed READ focus_allowed WRITE set_focus_allowed NOTIFY focus_allowed_changed)
  Q_PROPERTY(int serial READ serial WRITE set_serial NOTIFY serial_changed)
  Q_PROPERTY(bool announce READ announce WRITE set_announce NOTIFY announce_changed)
  Q_PROPERTY(int upcoming_count READ upcoming_count WRITE set_upcoming_count NOTIFY upcoming_count_changed)
  Q_PROPERTY(int step READ step NOTIFY step_changed)

 public:
  static constexpr int kIntervalMs = 20;

  enum Target { NoTarget = 0, ListTarget = 1, StatusTarget = 2 };
  Q_ENUM(Target)
  // What a tick did.
  enum Action { Nothing = 0, ScrollList, ScrollStatus, FocusList, FocusStatus };
  Q_ENUM(Action)

  explicit QueueFocusSequence(QObject* parent = nullptr);

  bool focus_allowed() const { return focus_allowed_; }
  void set_focus_allowed(bool allowed);
  int serial() const { return serial_; }
  void set_serial(int serial);
  bool announce() const { return announce_; }
  void set_announce(bool announce);
  int upcoming_count() const { return upcoming_count_; }
  void set_upcoming_count(int count);
  int step() const { return step_; }

  // The panel's start-up: a panel built after a focus request (serial above
  // 0) starts a sequence at once; then the inputs start to count as changes.
  Q_INVOKABLE void begin();
  // One 20 ms tick: performs the pending step and says what it did.
  Q_INVOKABLE int tick();

  // Tests: no real timer starts; tick() is the only clock.
  void set_manual(bool manual) { requests_.set_manual(manual); }
  bool timer_active() const { return requests_.timer_active(1); }
  int timer_starts() const { return requests_.timer_starts(1); }

 Q_SIGNALS:
  void focus_allowed_changed();
  void serial_changed();
  void announce_changed();
  void upcoming_count_changed();
  void step_changed();
  void scroll_requested(int target);
  void focus_requested(int target);

 private:
  Target target() const;
  void set_step(int step);

  bool focus_allowed_ = true;
  int serial_ = 0;
  bool announce_ = false;
  int upcoming_count_ = 0;
  int step_ = 0;
  bool begun_ = false;
  RequestMachine requests_{std::chrono::milliseconds(kIntervalMs)};
};

}  // namespace tarvik
