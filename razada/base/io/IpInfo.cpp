/*
 * Keeps a socket address as the raw sockaddr bytes and derives everything else from them: family,
 * port, classification, text and comparison. The constructors fill the buffer from a socket, a
 * numeric text, address bytes or packet information, and most readers pick the sockaddr layout by
 * the family stored in it. Host and endpoint texts are built on first use and kept, so a change of
 * the bytes through setPort(), setLength() or assignment drops them. Code that writes through the
 * mutable sockaddrPtr() needs setLength() afterwards, which both trims the buffer and clears the
 * texts.
 */
#include "io/IpInfo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "io/Endpoint.h"
#include "io/Ipv6Api.h"
#include "io/PktInfo.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"

namespace io {

namespace {

constexpr int32_t kMaxAddr = 128;

sockaddr_in* v4(plat::MBuf& b) { return reinterpret_cast<sockaddr_in*>(b.data()); }
const sockaddr_in* v4(const plat::MBuf& b) {
  return reinterpret_cast<const sockaddr_in*>(b.data());
}
sockaddr_in6* v6(plat::MBuf& b) { return reinterpret_cast<sockaddr_in6*>(b.data()); }
const sockaddr_in6* v6(const plat::MBuf& b) {
  return reinterpret_cast<const sockaddr_in6*>(b.data());
}

// A buffer of n zero bytes.
void zeroed(plat::MBuf& b, int32_t n) {
  b.assign(0, nullptr, n);
  if (n > 0) std::memset(b.data(), 0, static_cast<size_t>(n));
}

// The whole structure is zeroed first, so fields not set here, such as the IPv6 flow label and
// scope, are zero and cannot upset sameAddress(). The port is given in host order and stored in
// network order.
void fillFromBytes(plat::MBuf& addr, const uint8_t* bytes, int32_t length, int port) {
  PLAT_ASSERT(length == 4 || length == 16);
  if (length == 4) {
    zeroed(addr, sizeof(sockaddr_in));
    v4(addr)->sin_family = AF_INET;
    v4(addr)->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&v4(addr)->sin_addr, bytes, 4);
  } else {
    zeroed(addr, sizeof(sockaddr_in6));
    v6(addr)->sin6_family = AF_INET6;
    v6(addr)->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&v6(addr)->sin6_addr, bytes, 16);
  }
}

}  // namespace

IpInfo::IpInfo() {
  os::initSocketLayer();
  zeroed(addr_, kMaxAddr);
}

IpInfo::IpInfo(int32_t size) {
  os::initSocketLayer();
  zeroed(addr_, size);
}

IpInfo::IpInfo(const struct sockaddr* addr, socklen_t length) {
  os::initSocketLayer();
  PLAT_ASSERT(length == sizeof(sockaddr_in) || length == sizeof(sockaddr_in6));
  addr_.assign(static_cast<int32_t>(length), reinterpret_cast<const uint8_t*>(addr));
  checkFamily();
}

IpInfo::IpInfo(int fd, bool local) {
  os::initSocketLayer();
  zeroed(addr_, kMaxAddr);
  // The call takes the room available in slen and leaves the real address size there.
  socklen_t slen = kMaxAddr;
  const int r =
      local ? ::getsockname(fd, sockaddrPtr(), &slen) : ::getpeername(fd, sockaddrPtr(), &slen);
  if (r < 0) throw plat::SystemException(local ? "getsockname" : "getpeername", errno);
  checkFamily();
  PLAT_ASSERT(slen == sizeof(sockaddr_in) || slen == sizeof(sockaddr_in6));
  // Trimming to the real size makes length() right for later socket calls and lets sameAddress()
  // compare buffer sizes.
  addr_.resize(static_cast<int32_t>(slen));
}

IpInfo::IpInfo(int port, bool loopback, int family) {
  os::initSocketLayer();
  PLAT_ASSERT(family == AF_INET || family == AF_INET6);
  if (family == AF_INET) {
    const uint8_t bytes[4] = {127, 0, 0, 1};
    const uint8_t any[4] = {};
    fillFromBytes(addr_, loopback ? bytes : any, 4, port);
  } else {
    uint8_t bytes[16] = {};
    if (loopback) bytes[15] = 1;
    fillFromBytes(addr_, bytes, 16, port);
  }
}

