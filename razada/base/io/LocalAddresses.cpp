#include "io/LocalAddresses.h"

#include <net/if.h>

#include "io/LinkInfo.h"

namespace io {

namespace {

LocalAddressSource& testSource() {
  static LocalAddressSource source;
  return source;
}

std::vector<IpInfo> systemAddresses() {
  std::vector<IpInfo> out;
  LinkInfo links;
  for (const LinkInfo::Entry& e : links.entries()) {
    if (!e.hasAddress || !(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK)) continue;
    const int family = e.address.family();
    if (family != AF_INET && family != AF_INET6) continue;
    if (e.address.isLoopback()) continue;
    out.push_back(e.address);
  }
  return out;
}

}  // namespace

void setLocalAddressSource(LocalAddressSource source) { testSource() = std::move(source); }

std::vector<IpInfo> getLocalAddresses(int family) {
  std::vector<IpInfo> all = testSource() ? testSource()() : systemAddresses();
  std::vector<IpInfo> out;
  for (IpInfo& a : all) {
    if (family != AF_UNSPEC && a.family() != family) continue;
    if (a.family() == AF_INET6 && a.isLinkLocal()) continue;
    a.setPort(0);
    out.push_back(a);
  }
  return out;
}

}  // namespace io
