// The rendezvous listener against the cloud double: its poll time on a
// clock that moves only when told, the answers that stop or move it, the
// fate of pending incoming connections, and the properties a connection
// gets from its peer's attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "RendezvousListener.h"
#include "UdpResponder.h"
#include "V5ServerSuite.h"
#include "hosted/Bed.h"
#include "hosted/HostedRequest.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIoConnector.h"
#include "native/HostedRendezvous.h"
#include "plat/Base64.h"
#include "plat/Json.h"
#include "rfb/CipherSuites.h"

namespace {

using hosted::HostedIo;
using hosted::HostedRendezvous;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::RendezvousListener;

// The double files its request log and its scripted answers under this path, so counting polls and
// answering them both depend on it.
constexpr const char* kPoll = "/rendezvous/1.6/peer";
constexpr const char* kCompleteRelay = "rendezvous/peer/complete-data-relay-offer-action";
constexpr const char* kRelayConnect = "data-relay/channel/data-relay-connect-action";

// The connecting session's end: the connection, or why there is none.
struct Session : io::IoConnected {
  // Takes ownership of the connection. The parameter hides the member of the same name, hence
  // this->.
  void ioConnected(io::IoConnector*, io::Io* io) override { this->io.reset(io); }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { error = e.msg(); }
  std::unique_ptr<io::Io> io;
  std::string error;
};

bool logged(const plat::test::LogCapture& log, const std::string& text) {
  for (const std::string& l : log.lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class HostedRendezvousTest : public ::testing::Test {
 protected:
  void SetUp() override { cloud.start(); }
  // The poll answers are recorded while the listener still exists. The loop then runs for 100 ms,
  // its condition being always false, so that work left over from the listener can finish before
  // the client that owns the loop goes. The null checks cover tests that drop the listener
  // themselves.
  void TearDown() override {
    if (listener) listener->recordPollAnswers();
    listener.reset();
    if (client) client->runUntil([] { return false; }, 100);
    client.reset();
  }

  // The client's loop (on the fake clock when asked) and a listener on it.
  void make(RendezvousListener::Options options = {}, bool fakeClock = false) {
    // The client is made once and kept by later calls, so the choice of clock in a test's first
    // call holds for that client from then on.
    if (!client)
      client = std::make_unique<CloudClient>(
          cloud, CloudClient::Options{.principal = "viewer-one",
                                      .secret = "s3cret",
                                      .clock = fakeClock ? &clock : nullptr});
    if (fakeClock) options.clock = &clock;
    // The new listener is built before the assignment destroys the old one. Tests that call make
    // again therefore reset the listener first, so that two never poll side by side.
    listener = std::make_unique<RendezvousListener>(cloud, options);
    listener->start();
  }

  // Counts what the double has logged since its log was last cleared, so poll numbers start again
  // at 1 after a clear.
  int polls() { return cloud.requests(kPoll)->size(); }
  // The index counts from 0, unlike in waitOpenPoll. The returned reference points into the array
  // held in bodies and is valid only until the next call replaces that array.
  const plat::JsonObject& pollBody(int i) {
    bodies = cloud.requests(kPoll);
    return bodies->get(i)->asObject().get("body")->asObject();
  }
  int64_t pollSecs(int i) { return pollBody(i).get("rns/poll-timeout-secs")->asNumber().value(); }
  // The correlation id of the completion offer in poll i.
  int64_t relayCorrelation(int i) {
    return pollBody(i)
        .get("rns/data-relay-offer")
        ->asObject()
        .get("rns/correlation-id")
        ->asNumber()
        .value();
  }
  // Waits for poll n (counted from 1) to be open at the double.
  void waitOpenPoll(int n) {
    // The count alone is not enough, since a logged poll may already have been answered. A failed
    // ASSERT returns from this helper only; the test body goes on.
    ASSERT_TRUE(client->runUntil([&] { return polls() >= n && listener->present(); }))
        << "waited for poll " << n << " to be open; " << polls() << " so far";
  }
  void release() { cloud.control(R"({"op":"polls","release":true})"); }
  void hold(bool on) {
    cloud.control(std::string(R"({"op":"polls","hold":)") + (on ? "true" : "false") + "}");
  }
  // The next answer to a poll: a status, and a body in the BED's JSON form.
  void answer(const std::string& bed, int status = 200) {
    // Each call adds a rule good for one poll, and several wait in line. A rule does not touch a
    // poll that is already held: after answer and release the held poll n ends, poll n+1 gets the
    // scripted answer, and n+2 is the next to be held. That is why the tests wait for every second
    // number.
    cloud.control(R"({"op":"rule","path":")" + std::string(kPoll) + R"(","times":1,"status":)" +
                  std::to_string(status) + (bed.empty() ? "" : R"(,"bed":)" + bed) + "}");
  }
  // The port is the double's real relay port, but the session id and secret are fixed and were not
  // issued by the double. One test finds this text inside a connect action and replaces it, so
  // relayConnect must embed it unchanged.
  std::string relayEnd() {
    return R"({"any/port":)" + std::to_string(cloud.relayPort()) +
           R"(,"any/ip-address":{"$opaque":"fwAAAQ=="},)"
           R"("rly/session-id":{"$opaque":"AAAAAAAAAAAAAAAAAAAAAA=="},)"
           R"("rly/shared-secret":{"$opaque":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="}})";
  }
  // End "a" of a new session at the double's relay.
  std::string liveRelayEnd() {
    auto answer = cloud.control(R"({"op":"relay","newSession":true})");
    auto& end = answer->get("session")->asObject().get("a")->asObject();
    // The control channel gives the ids in hex, while opaque values in the BED's JSON form are
    // base64.
    auto b64 = [](const char* hex) {
      std::vector<uint8_t> bin;
      for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bin.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
      return std::string(plat::base64Encode(bin.size(), bin.data()).c_str());
    };
    return R"({"any/port":)" + std::to_string(cloud.relayPort()) +
           R"(,"any/ip-address":{"$opaque":"fwAAAQ=="},"rly/session-id":{"$opaque":")" +
           b64(end.get("sessionId")->asString().c_str()) +
           R"("},"rly/shared-secret":{"$opaque":")" + b64(end.get("secret")->asString().c_str()) +
           R"("}})";
  }
  // The id must be the one the listener put into its own offer, read back with relayCorrelation,
  // for the action to find its pending connection. Without the address the action is well formed
  // but has no relay channel to open.
  std::string relayConnect(int64_t id, const char* from = "viewer-one", bool address = true) {
    return std::string(R"({"/type":")") + kRelayConnect + R"(","rns/from-principal-name":")" +
           from + R"(","rns/correlation-id":)" + std::to_string(id) +
           (address ? R"(,"rly/channel-end-address":)" + relayEnd() : "") +
           R"(,"any/attributes":[{"/type":"connection-broker/common/user-data",)"
           R"("cnn/user-name":"viewer-one"}]})";
  }
  // This id names the other side's request. The listener answers it with an offer under a
  // correlation id of its own, so the two numbers are not interchangeable.
  std::string completeRelay(int id) {
    return std::string(R"({"/type":")") + kCompleteRelay + R"(","rns/complete-correlation-id":)" +
           std::to_string(id) + "}";
  }
  // The poll time is part of each answer because the listener stops with a BED error when it is
  // missing.
  std::string actions(const std::vector<std::string>& list) {
    std::string s = R"({"rns/poll-timeout-secs":30,"rns/actions":[)";
    for (size_t i = 0; i < list.size(); i++) s += (i ? "," : "") + list[i];
    return s + "]}";
  }

  // The order of the members matters: they are destroyed from last to first, so the listener and
  // the client go before the clock and the double they refer to.
  CloudDouble cloud;
  plattest::FakeClock clock;
  std::unique_ptr<CloudClient> client;
  std::unique_ptr<RendezvousListener> listener;
  plat::SharedPtr<plat::JsonArray> bodies;
};

