// The outgoing cloud connector end to end against the cloud double: a
// HostedRendezvous listens through the rendezvous service (the scripted
// CloudListener where a stage needs a listener that misbehaves), and each
// path ends with bytes moving both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudListener.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "RendezvousListener.h"
#include "SctpRelay.h"
#include "UdpResponder.h"
#include "hosted/Bed.h"
#include "hosted/HostedPresences.h"
#include "hosted/HostedRequest.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIoConnector.h"
#include "plat/Base64.h"
#include "plat/Json.h"

namespace {

using hosted::HostedConnectionBrokerCallback;
using hosted::HostedIo;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::CloudListener;
using hosted::test::RendezvousListener;
using stuntest::LocalAddresses;

constexpr const char* kTarget = "server-two";

// The session's side: the connector's result, then the bytes read.
struct Session : hosted::test::ByteSink, io::IoConnected, HostedConnectionBrokerCallback {
  void ioConnected(io::IoConnector*, io::Io* io) override {
    connected++;
    this->io = static_cast<HostedIo*>(io);
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    // Only a HostedException carries a code; anything else is recorded with "?" in its place. The
    // code comes first so that tests can match it as a prefix, such as "CBNoRelayOffer: ".
    const auto* h = dynamic_cast<const hosted::HostedException*>(&e);
    failures.push_back(std::string(h ? h->getErrorCode() : "?") + ": " + e.msg());
  }
  void connectionProgress(hosted::HostedIoConnector*, Stage stage) override {
    // Kept in order of arrival, so a test can compare the whole path taken: {1, 0, 2, 3} with a
    // connectivity check, {0, 2, 3} without one.
    stages.push_back(int(stage));
  }
  // The session owns the connection it was handed; deleting null is fine when none came.
  ~Session() override { delete io; }

  HostedIo* io = nullptr;
  int connected = 0;
  std::vector<std::string> failures;
  std::vector<int> stages;
};

struct Presences : hosted::HostedPresencesCallback {
  void presenceChanged(const char*, hosted::PrincipalPresence) override { changes++; }
  int changes = 0;
};

std::string brokerPath(const char* resource) {
  return std::string("/broker/1.6/") + resource + "/" + hosted::encodePrincipal(kTarget).c_str();
}

// The bytes of an opaque member of a recorded body's JSON form.
std::string opaqueOf(const plat::JsonObject& body, const char* key) {
  // The JSON form holds binary members as an object whose "$opaque" is base64 text. An absent key
  // gives an empty string, the same as an empty value.
  auto v = body.find(key);
  if (!v) return "";
  plat::MBuf bytes;
  plat::base64Decode(v->asObject().get("$opaque")->asString().c_str(), bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size()));
}

class HostedIoConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(
        cloud, CloudClient::Options{.principal = "viewer-one", .secret = "s3cret"});
  }
  void TearDown() override {
    // A deleted connector's unfinished connection ends on the next turns.
    connector.reset();
    // The condition is never true, so this simply turns the loop for 200 ms.
    client->runUntil([] { return false; }, 200);
    listener.reset();
    if (rendezvous) rendezvous->recordPollAnswers();
    rendezvous.reset();
    factory.reset();
    // Deletes the viewer's connection while the client it runs on still exists.
    session.reset();
    client.reset();
  }

  // Returns once the listener's poll is open, so that a connect made afterwards finds the target
  // present.
  void listen(CloudListener::Options options = {}) {
    listener = std::make_unique<CloudListener>(cloud, options);
    listener->start();
    ASSERT_TRUE(client->runUntil([&] { return listener->present(); }))
        << "waited for the listener's poll";
  }

  // The real listener, with one accepted connection as the listening side.
  void listenReal(RendezvousListener::Options options = {}) {
    rendezvous = std::make_unique<RendezvousListener>(cloud, options);
    rendezvous->start();
    // The fuzz target's pending connections have these ids: recorded
    // answers then meet them.
    rendezvous->rendezvous()->setNextCorrelationId(1);
    ASSERT_TRUE(client->runUntil([&] { return rendezvous->present(); }))
        << "waited for the listener's poll";
  }

  // The tests use three kinds of timeoutMs: -1 goes without a connectivity check, 0 makes one, and
  // 120000 takes options the presence monitor already holds or else checks. In types, 4 is the TCP
  // relay alone and 7 allows peer-to-peer and both relays. A factory that a test has already made
  // is kept, and p is then ignored.
  void connect(uint32_t types, int32_t timeoutMs, hosted::HostedPresencesCallback* p = nullptr) {
    if (!factory)
      factory = std::make_unique<hosted::HostedConnFactory>(client->config, &provider, p);
    // The session is passed twice: here to hear of the stages, and to connect() for the result.
    connector = factory->createConnector(kTarget, nullptr, session.get(), types, timeoutMs, -1);
    connector->connect(session.get());
  }

  // Success and failure both end the wait, so the caller must still look at which one came.
  void waitResult(int ms = 60000) {
    ASSERT_TRUE(
        client->runUntil([&] { return session->connected || !session->failures.empty(); }, ms))
        << "waited for the connector's result";
  }

  // Both sides connected; bytes both ways, compared.
  void moveBothWays(size_t size = 256 << 10) {
    ASSERT_EQ(session->connected, 1) << (session->failures.empty() ? "" : session->failures[0]);
    // The listening end comes from whichever listener the test started; the rest of the method
    // treats both alike.
    HostedIo* y = nullptr;
    if (rendezvous) {
      ASSERT_TRUE(client->runUntil([&] {
        return !rendezvous->accepted.empty() || !rendezvous->failures.empty();
      })) << "waited for the listener to accept";
      ASSERT_EQ(rendezvous->accepted.size(), 1u) << rendezvous->failures[0];
      y = rendezvous->accepted[0];
    } else {
      ASSERT_TRUE(client->runUntil([&] {
        // A failure ends the wait too, so a broken listener is reported at once with its own
        // message instead of as a timeout.
        return listener->ready > 0 || !listener->failures.empty();
      })) << "waited for the listening side";
      ASSERT_EQ(listener->ready, 1) << listener->failures[0];
      y = listener->io;
    }
    HostedIo* x = session->io;
    x->setHandler(session.get(), true);
    y->setHandler(&peer, true);
    // Different seeds give the two directions different contents, so bytes echoed back or
    // delivered to the wrong side fail the comparison. The default size is 256 << 10, or 262144
    // bytes each way.
    const std::string forth = iotest::pattern(size, 5), back = iotest::pattern(size, 6);
    size_t wx = 0, wy = 0;
    // The condition also does the writing: each turn sends what the connection has room for, and
    // wx and wy remember how far each side has got. Both directions therefore stay busy at the
    // same time.
    ASSERT_TRUE(client->runUntil(
        [&] {
          icetest::writeAsRoomAllows(*x, forth, wx);
          icetest::writeAsRoomAllows(*y, back, wy);
          return peer.received.size() >= size && session->received.size() >= size;
        },
        60000))
        << "waited for the bytes; " << peer.received.size() << " and " << session->received.size()
        << " arrived";
    // The wait accepts size bytes or more, so surplus bytes show up here. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing both long strings.
    EXPECT_TRUE(peer.received == forth);
    EXPECT_TRUE(session->received == back);
  }

  int count(const std::string& path) { return cloud.requests(path)->size(); }

  // The application data of the one data-relay request.
  std::string relayAppData() {
    // More than one request fails the expectation but still lets the first be read; none gives an
    // empty string instead of an index out of range.
    auto relay = cloud.requests(brokerPath("data-relay"));
    EXPECT_EQ(relay->size(), 1);
    if (relay->size() < 1) return "";
    return opaqueOf(relay->get(0)->asObject().get("body")->asObject(), "any/application-data");
  }

  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  hosted::RfbOfferCallback provider{nullptr};
  std::unique_ptr<hosted::HostedConnFactory> factory;
  // Replaced by tests that run more than one connector, since counts and failures left from an
  // earlier run would end waitResult at once.
  std::unique_ptr<Session> session = std::make_unique<Session>();
  hosted::test::ByteSink peer;
  std::unique_ptr<CloudListener> listener;
  std::unique_ptr<RendezvousListener> rendezvous;
  std::unique_ptr<hosted::HostedIoConnector> connector;
};

