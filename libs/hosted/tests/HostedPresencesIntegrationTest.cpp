// The presence monitor against the cloud double: its own routing for a
// principal that comes and goes, and answers set by rules for the cases the
// service rarely gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "hosted/Bed.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedPresences.h"
#include "plat/Json.h"

namespace {

using hosted::PrincipalPresence;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;

constexpr const char* kPath = "/broker/1.6/connectivity";

const char* name(PrincipalPresence p) {
  switch (p) {
    case PrincipalPresence::Present:
      return "present";
    case PrincipalPresence::Absent:
      return "absent";
    default:
      return "indeterminate";
  }
}

struct Listener : hosted::HostedPresencesCallback {
  void presenceChanged(const char* principal, PrincipalPresence state) override {
    events.push_back(std::string(principal) + " " + name(state));
  }
  std::vector<std::string> events;
};

class HostedPresencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    // Polls whose states match are answered after 300 ms rather than 30 s.
    cloud.control(R"({"op":"polls","maxMs":300})");
    client = std::make_unique<CloudClient>(
        cloud, CloudClient::Options{.secret = "s3cret", .clock = &clock});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
    monitor = std::make_unique<hosted::HostedPresences>(client->config, &listener, client->http,
                                                        discovery);
  }
  void TearDown() override {
    monitor.reset();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>();
    client.reset();
  }

  int sent() { return cloud.requests(kPath)->size(); }
  // The body of request n (from 0) as compact JSON text (the names hold
  // no blanks).
  std::string body(int n) {
    auto r = cloud.requests(kPath)->get(n)->asObject().get("body");
    std::string text = plat::JsonValue::toString(*r).c_str();
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  }
  void answer(const std::string& bed, const std::string& extra = "") {
    cloud.control(R"({"op":"rule","path":")" + std::string(kPath) +
                  R"(","method":"POST","status":200,"times":1,"bed":)" + bed + extra + "}");
  }
  void waitFor(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(client->runUntil(done)) << "waited for " << what;
  }
  void waitEvents(size_t n) {
    ASSERT_TRUE(client->runUntil([&] { return listener.events.size() >= n; }))
        << "waited for " << n << " presence reports";
  }
  void runFor(int ms) {
    client->runUntil([] { return false; }, ms);
  }

  plattest::FakeClock clock;
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  Listener listener;
  std::unique_ptr<hosted::HostedPresences> monitor;
};

TEST_F(HostedPresencesTest, APrincipalThatComesAndGoesIsReportedEachTime) {
  monitor->monitor("alice", true);
  waitEvents(1);
  EXPECT_EQ(listener.events[0], "alice absent");
  // The first request names alice without a state, the next with hers.
  EXPECT_EQ(body(0), R"({"any/wait":30,"cnn/presence-tests":[{"any/name":"alice"}]})");
  waitFor([&] { return sent() >= 2; }, "the second request");
  EXPECT_EQ(body(1),
            R"({"any/wait":30,"cnn/presence-tests":[{"any/name":"alice","cnn/present":false}]})");
  EXPECT_EQ(monitor->getConnectivityOptions("alice"), nullptr);

  cloud.control(R"({"op":"presence","name":"alice","present":true})");
  waitEvents(2);
  EXPECT_EQ(listener.events[1], "alice present");
  const hosted::BedSeq* options = monitor->getConnectivityOptions("alice");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->size(), 0u);

  cloud.control(R"({"op":"presence","name":"alice","present":false})");
  waitEvents(3);
  EXPECT_EQ(listener.events[2], "alice absent");
  EXPECT_EQ(monitor->getConnectivityOptions("alice"), nullptr);
  EXPECT_EQ(monitor->getConnectivityOptions("nobody"), nullptr);
}

TEST_F(HostedPresencesTest, AddingAMonitoredPrincipalSendsNothing) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  waitFor([&] { return monitor->polling() && sent() == 1; }, "the first request");
  monitor->monitor("alice", true);
  EXPECT_TRUE(monitor->polling());
  runFor(300);
  EXPECT_EQ(sent(), 1);
  EXPECT_TRUE(listener.events.empty());
}