TEST_F(HostedRendezvousTest, PollTimeGrowsInFiveSecondStepsAndShrinksAfterATimeOut) {
  hold(true);
  make({}, true);
  // Each poll held to its end on the clock, then answered.
  std::vector<int64_t> asked;
  // From 30 to 240 in steps of 5 is 43 polls, and two more at 240 show that the growth stops
  // there, which makes 45.
  for (int n = 1; n <= 45; n++) {
    waitOpenPoll(n);
    asked.push_back(pollSecs(n - 1));
    // The clock moves by exactly the time asked for, so the answer comes at the poll's end. Only a
    // poll that lasted this long lets the next one grow.
    clock.advanceMs(asked.back() * 1000);
    release();
  }
  std::vector<int64_t> expected;
  for (int s = 30; s <= 240; s += 5) expected.push_back(s);
  expected.push_back(240);
  expected.push_back(240);
  EXPECT_EQ(asked, expected);
  // An answer well before the end leaves the time as it is.
  waitOpenPoll(46);
  EXPECT_EQ(pollSecs(45), 240);
  clock.advanceMs(1000);
  release();
  waitOpenPoll(47);
  EXPECT_EQ(pollSecs(46), 240);
  // A 240 s poll that times out without an answer: the next asks for 180.
  plat::test::LogCapture log("HostedRendezvous");
  // Nothing is released here: 270.1 s pass on the clock and the request runs into its own time
  // limit. The next poll asks for 180, three quarters of 240.
  clock.advanceMs(240000 + 15000 + 15000 + 100);
  waitOpenPoll(48);
  EXPECT_EQ(pollSecs(47), 180);
  EXPECT_TRUE(logged(log, "Retrying with shorter poll; request timed out"));
  EXPECT_TRUE(listener->failures.empty());
  // One time-out shortens only the next poll; the upper limit stays until a second one at about
  // the same length.
  EXPECT_EQ(listener->rendezvous()->maxPollSecs(), 240);

  // Up to 240 again and a second time-out to about the same length: that
  // length becomes the most a poll asks for.
  int n = 48;
  // Starts at poll 48, which is already open with 180 s, and ends with the 240 s poll, number 60,
  // still held. n is then 61, the number of the poll that follows the time-out.
  for (int64_t secs = 180; secs <= 240; secs += 5, n++) {
    waitOpenPoll(n);
    ASSERT_EQ(pollSecs(n - 1), secs);
    if (secs < 240) {
      clock.advanceMs(secs * 1000);
      release();
    }
  }
  clock.advanceMs(240000 + 15000 + 15000 + 100);
  waitOpenPoll(n);
  EXPECT_EQ(pollSecs(n - 1), 180);
  EXPECT_EQ(listener->rendezvous()->maxPollSecs(), 180);
  // This poll is held to its end, which would have led to 185 before. It stays at 180 because that
  // is now the limit.
  clock.advanceMs(180000);
  release();
  waitOpenPoll(n + 1);
  EXPECT_EQ(pollSecs(n), 180);

  // A fresh listener at 30, 35, 40 s; a 40 s poll that times out is a
  // network error, not a reason to shorten.
  listener->stop();
  listener->start();
  // Poll n+1 was open when the listener stopped, so the restarted one begins with n+2.
  const int first = n + 2;
  for (n = first; n < first + 3; n++) {
    waitOpenPoll(n);
    // The third poll, at 40 s, is left open so that it can time out below.
    if (n < first + 2) {
      clock.advanceMs(pollSecs(n - 1) * 1000);
      release();
    }
  }
  EXPECT_EQ(pollSecs(first - 1), 30);
  EXPECT_EQ(pollSecs(first + 1), 40);
  // Remembered so that the search below sees only the state changes caused by this time-out, not
  // those of the start.
  size_t states = listener->states.size();
  clock.advanceMs(40000 + 10000 + 15000 + 100);
  ASSERT_TRUE(client->runUntil([&] {
    return logged(log, "Retrying Rendezvous with secondary server; network error");
  })) << "waited for the move to another server";
  EXPECT_NE(std::find(listener->states.begin() + long(states), listener->states.end(), 0u),
            listener->states.end());
  EXPECT_TRUE(listener->failures.empty());
}

