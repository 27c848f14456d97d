// The connection-broker request and the connectivity check against the
// cloud double: retries on other broker servers, the broker's statuses as
// its own codes, and the connectivity long poll on an injected clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "hosted/Bed.h"
#include "hosted/ConnectionBrokerRequest.h"
#include "hosted/HostedConnectivity.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedRequest.h"
#include "plat/Json.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;

constexpr const char* kTargetPath = "/broker/1.6/connectivity/target";

int count(CloudDouble& cloud, const std::string& path) { return cloud.requests(path)->size(); }

struct BrokerOwner : hosted::ConnectionBrokerRequestCallback {
  void brokerResponse(hosted::ConnectionBrokerRequest*, plat::MBuf&& body,
                      const char* type) override {
    answered++;
    this->body.assign(reinterpret_cast<const char*>(body.data()), size_t(body.size()));
    contentType = type ? type : "";
  }
  void brokerFailed(hosted::ConnectionBrokerRequest*, const hosted::HostedException& e) override {
    answered++;
    code = e.getErrorCode();
    message = e.msg();
    kind = e.getKind();
  }
  int answered = 0;
  std::string body, contentType, code, message;
  int kind = -1;
};

// Six broker servers: the double on six loopback addresses, so that each
// retry, going through discovery with the failed server kept out, reaches
// another one.
class ConnectionBrokerTest : public ::testing::Test {
 protected:
  static constexpr int kServers = 6;
  void SetUp() override {
    std::vector<std::string> hosts;
    for (int i = 1; i <= kServers; i++) hosts.push_back("127.0.0." + std::to_string(i));
    cloud = std::make_unique<CloudDouble>(CloudDouble::Options{.hosts = hosts});
    cloud->start();
    client = std::make_unique<CloudClient>(*cloud, CloudClient::Options{.secret = "s3cret"});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
  }
  void TearDown() override {
    request.reset();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>();
    client.reset();
  }

  void brokerServers(int n) {
    std::string uris;
    for (int i = 1; i <= n; i++) {
      if (i > 1) uris += ",";
      uris += "\"https://127.0.0." + std::to_string(i) + ":" + std::to_string(cloud->httpsPort()) +
              "/broker\"";
    }
    cloud->control(R"({"op":"service","name":"connection-broker","uris":[)" + uris + "]}");
  }

  void send(uint32_t longPollMs = hosted::ConnectionBrokerRequest::kNoLongPoll) {
    request = std::make_unique<hosted::ConnectionBrokerRequest>(
        client->config.get(), discovery.get(), client->http.get(), &owner,
        "/1.6/connectivity/target?wait=0", "GET", plat::MBuf());
    request->setLongPollMs(longPollMs);
    request->start();
    ASSERT_TRUE(client->runUntil([&] { return owner.answered > 0; }, 60000))
        << "waited for the broker request's answer";
  }

  std::unique_ptr<CloudDouble> cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  BrokerOwner owner;
  std::unique_ptr<hosted::ConnectionBrokerRequest> request;
};

// Each step: a status the broker answers, or "close" (the connection ends
// unanswered: a network failure). An exhausted list leaves the double's own
// answer: 204, since "target" is nowhere.
struct RetryCase {
  std::vector<std::string> answers;
  const char* maxAttempts;
  int servers;
  int sent;
  const char* code;
};

