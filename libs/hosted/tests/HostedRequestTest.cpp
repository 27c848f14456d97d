#include <gtest/gtest.h>

#include <string>

#include "BootstrapFixture.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "plat/ConfigParameter.h"

namespace {

struct Silent : hosted::HostedRequestCallback {
  void requestComplete(hosted::HostedRequest*, plat::MBuf&&, const char*) override {}
  void requestFailed(hosted::HostedRequest*, const plat::Exception&) override {}
};

TEST(HostedRequestTest, TimeOutsFollowTheSettingAndLongPolls) {
  const std::string package = hostedtest::testPackage();
  plat::SharedPtr<hosted::HostedConfig> config(
      new hosted::HostedConfig(package.data(), package.size(), nullptr, "p"));
  plat::SharedPtr<hosted::HostedHttp> http(new hosted::HostedHttp(config, nullptr));
  Silent cb;
  auto make = [&] {
    return hosted::HostedRequest(*http, "https://127.0.0.1/x", &cb, *config, false, "GET",
                                 plat::MBuf(), hosted::kBedContentType)
        .timeoutMs();
  };
  EXPECT_EQ(make(), 15000) << "the default";
  struct {
    const char* seconds;
    int32_t ms;
  } cases[] = {{"0", 0}, {"2147483", 2147483000}, {"2147484", 2147483647}, {"3000000", 2147483647}};
  for (const auto& c : cases) {
    hosted::hostedRequestTimeoutParam().setParam(c.seconds, plat::kPriorityPreference);
    EXPECT_EQ(make(), c.ms) << c.seconds;
  }
  hosted::hostedRequestTimeoutParam().unset(plat::kPriorityPreference);

  hosted::HostedRequest poll(*http, "https://127.0.0.1/x", &cb, *config, false, "GET", plat::MBuf(),
                             hosted::kBedContentType);
  poll.setLongPollTimeout(30000);
  EXPECT_EQ(poll.timeoutMs(), 52500);
  poll.setLongPollTimeout(100000);
  EXPECT_EQ(poll.timeoutMs(), 130000);
}

TEST(HostedRequestTest, UrisHaveTheApiVersionPathAndQuery) {
  hosted::HostedUri u("https://b.example/base", "p");
  u.appendPath("q");
  u.addQuery("a", 1);
  u.addQuery("b", 2);
  EXPECT_STREQ(u.str(), "https://b.example/base/1.6/p/q?a=1&b=2");
  EXPECT_STREQ(u.str(), "https://b.example/base/1.6/p/q?a=1&b=2");
  hosted::HostedUri bare(nullptr, "");
  EXPECT_STREQ(bare.str(), "/1.6");
  hosted::HostedUri audit("https://a.example", "audit");
  EXPECT_STREQ(audit.str(), "https://a.example/1.6/audit");
  hosted::HostedUri first("https://a.example", "");
  first.appendPath("service");
  EXPECT_STREQ(first.str(), "https://a.example/1.6/service");
}

TEST(HostedRequestTest, PrincipalsOutsideLettersAndDigitsAreEncoded) {
  EXPECT_STREQ(hosted::encodePrincipal("Abc123xyz").c_str(), "Abc123xyz");
  EXPECT_STREQ(hosted::encodePrincipal("a.b").c_str(), "_YS5i");
  // "é" is two bytes; the URL-safe alphabet and no padding.
  EXPECT_STREQ(hosted::encodePrincipal("\xc3\xa9").c_str(), "_w6k");
  EXPECT_STREQ(hosted::encodePrincipal("?\?>").c_str(), "_Pz8-");
}

TEST(HostedRequestTest, FormattersMaskSecretsAndKeepTheirLengths) {
  hosted::BedMap m;
  m.setString("stn/password", "abc");
  m.setString("any/name", "visible");
  std::vector<uint8_t> bytes = hosted::bedEncode(m);
  plat::MBuf body;
  body.assign(static_cast<int32_t>(bytes.size()), bytes.data());
  std::string bed = hosted::BedFormatCallback::instance().format(nullptr, body).c_str();
  EXPECT_NE(bed.find("\"stn/password\" \"***\""), std::string::npos) << bed;
  EXPECT_NE(bed.find("visible"), std::string::npos) << bed;
  // A JSON formatter hands a body that says it is not JSON to the BED one.
  EXPECT_EQ(hosted::JsonFormatCallback::instance().format(hosted::kBedContentType, body).c_str(),
            bed);

  const char json[] = R"({"token":"abcd","n":12,"list":["x"],"Password":[7,"yz"]})";
  plat::MBuf jbody;
  jbody.assign(sizeof json - 1, reinterpret_cast<const uint8_t*>(json));
  std::string text =
      hosted::JsonFormatCallback::instance().format("application/json", jbody).c_str();
  EXPECT_NE(text.find("\"token\":\"****\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"n\":12"), std::string::npos) << text;
  EXPECT_NE(text.find("\"x\""), std::string::npos) << text;
  EXPECT_EQ(text.find("yz"), std::string::npos) << text;
  EXPECT_EQ(text.find("7"), std::string::npos) << text;

  // A second factor's code is masked with the whole factor.
  const char factor[] = R"({"secondFactor":{"id":"f-1","code":"246810"},"errors":[{"code":"X"}]})";
  jbody.assign(sizeof factor - 1, reinterpret_cast<const uint8_t*>(factor));
  text = hosted::JsonFormatCallback::instance().format("application/json", jbody).c_str();
  EXPECT_EQ(text.find("246810"), std::string::npos) << text;
  EXPECT_NE(text.find("\"code\":\"X\""), std::string::npos) << text;

  // The data relay's request: the hash that stands for the offer is masked
  // inside the application data, the audit's hash item is not a key.
  hosted::BedMap hash;
  hash.set("any/peer-to-peer-secret-hash",
           hosted::BedPtr(new hosted::BedOpaque("hash-of-the-secret", 18)));
  std::vector<uint8_t> inner = hosted::bedEncode(hash);
  hosted::BedMap relay;
  relay.set("any/application-data",
            hosted::BedPtr(new hosted::BedOpaque(inner.data(), int32_t(inner.size()))));
  bytes = hosted::bedEncode(relay);
  body.assign(static_cast<int32_t>(bytes.size()), bytes.data());
  bed = hosted::BedFormatCallback::instance().format(nullptr, body).c_str();
  EXPECT_NE(bed.find("any/peer-to-peer-secret-hash"), std::string::npos) << bed;
  EXPECT_EQ(bed.find("aGFzaC1vZi10aGUtc2VjcmV0"), std::string::npos) << bed;
  EXPECT_TRUE(hosted::bedIsSecretKey("any/peer-to-peer-secret-hash"));
  EXPECT_FALSE(hosted::bedIsSecretKey("any/conn-secret-hash"));

  plat::MBuf junk;
  junk.assign(3, reinterpret_cast<const uint8_t*>("{x:"));
  EXPECT_EQ(std::string(hosted::JsonFormatCallback::instance().format(nullptr, junk).c_str())
                .rfind("<not JSON-encoded data: ", 0),
            0u);
  EXPECT_EQ(std::string(hosted::BedFormatCallback::instance().format(nullptr, junk).c_str())
                .rfind("<not BED-encoded data: ", 0),
            0u);
}

}  // namespace
