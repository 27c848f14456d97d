#include "CloudCapsFixture.h"

#include "plat/Time.h"

namespace hratest {

CloudCaps::~CloudCaps() {
  caps.reset();
  client.reset();
}

void CloudCaps::startCloud() {
  cloud.start();
  clock.setWall(plat::timeNow());
  client = std::make_unique<hosted::test::CloudClient>(
      cloud, hosted::test::CloudClient::Options{.clock = &clock});
  caps = std::make_unique<hostedremoteaccess::CapsClient>(client->config, *client->http);
}

}  // namespace hratest
