#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hosted/HostedDiscovery.h"
#include "io/Dgram.h"
#include "io/IpInfo.h"
#include "io/IpResolver.h"
#include "native/StunMessage.h"
#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
class LogSrc;
}  // namespace plat

namespace io {
class UdpDgram;
}

namespace hosted {

// The address the STUN server saw, with the socket the request left from.
struct StunReflexive {
  plat::SharedPtr<io::UdpDgram> socket;
  io::IpInfo externalAddress;
};

class HostedStunCallback {
 public:
  // One host socket per local address that could be bound, and zero or one
  // server-reflexive result.
  virtual void stunComplete(std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
                            std::vector<StunReflexive>& reflexive) = 0;
  virtual ~HostedStunCallback();
};

plat::IntParameter& hostedStunRetransmitTimeParam();
plat::IntParameter& hostedStunMaxTimeParam();
plat::IntParameter& hostedStunMaxAddrsParam();

// Finds the cloud's STUN service and learns each requester's server-reflexive
// address: one "stun" lookup however many requesters wait, the server and
// its credentials cached for as long as the service says, and no STUN at all
// for 30 minutes after a failure. Every requester gets one stunComplete with
// its host sockets, whatever happens.
class HostedStun : private HostedDiscoveryCallback,
                   private plat::Timer::Callback,
                   private io::IpResolver::Callback {
 public:
  static constexpr int32_t kServiceDownMs = 1800000;

  explicit HostedStun(const plat::SharedPtr<HostedDiscovery>& discovery);
  ~HostedStun() override;
  HostedStun(const HostedStun&) = delete;
  HostedStun& operator=(const HostedStun&) = delete;

  void startAttempt(HostedStunCallback* requester);
  // No callback follows.
  void cancelAttempt(HostedStunCallback* requester);

  // For tests and the owner's logs.
  const char* serverAddress() const { return serverAddress_.get(); }
  bool serviceDown() const { return serviceDownTimer_.isRunning(); }
  size_t attemptCount() const { return attempts_.size(); }
  bool lookupPending() const { return lookupPending_; }
  int32_t cacheTimerMs() const { return cacheTimer_.isRunning() ? cacheTimer_.intervalMs() : -1; }

  static plat::LogSrc& logSrc();

  class Attempt;

 private:
  friend class Attempt;

  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;
  void resolved(io::IpResolver* resolver, const std::vector<io::IpInfo>& addresses) override;
  void resolveFailed(io::IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(io::IpResolver* resolver) override;
  bool timerExpired(plat::Timer* timer) override;

  void startAll();
  void finishAll();
  void forgetServer();
  void markServiceDown();
  void removeAttempt(Attempt* attempt);
  void lookup();

  plat::SharedPtr<HostedDiscovery> discovery_;
  std::vector<std::unique_ptr<Attempt>> attempts_;
  bool lookupPending_ = false;
  plat::Timer serviceDownTimer_;
  plat::Timer cacheTimer_;
  plat::String userName_;
  plat::SecureString password_;
  plat::String serverAddress_;
  io::IpResolver* resolver_ = nullptr;
};

// One requester's STUN exchange: its local addresses, an authenticated
// Binding request from a fresh socket with retransmissions, and at the end
// the host sockets.
class HostedStun::Attempt : private io::DgramHandler, private plat::Timer::Callback {
 public:
  Attempt(HostedStunCallback* requester, HostedStun* owner);
  ~Attempt() override;
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // The local addresses (port 0), at most _HostedStunMaxAddrs per family;
  // an enumeration error is thrown.
  static void gatherAddresses(std::vector<io::IpInfo>& out);

  void start(const char* server, const char* userName, const char* password);
  void finish();

  HostedStunCallback* requester() const { return requester_; }
  bool started() const { return socket_.get() != nullptr; }

 private:
  void dgramReadable(io::Dgram* dgram) override;
  bool timerExpired(plat::Timer* timer) override;

  void send();
  void fail(const char* what, const plat::Exception& e);
  void received(const uint8_t* data, int32_t length);
  void complete();

  HostedStunCallback* requester_;
  HostedStun* owner_;
  plat::SharedPtr<io::UdpDgram> socket_;
  io::IpInfo responseLocalAddress_;
  uint32_t retransmitMs_;
  plat::Timer retransmitTimer_;
  plat::Timer maxTimer_;
  plat::Timer doneTimer_;
  io::IpInfo serverAddress_;
  StunIntegrityNotice integrityNotice_;
  uint8_t transactionId_[12];
  plat::MBuf request_;
  plat::SecureString password_;
  std::vector<io::IpInfo> localAddresses_;
  std::unique_ptr<io::IpInfo> externalAddress_;
};

}  // namespace hosted
