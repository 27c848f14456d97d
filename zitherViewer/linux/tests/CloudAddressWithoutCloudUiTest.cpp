// qtmconnect given a cloud address while it has no cloud configuration that
// it can use (the built-in package has no trust anchors) and an HTTP proxy
// in its environment: the session ends with the cloud's refusal in words,
// and neither tinyproxy nor the log sees the address or its secret.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "ProxyDaemons.h"
#include "UiSession.h"

namespace {

constexpr const char* kSecret = "pr1ncipal-S3cret";
constexpr const char* kText = "Cloud connections are not available in this installation.";

TEST(CloudAddressWithoutCloud, EndsWithTheRefusalAndNothingReachesTheProxy) {
  uitest::XServer x{false};
  ASSERT_TRUE(x.ok());
  io::test::TinyProxy proxy(false, 5900);
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string addresses[] = {
      std::string("[hosted:viewer-one/") + kSecret + "/server-two]",
      std::string("[passjoin:") + kSecret + "]",
      "ABCDEF-GHJKm-npqrst",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    uitest::AppRun app(
        x, uitest::AppOptions(true, {address},
                              {"https_proxy=" + proxyUrl, "http_proxy=" + proxyUrl, "no_proxy="}));
    std::string state;
    EXPECT_TRUE(uitest::waitUntil(
        [&] {
          state = app.linkCommand("state msgBoxText", 5000);
          return state.find(kText) != std::string::npos;
        },
        90000))
        << "waited for the message \"" << kText << "\"; the box says: " << state << "\n"
        << app.log();
    const std::string log = app.log();
    EXPECT_NE(log.find(std::string("[CloudUnavailable] ") + kText), std::string::npos) << log;
    EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
    EXPECT_EQ(log.find("Resolve host="), std::string::npos) << log;
    app.linkCommand("click msgBoxFirstButton");
    const int status = app.waitForExit(60000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  }
  const std::string seen = proxy.log();
  EXPECT_EQ(seen.find("): CONNECT"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kSecret), std::string::npos) << seen;
}

}  // namespace
