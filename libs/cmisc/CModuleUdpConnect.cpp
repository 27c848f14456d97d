#include "cmisc/CModuleUdpConnect.h"

#include "cmisc/CModuleTcpConnect.h"
#include "io/TcpConnector.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
plat::LogSrc vlog("CModuleUdpConnect");
}

CModuleUdpConnect::Mode CModuleUdpConnect::mode() const {
  const plat::IntParameter* p = session_->config().getIntParam("EnableUdpRfb");
  const int v = p ? p->getInt() : kOff;
  return v == kWithFallback ? kWithFallback : v == kForce ? kForce : kOff;
}

std::unique_ptr<io::IoConnector> CModuleUdpConnect::makeConnector() {
  const Mode m = mode();
  if (m == kOff) return nullptr;
  const auto& rec = session_->serverRec();
  const char* host = rec ? rec->host() : nullptr;
  if (!host || !host[0]) return nullptr;
  // Throws for a malformed endpoint, which fails the attempt with its text.
  int port = CModuleTcpConnect::kDefaultPort;
  const plat::String bare = directEndpoint(session_, host, port);
  // Nothing goes around a proxy in force, not even a forced UDP attempt
  // or its direct TCP fallback: the TCP method takes the proxy path.
  if (proxyInForce(proxy_, bare.c_str(), port)) {
    vlog.debug("A proxy is in force: no direct UDP connection");
    return nullptr;
  }
  auto udp = std::make_unique<io::UdpConnector>(bare.c_str(), port);
  if (m == kWithFallback)
    udp->setFallback(new io::TcpConnector(bare.c_str(), port), this, kFallbackDelayMs,
                     kProgressExtensionMs);
  return udp;
}

void CModuleUdpConnect::fallbackUsed() { vlog.info("Connected by the TCP fallback"); }

void CModuleUdpConnect::udpAvailable() { vlog.info("UDP became available after the fallback"); }

}  // namespace cmisc
