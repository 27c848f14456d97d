// The native offer manager against the cloud double's discovery, STUN and
// TURN: ordinary and completion offers, TURN's failures, the senders and
// remotes handed out, and two managers whose offers meet in an ICE channel
// over the real senders, directly and through the double's relay, with SCTP
// on the chosen pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "TestDaemon.h"
#include "TurnTask.h"
#include "UdpResponder.h"
#include "hosted/Candidate.h"
#include "hosted/HostedDiscovery.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "native/IceDgram.h"
#include "native/IceSenders.h"
#include "native/NativeOfferManager.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Time.h"

namespace {

using hosted::Candidate;
using hosted::IceDgram;
using hosted::NativeOfferManager;
using hosted::OfferManager;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using stuntest::LocalAddresses;
using turntest::CompletionTask;

std::string text(const plat::String& s) { return s ? s.get() : "(null)"; }

std::vector<std::string> texts(const std::vector<Candidate>& cs) {
  std::vector<std::string> out;
  for (const Candidate& c : cs) {
    std::string t = text(c.address().toText()) + " " + c.address().transport();
    if (c.kind() == Candidate::Relayed)
      t += " to " + text(c.relayed().to().toText()) + " via " + text(c.relayed().via().toText()) +
           " " + c.relayed().transport();
    out.push_back(t);
  }
  return out;
}

class NativeOfferManagerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.secret = "s3cret"});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
    manager = NativeOfferManager::create(client->config, client->http, discovery);
  }
  void TearDown() override {
    manager = plat::SharedPtr<OfferManager>();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>();
    client.reset();
  }
  NativeOfferManager& native() { return static_cast<NativeOfferManager&>(*manager); }
  bool waitFor(const icetest::OfferOwner& o, const char* what) {
    bool ok = client->runUntil([&] { return o.calls > 0; });
    EXPECT_TRUE(ok) << "waited for " << what;
    return ok;
  }
  OfferManager::CompletionRequest completion(icetest::OfferOwner& o, uint32_t gather, int64_t id) {
    OfferManager::CompletionRequest r;
    r.owner = &o;
    r.gatherMask = gather;
    r.acceptMask = 3;
    r.turnReservationUri = reservationUri.c_str();
    r.correlationId = id;
    r.regionName = "region-one";
    r.requestedBandwidth = 125000;
    return r;
  }
  int reservations() { return cloud.requests("/rendezvous/1.6/turn")->size(); }

  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  plat::SharedPtr<OfferManager> manager;
  std::string reservationUri;
};

