#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CloudDouble.h"
#include "HttpTestSupport.h"
#include "hosted/Bed.h"
#include "http/CreateHttpClient.h"
#include "io/FdManager.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/SslCertLookup.h"

using hosted::test::CloudDouble;

namespace {

std::string text(const plat::JsonObject& o, const char* name) {
  return o.get(name)->asString().c_str();
}

TEST(CloudDoubleIntegrationTest, StartsAndStopsTwiceLeavingNoPortOrFolder) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    CloudDouble d;
    d.start();
    const std::string dir = d.dir();
    const int https = d.httpsPort(), plain = d.httpPort();
    EXPECT_TRUE(io::test::acceptsOnLoopback(https));
    EXPECT_TRUE(io::test::acceptsOnLoopback(plain));

    // What the fixture says is where the double put it.
    plat::SharedPtr<plat::JsonObject> info = d.control(R"({"op":"info"})");
    EXPECT_EQ(text(*info, "httpsBase"), d.httpsBase());
    EXPECT_EQ(text(*info, "httpBase"), d.httpBase());
    EXPECT_EQ(text(*info, "discoveryUri"), d.discoveryUri());
    EXPECT_EQ(text(*info, "package"), d.packagePath());
    EXPECT_EQ(text(*info, "clientPackage"), d.clientPackagePath());
    EXPECT_EQ(text(*info, "control"), d.controlPath());
    EXPECT_EQ(info->getArray("bootstrapUris")->get(1)->asString().c_str(), d.bootstrapUri("r2"));
    EXPECT_EQ(info->getArray("plainBootstrapUris")->get(0)->asString().c_str(),
              d.plainBootstrapUri("r1"));
    EXPECT_EQ(info->getArray("regionUris")->get(0)->asString().c_str(), d.regionUri("r1"));
    EXPECT_EQ(text(info->get("accountUris")->asObject(), "presence"), d.accountUri("presence"));
    for (const char* f : {"root", "leaf-chain", "client-key"})
      EXPECT_EQ(text(info->get("pki")->asObject(), f), d.pkiFile(f));
    EXPECT_TRUE(std::filesystem::exists(d.packagePath()));

    d.stop();
    EXPECT_FALSE(d.running());
    EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
    EXPECT_FALSE(io::test::acceptsOnLoopback(https));
    EXPECT_FALSE(io::test::acceptsOnLoopback(plain));
  }
}

TEST(CloudDoubleIntegrationTest, RefusedControlCallsThrowWithTheDoublesReason) {
  CloudDouble d;
  d.start();
  try {
    d.control(R"({"op":"no-such-op"})");
    FAIL() << "an unknown control call was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown op"), std::string::npos) << e.what();
  }
}

// The project's own TLS 1.2 client, trusting only the double's root, reads
// a bootstrap document that the project's BED decoder takes.
TEST(CloudDoubleIntegrationTest, TheProjectsTlsClientReadsABootstrapDocument) {
  CloudDouble d;
  d.start();
  io::FdSelectManager loop;
  auto roots = std::make_unique<ssl::SslCertLookupCustom>();
  roots->add(ssl::MbedTlsCertificate::fromPem(io::test::readFile(d.pkiFile("root")).c_str()));
  std::unique_ptr<http::HttpClient> client = http::createHttpClient(std::move(roots));
  std::unique_ptr<http::HttpRequest> req(
      client->createRequest("GET", (d.bootstrapUri() + "/0").c_str()));
  httptest::Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;
  hosted::BedReader reader(rec.body.data(), rec.body.size());
  hosted::BedPtr doc = hosted::bedDecode(reader, hosted::kBedContentType, true);
  const hosted::BedMap& signedData = doc->asMap().get("any/signed-data").asMap();
  EXPECT_EQ(signedData.get("btp/initial-discovery-uri").asString().str(), d.discoveryUri());
  EXPECT_GT(doc->asMap().get("any/signed-data-signature").asOpaque().bytes().size(), 0);

  plat::SharedPtr<plat::JsonArray> seen = d.requests("/bootstrap/r1/configuration/0");
  ASSERT_EQ(seen->size(), 1);
  const plat::JsonObject& tls = seen->get(0)->asObject().get("tls")->asObject();
  EXPECT_EQ(text(tls, "version"), "TLSv1.2");
  EXPECT_EQ(text(tls, "cipher").rfind("ECDHE-", 0), 0u) << text(tls, "cipher");
}

// A client written from the protocol's description (walk.py) walks the
// double that the fixture started.
TEST(CloudDoubleIntegrationTest, AClientWalksBootstrapRegionDiscoveryAndAccount) {
  CloudDouble d;
  d.start();
  std::string cmd = std::string("/usr/bin/python3 -B ") + QTM_CLOUDDOUBLE_DIR + "/walk.py " +
                    d.dir() + "/ready.json > " + d.dir() + "/walk.log 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << io::test::readFile(d.dir() + "/walk.log");
  EXPECT_EQ(d.requests("/auth/authentication/1.1/sessions/me")->size(), 1);
}

// Clients written from the protocol's description (meet.py) get a reflexive
// and a relayed address, meet through the broker and rendezvous and exchange
// bytes through the data relay, on the ports the fixture hands over.
TEST(CloudDoubleIntegrationTest, TwoPeersMeetThroughBrokerRendezvousTurnAndRelay) {
  CloudDouble d;
  d.start();
  EXPECT_TRUE(io::test::acceptsOnLoopback(d.relayPort()));
  plat::SharedPtr<plat::JsonObject> info = d.control(R"({"op":"info"})");
  EXPECT_EQ(info->get("udpPort")->asNumber().value(), d.udpPort());
  EXPECT_EQ(text(*info, "brokerUri"), d.brokerUri());
  EXPECT_EQ(text(*info, "rendezvousUri"), d.rendezvousUri());
  std::string cmd = std::string("/usr/bin/python3 -B ") + QTM_CLOUDDOUBLE_DIR + "/meet.py " +
                    d.dir() + "/ready.json > " + d.dir() + "/meet.log 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << io::test::readFile(d.dir() + "/meet.log");
  EXPECT_EQ(d.requests("/broker/1.6/peer-to-peer/listener")->size(), 1);
  plat::SharedPtr<plat::JsonObject> relay = d.control(R"({"op":"relay"})");
  const plat::JsonObject& session = relay->getArray("sessions")->get(0)->asObject();
  EXPECT_TRUE(session.get("started")->asBool().value());
  const int relayPort = d.relayPort();
  d.stop();
  EXPECT_FALSE(io::test::acceptsOnLoopback(relayPort));
}

}  // namespace