IpInfo::IpInfo(const char* numericHost, int port) {
  os::initSocketLayer();
  plat::String host = stripBrackets(numericHost);
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // AI_NUMERICHOST keeps this from asking a name service, so it does not block on a lookup; a host
  // name fails with an exception, which sourceKey() and other callers can use to tell names from
  // addresses.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  struct addrinfo* list = nullptr;
  const int r = getAddrInfo(host.c_str(), service, &hints, &list);
  if (r != 0) throw GetAddrInfoException(r);
  // The verdict is taken before the list is freed, and the exception is thrown only after, so the
  // list is released on both paths.
  const bool usable =
      list && (list->ai_addrlen == sizeof(sockaddr_in) || list->ai_addrlen == sizeof(sockaddr_in6));
  if (usable)
    addr_.assign(static_cast<int32_t>(list->ai_addrlen),
                 reinterpret_cast<const uint8_t*>(list->ai_addr));
  freeAddrInfo(list);
  if (!usable) throw GetAddrInfoException(EAI_FAMILY);
  checkFamily();
}

IpInfo::IpInfo(const uint8_t* addressBytes, int32_t length, int port) {
  os::initSocketLayer();
  fillFromBytes(addr_, addressBytes, length, port);
}

IpInfo::IpInfo(const PktInfo& pktInfo, int port) {
  os::initSocketLayer();
  int32_t length = 0;
  const uint8_t* bytes = pktInfo.addressBytes(&length);
  fillFromBytes(addr_, bytes, length, port);
  // This matches fe80::/10: the first byte is 0xfe and the top two bits of the second are 10, so
  // 0x80 to 0xbf pass. Such an address is ambiguous without its interface, hence the scope.
  if (length == 16 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)
    v6(addr_)->sin6_scope_id = pktInfo.interfaceIndex();
}

// Only the bytes are copied; the new object's texts start empty and are built again on demand.
IpInfo::IpInfo(const IpInfo& other) { addr_.assign(other.addr_); }

IpInfo& IpInfo::operator=(const IpInfo& other) {
  if (this != &other) {
    addr_.assign(other.addr_);
    clearCaches();
  }
  return *this;
}

IpInfo::~IpInfo() = default;

void IpInfo::checkFamily() const {
  [[maybe_unused]] const int f = family();
  PLAT_ASSERT(f == AF_INET || f == AF_INET6);
}

// Both texts go together because the endpoint text contains the host text. The members are
// mutable, so const readers can fill them.
void IpInfo::clearCaches() const {
  endpointText_.reset();
  hostText_.reset();
}

void IpInfo::setLength(socklen_t length) {
  addr_.resize(static_cast<int32_t>(length));
  clearCaches();
}

int IpInfo::family() const {
  // A buffer too short to hold the family field is not read and counts as unspecified.
  if (addr_.size() < static_cast<int32_t>(sizeof(sa_family_t))) return AF_UNSPEC;
  return sockaddrPtr()->sa_family;
}

int IpInfo::port() const {
  if (family() == AF_INET) return ntohs(v4(addr_)->sin_port);
  if (family() == AF_INET6) return ntohs(v6(addr_)->sin6_port);
  return 0;
}

void IpInfo::setPort(int port) {
  if (family() == AF_INET) v4(addr_)->sin_port = htons(static_cast<uint16_t>(port));
  if (family() == AF_INET6) v6(addr_)->sin6_port = htons(static_cast<uint16_t>(port));
  clearCaches();
}

// The pointer leads into this object's own buffer, so it must not be used after the object is gone
// or its buffer is replaced. An address that is neither IPv4 nor IPv6 breaks the precondition.
const uint8_t* IpInfo::addressBytes(int32_t* length) const {
  checkFamily();
  if (family() == AF_INET) {
    if (length) *length = 4;
    return reinterpret_cast<const uint8_t*>(&v4(addr_)->sin_addr);
  }
  if (length) *length = 16;
  return reinterpret_cast<const uint8_t*>(&v6(addr_)->sin6_addr);
}