TEST_F(ConnectionBrokerTest, RetriesAsATable) {
  const RetryCase cases[] = {
      {{"close"}, "1", 6, 1, "Network"},
      {{"503", "503", "503", "503", "503", "503"}, nullptr, 6, 6, "HTTPServiceUnavailable"},
      {{"503", "503", "503", "503", "503", "200"}, nullptr, 6, 6, ""},
      {{"500", "close", "503"}, nullptr, 6, 4, "CBNoOffer"},
      {{"503", "503", "503"}, "3", 6, 3, "HTTPServiceUnavailable"},
      {{"409"}, nullptr, 6, 1, "CBPrincipalHasLeft"},
      {{"404"}, nullptr, 6, 1, "HTTPNotFound"},
      {{"403", "503"}, nullptr, 6, 1, "HTTPForbidden"},
      {{}, nullptr, 6, 1, "CBNoOffer"},
      // Discovery knows no second server: the broker error that began the
      // retry is reported, not discovery's.
      {{"503", "503"}, nullptr, 1, 1, "HTTPServiceUnavailable"},
      {{"500", "500", "500"}, nullptr, 2, 2, "HTTPInternalServerError"},
  };
  for (const RetryCase& c : cases) {
    std::string label = "answers";
    for (const std::string& a : c.answers) label += " " + a;
    SCOPED_TRACE(label);
    cloud->control(R"({"op":"clearRules"})");
    cloud->control(R"({"op":"requests","clear":true})");
    // A fresh discovery: no cached address, no blacklist.
    request.reset();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>(
        new hosted::HostedDiscovery(client->config, client->http));
    owner = BrokerOwner();
    brokerServers(c.servers);
    for (const std::string& a : c.answers) {
      if (a == "close")
        cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                       R"(","close":true,"times":1})");
      else if (a == "200")
        cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                       R"(","status":200,)" +
                       R"("bed":{"cnn/connectivity-options":[]},"times":1})");
      else
        cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) + R"(","status":)" +
                       a + R"(,"times":1})");
    }
    std::unique_ptr<ParamScope> limit;
    if (c.maxAttempts)
      limit = std::make_unique<ParamScope>(hosted::hostedConnectionBrokerMaxAttemptsParam(),
                                           c.maxAttempts);
    send();
    EXPECT_EQ(owner.answered, 1);
    EXPECT_EQ(count(*cloud, kTargetPath), c.sent);
    EXPECT_EQ(request->attempts(), c.sent);
    EXPECT_EQ(owner.code, c.code) << owner.message;
    if (*c.code) {
      EXPECT_EQ(owner.kind, hosted::HostedException::ConnectionBroker);
    } else {
      EXPECT_EQ(owner.contentType, hosted::kBedContentType);
      EXPECT_FALSE(owner.body.empty());
    }
    // Each attempt went to another server.
    auto sent = cloud->requests(kTargetPath);
    if (c.sent > 1 && c.servers > 1) {
      std::vector<std::string> hosts;
      for (int i = 0; i < sent->size(); i++) {
        auto& headers = sent->get(i)->asObject().get("headers")->asArray();
        for (int h = 0; h < headers.size(); h++) {
          auto& pair = headers.get(h)->asArray();
          if (std::string(pair.get(0)->asString().c_str()) == "Host")
            hosts.push_back(pair.get(1)->asString().c_str());
        }
      }
      ASSERT_EQ(int(hosts.size()), c.sent);
      for (size_t i = 1; i < hosts.size(); i++) EXPECT_NE(hosts[i], hosts[i - 1]);
    }
  }
}

TEST_F(ConnectionBrokerTest, NoContentIsCBNoOfferWithItsText) {
  brokerServers(1);
  cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) + R"(","status":204})");
  send();
  EXPECT_EQ(owner.code, "CBNoOffer");
  EXPECT_NE(owner.message.find("Principal rendezvoused with no matching offer"), std::string::npos)
      << owner.message;
}

TEST_F(ConnectionBrokerTest, DiscoveryFailingBeforeTheFirstRequestReportsItself) {
  cloud->control(R"({"op":"service","name":"connection-broker","uri":null})");
  send();
  EXPECT_EQ(owner.code, "DSYNoService");
  EXPECT_EQ(count(*cloud, kTargetPath), 0);
  EXPECT_EQ(request->attempts(), 0);
}

TEST_F(ConnectionBrokerTest, TheLongPollTimeSetsTheRequestsTimeOut) {
  brokerServers(1);
  cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                 R"(","status":204,"delayMs":300})");
  for (uint32_t ms : {hosted::ConnectionBrokerRequest::kNoLongPoll, 45000u, 15000u}) {
    owner = BrokerOwner();
    request = std::make_unique<hosted::ConnectionBrokerRequest>(
        client->config.get(), discovery.get(), client->http.get(), &owner,
        "/1.6/connectivity/target", "GET", plat::MBuf());
    request->setLongPollMs(ms);
    request->start();
    ASSERT_TRUE(client->runUntil([&] { return request->current() != nullptr; }))
        << "waited for the request to be sent";
    int expected = ms == 45000u   ? 71250
                   : ms == 15000u ? 33750
                                  : int(hosted::hostedRequestTimeoutParam()) * 1000;
    EXPECT_EQ(request->current()->timeoutMs(), expected) << ms;
    ASSERT_TRUE(client->runUntil([&] { return owner.answered > 0; })) << "waited for the answer";
  }
}