TEST_F(NativeOfferManagerIntegrationTest, AnOrdinaryOfferGivesHostsThenReflexiveAndNoTurn) {
  // Two host addresses; the server sees 127.0.0.1 behind "a NAT".
  LocalAddresses local({"127.0.0.2", "127.0.0.3"});
  icetest::OfferOwner o;
  std::unique_ptr<OfferManager::DirectOffer> offer = manager->createOffer(&o, 1);
  EXPECT_EQ(o.calls, 0) << "candidates came from inside createOffer";
  ASSERT_TRUE(waitFor(o, "the candidates"));
  client->runUntil([] { return false; }, 100);
  EXPECT_EQ(o.calls, 1);
  std::vector<std::string> got = texts(o.candidates);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].rfind("127.0.0.2::", 0), 0u) << got[0];
  EXPECT_EQ(got[1].rfind("127.0.0.3::", 0), 0u) << got[1];
  EXPECT_EQ(got[2].rfind("127.0.0.1::", 0), 0u) << got[2];
  for (const std::string& t : got) EXPECT_NE(t.find(" QRTC2-UDP"), std::string::npos) << t;
  EXPECT_EQ(reservations(), 0);
  // The binding request leaves from a socket of its own: one sender per
  // host socket and one for it.
  auto* n = static_cast<NativeOfferManager::NativeOffer*>(offer.get());
  EXPECT_FALSE(n->pending());
  ASSERT_EQ(n->senders().size(), 3u);
  EXPECT_FALSE(n->senders()[0]->sameAs(*n->senders()[1]));
  EXPECT_FALSE(n->senders()[1]->sameAs(*n->senders()[2]));
  EXPECT_TRUE(n->senders()[0]->noFragmentation());

  // takePaths: the accept mask and the transport choose the remotes.
  uint8_t a4[4] = {203, 0, 113, 5};
  uint8_t b4[4] = {203, 0, 113, 6};
  uint8_t via4[4] = {198, 51, 100, 1};
  std::vector<Candidate> peer;
  peer.emplace_back(hosted::TransportAddress(a4, 4, 1000, "QRTC2-UDP"), hosted::RelayedRoute());
  peer.emplace_back(hosted::TransportAddress(b4, 4, 2000, "QRTC2-UDP"),
                    hosted::RelayedRoute(hosted::PeerAddress("to.example", 7),
                                         hosted::PeerAddress(via4, 4, 3478), "TURN/UDP", 5000));
  peer.emplace_back(hosted::TransportAddress(a4, 4, 3000, "TCP"), hosted::RelayedRoute());
  peer.emplace_back(hosted::TransportAddress("named.example", 4000, "QRTC2-UDP"),
                    hosted::RelayedRoute());
  std::vector<plat::SharedPtr<hosted::IceSender>> senders;
  std::vector<plat::SharedPtr<hosted::IceRemote>> remotes;
  offer->takePaths(peer, senders, remotes);
  EXPECT_EQ(senders.size(), 3u);
  ASSERT_EQ(remotes.size(), 1u) << "accept mask 1 takes the direct candidate only";
  EXPECT_STREQ(remotes[0]->text(), "203.0.113.5::1000");
  EXPECT_EQ(remotes[0]->relayText(), nullptr);
  EXPECT_EQ(remotes[0]->rateLimit(), -1);
  // Twice: the senders have gone to the first caller.
  std::vector<plat::SharedPtr<hosted::IceSender>> again;
  std::vector<plat::SharedPtr<hosted::IceRemote>> remotes2;
  offer->takePaths(peer, again, remotes2);
  EXPECT_TRUE(again.empty());
  EXPECT_TRUE(n->senders().empty());

  // Accept mask 2 keeps only the relayed one, with its route's texts.
  icetest::OfferOwner o2;
  std::unique_ptr<OfferManager::DirectOffer> relayedOnly = manager->createOffer(&o2, 2);
  ASSERT_TRUE(waitFor(o2, "the second offer's candidates"));
  std::vector<plat::SharedPtr<hosted::IceRemote>> r2;
  relayedOnly->takePaths(peer, senders, r2);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_STREQ(r2[0]->text(), "203.0.113.6::2000");
  EXPECT_STREQ(r2[0]->relayText(), "198.51.100.1::3478");
  EXPECT_STREQ(r2[0]->altText(), "to.example:7");
  EXPECT_EQ(r2[0]->rateLimit(), 5000);
}

TEST_F(NativeOfferManagerIntegrationTest, ADestroyedOfferHearsNothing) {
  LocalAddresses local({"127.0.0.2"});
  icetest::OfferOwner o;
  std::unique_ptr<OfferManager::DirectOffer> offer = manager->createOffer(&o, 1);
  offer.reset();
  client->runUntil([] { return false; }, 300);
  EXPECT_EQ(o.calls, 0);
  EXPECT_EQ(native().stun()->attemptCount(), 0u);
}

