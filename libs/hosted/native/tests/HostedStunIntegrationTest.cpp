// The STUN client against the cloud double's discovery and STUN server, on
// an injected clock; a small responder of the test's own stands in for a
// server that answers wrongly or not at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "StunTestBytes.h"
#include "UdpResponder.h"
#include "io/LocalAddresses.h"
#include "io/UdpDgram.h"
#include "native/HostedStun.h"
#include "native/StunMessage.h"
#include "plat/Json.h"
#include "plat/Time.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using stuntest::LocalAddresses;
using stuntest::Responder;
using stuntest::tid;
using stuntest::xorAddress;

namespace {

struct Requester : hosted::HostedStunCallback {
  void stunComplete(std::vector<plat::SharedPtr<io::UdpDgram>>& hosts,
                    std::vector<hosted::StunReflexive>& reflexive) override {
    calls++;
    hostSockets = hosts;
    external.clear();
    for (auto& r : reflexive) external.push_back(r.externalAddress.toString());
    reflexiveSockets = reflexive.size();
  }
  int calls = 0;
  std::vector<plat::SharedPtr<io::UdpDgram>> hostSockets;
  std::vector<std::string> external;
  size_t reflexiveSockets = 0;
};

// A server's authenticated Binding success, with a FINGERPRINT after the
// integrity when asked (as standard STUN servers send it).
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, const io::IpInfo&)> success(
    bool fingerprint = false) {
  return [fingerprint](const std::vector<uint8_t>& req, const io::IpInfo& from) {
    stuntest::Bytes b(0x0101, tid(req).c_str());
    b.attr(0x0020, xorAddress(from)).integrity("double-password");
    if (fingerprint) b.fingerprint();
    return b.bytes();
  };
}

bool logged(const plat::test::LogCapture& log, const char* text) {
  std::vector<std::string> texts = log.textsFrom("HostedStun");
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class HostedStunIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    clock.setWall(plat::timeNow());
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.clock = &clock});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
    stun = std::make_unique<hosted::HostedStun>(discovery);
  }
  void TearDown() override {
    stun.reset();
    discovery.reset();
    client.reset();
  }

  // The "stun" service data as JSON members of "stn/stun-params".
  void serviceData(const std::string& params) {
    cloud.control(R"({"op":"service","name":"stun","uri":"https://localhost:)" +
                  std::to_string(cloud.httpsPort()) +
                  R"(/stun","data":{"dsy/status":{"stn/stun-params":{)" + params + "}}}}");
  }
  // Service data that sends the client to the test's responder.
  void useResponder(const Responder& r, int validSecs = 600) {
    serviceData(
        R"("any/valid-for-secs":)" + std::to_string(validSecs) +
        R"(,"stn/att-username":"double-user","stn/password":"double-password","any/port":)" +
        std::to_string(r.port()) + R"(,"any/ip-address":{"$opaque":"fwAAAQ=="})");
  }
  bool waitFor(const Requester& r, int calls, const char* what) {
    bool ok = client->runUntil([&] { return r.calls >= calls; });
    EXPECT_TRUE(ok) << "waited for " << what;
    return ok;
  }
  void advance(int64_t ms) { client->advance(clock, ms); }
  int stunLookups() { return cloud.requests("/discovery/1.6/service/stun")->size(); }

  CloudDouble cloud;
  plattest::FakeClock clock;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  std::unique_ptr<hosted::HostedStun> stun;
};

TEST_F(HostedStunIntegrationTest, TheDoublesServerGivesTheReflexiveAddressBehindANat) {
  // Gathered 127.0.0.2 while the server sees 127.0.0.1: a NAT lies between.
  LocalAddresses local({"127.0.0.2"});
  plat::test::LogCapture log("HostedStun", 100);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  ASSERT_EQ(r.hostSockets.size(), 1u);
  EXPECT_STREQ(r.hostSockets[0]->ownAddress().hostString(), "127.0.0.2");
  ASSERT_EQ(r.external.size(), 1u);
  EXPECT_EQ(r.external[0].rfind("127.0.0.1::", 0), 0u) << r.external[0];
  EXPECT_TRUE(logged(log, "Detected NAT. External address is 127.0.0.1"));
  EXPECT_STREQ(stun->serverAddress(), io::IpInfo("127.0.0.1", cloud.udpPort()).toString());
  EXPECT_EQ(stun->attemptCount(), 0u);
}

