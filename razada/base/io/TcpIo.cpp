#include "io/TcpIo.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "io/Endpoint.h"
#include "io/IoMessages.h"
#include "io/IpInfo.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {

plat::LogSrc vlog("TcpIo");

// The io catalogue goes with the source that shows its texts.
struct RegisterIoMessages {
  RegisterIoMessages() { registerMessages(); }
} gRegisterIoMessages;

}  // namespace

TcpIo::TcpIo(int fd, bool ownsFd, bool connecting, int32_t inBufferSize, int32_t outBufferSize)
    : FdIo(fd, ownsFd, connecting, inBufferSize, outBufferSize, true) {
  if (connecting) return;
  setNagle(fd, false);
  markLocalSecure();
}

TcpIo::~TcpIo() = default;

bool TcpIo::setNagle(int fd, bool enabled) {
  int value = enabled ? 0 : 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) < 0) {
    vlog.debug("unable to setsockopt TCP_NODELAY: %d", errno);
    return false;
  }
  return true;
}

void TcpIo::markLocalSecure() {
  if (!ownInfo().isLoopback() || !peerInfo().isLoopback()) return;
  setFlag(kSecureTransport);
  setFlag(kLoopbackTransport);
}

const IpInfo& TcpIo::ownInfo() {
  if (!ownAddress_) ownAddress_ = std::make_unique<IpInfo>(fd(), true);
  return *ownAddress_;
}

const IpInfo& TcpIo::peerInfo() {
  if (!peerAddressInfo_) peerAddressInfo_ = std::make_unique<IpInfo>(fd(), false);
  return *peerAddressInfo_;
}

void TcpIo::setHostName(const char* hostName) {
  hostName_ = plat::String(hostName);
  peerEndpointText_.reset();
  displayText_.reset();
}

const char* TcpIo::displayName() {
  if (displayText_) return displayText_.get();
  try {
    displayText_ = peerInfo().describe("TCP", hostName_.get());
    return displayText_.get();
  } catch (plat::Exception& e) {
    vlog.info("displayName error: %s", e.msg());
    return FdIo::displayName();
  }
}

const char* TcpIo::peerEndpoint() {
  if (peerEndpointText_) return peerEndpointText_.get();
  try {
    if (hostName_) {
      // The name bracketed as an endpoint, with the port in the same form
      // as the numeric endpoint text.
      plat::DString text("%s::%d", endpointName(hostName_.get(), 0, 0, 0).c_str(),
                         peerInfo().port());
      peerEndpointText_ = text.take();
      return peerEndpointText_.get();
    }
    return peerInfo().toString();
  } catch (plat::Exception& e) {
    vlog.info("peerEndpoint error: %s", e.msg());
    return "";
  }
}

const char* TcpIo::resolvedPeerEndpoint() {
  try {
    return peerInfo().toString();
  } catch (plat::Exception& e) {
    vlog.info("resolvedPeerEndpoint error: %s", e.msg());
    return "";
  }
}

const char* TcpIo::peerAddress() {
  try {
    return peerInfo().hostString();
  } catch (plat::Exception& e) {
    vlog.info("peerAddress error: %s", e.msg());
    return "";
  }
}

const char* TcpIo::myEndpoint() {
  try {
    return ownInfo().toString();
  } catch (plat::Exception& e) {
    vlog.info("myEndpoint error: %s", e.msg());
    return "";
  }
}

const char* TcpIo::errorText(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
      return ioText("io_error_tcp_connreset");
    case ETIMEDOUT:
      return ioText("io_error_tcp_timedout");
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return ioText("io_error_ip_nethostunreach");
    default:
      return nullptr;
  }
}

const char* TcpIo::errorText(const plat::SystemException& error) { return errorText(error.err()); }

}  // namespace io