TEST_F(NativeOfferManagerIntegrationTest, ACompletionOfferWithMask1And3) {
  ParamScope skip(hosted::turnSkipSubnetsParam(), "");
  LocalAddresses local({"127.0.0.2"});
  reservationUri = cloud.rendezvousUri();
  cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
  for (uint32_t mask : {1u, 3u}) {
    SCOPED_TRACE(mask);
    CompletionTask task(cloud);
    ASSERT_GT(task.correlationId, 0) << io::test::readFile(cloud.dir() + "/turn-task.err");
    icetest::OfferOwner o;
    std::unique_ptr<OfferManager::DirectOffer> offer =
        manager->createCompletionOffer(completion(o, mask, task.correlationId));
    ASSERT_TRUE(waitFor(o, "the completion offer's candidates"));
    EXPECT_EQ(task.finish(), "done 200\n");
    std::vector<std::string> got = texts(o.candidates);
    ASSERT_EQ(got.size(), mask == 3 ? 3u : 2u);
    EXPECT_EQ(got[0].rfind("127.0.0.2::", 0), 0u) << got[0];
    EXPECT_EQ(got[1].rfind("127.0.0.1::", 0), 0u) << got[1];
    auto* n = static_cast<NativeOfferManager::NativeOffer*>(offer.get());
    ASSERT_EQ(n->senders().size(), mask == 3 ? 3u : 2u);
    EXPECT_EQ(dynamic_cast<hosted::UdpIceSender*>(n->senders()[0].get()) != nullptr, true);
    EXPECT_EQ(dynamic_cast<hosted::TurnMuxIceSender*>(n->senders()[1].get()) != nullptr, true);
    if (mask == 3) {
      const Candidate& relayed = o.candidates[2];
      EXPECT_EQ(relayed.kind(), Candidate::Relayed);
      EXPECT_STREQ(relayed.relayed().transport(), "TURN/UDP");
      EXPECT_STREQ(relayed.address().transport(), "QRTC2-UDP");
      EXPECT_EQ(relayed.relayed().transferBandwidth(), 125000u);
      EXPECT_EQ(text(relayed.relayed().via().toText()),
                io::IpInfo("127.0.0.1", cloud.udpPort()).toString());
      auto* relay = dynamic_cast<hosted::TurnIceSender*>(n->senders()[2].get());
      ASSERT_NE(relay, nullptr);
      // The TURN client's own end, as the relay forwards to it.
      EXPECT_EQ(text(relayed.relayed().to().toText()), relay->relay()->localAddress().toString());
      EXPECT_EQ(relay->relay()->localAddress().port(),
                relay->relay()->mux()->socket()->ownAddress().port());
      EXPECT_GT(relay->relaySessionId().size(), 0);
    }
  }
  EXPECT_EQ(cloud.requests("/discovery/1.6/service/stun")->size(), 0)
      << "a successful TURN attempt needs no STUN";
}

TEST_F(NativeOfferManagerIntegrationTest, TurnFailuresFallBackToStunExceptAVanishedCompletion) {
  LocalAddresses local({"127.0.0.2"});
  reservationUri = cloud.rendezvousUri();
  {
    // No task for the id: the double answers 409, "TRNNoCompletionTask".
    icetest::OfferOwner o;
    std::unique_ptr<OfferManager::DirectOffer> offer =
        manager->createCompletionOffer(completion(o, 3, 999999));
    ASSERT_TRUE(waitFor(o, "the empty list"));
    EXPECT_TRUE(o.candidates.empty());
    EXPECT_EQ(cloud.requests("/discovery/1.6/service/stun")->size(), 0);
  }
  {
    // Any other failure: the offer goes on with STUN.
    cloud.control(R"({"op":"rule","path":"/rendezvous/1.6/turn","times":1,"status":500})");
    icetest::OfferOwner o;
    std::unique_ptr<OfferManager::DirectOffer> offer =
        manager->createCompletionOffer(completion(o, 3, 12345));
    ASSERT_TRUE(waitFor(o, "the STUN candidates"));
    std::vector<std::string> got = texts(o.candidates);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rfind("127.0.0.2::", 0), 0u) << got[0];
    EXPECT_EQ(got[1].rfind("127.0.0.1::", 0), 0u) << got[1];
    EXPECT_EQ(cloud.requests("/discovery/1.6/service/stun")->size(), 1);
    auto* n = static_cast<NativeOfferManager::NativeOffer*>(offer.get());
    EXPECT_EQ(n->senders().size(), 2u) << "the host socket's and the binding request's";
  }
}

// Two sides, each with its own offer; each side's candidates go to the
// other's takePaths, and the two channels check the pairs.
struct Meeting {
  icetest::OfferOwner oa, ob;
  icetest::Owner ia, ib;
  std::unique_ptr<OfferManager::DirectOffer> a, b;
  plat::SharedPtr<IceDgram> da{new IceDgram(IceDgram::ICE_CONTROLLER, "a", false, &ia)};
  plat::SharedPtr<IceDgram> db{new IceDgram(IceDgram::ICE_CONTROLLED, "b", false, &ib)};

  void start() {
    std::vector<plat::SharedPtr<hosted::IceSender>> sa, sb;
    std::vector<plat::SharedPtr<hosted::IceRemote>> ra, rb;
    a->takePaths(ob.candidates, sa, ra);
    b->takePaths(oa.candidates, sb, rb);
    da->start(sa, ra, icetest::keyBuf("key-a"), icetest::keyBuf("key-b"));
    db->start(sb, rb, icetest::keyBuf("key-b"), icetest::keyBuf("key-a"));
  }
  ~Meeting() {
    da->stop();
    db->stop();
  }
};