TEST_F(HostedStunIntegrationTest, AMappedAddressEqualToALocalOneMeansNoNat) {
  LocalAddresses local({"127.0.0.1"});
  plat::test::LogCapture log("HostedStun", 100);
  Requester r;
  stun->startAttempt(&r);
  stun->startAttempt(&r);  // asked twice: one attempt, one callback
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  advance(200);
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.external.empty());
  EXPECT_EQ(r.hostSockets.size(), 1u);
  EXPECT_TRUE(logged(log, "Detected no NAT"));
}

TEST_F(HostedStunIntegrationTest, TwoRequestersShareOneLookup) {
  LocalAddresses local({"127.0.0.2"});
  Requester a, b;
  stun->startAttempt(&a);
  stun->startAttempt(&b);
  ASSERT_TRUE(client->runUntil([&] { return a.calls && b.calls; })) << "waited for both";
  EXPECT_EQ(stunLookups(), 1);
  EXPECT_EQ(a.external.size(), 1u);
  EXPECT_EQ(b.external.size(), 1u);
  // The cached server serves a third without a lookup.
  Requester c;
  stun->startAttempt(&c);
  ASSERT_TRUE(waitFor(c, 1, "the third"));
  EXPECT_EQ(stunLookups(), 1);
}

TEST_F(HostedStunIntegrationTest, EachAttemptDrawsARandomTransactionId) {
  LocalAddresses local({"127.0.0.2"});
  Responder responder(clock);
  std::vector<std::string> ids;
  responder.answer = [&](const std::vector<uint8_t>& req, const io::IpInfo& from) {
    ids.push_back(tid(req));
    return success()(req, from);
  };
  useResponder(responder);
  Requester a, b;
  stun->startAttempt(&a);
  stun->startAttempt(&b);
  ASSERT_TRUE(client->runUntil([&] { return a.calls && b.calls; })) << "waited for both";
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  for (const std::string& id : ids) EXPECT_NE(id, std::string(12, '\0'));
}

TEST_F(HostedStunIntegrationTest, RetransmitsUntilTheTimeOutThenPausesStun) {
  LocalAddresses local({"127.0.0.2"});
  Responder silent(clock);
  useResponder(silent);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(client->runUntil([&] { return !silent.arrivalsMs.empty(); }))
      << "waited for the first request";
  const int64_t t0 = silent.arrivalsMs[0];
  advance(4950);
  EXPECT_EQ(r.calls, 0);
  advance(100);
  ASSERT_TRUE(waitFor(r, 1, "the time-out"));
  std::vector<int64_t> rel;
  for (int64_t t : silent.arrivalsMs) rel.push_back(t - t0);
  EXPECT_EQ(rel, (std::vector<int64_t>{0, 500, 1500, 3500}));
  EXPECT_TRUE(r.external.empty());
  EXPECT_EQ(r.hostSockets.size(), 1u);
  EXPECT_TRUE(stun->serviceDown());

  // Within the pause: host sockets at once, nothing sent.
  for (int i = 0; i < 6; i++) {
    Requester later;
    stun->startAttempt(&later);
    ASSERT_TRUE(waitFor(later, 1, "a request during the pause"));
    EXPECT_EQ(later.hostSockets.size(), 1u);
    EXPECT_TRUE(later.external.empty());
  }
  EXPECT_EQ(silent.arrivalsMs.size(), 4u);
  clock.advanceMs(hosted::HostedStun::kServiceDownMs);
  client->runTimers();
  EXPECT_FALSE(stun->serviceDown());
}

