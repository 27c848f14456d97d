/*
 * Looks up names on the calling thread, lists the computer's own addresses, and manages the pool
 * of resolvers that serves asynchronous requests. The pool's current() hands out the resolver with
 * the fewest pending requests, adds one when all are busy and there is room, and starts the idle
 * timer that later thins the pool. The manager registers with the thread's descriptor manager to
 * hear when that goes away; it then drops its resolvers and attaches to a new one at the next
 * request.
 */
#include "io/IpResolver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "io/Ipv6Api.h"
#include "io/LinkInfo.h"
#include "os/SocketUtil.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("IpResolver");
}

IpResolver::Callback::~Callback() = default;
IpResolver::~IpResolver() = default;

IpResolver::IpResolveException::IpResolveException(const char* text) : plat::Exception(text) {
  setType("IpResolve");
}
IpResolver::IpResolveException::~IpResolveException() = default;

namespace {

// A name with a colon is an IPv6 literal (with its zone, perhaps) or nothing
// a name service knows: a cloud address that strayed this far holds a
// secret, which neither the log nor the name service may see.
bool mayResolve(const char* host) {
  if (!std::strchr(host, ':')) return true;
  // The zone is cut off for the test because inet_pton does not accept one: "fe80::1%eth0" is
  // tested as "fe80::1". The lookup itself still gets the full name.
  const std::string literal(host, std::strcspn(host, "%"));
  struct in6_addr address;
  return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
}

}  // namespace

void IpResolver::resolveBlocking(std::vector<IpInfo>& addresses, const char* host, int port,
                                 int family) {
  addresses.clear();
  if (host && !mayResolve(host)) {
    vlog.debug("Not resolving a name that is neither a host name nor an IP address");
    throw GetAddrInfoException(EAI_NONAME);
  }
  vlog.debug("Resolve host=%s, port=%d, family=%d", host, port, family);
  os::initSocketLayer();
  struct addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  struct addrinfo* list = nullptr;
  const int r = getAddrInfo(host, service, &hints, &list);
  if (r != 0) throw GetAddrInfoException(r);
  // Frees the list on the way out even when storing an address throws.
  struct Freer {
    struct addrinfo* l;
    ~Freer() {
      if (l) freeAddrInfo(l);
    }
  } freer{list};
  for (struct addrinfo* p = list; p; p = p->ai_next) {
    if (!p->ai_addr) continue;
    const int f = p->ai_family;
    // Family 0 takes both IPv4 and IPv6 entries; otherwise only the requested family is kept.
    if (family == 0 ? (f != AF_INET && f != AF_INET6) : f != family) continue;
    addresses.emplace_back(p->ai_addr, p->ai_addrlen);
    vlog.debug("Resolved %s for %s", addresses.back().toString(), host);
  }
  // Having nothing left after the filter is a failure, so a normal return means at least one
  // address.
  if (addresses.empty()) {
    plat::DString context("getaddrinfo for host %s", host);
    throw GetAddrInfoException(context.c_str(), 1);
  }
}

IpResolver::AddressList IpResolver::localAddresses(int family) {
  AddressList out;
  out.name = plat::String("localhost");
  try {
    LinkInfo links;
    for (const LinkInfo::Entry& e : links.entries()) {
      if (!e.hasAddress || !(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK)) continue;
      if (e.address.family() == AF_INET6) {
        if ((family == 0 || family == AF_INET6) && !e.address.isLinkLocal())
          out.addresses.push_back(e.address);
      } else if (e.address.family() == AF_INET && (family == 0 || family == AF_INET)) {
        out.addresses.push_back(e.address);
      }
    }
  } catch (plat::Exception& e) {
    // Failing to read the interfaces is not passed on; the caller gets the addresses gathered so
    // far, perhaps none.
    vlog.debug("localAddresses: %s", e.msg());
  }
  return out;
}

IpResolverMgr::IpResolverMgr(Factory factory)
    : FdHandler(-1, false),
      factory_(std::move(factory)),
      idleTimer_(this),
      fdMgr_(FdManager::current()) {
  if (fdMgr_) fdMgr_->setRegistered(this, true);
}

IpResolverMgr::~IpResolverMgr() {
  if (fdMgr_) fdMgr_->setRegistered(this, false);
  idleTimer_.cancel();
  resolvers_.clear();
}

// Returns a reference so that the caller can store a newly made manager in the static pointer.
IpResolverMgr*& IpResolverMgr::instance() {
  static IpResolverMgr* mgr = nullptr;
  return mgr;
}

void IpResolverMgr::resetInstance() {
  delete instance();
  instance() = nullptr;
}

void IpResolverMgr::fdManagerGone() {
  // The resolvers' channels and timers belonged to that loop.
  fdMgr_ = nullptr;
  idleTimer_.cancel();
  resolvers_.clear();
}

IpResolver* IpResolverMgr::current() {
  if (!fdMgr_ && (fdMgr_ = FdManager::current())) fdMgr_->setRegistered(this, true);
  IpResolver* best = nullptr;
  int bestCount = 0;
  for (const auto& r : resolvers_) {
    const int n = r->pendingCount();
    if (!best || n < bestCount) {
      best = r.get();
      bestCount = n;
    }
  }
  // With pending counts 2 and 1 a third resolver is made; with 2, 1 and 1 the pool is full and the
  // second one is used, the first with the lowest count. An idle resolver is reused without
  // growing the pool.
  if (!best || (bestCount > 0 && static_cast<int>(resolvers_.size()) < kMaxResolvers)) {
    resolvers_.push_back(std::shared_ptr<IpResolver>(factory_()));
    best = resolvers_.back().get();
  }
  idleTimer_.start(kIdleMs);
  return best;
}

bool IpResolverMgr::timerExpired(plat::Timer*) {
  reapIdle();
  // True here means that the remaining resolvers are all busy, since reapIdle() removes idle ones
  // until one is left.
  return resolvers_.size() >= 2;
}

// The walk goes from front to back and stops at one resolver, so of three idle ones the last
// stays. Busy ones are kept, as their callbacks still wait for an answer.
void IpResolverMgr::reapIdle() {
  if (resolvers_.size() < 2) return;
  for (auto it = resolvers_.begin(); it != resolvers_.end() && resolvers_.size() > 1;) {
    if ((*it)->pendingCount() == 0)
      it = resolvers_.erase(it);
    else
      ++it;
  }
}

}  // namespace io
