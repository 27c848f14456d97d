#pragma once

#include <memory>
#include <vector>

#include "plat/PowerEvents.h"
#include "plat/String.h"

namespace os {

// The system's sleep and wake notifications, from logind's PrepareForSleep
// signal on the system bus. Notifications arrive on the GLib main context
// that was the thread's default when monitoring started, so that thread's
// loop must run. The list and the registration belong to that one thread.
class PowerMonitor : public plat::PowerEvents {
 public:
  // A receiver with the operating-system layer's names.
  class Callback : public plat::PowerCallback {
   public:
    // The system has powered on again.
    virtual void systemPoweredOn() = 0;
    // The system is about to sleep.
    virtual void systemWillSleep() {}

   private:
    void powerWake() final { systemPoweredOn(); }
    void powerSleep() final { systemWillSleep(); }
  };

  static PowerMonitor& instance();
  // Makes the monitor the source behind plat::PowerEvents.
  static void install();

  static void setCallback(Callback*& slot, Callback* callback, bool start);
  // The slot holds at most one callback; it replaces the slot's current one,
  // stopping the notifications when none is left and starting them when
  // asked and not yet running.
  void setCallback(plat::PowerCallback*& slot, plat::PowerCallback* callback, bool start) override;

  // Logs "Cannot monitor for power events!" when the bus cannot be reached.
  void start();
  void stop();
  bool isRunning() const;
  size_t callbackCount() const { return callbacks_.size(); }

  // The bus to listen on; null means the system bus. For tests.
  void setBusAddress(const char* address);

  // What the signal handler does: true before sleep, false after wake.
  void prepareForSleep(bool sleeping);

  ~PowerMonitor() override;

 private:
  PowerMonitor();
  struct Bus;

  std::vector<plat::PowerCallback*> callbacks_;
  plat::String busAddress_;
  std::unique_ptr<Bus> bus_;
};

}  // namespace os