TEST_F(HostedIoConnectorTest, PeerToPeerWhenUdpPassesAfterAConnectivityCheck) {
  LocalAddresses local({"127.0.0.2"});
  listenReal();
  connect(7, 0);
  EXPECT_STREQ(connector->displayName(false).c_str(), "Hosted");
  EXPECT_STRNE(connector->displayName(true).c_str(), "");
  waitResult();
  // The leading 1 comes from the connectivity check that a timeoutMs of 0 asks for; runs with -1
  // start at 0.
  EXPECT_EQ(session->stages, (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(session->io->connectionType(), HostedIo::kPeerToPeer);
  std::string to = session->io->path()->to.c_str();
  // The display name changes with the connection: plain "Hosted" before the result, then with the
  // address that the chosen ICE path leads to.
  EXPECT_EQ(std::string(connector->displayName(false).c_str()), "Hosted (to " + to + ")");
  EXPECT_EQ(count(brokerPath("connectivity")), 1);
  auto p2p = cloud.requests(brokerPath("peer-to-peer"));
  ASSERT_EQ(p2p->size(), 1);
  auto body = p2p->get(0)->asObject().get("body");
  EXPECT_STREQ(body->asObject().get("rns/rendezvous-uri")->asString().c_str(),
               cloud.rendezvousUri().c_str());
  auto& offer = body->asObject().get("rns/offer")->asObject();
  EXPECT_EQ(opaqueOf(offer, "rns/shared-secret").size(), 16u);
  EXPECT_FALSE(opaqueOf(offer, "any/application-data").empty());
  EXPECT_GT(offer.get("rns/peer-addresses")->asArray().size(), 0);
  // UdpRelay is allowed: the completion may use TURN.
  EXPECT_TRUE(body->asObject().get("rns/complete-offer-v2")->asObject().find("rns/turn-offer"));
  EXPECT_EQ(count(brokerPath("data-relay")), 0);
  moveBothWays();
  HostedIo* in = rendezvous->accepted[0];
  EXPECT_STREQ(in->remotePrincipal(), "viewer-one");
  EXPECT_EQ(in->connectionType(), HostedIo::kPeerToPeer);
  EXPECT_TRUE(in->hasFlag("requiresAuth"));
  EXPECT_TRUE(in->hasFlag("user=viewer-one"));
  EXPECT_TRUE(in->hasFlag("requiresPsk"));
  // The completion offer went out in a poll with the id its connect action
  // came back with.
  auto polls = cloud.requests("/rendezvous/1.6/peer");
  // A poll may carry no offer or a partial one, so all recorded polls are searched; a single offer
  // with rns/partial false proves that the completion was sent.
  bool completed = false;
  for (int i = 0; i < polls->size(); i++) {
    auto offer = polls->get(i)->asObject().get("body")->asObject().find("rns/offer");
    if (offer && !offer->asObject().get("rns/partial")->asBool().value()) completed = true;
  }
  EXPECT_TRUE(completed);
  // Asked for TURN, the listener reserved a relayed candidate for it.
  EXPECT_EQ(count("/rendezvous/1.6/turn"), 1);
}

TEST_F(HostedIoConnectorTest, NoPeerToPeerOfferFallsBackToTheRelayWithTheRfbOffer) {
  LocalAddresses local({"127.0.0.2"});
  // A listener of the data relay alone offers no peer-to-peer completion.
  listenReal({.connTypes = 4});
  plat::test::LogCapture log("HostedIoConnector");
  connect(7, -1);
  waitResult();
  // Stage 3 is absent because no ICE attempt starts without a peer-to-peer offer; when ICE starts
  // and fails, the stages are {0, 2, 3}.
  EXPECT_EQ(session->stages, (std::vector<int>{0, 2}));
  std::vector<std::string> texts = log.textsFrom("HostedIoConnector");
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "No Peer-To-Peer offer, falling back to Data-Relay"),
      texts.end());
  // The peer-to-peer request was made and answered without an offer; the connector did not skip
  // it.
  EXPECT_EQ(count(brokerPath("peer-to-peer")), 1);
  // Its application data is the RFB offer, not a hash map.
  std::string app = relayAppData();
  EXPECT_FALSE(app.empty());
  // Looks for the key's text in the encoded bytes, without decoding them.
  EXPECT_EQ(app.find("any/peer-to-peer-secret-hash"), std::string::npos);
  EXPECT_EQ(session->io->connectionType(), HostedIo::kTcpRelay);
  EXPECT_STREQ(connector->displayName(false).c_str(), "Hosted (via 127.0.0.1)");
  moveBothWays();
  EXPECT_EQ(rendezvous->accepted[0]->connectionType(), HostedIo::kTcpRelay);
}

