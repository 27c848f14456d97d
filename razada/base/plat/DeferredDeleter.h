#pragma once

#include <memory>
#include <utility>

#include "plat/Timer.h"

namespace plat {

// Deletes an object on the next turn of the thread's loop: for objects whose
// own callbacks end them (a dialog closed from its button's handler), which
// must not be deleted while those callbacks still run. The deleter owns
// itself: its timer's callback deletes it, and with it the object.
template <typename T>
class DeferredDeleter : private Timer::Callback {
 public:
  // Takes the object from the owner, whose pointer is left empty. Nothing
  // to do for an empty pointer.
  static void schedule(std::unique_ptr<T>& owned) {
    if (!owned) return;
    (new DeferredDeleter(std::move(owned)))->timer_.start(0);
  }
  static void schedule(std::unique_ptr<T>&& owned) {
    std::unique_ptr<T> o = std::move(owned);
    schedule(o);
  }

  DeferredDeleter(const DeferredDeleter&) = delete;
  DeferredDeleter& operator=(const DeferredDeleter&) = delete;

 private:
  explicit DeferredDeleter(std::unique_ptr<T> object) : object_(std::move(object)), timer_(this) {}
  // The timer goes first (cancelled by its destructor), then the object.
  ~DeferredDeleter() override = default;

  bool timerExpired(Timer*) override {
    delete this;
    return false;
  }

  std::unique_ptr<T> object_;
  Timer timer_;
};

}  // namespace plat
