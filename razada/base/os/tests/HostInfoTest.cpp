#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "ScratchDir.h"
#include "os/HostInfo.h"

namespace {

using plattest::ScratchDir;

TEST(HostInfo, DirectoryBindingNamesTheHostOnlyWithTrustAccountAndDomain) {
  os::AdInfo ad;
  EXPECT_FALSE(os::hostNameFromAd(ad));
  ad.trustAccount = plat::String("WKS01$");
  EXPECT_FALSE(os::hostNameFromAd(ad)) << "no DNS domain";
  ad.domainNameDns = plat::String("corp.example");
  EXPECT_STREQ(os::hostNameFromAd(ad).get(), "WKS01.corp.example");
  ad.trustAccount = plat::String("$");
  EXPECT_FALSE(os::hostNameFromAd(ad)) << "empty name";
}

TEST(HostInfo, HostNameIsGethostnameWithoutBinding) {
  char buf[257] = {};
  ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
  EXPECT_STREQ(os::getHostName().get(), buf);
  plat::String local = os::getLocalHostName();
  ASSERT_TRUE(local);
  EXPECT_EQ(std::strncmp(buf, local.get(), std::strlen(local.get())), 0);
  EXPECT_EQ(std::strchr(local.get(), '.'), nullptr);
  EXPECT_TRUE(os::getComputerName());
}

TEST(HostInfo, ModelRulesOverAppleIdentifiers) {
  struct Case {
    const char* raw;
    const char* model;
    const char* kind;
  } cases[] = {
      {"Xserve3,1", "Xserve", "RACK"},
      {"RackMac1,2", "Xserve", "RACK"},
      {"MacBookAir10,1", "MacBook Air", "LAPTOP"},
      {"MacBookPro16,1", "MacBook Pro", "LAPTOP"},
      {"MacBook8,1", "MacBook", "LAPTOP"},
      {"iMac21,1", "iMac", "ALL_IN_ONE"},
      {"Macmini9,1", "Mac mini", "DESKTOP"},
      {"MacPro7,1", "Mac Pro", "DESKTOP"},
      {"PowerMac11,2", "Power Mac", "DESKTOP"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(os::machineModelFromRaw(c.raw).get(), c.model) << c.raw;
    EXPECT_STREQ(os::machineKindFromRaw(c.raw), c.kind) << c.raw;
  }
  EXPECT_FALSE(os::machineModelFromRaw("12,1"));
}

TEST(HostInfo, ChassisTypesGiveKinds) {
  EXPECT_STREQ(os::machineKindFromChassis(23), "RACK");
  EXPECT_STREQ(os::machineKindFromChassis(10), "LAPTOP");
  EXPECT_STREQ(os::machineKindFromChassis(13), "ALL_IN_ONE");
  EXPECT_STREQ(os::machineKindFromChassis(3), "DESKTOP");
  EXPECT_EQ(os::machineKindFromChassis(0), nullptr);
  // Decided once: a second call gives the same pointer.
  EXPECT_EQ(os::getMachineKind(), os::getMachineKind());
}

TEST(HostInfo, EnvironmentFileValues) {
  ScratchDir dir;
  plattest::writeFile(dir / "machine-info",
                      "# comment\nPRETTY_HOSTNAME=\"Anna's \\\"Laptop\\\"\"\n"
                      "ICON_NAME=computer-laptop\nCHASSIS='laptop'\n  DEPLOYMENT= prod \n");
  std::string p = dir / "machine-info";
  EXPECT_STREQ(os::readEnvFileValue(p.c_str(), "PRETTY_HOSTNAME").get(), "Anna's \"Laptop\"");
  EXPECT_STREQ(os::readEnvFileValue(p.c_str(), "ICON_NAME").get(), "computer-laptop");
  EXPECT_STREQ(os::readEnvFileValue(p.c_str(), "CHASSIS").get(), "laptop");
  EXPECT_STREQ(os::readEnvFileValue(p.c_str(), "DEPLOYMENT").get(), "prod");
  EXPECT_FALSE(os::readEnvFileValue(p.c_str(), "ICON"));
  EXPECT_FALSE(os::readEnvFileValue((dir / "missing").c_str(), "ICON_NAME"));
}

TEST(HostInfo, EthernetAddressesAreUniqueHexAndNotAddedTwice) {
  std::vector<plat::String> list;
  os::getEthernetMacAddrs(list);
  for (const plat::String& a : list) {
    ASSERT_EQ(std::strlen(a.get()), 12u);
    EXPECT_EQ(std::strspn(a.get(), "0123456789abcdef"), 12u);
    EXPECT_STRNE(a.get(), "000000000000");
  }
  size_t n = list.size();
  os::getEthernetMacAddrs(list);
  EXPECT_EQ(list.size(), n);
}

TEST(HostInfo, MachineNameAndOsVersion) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  char buf[32];
  EXPECT_STREQ(os::getMachineName(buf), u.machine);
  plat::String version = os::getOsVersionText();
  EXPECT_TRUE(std::strstr(version.get(), u.release)) << version.get();
}

TEST(HostInfo, RandomBytes) {
  os::getRandomBytes(nullptr, 0);
  unsigned char a[32] = {}, b[32] = {};
  os::getRandomBytes(a, sizeof a);
  os::getRandomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