TEST_F(HostedIoConnectorTest, IceFailingAfterAGoodAnswerTakesTheRelayWithTheSecretHash) {
  LocalAddresses local({"127.0.0.2"});
  listenReal({.breakIce = true});
  plat::test::LogCapture log("HostedRendezvous");
  connect(7, -1);
  // Allows more than the usual 60 s, because ICE has to fail before the relay is even asked for.
  waitResult(90000);
  EXPECT_EQ(session->stages, (std::vector<int>{0, 2, 3}));
  std::string app = relayAppData();
  // Here the application data is a map that can be decoded, unlike the RFB offer sent when no
  // peer-to-peer attempt came first. Its hash lets the listener tie the relay to the connection it
  // already has.
  hosted::BedReader reader(app.data(), app.size());
  hosted::BedPtr map = hosted::bedDecode(reader, nullptr, true);
  EXPECT_EQ(map->asMap().get("any/peer-to-peer-secret-hash").asOpaque().bytes().size(), 16);
  EXPECT_EQ(session->io->connectionType(), HostedIo::kTcpRelay);
  moveBothWays();
  // The hash found the peer-to-peer connection, which went over to the
  // relay: one connection in all.
  EXPECT_EQ(rendezvous->incoming, 1);
  EXPECT_EQ(rendezvous->accepted[0]->connectionType(), HostedIo::kTcpRelay);
  // A listener that could not pair the hash with its pending connection would log this text, so
  // one such line fails the test.
  for (const std::string& l : log.lines())
    EXPECT_EQ(l.find("no matching connection"), std::string::npos) << l;
}

TEST_F(HostedIoConnectorTest, TcpRelayAloneSkipsThePeerToPeerRequest) {
  listenReal();
  connect(4, -1);
  waitResult();
  // With types 4 there is neither a peer-to-peer request nor ICE, so stages 2 and 3 never come.
  EXPECT_EQ(session->stages, (std::vector<int>{0}));
  EXPECT_EQ(count(brokerPath("peer-to-peer")), 0);
  std::string app = relayAppData();
  EXPECT_FALSE(app.empty());
  EXPECT_EQ(app.find("any/peer-to-peer-secret-hash"), std::string::npos);
  moveBothWays();
}

