#include "io/UdpConnector.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "io/Endpoint.h"
#include "io/IoConnectorMulti.h"
#include "io/IoMessages.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace io {

namespace {

plat::LogSrc connLog("UdpConnector");
plat::LogSrc addrLog("UdpAddrConnector");

int64_t monotonic() {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->monotonicNow() : plat::monotonicNow();
}

plat::Exception* copyException(const plat::Exception& e) {
  if (auto* s = dynamic_cast<const plat::SystemException*>(&e))
    return new plat::SystemException(*s);
  return new plat::Exception(e);
}

}  // namespace

UdpConnectorCallback::~UdpConnectorCallback() = default;

// One attempt.

UdpAddrConnector::UdpAddrConnector(const IpInfo& address, const char* hostName)
    : address_(address), hostName_(hostName ? hostName : "") {}

UdpAddrConnector::~UdpAddrConnector() { cancel(); }

void UdpAddrConnector::start() {
  addrLog.debug("Trying UDP to %s", address_.toString());
  try {
    auto* socket = new UdpDgram(address_.family(), 0);
    plat::SharedPtr<Dgram> holder(socket);
    socket->setAllowLowPorts(true);
    socket->connect(address_, hostName_.c_str());
    // Runs of packets the peer sent together arrive in one read.
    socket->receiveCoalesced();
    auto* sw = new PortDgramSwitch(holder);
    plat::SharedPtr<DgramSwitch> swHolder(sw);
    sw->listen();
    sctp_ = std::make_unique<SctpConnector>(swHolder, sctp::kPort, sctp::kPort);
    // Path MTU probing only where the socket can report a too-large send.
    sctp_->association()->setProbeCapable(address_.isIpv6());
    sctp_->connect(static_cast<IoConnected*>(this));
  } catch (plat::Exception& e) {
    failed(e);
  }
}

void UdpAddrConnector::cancel() { sctp_.reset(); }

void UdpAddrConnector::ioConnected(IoConnector*, Io* io) {
  sctp_.reset();
  notifyConnected(io);
}

void UdpAddrConnector::ioConnectFailed(IoConnector*, const plat::Exception& e) { failed(e); }

void UdpAddrConnector::ioConnectProgress(IoConnector*) {
  if (callback_) callback_->ioConnectProgress(this);
}

void UdpAddrConnector::failed(const plat::Exception& e) {
  addrLog.debug("UDP to %s failed: [%s] %s", address_.toString(), e.type(), e.msg());
  // The error may live in the SCTP connector that cancel deletes.
  std::unique_ptr<plat::Exception> held(copyException(e));
  cancel();
  notifyFailed(*held);
}

// The race.

UdpConnector::UdpConnector(const char* host, int port) : host_(stripBrackets(host)), port_(port) {}

UdpConnector::~UdpConnector() {
  if (resolver_) resolver_->cancel(this);
  fallbackTimer_.cancel();
}

void UdpConnector::setFallback(IoConnector* fallback, UdpConnectorCallback* listener,
                               uint32_t delayMs, uint32_t extensionMs) {
  fallback_.reset(fallback);
  listener_ = listener;
  delayMs_ = delayMs;
  extensionMs_ = extensionMs;
}

plat::String UdpConnector::fallbackName() {
  return fallback_ ? fallback_->displayName(false) : plat::String("");
}

plat::String UdpConnector::displayName(bool localised) {
  if (!fallback_) return plat::String(localised ? ioText("io_udp_connection_type") : "Direct UDP");
  if (connected_) return fallback_->displayName(localised);
  std::string text = "Chooser for Direct UDP/";
  text += fallbackName().c_str();
  name_ = plat::String(text.c_str());
  return name_;
}

void UdpConnector::connect(IoConnected* callback) {
  callback_ = callback;
  startTime_ = monotonic();
  IpResolver* r = IpResolver::inst();
  if (resolver_) resolver_->cancel(this);
  resolver_ = r;
  resolver_->resolve(this, host_.c_str(), port_, 0);
  if (fallback_) {
    connLog.debug("Starting fallback timer (%d ms)", static_cast<int>(delayMs_));
    fallbackTimer_.start(static_cast<int32_t>(delayMs_));
  }
}

