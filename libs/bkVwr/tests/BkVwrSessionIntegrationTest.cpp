// A Beckon session on the technician's side, on an injected clock whose
// timers the test moves, against the cloud double's directory and
// rendezvous: the code, renewal, the join and rejoin times, the listener's
// retries, and the connectors that wait on one session in turn.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "bkVwr/BkVwrConnector.h"
#include "bkVwr/BkVwrSession.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/RfbOfferCallback.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "io/FdIo.h"
#include "io/IpResolver.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using bkVwr::BkVwrConnector;
using bkVwr::BkVwrSession;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;

struct TestOwner : BkVwrSession::Owner {
  vwr::CSession* viewerSession() override { return nullptr; }
  hosted::HostedOfferCallback* offerCallback() override { return &offers; }
  void displayCode(const char* c) override { codes.push_back(c); }
  void setDownloadUrl(const char* u) override { urls.push_back(u); }
  hosted::RfbOfferCallback offers{nullptr};
  std::vector<std::string> codes, urls;
};

// What a connector's attempt came to.
struct Attempt : io::IoConnected {
  void ioConnected(io::IoConnector*, io::Io* io) override {
    connected.reset(io);
    done = true;
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    auto* cloud = dynamic_cast<const hosted::HostedException*>(&e);
    code = cloud ? cloud->getErrorCode() : e.type();
    done = true;
  }
  std::unique_ptr<io::Io> connected;
  std::string code;
  bool done = false;
};

// One end of a socket pair, standing for the end user's cloud connection.
io::Io* endUserIo() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  return new io::FdIo(fds[0], true);
}

class BkSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setWall(plat::timeNow());
    cloud.start();
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.clock = &clock});
    creds.token = plat::SecureString(plat::String("technician-token"));
    services.accountConfig = client->config;
    services.capsClient.reset(new hostedremoteaccess::CapsClient(client->config, *client->http));
    services.credPdr = &creds;
    services.clock = &clock;
  }
  void TearDown() override {
    connectors.clear();
    session = plat::SharedPtr<BkVwrSession>();
    client->runUntil([] { return false; }, 200);
    services = BkVwrSession::Services();
    client.reset();
    io::IpResolverMgr::resetInstance();
  }
  void beckon(const std::string& json) { cloud.control(R"({"op":"beckon",)" + json.substr(1)); }
  void makeSession() { session.reset(new BkVwrSession(&owner, "team-1", services)); }
  // A new connector of the session, connecting.
  Attempt& connect() {
    attempts.push_back(std::make_unique<Attempt>());
    connectors.push_back(std::make_unique<BkVwrConnector>(session));
    connectors.back()->connect(attempts.back().get());
    return *attempts.back();
  }
  // Whether the double sees the session's viewer principal polling.
  bool polling(const char* principal = "bk-viewer-1") {
    auto listeners = cloud.control(R"({"op":"polls"})")->get("listeners");
    auto l = listeners->asObject().find(principal);
    return l.get() && l->asObject().get("polling")->kind() == plat::JsonKind::kBool &&
           l->asObject().get("polling")->asBool().value();
  }
  int renewals(const std::string& id) {
    auto s = cloud.control(R"({"op":"beckon"})")->get("sessions")->asObject().get(id.c_str());
    return static_cast<int>(s->asObject().get("renewals")->asNumber().value());
  }
  // Moves the clock a little past the timer's deadline: the deadline comes
  // from the service's times through the offset of its Date header, which
  // has whole seconds, so it lies up to a second later than the times say.
  void advancePast(const plat::AbsoluteTimer& timer) {
    ASSERT_TRUE(timer.isRunning()) << "the timer was not started";
    const int64_t ms = (timer.deadline() - clock.timeNow()) / plat::kTicksPerMs;
    client->advance(clock, int32_t(std::max<int64_t>(ms, 0) + 100));
  }
  void waitForCode() {
    ASSERT_TRUE(client->runUntil([&] { return !owner.codes.empty(); }))
        << "waited for the session's code";
  }

  plattest::FakeClock clock;
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;
  BkVwrSession::Services services;
  TestOwner owner;
  plat::SharedPtr<BkVwrSession> session;
  std::vector<std::unique_ptr<Attempt>> attempts;
  std::vector<std::unique_ptr<BkVwrConnector>> connectors;
};

// The first connector starts the session: the code and download address
// reach the engine, the viewer principal listens, and at "renewFrom" the
// principal is renewed in the same configuration, the listener kept.
TEST_F(BkSessionTest, TheCodeArrivesAndRenewalKeepsTheListener) {
  beckon(R"({"renewFromSecs":3})");
  makeSession();
  Attempt& first = connect();
  waitForCode();
  EXPECT_EQ(owner.codes[0].size(), 9u);
  EXPECT_EQ(owner.urls, std::vector<std::string>{"https://beckon.example.com/download"});
  EXPECT_EQ(session->state(), BkVwrSession::SESSION_ACTIVE);
  client->advance(clock, 100);
  ASSERT_TRUE(client->runUntil([&] { return polling(); })) << "waited for the listener's poll";
  hosted::HostedRendezvous* listener = session->listener();
  const std::string token = session->principalConfig()->accessToken();
  EXPECT_STREQ(session->principalConfig()->principalName(), "bk-viewer-1");

  advancePast(session->renewTimer());
  const std::string id = session->sessionId();
  ASSERT_TRUE(client->runUntil([&] { return renewals(id) == 1; })) << "waited for the renewal";
  ASSERT_TRUE(client->runUntil([&] { return token != session->principalConfig()->accessToken(); }))
      << "waited for the renewed token";
  EXPECT_EQ(session->listener(), listener);
  EXPECT_TRUE(session->renewTimer().isRunning());
  EXPECT_FALSE(first.done) << "the connector waits for the end user";

  session->ioAccept(endUserIo());
  EXPECT_TRUE(first.connected) << first.code;
  EXPECT_FALSE(session->joinTimer().isRunning());
}

