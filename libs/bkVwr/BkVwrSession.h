#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bkVwr/BkAuditLogger.h"
#include "bkVwr/BkVwrOperations.h"
#include "hosted/HostedBackoff.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsClient.h"
#include "io/Io.h"
#include "native/HostedRendezvous.h"
#include "plat/AbsoluteTimer.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace hosted {
class HostedConfig;
class HostedDiscovery;
class HostedHttp;
class HostedOfferCallback;
class OfferManager;
}  // namespace hosted
namespace hostedremoteaccess {
class CapsClient;
class CapsCredProvider;
}  // namespace hostedremoteaccess
namespace vwr {
class CSession;
}

namespace bkVwr {

class BkVwrConnector;

// The session's own failures.
class BkVwrSessionException : public hosted::HostedException {
 public:
  // "DIRBkSessionNotJoined" or "DIRBkSessionNotReconnected".
  explicit BkVwrSessionException(const char* code);
  ~BkVwrSessionException() override;
};

// One Beckon session of a team at the directory, on the technician's side:
// creates it (code and principal), renews its principal at "renewFrom",
// fails when nobody joined by "joinBy", listens for the end user's cloud
// connection with the session's viewer principal and hands each one to the
// waiting connector. Shared by the engine and its connectors; the last
// holder deletes it.
class BkVwrSession : private io::IoAcceptor,
                     private plat::AbsoluteTimer::Callback,
                     private BkVwrOpsCallback,
                     private hosted::HostedRendezvousCallback,
                     private plat::Timer::Callback {
 public:
  enum State {
    SESSION_UNINITIALISED = 0,
    SESSION_CREATING = 1,
    SESSION_ACTIVE = 2,
    SESSION_FAILED = 3
  };
  // A connector that waits this long for the end user to come back fails.
  static constexpr int32_t kRejoinMs = 60000;

  // What the session needs of its engine.
  class Owner {
   public:
    virtual ~Owner();
    virtual vwr::CSession* viewerSession() = 0;
    virtual hosted::HostedOfferCallback* offerCallback() = 0;
    virtual void displayCode(const char* code) = 0;
    virtual void setDownloadUrl(const char* url) = 0;
  };

  struct Services {
    // The account's cloud configuration; the session's principal goes into
    // a copy of its own.
    plat::SharedPtr<hosted::HostedConfig> accountConfig;
    plat::SharedPtr<hostedremoteaccess::CapsClient> capsClient;
    // Not owned, may be null; outlives the session (the cloud module's).
    hostedremoteaccess::CapsCredProvider* credPdr = nullptr;
    uint32_t connTypes = 7;
    const plat::Clock* clock = nullptr;
  };

  BkVwrSession(Owner* owner, const char* teamId, Services services);
  ~BkVwrSession() override;
  BkVwrSession(const BkVwrSession&) = delete;
  BkVwrSession& operator=(const BkVwrSession&) = delete;

  // The engine goes first: nothing is asked of it any more, and the
  // listener, which holds the engine's offer callback, goes with it.
  void detach();

  // One connector waits at a time; another while one is set is an internal
  // error (plat::Exception).
  void setConnector(BkVwrConnector* connector);
  void start();
  void postAuditEvent(const cmisc::AuditEvent& event);
  // The connection that arrived while no connector waited, handed over.
  io::Io* takePendingIo();
  // The end user's connection (from the listener, or a test).
  void ioAccept(io::Io* io) override;

  State state() const { return state_; }
  const char* teamId() const { return teamId_.c_str(); }
  const char* sessionId() const { return sessionId_.c_str(); }
  const hosted::HostedException* error() const { return error_.get(); }
  bool hasPendingIo() const { return pendingIo_ != nullptr; }
  BkVwrConnector* connector() const { return connector_; }
  // Test access.
  hosted::HostedRendezvous* listener() const { return listener_.get(); }
  const plat::SharedPtr<hosted::HostedConfig>& principalConfig() const { return principalConfig_; }
  const plat::AbsoluteTimer& renewTimer() const { return renewTimer_; }
  const plat::AbsoluteTimer& joinTimer() const { return joinTimer_; }
  const plat::Timer& listenerTimer() const { return listenerTimer_; }
  int32_t auditSequence() const { return auditSequence_; }

 private:
  void absoluteTimerFired(plat::AbsoluteTimer* timer) override;
  bool timerExpired(plat::Timer* timer) override;
  void created(Created& session) override;
  void renewed(int64_t renewFrom, plat::SecureString& principalToken,
               plat::SecureString& principalPassword) override;
  void deleted() override {}
  void auditSent() override {}
  void failed(const hosted::HostedException& error) override;
  void rendezvousFailed(hosted::HostedRendezvous* listener, const hosted::HostedException& error,
                        uint32_t maxBackoffSecs) override;
  void rendezvousState(hosted::HostedRendezvous*, uint32_t) override {}
  void rendezvousPolled(hosted::HostedRendezvous* listener) override;
  void incomingConnection(hosted::HostedRendezvous*) override {}

  void applyPrincipal(Created& session);
  void startListener();
  void dropListener();
  void fail(const hosted::HostedException& error);
  void dropPendingIo();
  int64_t wallNow() const;

  Owner* owner_;
  std::string teamId_;
  std::string sessionId_;
  std::string serverPrincipalName_;
  Services services_;
  plat::SharedPtr<hosted::HostedConfig> principalConfig_;
  plat::SharedPtr<hosted::HostedHttp> http_;
  plat::SharedPtr<hosted::HostedDiscovery> discovery_;
  plat::SharedPtr<hosted::OfferManager> offerManager_;
  std::unique_ptr<hosted::HostedRendezvous> listener_;
  std::unique_ptr<io::Io> pendingIo_;
  BkVwrOperations ops_;
  plat::AbsoluteTimer renewTimer_;
  plat::AbsoluteTimer joinTimer_;
  hosted::HostedBackoff backoff_;
  plat::Timer listenerTimer_;
  BkVwrConnector* connector_ = nullptr;
  BkAuditLogger auditLogger_;
  int64_t startTime_;
  int32_t auditSequence_ = 1;
  State state_ = SESSION_UNINITIALISED;
  std::unique_ptr<hosted::HostedException> error_;
};

}  // namespace bkVwr