int32_t UdpConnector::elapsedMs() const {
  const int64_t ms = (monotonic() - startTime_) / plat::kTicksPerMs;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, INT_MIN, INT_MAX));
}

void UdpConnector::resolved(IpResolver*, const std::vector<IpInfo>& addresses) {
  resolver_ = nullptr;
  udp_ = std::make_unique<IoConnectorMulti>(kStaggerMs);
  for (const IpInfo& a : addresses) udp_->add(new UdpAddrConnector(a, host_.c_str()));
  udp_->connect(static_cast<IoConnected*>(this));
}

void UdpConnector::resolveFailed(IpResolver*, const plat::Exception& e) {
  resolver_ = nullptr;
  failure(e, true);
}

void UdpConnector::resolverDestroyed(IpResolver*) { resolver_ = nullptr; }

void UdpConnector::ioConnected(IoConnector* connector, Io* io) {
  const int32_t took = elapsedMs();
  const bool udp = connector == udp_.get();
  if (!connected_) {
    connLog.info("Connected via %s (took %dms)", udp ? "Direct UDP" : fallbackName().c_str(), took);
    connected_ = true;
    if (udp) {
      udp_.reset();
      if (resolver_) resolver_->cancel(this);
      resolver_ = nullptr;
      fallback_.reset();
      fallbackTimer_.cancel();
    } else if (listener_) {
      listener_->fallbackUsed();
    }
    callback_->ioConnected(this, io);
    return;
  }
  PLAT_ASSERTF(udp, "udp");
  udp_.reset();
  if (resolver_) resolver_->cancel(this);
  resolver_ = nullptr;
  connLog.info("UDP connected after fallback (took %dms)", took);
  if (listener_) listener_->udpAvailable();
  // Nobody takes this one: it only showed that UDP works.
  io->shutdown(false, false);
}

void UdpConnector::ioConnectFailed(IoConnector* connector, const plat::Exception& e) {
  const bool udp = connector == udp_.get();
  // The exception may belong to the connector: keep a copy first.
  std::unique_ptr<plat::Exception> held(copyException(e));
  if (udp)
    udp_.reset();
  else
    fallback_.reset();
  failure(*held, udp);
}

void UdpConnector::failure(const plat::Exception& e, bool udp) {
  connLog.info("%s failed: [%s] %s", udp ? "UDP" : "Fallback", e.type(), e.msg());
  if (connected_) {
    PLAT_ASSERTF(udp, "udp");
    return;
  }
  if (fallback_ && fallbackTimer_.isRunning()) {
    connLog.info("Trying %s fallback", fallbackName().c_str());
    fallbackTimer_.cancel();
    fallback_->connect(static_cast<IoConnected*>(this));
    return;
  }
  if (!resolver_ && !udp_ && !fallback_) {
    if (!udp && listener_) listener_->fallbackUsed();
    callback_->ioConnectFailed(this, e);
  }
}

void UdpConnector::ioConnectProgress(IoConnector* connector) {
  if (connector != udp_.get() || !fallbackTimer_.isRunning()) return;
  const int64_t left = fallbackTimer_.remaining() / plat::kTicksPerMs;
  fallbackTimer_.start(static_cast<int32_t>(std::max<int64_t>(0, left) + extensionMs_));
  connLog.debug("UDP progress made, delaying fallback by extra %dms",
                static_cast<int>(extensionMs_));
}

bool UdpConnector::timerExpired(plat::Timer* t) {
  PLAT_ASSERTF(t == &fallbackTimer_, "t == &fallbackTimer");
  connLog.info("UDP not connected after %dms, trying %s fallback", fallbackTimer_.intervalMs(),
               fallbackName().c_str());
  if (fallback_) fallback_->connect(static_cast<IoConnected*>(this));
  return false;
}

const char* UdpConnector::errorText(const plat::SystemException& e, bool wasConnected) {
  switch (e.err()) {
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return ioText("io_error_ip_nethostunreach");
    case ECONNRESET:
    case ECONNREFUSED:
      return ioText(wasConnected ? "io_error_tcp_connreset" : "io_error_tcp_connrefused");
    case ETIMEDOUT:
      return ioText("io_error_tcp_timedout");
    default:
      return nullptr;
  }
}

}  // namespace io