// The reason an answer is dropped for its integrity is logged once per
// attempt, at error level: silence looked like a server that is down.
TEST_F(HostedStunIntegrationTest, UnauthenticatedOrIncompleteAnswersAreDropped) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, const io::IpInfo&)> answer;
    const char* logged;
    const char* why;  // the integrity's problem, or null
  } cases[] = {
      {"wrong key",
       [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
         return stuntest::Bytes(0x0101, tid(req).c_str())
             .attr(0x0020, xorAddress(from))
             .integrity("other")
             .bytes();
       },
       "Discarding invalid/unauthenticated STUN packet",
       "MESSAGE-INTEGRITY does not match the key"},
      {"no integrity",
       [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
         return stuntest::Bytes(0x0101, tid(req).c_str()).attr(0x0020, xorAddress(from)).bytes();
       },
       "Discarding invalid/unauthenticated STUN packet", "no MESSAGE-INTEGRITY"},
      {"no XOR-MAPPED-ADDRESS",
       [](const std::vector<uint8_t>& req, const io::IpInfo&) {
         return stuntest::Bytes(0x0101, tid(req).c_str()).integrity("double-password").bytes();
       },
       "Invalid Binding success response", nullptr},
      {"other transaction",
       [](const std::vector<uint8_t>&, const io::IpInfo& from) {
         return stuntest::Bytes(0x0101, "zzzzzzzzzzzz")
             .attr(0x0020, xorAddress(from))
             .integrity("double-password")
             .bytes();
       },
       "Received mismatched STUN packet", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAddresses local({"127.0.0.2"});
    hosted::HostedStun own(discovery);
    Responder bad(clock);
    bad.answer = c.answer;
    useResponder(bad);
    discovery->invalidate("stun");
    plat::test::LogCapture log("HostedStun", 110);
    Requester r;
    own.startAttempt(&r);
    ASSERT_TRUE(client->runUntil([&] { return !bad.arrivalsMs.empty(); }));
    advance(5100);
    ASSERT_TRUE(waitFor(r, 1, "the time-out"));
    EXPECT_EQ(bad.arrivalsMs.size(), 4u);
    EXPECT_TRUE(r.external.empty());
    EXPECT_TRUE(own.serviceDown());
    EXPECT_TRUE(logged(log, c.logged));
    std::vector<std::string> dropped;
    for (const std::string& t : log.textsFrom("HostedStun"))
      if (t.rfind("Dropping ", 0) == 0) dropped.push_back(t);
    if (!c.why) {
      EXPECT_TRUE(dropped.empty()) << dropped[0];
      continue;
    }
    ASSERT_EQ(dropped.size(), 1u) << "four answers, one line";
    EXPECT_EQ(dropped[0].rfind("Dropping STUN Binding success response from 127.0.0.1", 0), 0u)
        << dropped[0];
    EXPECT_NE(dropped[0].find(std::to_string(bad.port()) + ": " + c.why + " (logged once)"),
              std::string::npos)
        << dropped[0];
  }
}

TEST_F(HostedStunIntegrationTest, AFingerprintAfterTheIntegrityIsAccepted) {
  // As standard STUN servers answer.
  LocalAddresses local({"127.0.0.2"});
  Responder good(clock);
  good.answer = success(true);
  useResponder(good);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  EXPECT_EQ(r.external.size(), 1u);
  EXPECT_EQ(good.arrivalsMs.size(), 1u);
}

TEST_F(HostedStunIntegrationTest, AnAuthenticatedErrorResponseDropsTheCachedServer) {
  LocalAddresses local({"127.0.0.2"});
  Responder refusing(clock);
  refusing.answer = [](const std::vector<uint8_t>& req, const io::IpInfo&) {
    return stuntest::Bytes(0x0111, tid(req).c_str())
        .attr(0x0009, {0, 0, 4, 1, 'N', 'o'})
        .integrity("double-password")
        .bytes();
  };
  useResponder(refusing);
  plat::test::LogCapture log("HostedStun", 100);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  EXPECT_TRUE(r.external.empty());
  EXPECT_EQ(r.hostSockets.size(), 1u);
  EXPECT_EQ(stun->serverAddress(), nullptr);
  EXPECT_FALSE(stun->serviceDown());
  EXPECT_FALSE(discovery->hasCachedResult("stun"));
  EXPECT_TRUE(logged(log, "Received Binding error (code=401)"));
  // The next request looks the service up again.
  Requester again;
  stun->startAttempt(&again);
  ASSERT_TRUE(waitFor(again, 1, "the second attempt"));
  EXPECT_EQ(stunLookups(), 2);
}

