#include "io/PktInfo.h"

#include <errno.h>
#include <netinet/in.h>

#include <cstring>

#include "plat/Assert.h"
#include "plat/Exception.h"

namespace io {

namespace {

const in_pktinfo* info4(const plat::MBuf& d) { return reinterpret_cast<const in_pktinfo*>(d.data()); }
const in6_pktinfo* info6(const plat::MBuf& d) {
  return reinterpret_cast<const in6_pktinfo*>(d.data());
}

}  // namespace

bool PktInfo::isEnabled(int fd, int family) {
  int on = 0;
  socklen_t len = sizeof on;
  if (family == AF_INET) {
    if (::getsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, &len) < 0)
      throw plat::SystemException("getsockopt(IP_PKTINFO)", errno);
  } else if (family == AF_INET6) {
    if (::getsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, &len) < 0)
      throw plat::SystemException("getsockopt(IPV6_RECVPKTINFO)", errno);
  } else {
    return false;
  }
  return on != 0;
}

void PktInfo::setEnabled(int fd, int family, bool enable) {
  const int on = enable ? 1 : 0;
  if (family == AF_INET) {
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) < 0)
      throw plat::SystemException("setsockopt(IP_PKTINFO)", errno);
  } else if (family == AF_INET6) {
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) < 0)
      throw plat::SystemException("setsockopt(IPV6_RECVPKTINFO)", errno);
  }
}

size_t PktInfo::controlSpace(int family) {
  if (family == AF_INET) return CMSG_SPACE(sizeof(in_pktinfo));
  if (family == AF_INET6) return CMSG_SPACE(sizeof(in6_pktinfo));
  return 0;
}

void PktInfo::fromMessage(const struct msghdr& msg) {
  family_ = 0;
  data_.clear();
  if (!msg.msg_control || msg.msg_controllen < sizeof(struct cmsghdr)) return;
  // CMSG_FIRSTHDR/CMSG_NXTHDR stop before a header that would pass the end.
  for (const struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c;
       c = CMSG_NXTHDR(const_cast<struct msghdr*>(&msg), const_cast<struct cmsghdr*>(c))) {
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
        c->cmsg_len == CMSG_LEN(sizeof(in6_pktinfo))) {
      family_ = AF_INET6;
      data_.assign(sizeof(in6_pktinfo), CMSG_DATA(c));
      return;
    }
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
        c->cmsg_len == CMSG_LEN(sizeof(in_pktinfo))) {
      family_ = AF_INET;
      data_.assign(sizeof(in_pktinfo), CMSG_DATA(c));
      return;
    }
  }
}

void PktInfo::toMessage(struct msghdr& msg) const {
  if (family_ != AF_INET && family_ != AF_INET6) {
    msg.msg_controllen = 0;
    return;
  }
  PLAT_ASSERT(msg.msg_control && msg.msg_controllen >= controlSpace(family_));
  std::memset(msg.msg_control, 0, controlSpace(family_));
  msg.msg_controllen = controlSpace(family_);
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (family_ == AF_INET6) {
    c->cmsg_level = IPPROTO_IPV6;
    c->cmsg_type = IPV6_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo out;
    std::memset(&out, 0, sizeof out);
    out.ipi6_addr = info6(data_)->ipi6_addr;
    const uint8_t* a = out.ipi6_addr.s6_addr;
    // Only a link-local address needs its interface to be routable.
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) out.ipi6_ifindex = info6(data_)->ipi6_ifindex;
    std::memcpy(CMSG_DATA(c), &out, sizeof out);
  } else {
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo out;
    std::memset(&out, 0, sizeof out);
    // Send from the address the datagram came to.
    out.ipi_spec_dst = info4(data_)->ipi_addr;
    std::memcpy(CMSG_DATA(c), &out, sizeof out);
  }
}

const uint8_t* PktInfo::addressBytes(int32_t* length) const {
  [[maybe_unused]] const int f = family_;
  PLAT_ASSERT(f == AF_INET || f == AF_INET6);
  if (family_ == AF_INET) {
    *length = 4;
    return reinterpret_cast<const uint8_t*>(&info4(data_)->ipi_addr);
  }
  *length = 16;
  return info6(data_)->ipi6_addr.s6_addr;
}

uint32_t PktInfo::interfaceIndex() const {
  if (family_ == AF_INET) return static_cast<uint32_t>(info4(data_)->ipi_ifindex);
  if (family_ == AF_INET6) return info6(data_)->ipi6_ifindex;
  return 0;
}

void PktInfo::set(const uint8_t* address, int32_t length, uint32_t ifIndex) {
  PLAT_ASSERT(length == 4 || length == 16);
  if (length == 4) {
    in_pktinfo v;
    std::memset(&v, 0, sizeof v);
    v.ipi_ifindex = static_cast<int>(ifIndex);
    std::memcpy(&v.ipi_addr, address, 4);
    std::memcpy(&v.ipi_spec_dst, address, 4);
    family_ = AF_INET;
    data_.assign(sizeof v, reinterpret_cast<const uint8_t*>(&v));
  } else {
    in6_pktinfo v;
    std::memset(&v, 0, sizeof v);
    v.ipi6_ifindex = ifIndex;
    std::memcpy(&v.ipi6_addr, address, 16);
    family_ = AF_INET6;
    data_.assign(sizeof v, reinterpret_cast<const uint8_t*>(&v));
  }
}

bool PktInfo::operator==(const PktInfo& other) const {
  if (family_ != other.family_) return false;
  if (family_ == AF_INET)
    return std::memcmp(&info4(data_)->ipi_addr, &info4(other.data_)->ipi_addr, 4) == 0 &&
           info4(data_)->ipi_ifindex == info4(other.data_)->ipi_ifindex;
  if (family_ == AF_INET6)
    return std::memcmp(&info6(data_)->ipi6_addr, &info6(other.data_)->ipi6_addr, 16) == 0 &&
           info6(data_)->ipi6_ifindex == info6(other.data_)->ipi6_ifindex;
  return true;
}

}  // namespace io
