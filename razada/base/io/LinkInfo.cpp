#include "io/LinkInfo.h"

#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("LinkInfo");

struct IfAddrsHolder {
  struct ifaddrs* list = nullptr;
  ~IfAddrsHolder() {
    if (list) ::freeifaddrs(list);
  }
};

struct FdHolder {
  int fd = -1;
  ~FdHolder() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

void LinkInfo::fixLinkLocalScope(IpInfo& address, uint32_t ifIndex) {
  if (address.family() != AF_INET6) return;
  auto* sin6 = reinterpret_cast<struct sockaddr_in6*>(address.sockaddrPtr());
  uint8_t* b = sin6->sin6_addr.s6_addr;
  if (b[0] != 0xfe || (b[1] & 0xc0) != 0x80) return;
  sin6->sin6_scope_id = ifIndex;
  if (((uint32_t(b[2]) << 8) | b[3]) == ifIndex) b[2] = b[3] = 0;
  address = IpInfo(address.sockaddrPtr(), address.length());  // drops cached texts
}

LinkInfo::LinkInfo() {
  os::initSocketLayer();
  IfAddrsHolder h;
  if (::getifaddrs(&h.list) < 0) throw plat::SystemException("getifaddrs", errno);
  size_t n = 0;
  for (struct ifaddrs* p = h.list; p; p = p->ifa_next) n++;
  entries_.reserve(n);
  for (struct ifaddrs* p = h.list; p; p = p->ifa_next) {
    Entry e;
    const char* name = p->ifa_name ? p->ifa_name : "";
    e.name = plat::String(name, static_cast<int>(strnlen(name, 127)));
    e.flags = p->ifa_flags;
    int family = AF_INET;
    if (p->ifa_addr && (p->ifa_addr->sa_family == AF_INET || p->ifa_addr->sa_family == AF_INET6)) {
      family = p->ifa_addr->sa_family;
      const socklen_t len = family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
      e.address = IpInfo(p->ifa_addr, len);
      e.hasAddress = true;
      if (family == AF_INET6) fixLinkLocalScope(e.address, ::if_nametoindex(name));
    } else {
      e.address = IpInfo(0);
    }
    e.mtu = interfaceMtu(e.name.c_str(), family);
    entries_.push_back(std::move(e));
  }
}

int32_t LinkInfo::interfaceMtu(const char* name, int family, int sock) {
  FdHolder own;
  if (sock < 0) {
    own.fd = os::socketNoInherit(family, SOCK_DGRAM, 0);
    if (own.fd < 0) {
      vlog.debug("%s", plat::SystemException("socket", errno).msg());
      return -1;
    }
    sock = own.fd;
  }
  struct ifreq req;
  std::memset(&req, 0, sizeof req);
  std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(sock, SIOCGIFMTU, &req) < 0) {
    const int err = errno;
    plat::DString what("SIOCGIFMTU(%s)", name);
    vlog.debug("%s", plat::SystemException(what.c_str(), err).msg());
    return -1;
  }
  return req.ifr_mtu;
}

uint32_t LinkInfo::routeMtu(const IpInfo& address) {
  // Linux answers the route's MTU on a connected datagram socket; connecting
  // one sends nothing, it only looks the route up.
  const int family = address.family();
  FdHolder s;
  s.fd = os::socketNoInherit(family, SOCK_DGRAM, 0);
  if (s.fd < 0) throw plat::SystemException("socket", errno);
  IpInfo target(address);
  if (target.port() == 0) target.setPort(9);
  if (::connect(s.fd, target.sockaddrPtr(), target.length()) < 0) {
    const int err = errno;
    if (err == ENETUNREACH || err == EHOSTUNREACH) throw plat::SystemException("no route to host", err);
    throw plat::SystemException("connect", err);
  }
  int mtu = 0;
  socklen_t len = sizeof mtu;
  const int r = family == AF_INET6 ? ::getsockopt(s.fd, IPPROTO_IPV6, IPV6_MTU, &mtu, &len)
                                   : ::getsockopt(s.fd, IPPROTO_IP, IP_MTU, &mtu, &len);
  if (r < 0) throw plat::SystemException(family == AF_INET6 ? "IPV6_MTU" : "IP_MTU", errno);
  return mtu > 0 ? static_cast<uint32_t>(mtu) : 0;
}

}  // namespace io