TEST_F(HostedPresencesTest, ANewPrincipalDiscardsTheRequestInFlight) {
  // The first request's answer comes late and says alice is present; it is
  // never read, because bob's arrival replaced that request.
  answer(R"({"cnn/presences":[{"any/name":"alice","cnn/present":true}]})", R"(,"delayMs":400)");
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  waitFor([&] { return sent() == 1; }, "the first request");
  ASSERT_TRUE(monitor->polling());
  monitor->monitor("bob", true);
  EXPECT_FALSE(monitor->polling());
  waitFor([&] { return sent() == 2; }, "the request naming both");
  EXPECT_EQ(body(1),
            R"({"any/wait":30,"cnn/presence-tests":[{"any/name":"alice"},{"any/name":"bob"}]})");
  runFor(800);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(monitor->state("alice"), PrincipalPresence::Indeterminate);
}

TEST_F(HostedPresencesTest, RemovingTheLastPrincipalDropsTheRequest) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  waitFor([&] { return monitor->polling(); }, "the request");
  monitor->monitor("alice", false);
  EXPECT_FALSE(monitor->polling());
  EXPECT_EQ(monitor->size(), 0u);
  clock.advanceMs(10000);
  client->runTimers();
  runFor(200);
  EXPECT_EQ(sent(), 1);
  EXPECT_TRUE(listener.events.empty());
}

TEST_F(HostedPresencesTest, AnAnswerWithoutPresenceRetriesAfterFiveSeconds) {
  answer(
      R"({"cnn/presences":[{"any/name":"alice","cnn/present":false},{"any/name":"bob","cnn/present":true}]})");
  answer(R"({"cnn/presences":[{"any/name":"alice"},{"any/name":"carol","cnn/present":true}]})");
  answer(R"({"cnn/presences":[]})");
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  plat::test::LogCapture log("HostedPresences");
  monitor->monitor("alice", true);
  monitor->monitor("bob", true);
  waitEvents(2);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"alice absent", "bob present"}));
  // The second answer: alice without a presence (bob not named, carol not
  // monitored): alice becomes indeterminate, nobody is removed, and the
  // next request waits five seconds.
  waitEvents(3);
  EXPECT_EQ(listener.events[2], "alice indeterminate");
  EXPECT_TRUE(monitor->monitoring("alice"));
  EXPECT_EQ(monitor->state("bob"), PrincipalPresence::Present);
  EXPECT_FALSE(monitor->monitoring("carol"));
  runFor(300);
  EXPECT_EQ(sent(), 2);
  clock.advanceMs(4900);
  client->runTimers();
  runFor(200);
  EXPECT_EQ(sent(), 2);
  clock.advanceMs(100);
  client->runTimers();
  waitFor([&] { return sent() == 3; }, "the retry");
  // Its request names alice without a state and bob as present.
  EXPECT_EQ(
      body(2),
      R"({"any/wait":30,"cnn/presence-tests":[{"any/name":"alice"},{"any/name":"bob","cnn/present":true}]})");
  // An empty sequence also retries.
  waitFor([&] { return !monitor->polling() && sent() == 3; }, "the empty answer");
  runFor(200);
  EXPECT_EQ(sent(), 3);
  bool retried = false;
  for (const std::string& l : log.textsFrom("HostedPresences"))
    if (l == "Presence information not available; retrying in 5000ms") retried = true;
  EXPECT_TRUE(retried);
}

TEST_F(HostedPresencesTest, APrincipalWithoutPresenceBesideOneWithIsRemoved) {
  answer(
      R"({"cnn/presences":[{"any/name":"alice","cnn/present":true},{"any/name":"bob","cnn/present":false}]})");
  answer(R"({"cnn/presences":[{"any/name":"alice","cnn/present":true},{"any/name":"bob"}]})");
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  monitor->monitor("bob", true);
  waitEvents(3);
  EXPECT_EQ(listener.events,
            (std::vector<std::string>{"alice present", "bob absent", "bob indeterminate"}));
  EXPECT_FALSE(monitor->monitoring("bob"));
  EXPECT_TRUE(monitor->monitoring("alice"));
  // The next request goes at once and names alice alone.
  waitFor([&] { return sent() == 3; }, "the next request");
  EXPECT_EQ(body(2),
            R"({"any/wait":30,"cnn/presence-tests":[{"any/name":"alice","cnn/present":true}]})");
}