TEST_F(HostedRendezvousTest, AnswersThatStopMoveOrKeepTheListener) {
  // Only the scripted first answer comes back. The second poll is held, which keeps a surviving
  // listener from polling on while its case is checked.
  hold(true);
  struct Case {
    const char* what;
    std::string bed;
    int status;
    const char* code;  // the failure's code; null: it keeps going
    const char* text;  // in the failure's message
    const char* logLine;
  };
  const std::string co = R"({"/type":"rendezvous/peer/complete-offer-action",)"
                         R"("rns/complete-correlation-id":5})";
  const Case cases[] = {
      {"keep-alive", R"({"rns/poll-timeout-secs":30})", 200, nullptr, nullptr, nullptr},
      {"no poll time", R"({"rns/actions":[]})", 200, "BED", "rns/poll-timeout-secs",
       "Illegal Rendezvous service data"},
      {"two complete offers", actions({co, co}), 200, "GeneralError",
       "Invalid action 'rendezvous/peer/complete-offer-action'", nullptr},
      {"refresh", actions({R"({"/type":"rendezvous/peer/refresh-rendezvous-action"})"}), 200,
       "GeneralError", "Invalid action 'rendezvous/peer/refresh-rendezvous-action'", nullptr},
      {"not BED", "", 200, "BED", "", "Illegal Rendezvous service data"},
      {"409", "", 409, "RDVDuplicatePrincipal",
       "Stopped listening due to another listener using the same principal", nullptr},
      {"401", "", 401, "HTTPUnauthorized", "", nullptr},
      {"410", "", 410, nullptr, nullptr, "Rendezvous service has moved, restarting Discovery"},
      // The double has one rendezvous server: the next lookup excludes it.
      {"500", "", 500, nullptr, nullptr, "Retrying Rendezvous with secondary server"},
      {"503", "", 503, nullptr, nullptr, "Retrying Rendezvous with secondary server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old listener goes first, then the leftover rules and the request log, so that neither
    // its polls nor an unused answer count towards the next case.
    listener.reset();
    cloud.control(R"({"op":"clearRules"})");
    cloud.control(R"({"op":"requests","clear":true})");
    // The body is plain text under the BED content type, so the refusal comes from decoding it and
    // not from its declared type.
    if (std::string(c.what) == "not BED")
      cloud.control(
          R"({"op":"rule","path":")" + std::string(kPoll) +
          R"(","times":1,"status":200,"text":"hello","contentType":"application/vnd.tessaly.bed"})");
    else
      answer(c.bed, c.status);
    // In place before make, so that lines logged during the very first poll are caught.
    plat::test::LogCapture log("HostedRendezvous");
    make();
    const std::string lookup = "/discovery/1.6/service/rendezvous";
    if (c.code) {
      ASSERT_TRUE(client->runUntil([&] { return !listener->failures.empty(); }))
          << "waited for the listener to stop";
      const std::string& f = listener->failures[0];
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the code.
      EXPECT_EQ(f.rfind(std::string(c.code) + ": ", 0), 0u) << f;
      EXPECT_NE(f.find(c.text), std::string::npos) << f;
      EXPECT_EQ(listener->rendezvous()->state(), HostedRendezvous::kStopped);
      EXPECT_EQ(listener->polls, 0);
    } else if (c.status == 500 || c.status == 503) {
      // Looks at the latest lookup only: the one at start-up is also in the log, and it is the PUT
      // that carries the excluded server.
      ASSERT_TRUE(client->runUntil([&] {
        auto r = cloud.requests(lookup);
        return r->size() > 0 &&
               r->get(r->size() - 1)->asObject().get("method")->asString().c_str() ==
                   std::string("PUT");
      })) << "waited for a lookup that excludes the failed server";
      EXPECT_EQ(listener->states[0], HostedRendezvous::kPolling);
      EXPECT_NE(std::find(listener->states.begin(), listener->states.end(),
                          uint32_t(HostedRendezvous::kLookingUp)),
                listener->states.end());
    } else {
      // The next poll goes out: at once after an answer, after discovery
      // otherwise.
      ASSERT_TRUE(client->runUntil([&] { return polls() >= 2; })) << "waited for the second poll";
      // The streamed element is evaluated only when the check fails, that is when the list is not
      // empty.
      EXPECT_TRUE(listener->failures.empty()) << listener->failures[0];
      // An accepted answer counts as a finished poll; the 410 moves the listener without being
      // counted.
      EXPECT_EQ(listener->polls, c.status == 200 ? 1 : 0);
    }
    if (c.logLine) EXPECT_TRUE(logged(log, c.logLine));
  }
}