TEST_F(ConnectionBrokerTest, DeletingTheRequestWhileLookingUpOrSendingReportsNothing) {
  brokerServers(1);
  cloud->control(R"({"op":"rule","path":")" + std::string(kTargetPath) + R"(","silence":true})");
  for (bool afterSend : {false, true}) {
    request = std::make_unique<hosted::ConnectionBrokerRequest>(
        client->config.get(), discovery.get(), client->http.get(), &owner,
        "/1.6/connectivity/target", "GET", plat::MBuf());
    request->start();
    if (afterSend)
      ASSERT_TRUE(client->runUntil([&] { return request->current() != nullptr; }))
          << "waited for the request to be sent";
    request.reset();
    client->runUntil([] { return false; }, 300);
    EXPECT_EQ(owner.answered, 0);
  }
}

// The connectivity check on an injected clock.

struct CheckOwner : hosted::HostedConnectivityCallback {
  void connectivityReady(const hosted::BedSeq& options) override {
    ready++;
    this->options = int(options.size());
  }
  void connectivityFailed(const hosted::HostedException& e) override {
    failed++;
    code = e.getErrorCode();
    message = e.msg();
  }
  int ready = 0, failed = 0, options = -1;
  std::string code, message;
};

class ConnectivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(
        cloud, CloudClient::Options{.secret = "s3cret", .clock = &clock});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
  }
  void TearDown() override {
    check.reset();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>();
    client.reset();
  }
  void make(int32_t timeoutMs) {
    check = std::make_unique<hosted::HostedConnectivity>("target", client->config, &owner,
                                                         client->http, discovery, timeoutMs);
  }
  // Every request answered and its answer taken in.
  void settle(int polls) {
    ASSERT_TRUE(client->runUntil([&] {
      return count(cloud, kTargetPath) == polls &&
             (!check->polling() || owner.ready || owner.failed);
    })) << "waited for poll "
        << polls << " to be answered";
    // The answer's processing finishes on the loop.
    client->runUntil([&] { return !check->polling() || owner.ready || owner.failed; });
  }
  // Moves the clock by ms in one-second steps, letting each poll finish.
  void advance(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 1000) {
      clock.advanceMs(1000);
      client->runTimers();
      client->runUntil([&] { return !check || !check->polling() || owner.ready || owner.failed; },
                       5000);
    }
  }

  plattest::FakeClock clock;
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  CheckOwner owner;
  std::unique_ptr<hosted::HostedConnectivity> check;
};

TEST_F(ConnectivityTest, PollsAreFortyFiveSecondsApartUntilTheDeadline) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kTargetPath) + R"(","status":204})");
  struct Case {
    int32_t deadlineMs;
    std::vector<int64_t> polls;  // seconds
    int64_t reportAt;
  };
  for (const Case& c : {Case{0, {0}, 45}, Case{10000, {0}, 45}, Case{120000, {0, 45, 90}, 135}}) {
    SCOPED_TRACE("deadline " + std::to_string(c.deadlineMs));
    cloud.control(R"({"op":"requests","clear":true})");
    owner = CheckOwner();
    make(c.deadlineMs);
    int64_t now = 0;
    check->start();
    int sent = 0;
    for (int64_t at : c.polls) {
      advance((at - now) * 1000 - (at > now ? 1000 : 0));
      EXPECT_EQ(count(cloud, kTargetPath), sent) << "before the poll at " << at << " s";
      if (at > now) advance(1000);
      now = at;
      settle(++sent);
      EXPECT_EQ(owner.failed + owner.ready, 0) << owner.code;
    }
    advance((c.reportAt - now) * 1000 - 1000);
    EXPECT_EQ(owner.failed, 0) << "reported before " << c.reportAt << " s";
    advance(1000);
    ASSERT_TRUE(client->runUntil([&] { return owner.failed > 0; }))
        << "waited for the time-out's report";
    EXPECT_EQ(owner.code, "CBPrincipalWaitTimeout");
    EXPECT_NE(owner.message.find("Timed out waiting for target principal"), std::string::npos);
    EXPECT_EQ(count(cloud, kTargetPath), sent) << "no poll after the deadline";
    EXPECT_EQ(owner.ready, 0);
    auto sentRequests = cloud.requests(kTargetPath);
    auto& first = sentRequests->get(0)->asObject();
    EXPECT_STREQ(first.get("query")->asString().c_str(), "wait=45");
    EXPECT_STREQ(first.get("method")->asString().c_str(), "GET");
    check.reset();
  }
}