TEST_F(HostedStunIntegrationTest, BadServiceDataIsBlacklistedAndEndsEveryAttempt) {
  LocalAddresses local({"127.0.0.2"});
  serviceData(R"("any/valid-for-secs":600,"stn/att-username":"u","stn/password":"p",)"
              R"("any/port":3478,"any/ip-address":{"$opaque":"AQIDBAUG"})");
  plat::test::LogCapture log("HostedStun", 100);
  Requester a, b;
  stun->startAttempt(&a);
  stun->startAttempt(&b);
  ASSERT_TRUE(client->runUntil([&] { return a.calls && b.calls; })) << "waited for both";
  EXPECT_TRUE(a.external.empty());
  EXPECT_EQ(a.hostSockets.size(), 1u);
  EXPECT_TRUE(logged(log, "Invalid STUN service data: Invalid any/ip-address"));
  EXPECT_FALSE(discovery->hasCachedResult("stun"));
  // The blacklisted address is excluded from the next lookup.
  Requester c;
  stun->startAttempt(&c);
  ASSERT_TRUE(waitFor(c, 1, "the next attempt"));
  plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/stun");
  ASSERT_EQ(seen->size(), 2);
  EXPECT_STREQ(seen->get(1)->asObject().get("method")->asString().c_str(), "PUT");
}

TEST_F(HostedStunIntegrationTest, TheValidityIsClampedAndEndsTheCache) {
  LocalAddresses local({"127.0.0.2"});
  Responder good(clock);
  good.answer = success();
  useResponder(good, 3000000);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  EXPECT_EQ(stun->cacheTimerMs(), 2147483647);

  hosted::HostedStun shortLived(discovery);
  discovery->invalidate("stun");
  useResponder(good, 2);
  Requester s;
  shortLived.startAttempt(&s);
  ASSERT_TRUE(waitFor(s, 1, "stunComplete"));
  EXPECT_EQ(shortLived.cacheTimerMs(), 2000);
  advance(2100);
  EXPECT_EQ(shortLived.serverAddress(), nullptr);
  EXPECT_FALSE(shortLived.lookupPending()) << "no attempt waits, so no lookup";
}

TEST_F(HostedStunIntegrationTest, ThirtyLocalAddressesGiveTwentyFiveHostSockets) {
  std::vector<std::string> hosts;
  for (int i = 1; i <= 30; i++) hosts.push_back("127.0.1." + std::to_string(i));
  LocalAddresses local(hosts);
  plat::test::LogCapture log("HostedStun", 100);
  Requester r;
  stun->startAttempt(&r);
  ASSERT_TRUE(waitFor(r, 1, "stunComplete"));
  ASSERT_EQ(r.hostSockets.size(), 25u);
  EXPECT_STREQ(r.hostSockets[24]->ownAddress().hostString(), "127.0.1.25");
  EXPECT_TRUE(logged(log, "Skipping address 127.0.1.30"));
}

TEST_F(HostedStunIntegrationTest, CancellingTheLastAttemptCancelsTheLookup) {
  LocalAddresses local({"127.0.0.2"});
  Requester r;
  stun->startAttempt(&r);
  EXPECT_TRUE(stun->lookupPending());
  stun->cancelAttempt(&r);
  EXPECT_FALSE(stun->lookupPending());
  advance(300);
  EXPECT_EQ(r.calls, 0);
  Requester again;
  stun->startAttempt(&again);
  EXPECT_TRUE(stun->lookupPending());
  ASSERT_TRUE(waitFor(again, 1, "stunComplete"));
}

}  // namespace
