#pragma once

#include <functional>
#include <vector>

#include "io/IpInfo.h"

namespace io {

// The computer's interface addresses in interface order, each with port 0:
// interfaces that are up, not loopback and with an address; IPv6 link-local
// addresses (fe80::/10) left out. family is AF_UNSPEC, AF_INET or AF_INET6.
// Throws plat::Exception when the interfaces cannot be listed.
std::vector<IpInfo> getLocalAddresses(int family = AF_UNSPEC);

// Tests put a list of their own in place of the system's (null: the system's
// again). The family filter still applies.
using LocalAddressSource = std::function<std::vector<IpInfo>()>;
void setLocalAddressSource(LocalAddressSource source);

}  // namespace io