uint32_t IpInfo::scopeId() const { return family() == AF_INET6 ? v6(addr_)->sin6_scope_id : 0; }

bool IpInfo::isAny() const {
  int32_t n;
  const uint8_t* b = addressBytes(&n);
  for (int32_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

bool IpInfo::isLoopback() const {
  int32_t n;
  const uint8_t* b = addressBytes(&n);
  if (n == 4) return b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1;
  for (int32_t i = 0; i < 15; i++)
    if (b[i]) return false;
  return b[15] == 1;
}

bool IpInfo::isLinkLocal() const {
  int32_t n;
  const uint8_t* b = addressBytes(&n);
  if (n == 4) return b[0] == 169 && b[1] == 254;
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

// The returned pointer belongs to the cached text and is good only until that text is dropped, for
// example by setPort(). A failed conversion throws and caches nothing.
const char* IpInfo::hostString() const {
  if (hostText_) return hostText_.get();
  char buf[1025];
  const int r = ::getnameinfo(sockaddrPtr(), length(), buf, sizeof buf, nullptr, 0, NI_NUMERICHOST);
  if (r != 0) throw GetAddrInfoException("getnameinfo", r);
  hostText_ = std::strchr(buf, ':') ? plat::DString("[%s]", buf).take() : plat::String(buf);
  return hostText_.get();
}

const char* IpInfo::toString() const {
  // The port follows a double colon, so ::1 with port 5900 reads "[::1]::5900".
  if (!endpointText_) endpointText_ = plat::DString("%s::%d", hostString(), port()).take();
  return endpointText_.get();
}

plat::String IpInfo::describe(const char* transport, const char* hostName) const {
  // Declared outside the block because hostName may point into it until the final text is
  // formatted.
  plat::String bare;
  if (!hostName) {
    bare = stripBrackets(hostString());
    hostName = bare.get();
  }
  return plat::DString("%s::%d (%s)", hostName, port(), transport ? transport : "").take();
}

plat::String IpInfo::sourceKey() const {
  int32_t n = 0;
  const uint8_t* bytes = addressBytes(&n);
  char text[INET6_ADDRSTRLEN];
  if (n == 16) {
    in6_addr a;
    std::memcpy(&a, bytes, sizeof a);
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      if (!::inet_ntop(AF_INET, bytes + 12, text, sizeof text)) return plat::String("");
      return plat::String(text);
    }
    // Clearing the lower 64 bits of the copy leaves the network: 2001:db8:1:2:3:4:5:6 becomes
    // "2001:db8:1:2::/64".
    std::memset(a.s6_addr + 8, 0, 8);
    if (!::inet_ntop(AF_INET6, &a, text, sizeof text)) return plat::String("");
    return plat::DString("%s/64", text).take();
  }
  if (n != 4 || !::inet_ntop(AF_INET, bytes, text, sizeof text)) return plat::String("");
  return plat::String(text);
}

// Port 0 is a filler, since the key does not depend on it. Null and empty text both give an empty
// key.
plat::String IpInfo::sourceKey(const char* numericHost) {
  if (!numericHost || !*numericHost) return plat::String("");
  try {
    return IpInfo(numericHost, 0).sourceKey();
  } catch (const plat::Exception&) {
    return plat::String(numericHost);
  }
}

// Ports are left out, but for IPv6 the scope must agree: the same fe80:: address on two interfaces
// names two different hosts. A mapped IPv4 address does not equal its plain form here, unlike in
// sourceKey().
bool IpInfo::sameAddress(const IpInfo& other) const {
  if (family() != other.family() || addr_.size() != other.addr_.size()) return false;
  int32_t n, m;
  const uint8_t* a = addressBytes(&n);
  const uint8_t* b = other.addressBytes(&m);
  if (n != m || std::memcmp(a, b, static_cast<size_t>(n)) != 0) return false;
  if (family() == AF_INET6)
    return v6(addr_)->sin6_scope_id == v6(other.addr_)->sin6_scope_id &&
           v6(addr_)->sin6_flowinfo == v6(other.addr_)->sin6_flowinfo;
  return true;
}

bool IpInfo::operator==(const IpInfo& other) const {
  return port() == other.port() && sameAddress(other);
}

}  // namespace io
