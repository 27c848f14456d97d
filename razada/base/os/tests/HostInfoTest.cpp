#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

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

// In a UTS namespace of its own a child can name its host freely.
TEST(HostInfo, HostNamesFollowTheSystemName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a UTS namespace";
  const pid_t pid = fork();
  if (pid == 0) {
    const char name[] = "wks07.branch.example";
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(name, sizeof name - 1) != 0) _exit(10);
    int failed = 0;
    if (std::strcmp(os::getHostName().get(), name) != 0) failed |= 1;
    plat::String local = os::getLocalHostName();
    if (!local || std::strcmp(local.get(), "wks07") != 0) failed |= 2;
    // Without a descriptive name the computer goes by its local name.
    plat::String pretty = os::readEnvFileValue("/etc/machine-info", "PRETTY_HOSTNAME");
    const char* computer = pretty && pretty.get()[0] ? pretty.get() : "wks07";
    if (std::strcmp(os::getComputerName().get(), computer) != 0) failed |= 8;
    if (sethostname("", 0) != 0) _exit(11);
    if (os::getLocalHostName()) failed |= 4;
    _exit(failed);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: host name, 2: local name, 4: empty name, 8: computer name";
}

TEST(HostInfo, DnsDomainIsWhatFollowsTheFirstLabel) {
  const struct {
    const char* name;
    const char* domain;
  } cases[] = {
      {"wks07.branch.example", "branch.example"},
      {"wks07.branch.example.", "branch.example"},
      {"wks07", ""},
      {"wks07.", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(os::dnsDomainOf(c.name).get(), c.domain) << (c.name ? c.name : "(null)");
}

// The DNS domain as the resolver names this host: a UTS namespace names the
// host, a private mount namespace gives it its own /etc/hosts.
TEST(HostInfo, DnsDomainComesFromTheHostsCanonicalName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for UTS and mount namespaces";
  ScratchDir dir;
  const struct {
    const char* host;
    const char* hosts;  // the line that names it
    const char* domain;
  } cases[] = {
      {"wks07", "127.0.1.1 wks07.branch.example wks07", "branch.example"},
      {"wks07.lab.example", "127.0.1.1 wks07.lab.example", "lab.example"},
      {"wks07", "127.0.1.1 wks07", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosts);
    const std::string hosts = dir.path() + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n" << c.hosts << "\n";
    const pid_t pid = fork();
    if (pid == 0) {
      if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
          sethostname(c.host, std::strlen(c.host)) != 0)
        _exit(10);
      _exit(std::strcmp(os::getDnsDomainName().get(), c.domain) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another domain, 10: no namespaces";
  }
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
}

TEST(HostInfo, ModelAndKindFromTheDmiValues) {
  struct Case {
    const char* vendor;   // null: no file
    const char* product;  // null: no file
    const char* chassis;  // null: no file
    const char* model;
    const char* kind;
    const char* hardware;
    const char* description;
  } cases[] = {
      {"Apple Inc.\n", "MacBookPro16,1\n", "10\n", "MacBook Pro", "LAPTOP", "MacBookPro16,1",
       "Apple Inc. MacBookPro16,1"},
      {"Apple Inc.", "Macmini9,1", "3", "Mac mini", "DESKTOP", "Macmini9,1",
       "Apple Inc. Macmini9,1"},
      {"Apple Inc.", nullptr, "10", nullptr, nullptr, nullptr, nullptr},
      {"Dell Inc.\n", "PowerEdge R640\n", "23\n", "PowerEdge R640", "RACK", "PowerEdge R640",
       "Dell Inc. PowerEdge R640"},
      {"LENOVO", "20XW", "10", "20XW", "LAPTOP", "20XW", "LENOVO 20XW"},
      {"QEMU", "Standard PC (Q35 + ICH9, 2009)", "1", "Standard PC (Q35 + ICH9, 2009)", "DESKTOP",
       "Standard PC (Q35 + ICH9, 2009)", "QEMU Standard PC (Q35 + ICH9, 2009)"},
      {"HP", "HP EliteBook 840 G8", "10", "HP EliteBook 840 G8", "LAPTOP", "HP EliteBook 840 G8",
       "HP EliteBook 840 G8"},
      {"", "Box", "3", "Box", "DESKTOP", "Box", "Box"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product ? c.product : "<none>");
    ScratchDir dir;
    if (c.vendor) plattest::writeFile(dir / "sys_vendor", c.vendor);
    if (c.product) plattest::writeFile(dir / "product_name", c.product);
    if (c.chassis) plattest::writeFile(dir / "chassis_type", c.chassis);
    plat::String model = os::machineModelFromDmi(dir.path().c_str());
    if (c.model)
      EXPECT_STREQ(model.get(), c.model);
    else
      EXPECT_FALSE(model);
    const char* kind = os::machineKindFromDmi(dir.path().c_str());
    if (c.kind)
      EXPECT_STREQ(kind, c.kind);
    else
      EXPECT_EQ(kind, nullptr);
    plat::String hardware = os::hardwareModelFromDmi(dir.path().c_str());
    plat::String description = os::modelDescriptionFromDmi(dir.path().c_str());
    if (c.hardware) {
      EXPECT_STREQ(hardware.get(), c.hardware);
      EXPECT_STREQ(description.get(), c.description);
    } else {
      EXPECT_FALSE(hardware);
      EXPECT_FALSE(description);
    }
  }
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

TEST(HostInfo, MachineNameIsTheBuildsArchitecture) {
#if defined(__x86_64__)
  const char* expected = "x86_64";
#elif defined(__aarch64__)
  const char* expected = "aarch64";
#else
  GTEST_SKIP() << "no expectation for this architecture";
  const char* expected = "";
#endif
  char buf[32];
  EXPECT_STREQ(os::getMachineName(buf), expected);
}

TEST(HostInfo, OsVersionTextNamesDistributionAndKernel) {
  ScratchDir dir;
  plattest::writeFile(
      dir / "os-release",
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  plattest::writeFile(dir / "unnamed", "ID=custom\n");
  struct Case {
    const char* file;
    const char* release;
    const char* text;
  } cases[] = {
      {"os-release", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)"},
      {"os-release", nullptr, "Debian GNU/Linux 12 (bookworm)"},
      {"unnamed", "6.1.0", "Linux 6.1.0"},
      {"missing", "6.1.0", "Linux 6.1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(os::osVersionText((dir / c.file).c_str(), c.release).get(), c.text) << c.file;
  }
}

TEST(HostInfo, RandomBytes) {
  os::getRandomBytes(nullptr, 0);
  unsigned char a[32] = {}, b[32] = {};
  os::getRandomBytes(a, sizeof a);
  os::getRandomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