TEST_F(ConnectivityTest, AnAnswerIsReportedAsItsOptions) {
  struct Case {
    const char* bed;
    int options;  // -1: a failure with code "BED"
  };
  const Case cases[] = {
      {R"({"cnn/connectivity-options":[]})", 0},
      {R"({"cnn/connectivity-options":[{"/type":"x"},{"/type":"y"}]})", 2},
      {R"({"cnn/other":[]})", -1},
      {R"({"cnn/connectivity-options":{"a":1}})", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bed);
    owner = CheckOwner();
    cloud.control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                  R"(","status":200,"times":1,"bed":)" + c.bed + "}");
    make(0);
    check->start();
    ASSERT_TRUE(client->runUntil([&] { return owner.ready || owner.failed; }))
        << "waited for the answer";
    if (c.options >= 0) {
      EXPECT_EQ(owner.ready, 1);
      EXPECT_EQ(owner.options, c.options);
    } else {
      EXPECT_EQ(owner.code, "BED");
    }
  }
  // Text instead of BED.
  owner = CheckOwner();
  cloud.control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                R"(","status":200,"times":1,"text":"hello"})");
  make(0);
  check->start();
  ASSERT_TRUE(client->runUntil([&] { return owner.ready || owner.failed; }));
  EXPECT_EQ(owner.code, "BED");
}

TEST_F(ConnectivityTest, OtherBrokerErrorsEndTheCheckAsTheyCame) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kTargetPath) + R"(","status":409})");
  make(120000);
  check->start();
  ASSERT_TRUE(client->runUntil([&] { return owner.failed > 0; })) << "waited for the failure";
  EXPECT_EQ(owner.code, "CBPrincipalHasLeft");
  EXPECT_EQ(count(cloud, kTargetPath), 1);
}

TEST_F(ConnectivityTest, ATargetThatIsPresentAnswersWithItsOptions) {
  // The double's own routing: a listener that polled moments ago is present.
  cloud.control(R"({"op":"presence","name":"target","present":true})");
  make(0);
  check->start();
  ASSERT_TRUE(client->runUntil([&] { return owner.ready || owner.failed; }))
      << "waited for the answer";
  EXPECT_EQ(owner.ready, 1) << owner.code;
  EXPECT_EQ(owner.options, 0);
}

TEST_F(ConnectivityTest, ATimeOutAboveAnHourIsLoweredToOne) {
  make(3600001);
  EXPECT_EQ(check->timeoutMs(), 3600000);
  make(INT32_MAX);
  EXPECT_EQ(check->timeoutMs(), 3600000);
  make(3600000);
  EXPECT_EQ(check->timeoutMs(), 3600000);
  make(0);
  EXPECT_EQ(check->timeoutMs(), 0);
}

TEST_F(ConnectivityTest, DeletingTheCheckWhilePollingOrWaitingReportsNothing) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kTargetPath) +
                R"(","status":204,"delayMs":200})");
  make(120000);
  check->start();
  EXPECT_TRUE(check->polling());
  ASSERT_TRUE(client->runUntil([&] { return count(cloud, kTargetPath) == 1; }))
      << "waited for the first poll to reach the broker";
  check.reset();
  client->runUntil([] { return false; }, 500);
  make(120000);
  check->start();
  settle(2);
  EXPECT_FALSE(check->polling());
  check.reset();
  advance(50000);
  EXPECT_EQ(owner.ready + owner.failed, 0);
  EXPECT_EQ(count(cloud, kTargetPath), 2);
}

}  // namespace
