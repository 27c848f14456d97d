#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "io/Dgram.h"
#include "io/IpInfo.h"
#include "io/IpResolver.h"
#include "native/StunMessage.h"
#include "plat/MBuf.h"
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

class HostedConfig;
class HostedHttp;
class TurnDgram;
class TurnMux;

class HostedTurnCallback {
 public:
  // One host socket per local address that could be bound, zero or one
  // server-reflexive address (with the mux whose socket it belongs to), and
  // the relayed endpoint. The lists are the caller's.
  virtual void turnSucceeded(
      std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
      std::vector<std::pair<plat::SharedPtr<TurnMux>, io::IpInfo>>& reflexive,
      const plat::SharedPtr<TurnDgram>& relay) = 0;
  virtual void turnFailed(const HostedException& error) = 0;
  virtual ~HostedTurnCallback();
};

plat::IntParameter& hostedTurnMaxTimeParam();

// Relayed addresses on the cloud's TURN servers: a reservation over HTTPS
// gives the server and its credentials (an access token, a key id and a MAC
// key), then an Allocate exchange over UDP gives the address. One attempt
// per requester; its result always comes later from the loop, never from
// inside allocate(). After a failure to reach a TURN server, TURN counts as
// down for 30 minutes.
class HostedTurn : private plat::Timer::Callback {
 public:
  static constexpr int32_t kServiceDownMs = 1800000;

  HostedTurn(const plat::SharedPtr<HostedConfig>& config, const plat::SharedPtr<HostedHttp>& http);
  ~HostedTurn() override;
  HostedTurn(const HostedTurn&) = delete;
  HostedTurn& operator=(const HostedTurn&) = delete;

  // regionName may be null; a negative bandwidth is not stated.
  void allocate(const char* reservationUri, int64_t correlationId, const char* regionName,
                int64_t requestedBandwidth, HostedTurnCallback* requester);
  // No callback follows.
  void cancel(HostedTurnCallback* requester);

  bool serviceDown() const { return serviceDownTimer_.isRunning(); }
  size_t attemptCount() const { return attempts_.size(); }

  static plat::LogSrc& logSrc();

  class Attempt;

 private:
  friend class Attempt;

  bool timerExpired(plat::Timer* timer) override;
  void markServiceDown();
  std::unique_ptr<Attempt> take(Attempt* attempt);

  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  plat::Timer serviceDownTimer_;
  std::vector<std::unique_ptr<Attempt>> attempts_;
};

class HostedTurn::Attempt : private HostedRequestCallback,
                            private io::IpResolver::Callback,
                            private plat::Timer::Callback,
                            private io::DgramHandler {
 public:
  enum State { NotReserved, Reserving, ResolvingIp, Allocating, Succeeded, Failed };

  Attempt(HostedTurn* owner, HostedTurnCallback* requester, const char* reservationUri,
          int64_t correlationId, const char* regionName, int64_t requestedBandwidth);
  ~Attempt() override;
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  void reserve();
  void fail(const char* code);

  HostedTurnCallback* requester() const { return requester_; }
  State state() const { return state_; }

 private:
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* type) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  void resolved(io::IpResolver* resolver, const std::vector<io::IpInfo>& addresses) override;
  void resolveFailed(io::IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(io::IpResolver* resolver) override;
  bool timerExpired(plat::Timer* timer) override;
  void dgramReadable(io::Dgram* dgram) override;

  void readReservation(const plat::MBuf& body);
  void allocate();
  void send();
  void received(int32_t length, const uint8_t* data);
  void sendFailed(const plat::Exception& e);
  void complete();
  void stopReading();

  HostedTurn* owner_;
  HostedTurnCallback* requester_;
  plat::String reservationUri_;
  int64_t correlationId_;
  plat::String regionName_;
  int64_t requestedBandwidth_;
  int64_t grantedBandwidth_ = -1;
  State state_ = NotReserved;
  std::unique_ptr<HostedTurnException> lastError_;
  std::unique_ptr<HostedRequest> request_;
  plat::String serverName_;
  io::IpResolver* resolver_ = nullptr;
  plat::SharedPtr<io::UdpDgram> socket_;
  uint32_t lifetime_ = 300;
  StunRetransmit retransmit_;
  StunIntegrityNotice integrityNotice_;
  plat::Timer retransmitTimer_;
  plat::Timer overallTimer_;
  plat::Timer completionTimer_;
  io::IpInfo serverAddress_;
  io::IpInfo relayedAddress_;
  io::IpInfo mappedAddress_;
  plat::MBuf keyId_;
  plat::MBuf token_;
  plat::MBuf key_;
  uint8_t transactionId_[stun::kTransactionIdLen] = {};
  plat::MBuf requestBytes_;
  std::vector<io::IpInfo> localAddresses_;
  io::IpInfo packetInfo_;
};

}  // namespace hosted