// Nobody joined by "joinBy": the session fails for good, and every later
// connector fails at once with the same error.
TEST_F(BkSessionTest, NobodyJoiningBeforeJoinByFailsTheSession) {
  beckon(R"({"joinBySecs":2})");
  makeSession();
  Attempt& first = connect();
  waitForCode();
  EXPECT_FALSE(first.done);
  advancePast(session->joinTimer());
  ASSERT_TRUE(client->runUntil([&] { return first.done; })) << "waited for the join time";
  EXPECT_EQ(first.code, "DIRBkSessionNotJoined");
  EXPECT_EQ(session->state(), BkVwrSession::SESSION_FAILED);
  EXPECT_EQ(session->listener(), nullptr);
  EXPECT_STREQ(session->error()->getErrorCode(), "DIRBkSessionNotJoined");
  Attempt& again = connect();
  client->advance(clock, 100);
  EXPECT_EQ(again.code, "DIRBkSessionNotJoined");
}

// Later connectors of the same session wait up to 60 s for the end user to
// come back; one that arrives while none waits is kept for the next.
TEST_F(BkSessionTest, ARejoinWorksWithinItsTimeAndFailsAfter) {
  makeSession();
  Attempt& first = connect();
  waitForCode();
  session->ioAccept(endUserIo());
  ASSERT_TRUE(first.connected);
  EXPECT_EQ(session->connector(), nullptr);

  Attempt& inside = connect();
  client->advance(clock, 100);
  EXPECT_TRUE(connectors.back()->waitingForRejoin());
  client->advance(clock, 59000);
  EXPECT_FALSE(inside.done) << inside.code;
  session->ioAccept(endUserIo());
  EXPECT_TRUE(inside.connected);

  Attempt& outside = connect();
  client->advance(clock, 60500);
  EXPECT_EQ(outside.code, "DIRBkSessionNotReconnected");
  EXPECT_EQ(session->state(), BkVwrSession::SESSION_ACTIVE) << "the session lives on";

  session->ioAccept(endUserIo());
  EXPECT_TRUE(session->hasPendingIo());
  Attempt& next = connect();
  client->advance(clock, 100);
  EXPECT_TRUE(next.connected) << "the waiting connection is taken at once";
  EXPECT_FALSE(session->hasPendingIo());
  // One connector at a time.
  connect();
  client->advance(clock, 100);
  BkVwrConnector second(session);
  EXPECT_THROW(session->setConnector(&second), plat::Exception);
}

// A refused poll stops the listener; it is made again after 5 s, then
// 10 s, each delay capped by the longest delay the service names.
TEST_F(BkSessionTest, RendezvousFailuresRetryWithBackoffUpToTheCap) {
  // The longest delay comes with the package's built-in bootstrap document.
  const std::string package =
      cloud.control(R"({"op":"writePackage","bootstrap":{"maxBackoffSecs":8}})")
          ->get("path")
          ->asString()
          .c_str();
  services = BkVwrSession::Services();
  client.reset();
  client = std::make_unique<CloudClient>(cloud,
                                         CloudClient::Options{.package = package, .clock = &clock});
  services.accountConfig = client->config;
  services.capsClient.reset(new hostedremoteaccess::CapsClient(client->config, *client->http));
  services.credPdr = &creds;
  services.clock = &clock;
  cloud.control(
      R"({"op":"rule","path":"/rendezvous/1.6/peer","method":"POST","status":403,"times":3})");
  plat::test::LogCapture log("BkVwrSession");
  makeSession();
  connect();
  waitForCode();
  std::vector<std::string> retries;
  auto collect = [&] {
    retries.clear();
    for (const std::string& t : log.textsFrom("BkVwrSession"))
      if (t.rfind("Retrying rendezvous in ", 0) == 0) retries.push_back(t);
  };
  for (size_t n = 1; n <= 3; n++) {
    ASSERT_TRUE(client->runUntil([&] {
      client->advance(clock, 200);
      collect();
      return retries.size() >= n;
    })) << "waited for retry "
        << n;
  }
  EXPECT_EQ(retries,
            (std::vector<std::string>{"Retrying rendezvous in 5s", "Retrying rendezvous in 8s",
                                      "Retrying rendezvous in 8s"}));
  ASSERT_TRUE(client->runUntil([&] {
    client->advance(clock, 200);
    return polling();
  })) << "waited for the listener to poll after the refusals";
  EXPECT_EQ(session->state(), BkVwrSession::SESSION_ACTIVE);
}

}  // namespace
