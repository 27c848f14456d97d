#pragma once

#include "plat/Timer.h"
#include "rfb/UpdateTracker.h"

namespace svr {

class SServer;

// Turns the desktop's changes into updates when the server has asked for
// one, a short batching delay has passed since changes arrived, and a
// minimum period has passed since the previous update.
class UpdateScheduler : public rfb::SimpleUpdateTracker, private plat::Timer::Callback {
 public:
  class PreUpdateHook {
   public:
    virtual ~PreUpdateHook();
    virtual void beforeUpdate() = 0;
  };

  explicit UpdateScheduler(PreUpdateHook* hook = nullptr);
  ~UpdateScheduler() override;

  // Null while the desktop is stopped.
  void setServer(SServer* server) { server_ = server; }
  SServer* server() const { return server_; }

  // Starts the batch delay unless it is already running.
  void schedule();
  // Sends an update when every condition holds.
  void tryUpdate();

 private:
  bool timerExpired(plat::Timer* timer) override;

  PreUpdateHook* hook_;
  plat::Timer periodTimer_;
  plat::Timer batchTimer_;
  SServer* server_ = nullptr;
  bool batchElapsed_ = false;
};

}  // namespace svr
