#pragma once

#include <cstdint>

#include "plat/CircularVector.h"
#include "plat/Time.h"

namespace plat {

class TimerManager;

// A one-shot or repeating millisecond timer, a member of the object that
// owns it. It runs on the timer manager of the thread that started it.
class Timer {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // True asks for a restart with the same interval. A callback that
    // destroys its own timer returns false.
    virtual bool timerExpired(Timer* timer) = 0;
  };

  explicit Timer(Callback* callback) : callback_(callback) {}
  // Cancels a running timer, so the manager never holds a dead one.
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re)starts the timer on the calling thread's current manager.
  void start(int32_t ms);
  void cancel();
  bool isRunning() const { return manager_ != nullptr; }
  int32_t intervalMs() const { return intervalMs_; }
  // Ticks from now until the timer is due, negative when overdue;
  // meaningful while running.
  int64_t remaining() const;

 private:
  friend class TimerManager;

  Timer* next_ = nullptr;
  Timer* prev_ = nullptr;
  int64_t due_ = 0;
  int32_t intervalMs_ = 0;
  Callback* callback_;
  TimerManager* manager_ = nullptr;
};

// The running timers of one thread, earliest first. Managers stack: a
// nested one takes over the thread until it is destroyed.
class TimerManager {
 public:
  class Callback {
   public:
    // The wait in milliseconds until the earliest timer, -1 when none is left.
    virtual void earliestChanged(int32_t waitMs) = 0;
    virtual ~Callback();
  };

  // Becomes the thread's current manager. Without `nested` the thread must
  // have none yet. `clock` (not owned) replaces the system clocks.
  explicit TimerManager(bool nested = false, const Clock* clock = nullptr);
  virtual ~TimerManager();
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  static TimerManager* currentOrNull();
  static TimerManager& current();

  void setCallback(Callback* callback) { callback_ = callback; }
  const Clock* clock() const { return clock_; }
  int64_t monotonicNow() const { return Clock::monotonic(clock_); }
  int64_t wallNow() const { return Clock::wall(clock_); }

  // Runs the due timers: -1 when none is running, the wait in milliseconds
  // when the earliest is not yet due, else 0.
  int32_t processTimers();
  // -1 when no timer is running, else the wait until the earliest one (0
  // when due); the time read goes to `nowOut`.
  int32_t nextWaitMs(int64_t* nowOut = nullptr) const;

 private:
  friend class Timer;

  void add(Timer* timer, int32_t ms);
  void remove(Timer* timer);
  void insertSorted(Timer* timer);
  void unlink(Timer* timer);
  void notifyEarliest();
  static int32_t waitMs(int64_t due, int64_t now);

  TimerManager* previous_;
  Timer* head_ = nullptr;
  Timer* tail_ = nullptr;
  CircularVector<Timer*> dueQueue_;
  Callback* callback_ = nullptr;
  const Clock* clock_;
};

}  // namespace plat
