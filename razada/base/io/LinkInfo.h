#pragma once

#include <cstdint>
#include <vector>

#include "io/IpInfo.h"
#include "plat/String.h"

namespace io {

// The computer's network interfaces, one entry per interface address, in
// the order the system reports them.
class LinkInfo {
 public:
  struct Entry {
    plat::String name;  // at most 127 bytes
    IpInfo address;     // empty (length 0) for non-IP entries
    bool hasAddress = false;
    uint32_t flags = 0;  // IFF_UP, IFF_LOOPBACK, ...
    int32_t mtu = -1;    // -1 when unreadable
  };

  // Throws plat::SystemException "getifaddrs" when the system cannot list them.
  LinkInfo();
  const std::vector<Entry>& entries() const { return entries_; }

  // The MTU of the route to address (the kernel's path MTU for it). Throws
  // plat::SystemException "no route to host" when there is no route.
  static uint32_t routeMtu(const IpInfo& address);
  // The MTU of the named interface, -1 on failure (logged, never thrown).
  static int32_t interfaceMtu(const char* name, int family, int sock = -1);

  // Clears a scope the kernel embedded in bytes 2-3 of a link-local IPv6
  // address and moves it to the scope field.
  static void fixLinkLocalScope(IpInfo& address, uint32_t ifIndex);

 private:
  std::vector<Entry> entries_;
};

}  // namespace io
