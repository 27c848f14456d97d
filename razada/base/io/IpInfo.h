#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace io {

class PktInfo;

// One IPv4 or IPv6 socket address with its port, kept exactly as the socket
// calls take it (sockaddr_in or sockaddr_in6), with cached text forms.
class IpInfo {
 public:
  // 128 zero bytes: room for any address a receive call may fill in.
  IpInfo();
  explicit IpInfo(int32_t size);
  IpInfo(const struct sockaddr* addr, socklen_t length);
  // The local (getsockname) or peer (getpeername) address of a socket.
  IpInfo(int fd, bool local);
  // 127.0.0.1 / ::1 when loopback, else the wildcard address.
  IpInfo(int port, bool loopback, int family);
  // A numeric address, optionally in brackets; names are not looked up.
  IpInfo(const char* numericHost, int port);
  // 4 or 16 address bytes.
  IpInfo(const uint8_t* addressBytes, int32_t length, int port);
  IpInfo(const PktInfo& pktInfo, int port);
  IpInfo(const IpInfo& other);
  IpInfo& operator=(const IpInfo& other);
  ~IpInfo();

  int family() const;
  int port() const;
  void setPort(int port);
  // The 4 or 16 address bytes; the count goes to `length`.
  const uint8_t* addressBytes(int32_t* length) const;
  uint32_t scopeId() const;
  bool isAny() const;
  bool isLoopback() const;
  bool isLinkLocal() const;
  bool isIpv6() const { return family() == AF_INET6; }

  // The numeric host, IPv6 in brackets; cached.
  const char* hostString() const;
  // host::port; cached.
  const char* toString() const;
  // "host::port (transport)", with the given host name or the bare numeric host.
  plat::String describe(const char* transport, const char* hostName = nullptr) const;

  // The address as one party counts where parties are counted: an IPv4
  // address whole (also one mapped into IPv6), an IPv6 address by its /64
  // network ("2001:db8:1:2::/64"), which one host may hold all of.
  plat::String sourceKey() const;
  // The same for the text of a numeric address; any other text as it is.
  static plat::String sourceKey(const char* numericHost);

  bool operator==(const IpInfo& other) const;
  bool operator!=(const IpInfo& other) const { return !(*this == other); }
  bool sameAddress(const IpInfo& other) const;

  const struct sockaddr* sockaddrPtr() const {
    return reinterpret_cast<const struct sockaddr*>(addr_.data());
  }
  struct sockaddr* sockaddrPtr() {
    return reinterpret_cast<struct sockaddr*>(addr_.data());
  }
  socklen_t length() const { return static_cast<socklen_t>(addr_.size()); }
  // Cuts the buffer to what a receive call reported.
  void setLength(socklen_t length);

 private:
  void checkFamily() const;
  void clearCaches() const;

  plat::MBuf addr_;
  mutable plat::String endpointText_;
  mutable plat::String hostText_;
};

}  // namespace io
