#pragma once

#include <memory>
#include <vector>

#include "io/Io.h"
#include "io/IpInfo.h"
#include "io/IpResolver.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class SystemException;
}

namespace io {

class IoConnectorMulti;
class SctpConnector;

// Hears how a UDP connection with a fallback came about, so that the
// connection method can prefer UDP next time.
class UdpConnectorCallback {
 public:
  virtual ~UdpConnectorCallback();
  // The fallback connected, or failed as the last attempt.
  virtual void fallbackUsed() = 0;
  // UDP connected after the fallback had won.
  virtual void udpAvailable() = 0;
};

// One SCTP association over a UDP socket connected to one address.
class UdpAddrConnector : public IoConnectorBase, private IoConnected {
 public:
  UdpAddrConnector(const IpInfo& address, const char* hostName);
  ~UdpAddrConnector() override;

  using IoConnectorBase::connect;

 protected:
  void start() override;
  void cancel() override;

 private:
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& e) override;
  void ioConnectProgress(IoConnector* connector) override;
  void failed(const plat::Exception& e);

  IpInfo address_;
  plat::String hostName_;
  std::unique_ptr<SctpConnector> sctp_;
};

// A host and port to one connection over UDP: every address is tried 10 ms
// apart, raced by a fallback connector (normally TCP) that a timer starts;
// progress over UDP pushes the fallback back.
class UdpConnector : public IoConnector,
                     private IpResolver::Callback,
                     private IoConnected,
                     private plat::Timer::Callback {
 public:
  static constexpr int32_t kStaggerMs = 10;

  UdpConnector(const char* host, int port);
  ~UdpConnector() override;

  // Takes the fallback connector; the listener is not owned.
  void setFallback(IoConnector* fallback, UdpConnectorCallback* listener, uint32_t delayMs,
                   uint32_t extensionMs);

  void connect(IoConnected* callback) override;
  using IoConnector::connect;
  plat::String displayName(bool localised) override;

  // The user text of a failed UDP attempt, or null.
  static const char* errorText(const plat::SystemException& e, bool wasConnected);

 private:
  void resolved(IpResolver* resolver, const std::vector<IpInfo>& addresses) override;
  void resolveFailed(IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(IpResolver* resolver) override;
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& e) override;
  void ioConnectProgress(IoConnector* connector) override;
  bool timerExpired(plat::Timer* timer) override;

  void failure(const plat::Exception& e, bool udp);
  int32_t elapsedMs() const;
  plat::String fallbackName();

  IoConnected* callback_ = nullptr;
  plat::String host_;
  int port_ = 0;
  uint32_t delayMs_ = 0;
  uint32_t extensionMs_ = 0;
  UdpConnectorCallback* listener_ = nullptr;
  IpResolver* resolver_ = nullptr;
  std::unique_ptr<IoConnectorMulti> udp_;
  std::unique_ptr<IoConnector> fallback_;
  plat::Timer fallbackTimer_{this};
  bool connected_ = false;
  int64_t startTime_ = 0;
  plat::String name_;
};

}  // namespace io
