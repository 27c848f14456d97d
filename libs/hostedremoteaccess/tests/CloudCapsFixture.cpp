/*
 * Starts the cloud double, then a client on the fake clock, then the capability client, which uses
 * that client's config and HTTP object and so is dropped before it.
 */
#include "CloudCapsFixture.h"

#include "plat/Json.h"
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

std::vector<std::string> CloudCaps::takeRequests(const char* prefix) {
  std::vector<std::string> out;
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"requests","clear":true})");
  plat::JsonArray& all = reply->get("requests")->asArray();
  for (int i = 0; i < all.size(); i++) {
    std::string raw = all.get(i)->asObject().get("rawPath")->asString().c_str();
    // The control call has already cleared the double's record, so a path dropped here is lost to
    // later calls too.
    if (raw.rfind(prefix, 0) == 0) out.push_back(raw);
  }
  return out;
}

}  // namespace hratest