std::string moveOverSctp(CloudClient& client, Meeting& m, size_t size) {
  io::SctpConnector ca(plat::SharedPtr<io::DgramSwitch>(m.da), io::sctp::kPort, io::sctp::kPort);
  io::SctpConnector cb(plat::SharedPtr<io::DgramSwitch>(m.db), io::sctp::kPort, io::sctp::kPort);
  iotest::ConnectRecorder ra, rb;
  ca.connect(&ra);
  cb.connect(&rb);
  if (!client.runUntil([&] { return ra.io && rb.io; }, 10000))
    return "no association in 10 s: " + ra.error + " / " + rb.error;
  std::unique_ptr<io::Io> a(ra.io), b(rb.io);
  io::test::RecordingHandler ha, hb;
  a->setHandler(&ha, true);
  b->setHandler(&hb, true);
  const std::string bytes = iotest::pattern(size, 5);
  size_t written = 0;
  bool done = client.runUntil(
      [&] {
        icetest::writeAsRoomAllows(*a, bytes, written);
        return hb.received.size() >= bytes.size();
      },
      120000);
  a->setHandler(nullptr, false);
  b->setHandler(nullptr, false);
  if (!done) return "waited 120 s; " + std::to_string(hb.received.size()) + " bytes arrived";
  if (hb.received != bytes) return "the bytes differ";
  return "";
}

TEST_F(NativeOfferManagerIntegrationTest, TwoOrdinaryOffersActivateADirectPairAndCarrySctp) {
  LocalAddresses local({"127.0.0.2"});
  Meeting m;
  m.a = manager->createOffer(&m.oa, 1);
  m.b = manager->createOffer(&m.ob, 1);
  ASSERT_TRUE(client->runUntil([&] { return m.oa.calls && m.ob.calls; }))
      << "waited for both sides' candidates";
  m.start();
  ASSERT_TRUE(client->runUntil([&] { return m.ia.succeeded && m.ib.succeeded; }, 10000))
      << "waited 10 s for both channels to activate";
  EXPECT_EQ(m.da->activeSender()->relayServerText(), nullptr);
  EXPECT_EQ(m.da->activeRemote()->relayText(), nullptr);
  EXPECT_TRUE(m.da->noFragmentation());
  EXPECT_EQ(moveOverSctp(*client, m, 1 << 20), "");
}

TEST_F(NativeOfferManagerIntegrationTest, ARelayedPairThroughTheDoublesTurnServerCarriesSctp) {
  // Loopback peers are in the default skipped subnets.
  ParamScope skip(hosted::turnSkipSubnetsParam(), "");
  LocalAddresses local({"127.0.0.2"});
  reservationUri = cloud.rendezvousUri();
  cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
  CompletionTask task(cloud);
  ASSERT_GT(task.correlationId, 0) << io::test::readFile(cloud.dir() + "/turn-task.err");
  Meeting m;
  // The controller takes only the relayed candidate: the pair must go
  // through the relay.
  m.a = manager->createOffer(&m.oa, 2);
  m.b = manager->createCompletionOffer(completion(m.ob, 3, task.correlationId));
  ASSERT_TRUE(client->runUntil([&] { return m.oa.calls && m.ob.calls; }))
      << "waited for both sides' candidates";
  ASSERT_EQ(m.ob.candidates.size(), 3u);
  m.start();
  ASSERT_TRUE(client->runUntil([&] { return m.ia.succeeded && m.ib.succeeded; }, 10000))
      << "waited 10 s for both channels to activate: "
      << (m.ia.failures.empty() ? "" : m.ia.failures[0]) << " / "
      << (m.ib.failures.empty() ? "" : m.ib.failures[0]);
  EXPECT_NE(m.da->activeRemote()->relayText(), nullptr);
  EXPECT_NE(m.db->activeSender()->relayServerText(), nullptr);
  EXPECT_FALSE(m.db->noFragmentation());
  EXPECT_EQ(moveOverSctp(*client, m, 1 << 20), "");
  EXPECT_EQ(task.finish(), "done 200\n");
}

}  // namespace