TEST_F(HostedRendezvousTest, PendingConnectionsLateDoubledAndBeyondTheLimit) {
  hold(true);
  plat::test::LogCapture log("HostedRendezvous");
  // A connect action that comes 10 s after its completion finds nothing.
  answer(actions({completeRelay(1)}));
  make({}, true);
  waitOpenPoll(2);
  // Index 1 is poll 2, the one that carries the offer made in reply to the completion request in
  // the first answer.
  const int64_t late = relayCorrelation(1);
  EXPECT_FALSE(
      pollBody(1).get("rns/data-relay-offer")->asObject().get("rns/partial")->asBool().value());
  EXPECT_EQ(listener->rendezvous()->pendingConnections(), 1u);
  // Just past the 10 s for which a pending connection waits for its connect action, so it has been
  // dropped when the action arrives with poll 3.
  clock.advanceMs(10100);
  answer(actions({relayConnect(late)}));
  release();
  waitOpenPoll(4);
  EXPECT_TRUE(logged(log, "Dropping pending connection (DataRelayConnectAction did not arrive)"));
  EXPECT_TRUE(logged(log, "Ignoring DataRelayConnectAction with no pending offer"));
  EXPECT_EQ(listener->incoming, 0);

  // Two connect actions for one id: the second finds nothing.
  answer(actions({completeRelay(2)}));
  release();
  waitOpenPoll(6);
  const int64_t id = relayCorrelation(5);
  // Both actions travel in one answer. The first uses up the pending entry, so the second must be
  // ignored rather than open another connection.
  answer(actions({relayConnect(id), relayConnect(id)}));
  release();
  waitOpenPoll(8);
  EXPECT_EQ(listener->incoming, 1);
  EXPECT_EQ(listener->rendezvous()->activeConnections(), 1u);

  // A connect action without its channel's address ends only its own
  // connection.
  answer(actions({completeRelay(3)}));
  release();
  waitOpenPoll(10);
  answer(actions({relayConnect(relayCorrelation(9), "viewer-one", false)}));
  release();
  waitOpenPoll(12);
  EXPECT_TRUE(logged(log, "Dropping incoming connection: "));
  // Still the one connection from the doubled action; the failed one was never handed over.
  EXPECT_EQ(listener->incoming, 1);
  EXPECT_TRUE(listener->failures.empty()) << listener->failures[0];

  // 101 completions, then their 101 connect actions in one answer: the
  // last one is dropped.
  listener.reset();
  cloud.control(R"({"op":"requests","clear":true})");
  // Each rule serves one poll, so polls 1 to 101 are answered at once and poll 102 is the first to
  // be held. The offers for these requests travel in polls 2 to 102.
  for (int i = 0; i < 101; i++) answer(actions({completeRelay(100 + i)}));
  make({}, true);
  waitOpenPoll(102);
  const int64_t first = relayCorrelation(1);
  // The ids are handed out one after the other, which lets the loop below work out all 101 from
  // the first.
  EXPECT_EQ(relayCorrelation(101), first + 100);
  // The limit of 100 does not apply to completions waiting for their action; it takes effect only
  // when connections come in.
  EXPECT_EQ(listener->rendezvous()->pendingConnections(), 101u);
  std::vector<std::string> connects;
  for (int i = 0; i < 101; i++) connects.push_back(relayConnect(first + i));
  answer(actions(connects));
  release();
  waitOpenPoll(104);
  EXPECT_EQ(listener->incoming, 100);
  EXPECT_TRUE(logged(log, "Dropping incoming connection (100 already pending)"));
  EXPECT_TRUE(listener->failures.empty());
}

