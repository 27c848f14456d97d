#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosted/HostedRegion.h"

using hosted::HostedRegion;

namespace {

struct UrlCase {
  const char* servers;
  std::vector<std::string> bootstrapUris;
  std::vector<std::string> expected;
};

TEST(HostedRegionTest, PingUrlsComeFromTheServersSettingOrTheBootstrapUris) {
  const std::vector<std::string> boot = {"https://h1.example/bootstrap/prod/configuration",
                                         "https://h2.example:8443/bootstrap/prod",
                                         "https://h3.example/other/prod/configuration",
                                         "https://h4.example/bootstrap",
                                         "https://h5.example/bootstrap/",
                                         "not a uri ["};
  const UrlCase cases[] = {
      {"",
       boot,
       {"https://h1.example/bootstrap/prod/region",
        "https://h2.example:8443/bootstrap/prod/region"}},
      {nullptr, {}, {}},
      {"https://a/r,http://b/r,,https://c/r,ftp://d", boot, {"https://a/r", "https://c/r"}},
      {",", boot, {}},
      // Schemes compare without case.
      {"HTTPS://a/r,Http://b/r", boot, {"HTTPS://a/r"}},
  };
  for (const UrlCase& c : cases)
    EXPECT_EQ(HostedRegion::pingUrls(c.servers, c.bootstrapUris), c.expected)
        << (c.servers ? c.servers : "(null)");
}

TEST(HostedRegionTest, TheFastestAnswerWinsAndTheEarliestAmongEquals) {
  EXPECT_EQ(HostedRegion::winner({}), -1);
  EXPECT_EQ(HostedRegion::winner({{"A", 40}, {"B", 40}}), 0);
  EXPECT_EQ(HostedRegion::winner({{"A", 50}, {"B", 40}, {"C", 40}}), 1);
  EXPECT_EQ(HostedRegion::winner({{"A", 7}}), 0);
}

}  // namespace
