// A handle on a window facade that does not keep it alive and works only on
// the thread that made it. Handlers keep one; get() gives the facade only on
// that thread and only while the facade exists, and nothing otherwise, so a
// handler run on a worker thread or after the window is gone does nothing.
//
//   WeakHandle<MainWindow> h = window.weak_handle();   // on the window's thread
//   if (MainWindow* w = h.get()) w->set_status_text(text);
//
// A default-made handle never gives a facade. Any thread may copy a handle
// and call get(); only the making thread gets the facade.
#pragma once

#include <QPointer>
#include <thread>

namespace tarvik {

template <class Facade>
class WeakHandle {
 public:
  WeakHandle() = default;
  explicit WeakHandle(Facade* facade) : facade_(facade), thread_(std::this_thread::get_id()) {}

  Facade* get() const {
    // The thread is compared first: the pointer is only read on its own thread.
    if (thread_ != std::this_thread::get_id()) return nullptr;
    return facade_.data();
  }
  std::thread::id thread() const { return thread_; }

 private:
  QPointer<Facade> facade_;
  std::thread::id thread_;
};

}  // namespace tarvik