// A relay connection has no peer secret: the hash of nothing, which anyone
// can work out, must not move it onto another relay session.
TEST_F(HostedRendezvousTest, TheHashOfNoSecretMatchesNoConnection) {
  hold(true);
  plat::test::LogCapture log("*");
  answer(actions({completeRelay(1)}));
  make();
  waitOpenPoll(2);
  // One end of a live relay session: the connection waits there for its
  // peer, active.
  std::string connect = relayConnect(relayCorrelation(1));
  // The connection needs a session the relay knows, so that it stays active there and could be
  // found by the second action.
  connect.replace(connect.find(relayEnd()), relayEnd().size(), liveRelayEnd());
  answer(actions({connect}));
  release();
  waitOpenPoll(4);
  ASSERT_TRUE(client->runUntil([&] { return logged(log, "Underlying"); }))
      << "waited for the relay connection to reach the relay";
  ASSERT_EQ(listener->rendezvous()->activeConnections(), 1u);

  answer(actions({completeRelay(2)}));
  release();
  waitOpenPoll(6);
  hosted::BedMap app;
  // The value a listener would compare against if it hashed the missing secret of a relay
  // connection instead of leaving such connections out.
  app.setOpaque("any/peer-to-peer-secret-hash", HostedIo::secretHash(plat::MBuf()));
  const std::vector<uint8_t> bytes = hosted::bedEncode(app);
  connect = relayConnect(relayCorrelation(5));
  // Inserted before the action's closing brace, which makes the application data one more field of
  // the same object.
  connect.insert(connect.size() - 1, std::string(R"(,"any/application-data":{"$opaque":")") +
                                         plat::base64Encode(bytes.size(), bytes.data()).c_str() +
                                         "\"}");
  answer(actions({connect}));
  release();
  waitOpenPoll(8);
  EXPECT_TRUE(logged(log, "Discarding DataRelayConnectAction (no matching connection)"));
  // The first connection accounts for one such line. A second would mean that the action had
  // reopened it on the other relay session, which the count of active connections alone would not
  // show.
  int opened = 0;
  for (const std::string& l : log.lines())
    if (l.find("Opening Data-Relay connection via") != std::string::npos) opened++;
  EXPECT_EQ(opened, 1) << "the relay connection was moved";
  EXPECT_EQ(listener->rendezvous()->activeConnections(), 1u);
}