TEST_F(HostedIoConnectorTest, OptionsNamingTwoRendezvousAddressesEndInNoRelayOffer) {
  // Replaces the broker's answer with two options whose rendezvous addresses differ. The connector
  // works with one address for both paths, so it discards the data and is left with no option at
  // all.
  cloud.control(
      R"({"op":"rule","path":")" + brokerPath("connectivity") +
      R"(","status":200,"bed":{"cnn/connectivity-options":[)"
      R"({"/type":"connection-broker/peer-to-peer/connectivity-peer-to-peer","rns/rendezvous-uri":"https://a.example/r"},)"
      R"({"/type":"connection-broker/data-relay/connectivity-data-relay","rns/rendezvous-uri":"https://b.example/r"}]}})");
  plat::test::LogCapture log("HostedIoConnector");
  connect(7, 0);
  waitResult();
  ASSERT_EQ(session->failures.size(), 1u);
  // Types 7 allows the relay, so the error is the missing offer; the run with types 1 below gets
  // the other code from the same options.
  EXPECT_EQ(session->failures[0].rfind("CBNoRelayOffer: ", 0), 0u) << session->failures[0];
  EXPECT_NE(session->failures[0].find("Principal rendezvoused with no data-relay offer"),
            std::string::npos);
  EXPECT_EQ(session->connected, 0);
  // Counts cannot be negative, so a sum of 0 means that neither request was made.
  EXPECT_EQ(count(brokerPath("peer-to-peer")) + count(brokerPath("data-relay")), 0);
  bool logged = false;
  // Only the start of the line is compared, so whatever follows the mismatch text does not matter.
  for (const std::string& l : log.lines())
    if (l.rfind("0 HostedIoConnector: Discarding connectivity data: rns/rendezvous-uri mismatch",
                0) == 0)
      logged = true;
  EXPECT_TRUE(logged);
  // Without TcpRelay the same options end in CBRelayNotAllowed.
  session = std::make_unique<Session>();
  // The rule and the factory are still those of the first run; only the allowed types differ.
  connect(1, 0);
  waitResult();
  ASSERT_EQ(session->failures.size(), 1u);
  EXPECT_EQ(session->failures[0].rfind("CBRelayNotAllowed: ", 0), 0u) << session->failures[0];
}

TEST_F(HostedIoConnectorTest, CachedPresenceOptionsSkipTheConnectivityCheck) {
  LocalAddresses local({"127.0.0.2"});
  listenReal();
  Presences presences;
  // Made before connect(), which keeps an existing factory, so that the connector sees the options
  // this one's monitor collects.
  factory = std::make_unique<hosted::HostedConnFactory>(client->config, &provider, &presences);
  factory->presences()->monitor(kTarget, true);
  // The options must have arrived before the connector is created, or it would make the check this
  // test rules out.
  ASSERT_TRUE(client->runUntil([&] {
    return factory->presences()->getConnectivityOptions(kTarget);
  })) << "waited for the target's options from the presence monitor";
  connect(7, 120000);
  // Asked right after connect(), before the loop turns again: the cached options have already
  // settled the allowed paths and the address.
  EXPECT_FALSE(connector->checking());
  EXPECT_TRUE(connector->peerToPeerAllowed());
  EXPECT_TRUE(connector->relayAllowed());
  EXPECT_STREQ(connector->rendezvousUri(), cloud.rendezvousUri().c_str());
  waitResult();
  EXPECT_EQ(session->stages, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(count(brokerPath("connectivity")), 0);
  moveBothWays();
  // The factory lives until TearDown but the callback object is a local, so monitoring is cleared
  // before that object goes.
  factory->presences()->clear();
}

TEST_F(HostedIoConnectorTest, ATimedOutCheckIsTheFailure) {
  // The check is answered with 503, and its HTTP error reaches the session as it is: the connector
  // does not go on to a broker request.
  cloud.control(R"({"op":"rule","path":")" + brokerPath("connectivity") + R"(","status":503})");
  connect(7, 0);
  waitResult();
  ASSERT_EQ(session->failures.size(), 1u);
  EXPECT_EQ(session->failures[0].rfind("HTTPServiceUnavailable", 0), 0u) << session->failures[0];
}

// A connector deleted at any stage calls nothing back and leaves nothing
// behind (the sanitizer build checks the second).
TEST_F(HostedIoConnectorTest, DeletingTheConnectorAtEveryStageCallsNothingBack) {
  LocalAddresses local({"127.0.0.2"});
  struct Stage {
    const char* name;
    uint32_t types;
    int32_t timeoutMs;
    CloudListener::Options listener;
    bool listen;
  };
  // Each row brings a connector to one point of its life. Silence rules hold back the discovery
  // and relay answers, a stopped listener leaves the broker request open, breakIce keeps ICE from
  // succeeding, and ignoreRelayConnect leaves the relay without its other end.
  const Stage stages[] = {
      {"discovery", 7, -1, {}, false},
      {"check", 7, 120000, {}, false},
      {"broker request", 7, -1, {}, true},
      {"ice", 7, -1, {.breakIce = true}, true},
      {"relay request", 4, -1, {}, true},
      {"relay connection", 4, -1, {.ignoreRelayConnect = true}, true},
  };
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.name);
    // All rows share one double: a silence rule left over would stall the next row, and requests
    // still on record would make its stage look reached at once.
    cloud.control(R"({"op":"clearRules"})");
    cloud.control(R"({"op":"requests","clear":true})");
    session = std::make_unique<Session>();
    factory.reset();
    listener.reset();
    if (s.listen) listen(s.listener);
    std::string name = s.name;
    if (name == "discovery")
      cloud.control(
          R"({"op":"rule","path":"/discovery/1.6/service/connection-broker","silence":true})");
    if (name == "broker request") listener->stop();  // present a while, never answering
    if (name == "relay request")
      cloud.control(R"({"op":"rule","path":")" + brokerPath("data-relay") + R"(","silence":true})");
    connect(s.types, s.timeoutMs);
    // Most stages count as reached when the double has recorded the matching request. For "ice" it
    // is the third progress report, as in {0, 2, 3}; for "relay connection" the relay request must
    // also have been answered, so requesting() has to be false.
    std::function<bool()> reached;
    if (name == "discovery")
      reached = [&] { return count("/discovery/1.6/service/connection-broker") > 0; };
    else if (name == "check")
      reached = [&] { return count(brokerPath("connectivity")) > 0; };
    else if (name == "broker request")
      reached = [&] { return count(brokerPath("peer-to-peer")) > 0; };
    else if (name == "ice")
      reached = [&] { return session->stages.size() == 3; };
    else if (name == "relay request")
      reached = [&] { return count(brokerPath("data-relay")) > 0; };
    else
      reached = [&] { return !connector->requesting() && count(brokerPath("data-relay")) > 0; };
    // The deletion below means something only if the stage was really reached, so a timeout here
    // ends the test.
    ASSERT_TRUE(client->runUntil(reached, 30000)) << "waited for the stage " << s.name;
    connector.reset();
    // Gives late callbacks 700 ms to arrive. The session is still alive, so one that did come
    // would be recorded and caught by the checks below.
    client->runUntil([] { return false; }, 700);
    EXPECT_EQ(session->connected, 0);
    EXPECT_TRUE(session->failures.empty()) << session->failures[0];
  }
}

}  // namespace
