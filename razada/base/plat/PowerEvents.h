#pragma once

namespace plat {

// Receiver of the system's power notifications, delivered on the thread
// that started them.
class PowerCallback {
 public:
  virtual ~PowerCallback();
  // The system has powered on again.
  virtual void powerWake() = 0;
  // The system is about to sleep.
  virtual void powerSleep();
};

// Where power notifications come from. The operating-system layer installs
// the real source; until one is installed nobody is told of sleep or wake.
class PowerEvents {
 public:
  virtual ~PowerEvents();
  // The slot holds at most one callback: its current one is removed, then
  // `callback` (unless null) is added, starting the system's notifications
  // when `start` asks and they are not running yet.
  virtual void setCallback(PowerCallback*& slot, PowerCallback* callback, bool start) = 0;

  // The installed source, or null. Not owned.
  static PowerEvents* installed();
  static void install(PowerEvents* source);
};

}  // namespace plat