TEST_F(HostedRendezvousTest, AConnectActionFromAnotherPrincipalStopsTheListener) {
  hold(true);
  answer(actions({completeRelay(1)}));
  make({.expectedPrincipal = "viewer-one"});
  waitOpenPoll(2);
  // The correlation id is a valid pending one, so the principal is the only thing wrong with this
  // action.
  answer(actions({relayConnect(relayCorrelation(1), "intruder")}));
  release();
  ASSERT_TRUE(client->runUntil([&] { return !listener->failures.empty(); }))
      << "waited for the listener to stop";
  EXPECT_EQ(listener->failures[0].rfind("RDVInvalidPrincipal: ", 0), 0u) << listener->failures[0];
  EXPECT_NE(listener->failures[0].find("Connection attempt from an unexpected principal"),
            std::string::npos);
  EXPECT_EQ(listener->incoming, 0);
}

// The peer's attributes decide what the session is asked to do, and how the
// connection is named.
TEST_F(HostedRendezvousTest, PeerAttributesGiveTheConnectionItsProperties) {
  struct Case {
    const char* what;
    const char* attributes;
    std::vector<std::string> flags;
    std::vector<std::string> absent;
    const char* remoteName;
    bool named;  // a display name of its own
  };
  // The rows separate three sources. The display name from the user data becomes the remote name;
  // an e-mail or user name gives the user flag and a display name different from the remote name;
  // the passjoin condition replaces requiresAuth with requiresQuery and skipAuth.
  const Case cases[] = {
      {"user data",
       R"([{"/type":"connection-broker/common/user-data","cnn/principal-display-name":"Office Mac","cnn/user-email":"ann@example.com"}])",
       {"requiresAuth", "user=ann@example.com"},
       {"requiresQuery"},
       "[Office Mac]",
       true},
      {"no name or e-mail",
       R"([{"/type":"connection-broker/common/user-data","cnn/principal-display-name":"Office Mac"}])",
       {"requiresAuth"},
       {"user=", "requiresQuery"},
       "[Office Mac]",
       false},
      {"passjoin",
       R"([{"/type":"connection-broker/common/user-data","cnn/user-name":"ann"},{"/type":"security/principal/conditions","scy/conditions":["passjoin"]}])",
       {"requiresQuery", "skipAuth", "passjoin", "user=ann"},
       {"requiresAuth"},
       "[tolmarcloud:viewer-one]",
       true},
      {"no user data",
       R"([{"/type":"security/principal/conditions","scy/conditions":[]}])",
       {"requiresAuth"},
       {"user="},
       "[tolmarcloud:viewer-one]",
       false},
  };
  make();
  ASSERT_TRUE(client->runUntil([&] { return listener->present(); }))
      << "waited for the listener's poll";
  hosted::RfbOfferCallback provider(nullptr);
  hosted::HostedConnFactory factory(client->config, &provider, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before connecting, because the listener receives the attributes together with the
    // connection attempt.
    cloud.control(R"({"op":"principal","name":"viewer-one","attributes":)" +
                  std::string(c.attributes) + "}");
    // The accepted connections belong to the test. The list is emptied as well, since the wait
    // below takes any entry for the new connection.
    for (HostedIo* io : listener->accepted) delete io;
    listener->accepted.clear();
    Session session;
    std::unique_ptr<hosted::HostedIoConnector> connector =
        factory.createConnector("server-two", nullptr, nullptr, 4, -1, -1);
    connector->connect(&session);
    // Either end may be ready first, so both are awaited; an error ends the wait early and is
    // printed by the next check.
    ASSERT_TRUE(client->runUntil(
        [&] { return (session.io && !listener->accepted.empty()) || !session.error.empty(); },
        30000))
        << "waited for both ends";
    ASSERT_EQ(listener->accepted.size(), 1u) << session.error;
    HostedIo* in = listener->accepted[0];
    std::vector<std::string> flags;
    for (const plat::String& f : in->flags()) flags.push_back(f.get());
    for (const std::string& want : c.flags)
      EXPECT_NE(std::find(flags.begin(), flags.end(), want), flags.end()) << want;
    // Compares beginnings, so that "user=" rules out a user flag with any value.
    for (const std::string& no : c.absent)
      for (const std::string& f : flags) EXPECT_NE(f.rfind(no, 0), 0u) << f;
    EXPECT_STREQ(in->remoteName(), c.remoteName);
    // Only the beginning is compared, because the connecting side's endpoint name can carry a
    // connection number after it.
    EXPECT_EQ(std::string(in->peerEndpoint()).rfind(c.remoteName, 0), 0u) << in->peerEndpoint();
    if (c.named)
      EXPECT_STRNE(in->displayName(), in->remoteName());
    else
      EXPECT_STREQ(in->displayName(), in->remoteName());
    connector.reset();
  }
}

