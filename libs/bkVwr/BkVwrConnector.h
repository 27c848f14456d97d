#pragma once

#include "io/Io.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace hosted {
struct HostedPath;
}
namespace plat {
class Exception;
}

namespace bkVwr {

class BkVwrSession;

// A viewer session's attempt on a Beckon session: the end user's cloud
// connection once it arrives (at once when one waits), the session's
// stored error once it failed, or, on a reconnection, the end user's
// return within BkVwrSession::kRejoinMs.
class BkVwrConnector : public io::IoConnectorBase {
 public:
  explicit BkVwrConnector(const plat::SharedPtr<BkVwrSession>& session);
  ~BkVwrConnector() override;
  BkVwrConnector(const BkVwrConnector&) = delete;
  BkVwrConnector& operator=(const BkVwrConnector&) = delete;

  // The delivered connection's method, else "Hosted Beckon" (or the
  // translated "Cloud connection").
  plat::String displayName(bool localised) override;

  // From the session: hand over the end user's connection (owned from
  // now on), or fail with the session's error.
  void deliver(io::Io* io);
  void failWith(const plat::Exception& error);

  const plat::SharedPtr<BkVwrSession>& session() const { return session_; }
  bool waitingForRejoin() const { return reconnectTimer_.isRunning(); }

 protected:
  void start() override;
  void cancel() override;
  bool timerExpired(plat::Timer* timer) override;

 private:
  plat::SharedPtr<BkVwrSession> session_;
  // The base keeps its timer callback to itself: the rejoin timer reaches
  // timerExpired through this.
  struct TimerHook : plat::Timer::Callback {
    explicit TimerHook(BkVwrConnector* o) : owner(o) {}
    bool timerExpired(plat::Timer* timer) override { return owner->timerExpired(timer); }
    BkVwrConnector* owner;
  } timerHook_{this};
  plat::Timer reconnectTimer_;
  plat::SharedPtr<hosted::HostedPath> path_;
};

}  // namespace bkVwr
