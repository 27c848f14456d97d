/*
 * Connects to an announced service in three stages: a DNS-SD resolve gives host and port, an
 * address lookup gives the addresses, and a multi-connector tries them. resolver_, lookup_ and
 * inner_ each belong to one stage, and each stage's callback starts the next. A failure in any
 * stage ends in failed(), which reports to the caller's callback. CModuleZeroconf creates the
 * connector when the session's host is an mDNS address.
 */
#include "zeroconf/ZeroconfAddrConnector.h"

#include <netdb.h>
#include <sys/socket.h>

#include "io/IoConnectorMulti.h"
#include "io/Ipv6Api.h"
#include "io/ProxyConnector.h"
#include "io/TcpConnector.h"
#include "io/UdpConnector.h"
#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfStrings.h"

namespace zeroconf {

namespace {

RegisterStrings gRegister;
plat::LogSrc vlog("ZeroconfAddrConnector");

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Addresses are tried in order, each a little after the one before.
constexpr int32_t kNextAddressMs = 250;

}  // namespace

ZeroconfAddrConnector::ZeroconfAddrConnector(const char* name, const char* type, const char* domain,
                                             uint32_t interfaceIndex, int32_t protocol)
    : name_(name ? name : ""),
      type_(type ? type : ""),
      domain_(domain ? domain : ""),
      interfaceIndex_(interfaceIndex),
      protocol_(protocol) {}

ZeroconfAddrConnector::~ZeroconfAddrConnector() {
  // The lookup object is not owned here and holds this connector as its callback, so a running
  // lookup must be cancelled before the connector goes.
  if (lookup_) lookup_->cancel(this);
  inner_.reset();
  resolver_.reset();
}

void ZeroconfAddrConnector::connect(io::IoConnected* callback) {
  callback_ = callback;
  resolver_.reset();
  // Creation never reports from inside, so resolver_ is set before any result arrives.
  resolver_ = createResolver(this, name_.c_str(), type_.c_str(), domain_.c_str(), interfaceIndex_,
                             protocol_);
}

plat::String ZeroconfAddrConnector::displayName(bool localised) {
  const char* kind = localised ? LOC_TEXT("zeroconf_connection_type") : "mDNS-published service";
  // Every type that does not end in "_tcp" is shown as UDP, matching the choice of connector in
  // resolved().
  std::string text = std::string(kind) + " (" + (endsWith(type_, "_tcp") ? "TCP" : "UDP") + ")";
  return plat::String(text.c_str());
}

void ZeroconfAddrConnector::resolved(ZeroconfResolver*, const char* host, uint16_t port) {
  // host_ outlives the resolver and later goes to each address connector. Destroying the resolver
  // inside its own callback works because it touches no member after the call.
  host_ = host;
  resolver_.reset();
  // Stored before resolve() starts, so the callbacks that clear lookup_ cannot be overtaken by
  // this assignment.
  lookup_ = io::IpResolver::inst();
  lookup_->resolve(this, host_.c_str(), port, 0);
}

void ZeroconfAddrConnector::resolveFailed(ZeroconfResolver*, const BonjourException& e) {
  // The resolver is kept until the report returns: the callback may delete us.
  failed(e);
}

void ZeroconfAddrConnector::resolved(io::IpResolver*, const std::vector<io::IpInfo>& addresses) {
  lookup_ = nullptr;
  inner_ = std::make_unique<io::IoConnectorMulti>(kNextAddressMs);
  const bool tcp = endsWith(type_, "_tcp");
  for (const io::IpInfo& a : addresses) {
    // A link-local IPv6 address needs the interface, which the name has lost.
    if (a.family() != AF_INET && a.isLinkLocal()) continue;
    if (tcp)
      inner_->add(new io::TcpAddrConnector(a, host_.c_str()));
    else
      inner_->add(new io::UdpAddrConnector(a, host_.c_str()));
  }
  // Nothing was added if the list was empty or held only link-local IPv6 addresses.
  if (inner_->size() > 0) {
    inner_->connect(this);
    return;
  }
  // EAI_NONAME: this system's code for a name without a usable address.
  failed(io::GetAddrInfoException("Cannot connect to link-local IPv6 addresses", EAI_NONAME));
}

void ZeroconfAddrConnector::resolveFailed(io::IpResolver*, const plat::Exception& e) {
  lookup_ = nullptr;
  failed(e);
}

// Forgets the pointer, so the destructor does not call cancel() on an object that is gone.
void ZeroconfAddrConnector::resolverDestroyed(io::IpResolver*) { lookup_ = nullptr; }

void ZeroconfAddrConnector::ioConnected(io::IoConnector*, io::Io* io) {
  plat::String serviceName;
  plat::String endpoint;
  try {
    // A service in "local." is shown by its bare name, one in any other domain by its full DNS
    // name.
    serviceName = domain_ == "local."
                      ? plat::String(name_.c_str())
                      : fullServiceName(name_.c_str(), type_.c_str(), domain_.c_str());
    endpoint = makeEndpoint(name_.c_str(), type_.c_str(), domain_.c_str());
  } catch (const plat::Exception& e) {
    // The connection is already open but will not be handed over, so it is closed before the
    // failure is reported.
    io->shutdown(false, false);
    failed(e);
    return;
  }
  auto* named =
      new io::NamedIo(io, endpoint.c_str(), "", serviceName.c_str(), io->resolvedPeerEndpoint());
  vlog.debug("Connected to %s", serviceName.c_str());
  // The callback may delete this connector, so callback_ is cleared first and no member is used
  // after the call.
  io::IoConnected* cb = callback_;
  callback_ = nullptr;
  if (cb)
    cb->ioConnected(this, named);
  else
    named->shutdown(false, false);
}

void ZeroconfAddrConnector::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  failed(reason);
}

void ZeroconfAddrConnector::failed(const plat::Exception& e) {
  // Clearing the callback first means one result per connect(): a second failure finds null and is
  // dropped.
  io::IoConnected* cb = callback_;
  callback_ = nullptr;
  if (cb) cb->ioConnectFailed(this, e);
}

std::unique_ptr<io::IoConnector> CModuleZeroconf::makeConnector() {
  const auto& rec = session_->serverRec();
  const char* host = rec ? rec->host() : nullptr;
  if (!isMdnsEndpoint(host)) return nullptr;
  plat::String name, type, domain;
  // Throws on a malformed mDNS address such as "[mdns:x]" instead of returning null.
  parseEndpoint(host, &name, &type, &domain);
  // Interface index 0 lets DNS-SD use any interface, since the address names none.
  return std::make_unique<ZeroconfAddrConnector>(name.c_str(), type.c_str(), domain.c_str(), 0, -1);
}

}  // namespace zeroconf
