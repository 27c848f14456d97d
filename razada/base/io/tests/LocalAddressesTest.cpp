#include <gtest/gtest.h>

#include <string>

#include "io/LocalAddresses.h"

namespace {

std::vector<std::string> texts(const std::vector<io::IpInfo>& list) {
  std::vector<std::string> out;
  for (const io::IpInfo& a : list) out.push_back(a.toString());
  return out;
}

TEST(LocalAddresses, TheSystemsListHoldsNoLoopbackNorLinkLocalIpv6) {
  for (const io::IpInfo& a : io::getLocalAddresses()) {
    EXPECT_FALSE(a.isLoopback()) << a.toString();
    EXPECT_EQ(a.port(), 0) << a.toString();
    if (a.isIpv6()) EXPECT_FALSE(a.isLinkLocal()) << a.toString();
  }
}

TEST(LocalAddresses, TheSeamsListIsFilteredByFamilyWithPortZero) {
  io::setLocalAddressSource([] {
    return std::vector<io::IpInfo>{io::IpInfo("192.0.2.1", 5),   io::IpInfo("fe80::1", 0),
                                   io::IpInfo("2001:db8::1", 7), io::IpInfo("febf::2", 0),
                                   io::IpInfo("fec0::3", 0),     io::IpInfo("198.51.100.2", 0)};
  });
  EXPECT_EQ(texts(io::getLocalAddresses()),
            texts({io::IpInfo("192.0.2.1", 0), io::IpInfo("2001:db8::1", 0),
                   io::IpInfo("fec0::3", 0), io::IpInfo("198.51.100.2", 0)}));
  EXPECT_EQ(texts(io::getLocalAddresses(AF_INET)),
            texts({io::IpInfo("192.0.2.1", 0), io::IpInfo("198.51.100.2", 0)}));
  EXPECT_EQ(texts(io::getLocalAddresses(AF_INET6)),
            texts({io::IpInfo("2001:db8::1", 0), io::IpInfo("fec0::3", 0)}));
  io::setLocalAddressSource(nullptr);
}

}  // namespace
