/*
 * Runs HostedAudit against the cloud double and checks both ends: what the callback hears and
 * which request arrived. The fixture starts the double and builds a client and a discovery on it;
 * audit() then runs one audit until its outcome is known, and sentItems() reads the recorded
 * request back. Tests that need another answer from the double set it through control() before the
 * audit starts. The last test bypasses audit() because it destroys the HostedAudit before any
 * answer.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeIo.h"
#include "hosted/HostedAudit.h"
#include "hosted/HostedDiscovery.h"
#include "plat/Json.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;

namespace hosted {
namespace {

// Counts calls instead of setting flags, so a repeated call or a mix of both kinds shows up in the
// totals. The code and text stay empty unless a failure is reported, which is why the successful
// rows of the status table expect "".
struct Outcome : HostedAuditCallback {
  int completes = 0, failures = 0;
  std::string code, text;
  void auditComplete() override { completes++; }
  void auditFailed(const HostedException& e) override {
    failures++;
    code = e.getErrorCode();
    text = e.msg();
  }
  bool done() const { return completes + failures > 0; }
};

plat::MBuf bytes(const std::string& s) {
  plat::MBuf b;
  b.assign(int32_t(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
  return b;
}

// viaRendezvous decides which path the tests look at: /rendezvous/1.6/audit when true,
// /broker/1.6/audit when false. The types used are 1, 2 and 4, expected on the wire as
// "peer-to-peer", "turn" and "data-relay". The two principals differ so that a mix-up between them
// is visible.
AuditDetails details(bool viaRendezvous, uint32_t type, const std::string& relayId = "") {
  AuditDetails d;
  d.viaRendezvous = viaRendezvous;
  d.connectionType = type;
  d.secretHash = bytes("hash-of-the-secret");
  d.rendezvousPrincipal = "listener-one";
  d.brokerPrincipal = "client-one";
  d.relaySessionId = bytes(relayId);
  return d;
}

using Items = std::vector<std::pair<std::string, std::string>>;

// The event items of the last PUT to path, in their order, and its headers.
Items sentItems(CloudDouble& cloud, const std::string& path,
                std::map<std::string, std::string>* headers = nullptr) {
  // The double keeps earlier requests, so the last one is taken: the relay test audits twice on
  // one path and wants the second. With no request the result is empty and the headers are left as
  // they were.
  auto seen = cloud.requests(path);
  Items items;
  if (seen->size() == 0) return items;
  auto& req = seen->get(seen->size() - 1)->asObject();
  EXPECT_STREQ(req.get("method")->asString().c_str(), "PUT");
  if (headers)
    for (const auto& pair : req.get("headers")->asArray().elements())
      (*headers)[pair->asArray().get(0)->asString().c_str()] =
          pair->asArray().get(1)->asString().c_str();
  auto& list = req.get("body")->asObject().get("any/parameters")->asArray();
  for (const auto& item : list.elements())
    items.emplace_back(item->asObject().get("any/name")->asString().c_str(),
                       item->asObject().get("any/value")->asString().c_str());
  return items;
}

class HostedAuditIntegrationTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the client that was built on it.
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<HostedDiscovery> discovery;

  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.secret = "client-secret"});
    discovery = plat::SharedPtr<HostedDiscovery>(new HostedDiscovery(client->config, client->http));
  }
  void TearDown() override {
    // Discovery goes before the client because it was made from the client's config and http.
    discovery = plat::SharedPtr<HostedDiscovery>();
    client.reset();
  }

  // The HostedAudit lives only for this call, while the outcome belongs to the caller and outlives
  // it. A failed ASSERT here leaves only this helper and not the test, so callers still check the
  // counts.
  void audit(const AuditDetails& d, Outcome& outcome) {
    HostedAudit a(client->config, &outcome, client->http, discovery);
    a.auditConnection(d);
    ASSERT_TRUE(client->runUntil([&] { return outcome.done(); })) << "waited for the audit outcome";
  }
};

TEST_F(HostedAuditIntegrationTest, PeerToPeerThroughRendezvousSendsFiveItems) {
  Outcome outcome;
  audit(details(true, 1), outcome);
  EXPECT_EQ(outcome.completes, 1);
  std::map<std::string, std::string> headers;
  Items items = sentItems(cloud, "/rendezvous/1.6/audit", &headers);
  // The hash travels as Base64: the 18 bytes of "hash-of-the-secret" become 24 characters without
  // padding.
  EXPECT_EQ(items, (Items{{"event", "conn-success-v1"},
                          {"conn-method", "peer-to-peer"},
                          {"conn-secret-hash", "aGMocH9dMn71qGUoc9MfngA4"},
                          {"conn-rns-principal", "listener-one"},
                          {"conn-cnn-principal", "client-one"}}));
  EXPECT_EQ(headers["audit-destinations"], "BI");
  EXPECT_EQ(headers["Content-Type"], "application/vnd.tessaly.bed");
  EXPECT_EQ(headers.count("Authorization"), 1u);
  // Asks the double for the audits it recorded. The principal is the broker's, "client-one", even
  // though this audit went through the rendezvous service.
  auto answer = cloud.control(R"({"op":"audit"})");
  auto& audits = answer->get("audits")->asArray();
  ASSERT_EQ(audits.size(), 1);
  EXPECT_STREQ(audits.get(0)->asObject().get("principal")->asString().c_str(), "client-one");
}

TEST_F(HostedAuditIntegrationTest, DataRelayThroughTheBrokerSendsTheRelaySessionLast) {
  Outcome outcome;
  // The explicit length takes all four bytes. The first three encode to "AQID" and the 0xff to
  // "/w==", so the check also fixes the standard Base64 alphabet with its slash.
  audit(details(false, 4, std::string("\x01\x02\x03\xff", 4)), outcome);
  EXPECT_EQ(outcome.completes, 1);
  std::map<std::string, std::string> headers;
  Items items = sentItems(cloud, "/broker/1.6/audit", &headers);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"conn-method", "data-relay"}));
  EXPECT_EQ(items[5], (std::pair<std::string, std::string>{"conn-rly-session-id", "AQID/w=="}));
  EXPECT_EQ(headers["Connection"], "close");
  // And a TURN connection names its method.
  Outcome turn;
  // Needs an Outcome of its own: the first one is already done, so waiting on it would end at
  // once.
  audit(details(false, 2), turn);
  EXPECT_EQ(sentItems(cloud, "/broker/1.6/audit")[1].second, "turn");
}

TEST_F(HostedAuditIntegrationTest, StatusesOfTheAuditService) {
  struct Case {
    int status;
    bool viaRendezvous;
    bool completes;
    const char* code;
  };
  // A 503 counts as completed on both routes, just like a 200, while 409 and 500 fail. The error
  // code follows the route and not the status: 409 gives RDVAudit through rendezvous and CBAudit
  // through the broker.
  const Case cases[] = {
      {200, true, true, ""},          {503, true, true, ""},
      {503, false, true, ""},         {409, true, false, "RDVAudit"},
      {409, false, false, "CBAudit"}, {500, false, false, "CBAudit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    cloud.control("{\"op\":\"audit\",\"status\":" + std::to_string(c.status) + "}");
    Outcome outcome;
    audit(details(c.viaRendezvous, 1), outcome);
    EXPECT_EQ(outcome.completes, c.completes ? 1 : 0);
    EXPECT_EQ(outcome.failures, c.completes ? 0 : 1);
    EXPECT_EQ(outcome.code, c.code);
    if (!c.completes)
      EXPECT_NE(outcome.text.find("The event could not be stored"), std::string::npos)
          << outcome.text;
  }
}

TEST_F(HostedAuditIntegrationTest, AuditServiceNotFoundFails) {
  // With no URI for the service the failure carries the same code as a refused audit, so the owner
  // does not see a separate lookup error.
  cloud.control(R"({"op":"service","name":"rendezvous","uri":null})");
  Outcome outcome;
  audit(details(true, 1), outcome);
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.code, "RDVAudit");
}

TEST_F(HostedAuditIntegrationTest, OwnerDestroyedWhileTheLookupIsPendingCallsNothing) {
  Outcome outcome;
  {
    // The block ends before the client is run again, so the audit is destroyed with its lookup
    // still unanswered.
    HostedAudit a(client->config, &outcome, client->http, discovery);
    a.auditConnection(details(true, 1));
  }
  // Another lookup of the same service ends, so the abandoned one would have too.
  hosted::test::DiscoveryRecorder other;
  discovery->lookup("rendezvous", &other);
  ASSERT_TRUE(client->runUntil([&] { return !other.answers.empty(); }))
      << "waited for the rendezvous lookup";
  // The condition is never true, so this just keeps the client running for a while to let a late
  // callback or request appear. The result is ignored for that reason.
  client->runUntil([] { return false; }, 300);
  EXPECT_FALSE(outcome.done());
  EXPECT_EQ(cloud.requests("/rendezvous/1.6/audit")->size(), 0);
}

}  // namespace
}  // namespace hosted
