#include "CloudCapsFixture.h"

#include "plat/Time.h"

namespace hratest {

void CloudCapsTest::SetUp() {
  cloud.start();
  clock.setWall(plat::timeNow());
  client = std::make_unique<hosted::test::CloudClient>(
      cloud, hosted::test::CloudClient::Options{.clock = &clock});
  caps = std::make_unique<hostedremoteaccess::CapsClient>(client->config, *client->http);
}

void CloudCapsTest::TearDown() { caps.reset(); }

}  // namespace hratest
