/*
 * Checks how the service principal name setting is expanded into the name the server uses. The
 * first test works inside the test process: it sets values in the global configuration, compares
 * the expansion with the real host name and environment, and takes its settings back at the end.
 * The second test needs a different host name, hosts file and Kerberos library per case, so each
 * case runs in a forked child that writes its answer to a file for the parent to compare.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ScratchDir.h"
#include "SsoFixtures.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "sso/Acceptor.h"

namespace {

// The buffer is zeroed and one byte longer than the size passed, so a name that fills it still
// ends in a null.
std::string hostName() {
  char host[257] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

TEST(ServicePrincipalName, ExpandsTheComputersNamesAndTheEnvironment) {
  ASSERT_STREQ(sso::kerberosServicePrincipalNameParam().getValueStr().c_str(),
               "HOST/$DOMAINNAMEDNS");
  const std::string host = hostName();
  // Without a dot, find gives npos and substr keeps the whole name; "wks07.branch.example" would
  // give "wks07".
  const std::string machine = host.substr(0, host.find('.'));
  ::setenv("QTM_TEST_REALM", "QTM.TEST", 1);
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"host/$HOSTNAME@QTM.TEST", "host/" + host + "@QTM.TEST"},
      {"host/${MACHINENAME}@${QTM_TEST_REALM}", "host/" + machine + "@QTM.TEST"},
      {"plain@QTM.TEST", "plain@QTM.TEST"},
  };
  plat::Configuration* global = plat::Configuration::global();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Set through the alias, as an older configuration names it.
    ASSERT_TRUE(global->set("KerberosPrincipalName", c.value, plat::kPriorityPreference));
    EXPECT_STREQ(sso::kerberosServicePrincipalNameParam().getValueStr().c_str(), c.value);
    EXPECT_EQ(std::string(sso::servicePrincipalName().c_str()), c.expected);
  }
  ASSERT_TRUE(global->set("KerberosServicePrincipalName", "host/$QTM_NO_SUCH_NAME",
                          plat::kPriorityPreference));
  try {
    sso::servicePrincipalName();
    FAIL() << "an unknown name expanded";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "unknown environment variable: QTM_NO_SUCH_NAME");
  }
  // The next test reads the default value, and its children inherit this process's configuration,
  // so the preference must not outlive this test.
  sso::kerberosServicePrincipalNameParam().unset(plat::kPriorityPreference);
  ::unsetenv("QTM_TEST_REALM");
}

// The default, "HOST/$DOMAINNAMEDNS", names the host's DNS domain as the
// resolver gives its canonical name, else the Kerberos configuration's
// default realm read through the "ssolib" library: each case in a child with
// a UTS namespace naming the host and a mount namespace with its own
// /etc/hosts.
TEST(ServicePrincipalName, TheDefaultNamesTheHostsDomain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for UTS and mount namespaces";
  plattest::ScratchDir dir;
  // The realm is written in capitals, while the expected name "HOST/qtm.test" shows that the
  // expansion lowers it.
  std::ofstream(dir.path() + "/krb5.conf") << "[libdefaults]\n default_realm = QTM.TEST\n";
  std::ofstream(dir.path() + "/none.conf") << "[libdefaults]\n";
  const struct Case {
    const char* hosts;   // the line that names the host "wks07"
    const char* config;  // the Kerberos configuration in the folder, or none
    const char* expected;
  } cases[] = {
      {"127.0.1.1 wks07.branch.example wks07", "krb5.conf", "HOST/branch.example"},
      {"127.0.1.1 wks07", "krb5.conf", "HOST/qtm.test"},
      {"127.0.1.1 wks07", "none.conf", "HOST/"},
      {"127.0.1.1 wks07", nullptr, "HOST/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hosts) + " / " + (c.config ? c.config : "no library"));
    const std::string hosts = dir.path() + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n" << c.hosts << "\n";
    const std::string result = dir.path() + "/result";
    ::unlink(result.c_str());
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The order matters: the mounts become private before the bind, so the replaced /etc/hosts
      // stays out of the parent's view, and the host name changes only in the new UTS namespace.
      if (::unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
          ::sethostname("wks07", 5) != 0)
        ::_exit(10);
      std::string name;
      {
        // The inner scope runs the link's destructor, which _exit would skip.
        ssotest::SsoLinkDir link;
        if (!link.skipped().empty()) ::_exit(11);
        if (c.config) {
          ::setenv("KRB5_CONFIG", (dir.path() + "/" + c.config).c_str(), 1);
          link.linkTo(ssotest::systemLibraryPath("libgssapi_krb5.so.2"));
        }
        name = sso::servicePrincipalName().c_str();
      }
      // The temporary stream is flushed and closed at the end of this statement; _exit would not
      // do it.
      std::ofstream(result) << name;
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 10 means the namespaces failed, 11 that the link folder was skipped. The raw
    // status is printed, so 10 appears as 2560 (10 * 256).
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not set up its namespaces (" << status << ")";
    std::ifstream in(result);
    std::string name;
    std::getline(in, name);
    EXPECT_EQ(name, c.expected);
  }
}

}  // namespace