// The whole road: a connector reaches the listener through the double, the
// shared pre-shared-key server end serves what the listener accepted, and
// the viewer completes the handshake with the keys of the offers and reads
// the first update.
TEST_F(HostedRendezvousTest, AViewerCompletesThePskHandshakeOverEachPath) {
  stuntest::LocalAddresses local({"127.0.0.2"});
  rfbsectest::MemoryKeyStore viewerKeys(&rfbsectest::testKey(1));
  // This key store is local to the test, while the listener that uses it is a member of the
  // fixture and would outlive it until TearDown. The test therefore drops the listener itself at
  // the end.
  rfbsectest::MemoryKeyStore serverKeys(&rfbsectest::testKey(0));
  make({.keySource = &serverKeys});
  // The fuzz target's pending connections have these ids: recorded answers
  // then meet them.
  listener->rendezvous()->setNextCorrelationId(1);
  ASSERT_TRUE(client->runUntil([&] { return listener->present(); }))
      << "waited for the listener's poll";
  hosted::RfbOfferCallback provider(&viewerKeys);
  hosted::HostedConnFactory factory(client->config, &provider, nullptr);
  struct Case {
    const char* what;
    uint32_t types;
    int32_t type;
  };
  // The mask 7 contains the 4 that alone gives the data relay, so the first row also shows that
  // the direct path is preferred when both are allowed.
  const Case cases[] = {{"peer-to-peer", 7, HostedIo::kPeerToPeer},
                        {"data relay", 4, HostedIo::kTcpRelay}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (HostedIo* io : listener->accepted) delete io;
    listener->accepted.clear();
    Session session;
    auto connector = factory.createConnector("server-two", nullptr, nullptr, c.types, -1, -1);
    connector->connect(&session);
    ASSERT_TRUE(client->runUntil(
        [&] { return (session.io && !listener->accepted.empty()) || !session.error.empty(); },
        60000))
        << "waited for both ends";
    ASSERT_EQ(listener->accepted.size(), 1u) << session.error;
    HostedIo* in = listener->accepted[0];
    EXPECT_EQ(in->connectionType(), c.type);

    const plat::StringSet props = in->flags();
    EXPECT_EQ(rfbSession(*client, static_cast<HostedIo*>(session.io.get()), in, props,
                         {rfb::cipherSuite::kRA4Psk_128, false, true}),
              "update clouddesk suite " + std::to_string(rfb::cipherSuite::kRA4Psk_128) +
                  " pixel 5a5a5a5a");
    // Both ends are closed before the next path is tried, so that its session starts with no
    // connection left from this one.
    session.io.reset();
    for (HostedIo* io : listener->accepted) delete io;
    listener->accepted.clear();
  }
  // Before its key source goes.
  listener->recordPollAnswers();
  listener.reset();
}

}  // namespace
