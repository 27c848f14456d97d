#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "sso/Acceptor.h"

namespace {

std::string hostName() {
  char host[257] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

TEST(ServicePrincipalName, ExpandsTheComputersNamesAndTheEnvironment) {
  ASSERT_STREQ(sso::kerberosServicePrincipalNameParam().getValueStr().c_str(),
               "HOST/$DOMAINNAMEDNS");
  const std::string host = hostName();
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
  sso::kerberosServicePrincipalNameParam().unset(plat::kPriorityPreference);
  ::unsetenv("QTM_TEST_REALM");
}

}  // namespace