TEST_F(HostedPresencesTest, OptionsStayWithAPresentPrincipalAndGoWithAnAbsentOne) {
  const std::string options =
      R"("cnn/principal-connectivity":{"cnn/connectivity-options":[{"/type":"t","rns/rendezvous-uri":"u"}]})";
  answer(R"({"cnn/presences":[{"any/name":"alice","cnn/present":true,)" + options +
         R"(},{"any/name":"bob","cnn/present":true,)" + options + "}]}");
  answer(
      R"({"cnn/presences":[{"any/name":"alice","cnn/present":true},{"any/name":"bob","cnn/present":false}]})");
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  monitor->monitor("bob", true);
  waitEvents(2);
  ASSERT_NE(monitor->getConnectivityOptions("bob"), nullptr);
  waitEvents(3);
  EXPECT_EQ(listener.events[2], "bob absent");
  const hosted::BedSeq* kept = monitor->getConnectivityOptions("alice");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), 1u);
  EXPECT_EQ(monitor->getConnectivityOptions("bob"), nullptr);
}

TEST_F(HostedPresencesTest, AFailureStopsAndReportsEveryKnownStateOnce) {
  struct Case {
    std::string rule;
    const char* log;
  };
  const Case cases[] = {
      {R"("status":500)", "Could not determine Presence information: "},
      {R"("status":200,"bed":{"cnn/presences":[{"cnn/present":true}]})",
       "Illegal Connection-Broker service data: "},
      {R"("status":200,"bed":{"cnn/presences":{}})", "Illegal Connection-Broker service data: "},
      {R"("status":200,"text":"not bed")", "Illegal Connection-Broker service data: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    cloud.control(R"({"op":"clearRules"})");
    listener.events.clear();
    monitor = std::make_unique<hosted::HostedPresences>(client->config, &listener, client->http,
                                                        discovery);
    answer(
        R"({"cnn/presences":[{"any/name":"alice","cnn/present":true},{"any/name":"bob","cnn/present":false},{"any/name":"carol"}]})");
    // carol, never known, goes from the list unreported.
    cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","times":1,)" + c.rule +
                  "}");
    plat::test::LogCapture log("HostedPresences");
    monitor->monitor("alice", true);
    monitor->monitor("bob", true);
    monitor->monitor("carol", true);
    waitEvents(4);
    runFor(200);
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"alice present", "bob absent", "alice indeterminate",
                                        "bob indeterminate"}));
    EXPECT_FALSE(monitor->polling());
    bool logged = false;
    for (const std::string& l : log.textsFrom("HostedPresences"))
      if (l.rfind(c.log, 0) == 0) logged = true;
    EXPECT_TRUE(logged);
    // Stopped: nothing more goes out until a new principal is added.
    int before = sent();
    clock.advanceMs(10000);
    client->runTimers();
    runFor(200);
    EXPECT_EQ(sent(), before);
    EXPECT_TRUE(monitor->monitoring("alice"));
  }
}

TEST_F(HostedPresencesTest, ClearForgetsEveryoneAndCancelKeepsThem) {
  cloud.control(R"({"op":"rule","path":")" + std::string(kPath) + R"(","silence":true})");
  monitor->monitor("alice", true);
  waitFor([&] { return monitor->polling(); }, "the request");
  monitor->cancel();
  EXPECT_FALSE(monitor->polling());
  EXPECT_TRUE(monitor->monitoring("alice"));
  monitor->clear();
  EXPECT_EQ(monitor->size(), 0u);
  EXPECT_TRUE(listener.events.empty());
}

}  // namespace
