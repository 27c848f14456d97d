#include "io/TcpConnector.h"

#include <errno.h>
#include <sys/socket.h>

#include <cstring>

#include "io/Endpoint.h"
#include "io/IoConnectorMulti.h"
#include "io/IoMessages.h"
#include "io/TcpIo.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc addrLog("TcpAddrConnector");
plat::LogSrc connLog("TcpConnector");
}  // namespace

// ---- one address ----

TcpAddrConnector::TcpAddrConnector(const IpInfo& address, const char* hostName)
    : address_(address), hostName_(hostName) {}

TcpAddrConnector::~TcpAddrConnector() { cancel(); }

const char* TcpAddrConnector::errorText(int err) {
  switch (err) {
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return ioText("io_error_ip_nethostunreach");
    case ECONNABORTED:
      return ioText("io_error_tcp_conndropped");
    case ETIMEDOUT:
      return ioText("io_error_tcp_timedout");
    case ECONNREFUSED:
      return ioText("io_error_tcp_connrefused");
    default:
      return nullptr;
  }
}

const char* TcpAddrConnector::errorText(const plat::SystemException& e) { return errorText(e.err()); }

void TcpAddrConnector::nameIo(TcpIo* io) {
  // A name that is just the address again adds nothing.
  if (hostName_ && std::strcmp(hostName_.get(), address_.hostString()) != 0) {
    plat::String bare = stripBrackets(address_.hostString());
    if (std::strcmp(hostName_.get(), bare.c_str()) != 0) io->setHostName(hostName_.get());
  }
}

Io* TcpAddrConnector::connect() {
  addrLog.debug("Trying TCP to %s", address_.toString());
  const int fd = os::connectSocket(address_, SOCK_STREAM, true);
  auto* io = new TcpIo(fd, true, false);
  nameIo(io);
  return io;
}

void TcpAddrConnector::start() {
  addrLog.debug("Trying TCP to %s", address_.toString());
  try {
    const int fd = os::connectSocket(address_, SOCK_STREAM, false);
    pending_ = new TcpIo(fd, true, true);
    nameIo(pending_);
    pending_->setHandler(this, false);
  } catch (plat::Exception& e) {
    failed(e);
  }
}

void TcpAddrConnector::cancel() {
  if (pending_) {
    TcpIo* io = pending_;
    pending_ = nullptr;
    io->shutdown(false, false);
  }
}

void TcpAddrConnector::ioWritable(Io* io) { connectDone(io); }

void TcpAddrConnector::connectDone(Io* io) {
  PLAT_ASSERTF(pending_ == io, "io_ == io");
  try {
    const int err = pending_->socketError();
    if (err) throw plat::SystemException("connect", err);
    pending_->ownInfo();
    pending_->peerInfo();
    TcpIo::setNagle(pending_->fd(), false);
    os::applyDscp(pending_->fd());
    pending_->markLocalSecure();
  } catch (plat::Exception& e) {
    failed(e);
    return;
  }
  TcpIo* done = pending_;
  pending_ = nullptr;
  done->setHandler(nullptr, false);
  notifyConnected(done);
}

void TcpAddrConnector::failed(const plat::Exception& e) {
  if (e.type()[0])
    addrLog.debug("TCP to %s failed: [%s] %s", address_.toString(), e.type(), e.msg());
  else
    addrLog.debug("TCP to %s failed: %s", address_.toString(), e.msg());
  cancel();
  notifyFailed(e);
}

// ---- host and port ----

TcpConnector::TcpConnector(const char* host, int port) : host_(stripBrackets(host)), port_(port) {}

TcpConnector::TcpConnector(const char* endpoint, int defaultPort, bool) {
  port_ = defaultPort;
  parseEndpointName(endpoint, &host_, &port_, 0, 0);
  host_ = stripBrackets(host_.c_str());
}

TcpConnector::~TcpConnector() {
  if (resolver_) resolver_->cancel(this);
}

plat::String TcpConnector::displayName(bool localised) {
  return plat::String(localised ? ioText("io_tcp_connection_type") : "Direct TCP");
}

void TcpConnector::connect(IoConnected* callback) {
  callback_ = callback;
  IpResolver* r = IpResolver::inst();
  if (resolver_) resolver_->cancel(this);
  resolver_ = r;
  resolver_->resolve(this, host_.c_str(), port_, 0);
}

void TcpConnector::resolved(IpResolver*, const std::vector<IpInfo>& addresses) {
  resolver_ = nullptr;
  attempts_ = std::make_unique<IoConnectorMulti>(kStaggerMs);
  for (const IpInfo& a : addresses) attempts_->add(new TcpAddrConnector(a, host_.c_str()));
  attempts_->connect(static_cast<IoConnected*>(this));
}

void TcpConnector::resolveFailed(IpResolver*, const plat::Exception& e) {
  resolver_ = nullptr;
  callback_->ioConnectFailed(this, e);
}

void TcpConnector::resolverDestroyed(IpResolver*) { resolver_ = nullptr; }

void TcpConnector::ioConnected(IoConnector*, Io* io) { callback_->ioConnected(this, io); }

void TcpConnector::ioConnectFailed(IoConnector*, const plat::Exception& e) {
  callback_->ioConnectFailed(this, e);
}

Io* TcpConnector::connect() {
  connLog.debug("connect to %s:%d", host_.c_str(), port_);
  std::vector<IpInfo> addresses;
  IpResolver::resolveBlocking(addresses, host_.c_str(), port_, 0);
  IoConnectorMulti multi(-1);
  for (const IpInfo& a : addresses) multi.add(new TcpAddrConnector(a, host_.c_str()));
  return multi.connect();
}

}  // namespace io
