// Two cloud connections, a connecting and a listening one, over the native
// offer manager and the cloud double's discovery, STUN and data relay: the
// test hands each side's offer to the other directly, as the broker and the
// rendezvous service would, and moves bytes over SCTP on the ICE channel or
// over the relay.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "PskSession.h"
#include "ScriptedRfbServer.h"
#include "SctpRelay.h"
#include "UdpResponder.h"
#include "hosted/Bed.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/RfbOfferCallback.h"
#include "io/FdIo.h"
#include "native/HostedIo.h"
#include "native/NativeOfferManager.h"
#include "plat/Base64.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"

namespace {

using hosted::HostedException;
using hosted::HostedIo;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using stuntest::LocalAddresses;

// What the creator of one connection heard; it owns the connection until
// it is handed to a session (here: the test).
struct Creator : hosted::HostedIoCallback {
  HostedIo* io = nullptr;
  int offers = 0;
  bool hasAddresses = false;
  std::string appData;
  int relayNeeded = 0;
  int ready = 0;
  std::vector<std::string> failures;
  // Deletes the connection inside the named callback.
  std::string deleteIn;

  void maybeDelete(const char* where) {
    if (deleteIn == where) {
      delete io;
      io = nullptr;
    }
  }
  void offerReady(HostedIo*, bool has) override {
    offers++;
    hasAddresses = has;
    maybeDelete("offerReady");
  }
  void appDataReady(HostedIo*, const plat::MBuf& data) override {
    appData.assign(reinterpret_cast<const char*>(data.data()), size_t(data.size()));
    maybeDelete("appDataReady");
  }
  void dataRelayNeeded(HostedIo*) override {
    relayNeeded++;
    maybeDelete("dataRelayNeeded");
  }
  void ioFailed(HostedIo*, const HostedException& e) override {
    failures.push_back(std::string(e.getErrorCode()) + ": " + e.msg());
    maybeDelete("ioFailed");
  }
  void ioReady(HostedIo*) override {
    ready++;
    maybeDelete("ioReady");
  }
  ~Creator() override { delete io; }
  plat::MBuf appDataBuf() const {
    plat::MBuf b;
    b.assign(int32_t(appData.size()), reinterpret_cast<const uint8_t*>(appData.data()));
    return b;
  }
};

// The session's side of a connected connection: reads everything, notes
// the end and the error that ended reading.
struct Session : io::IoHandler {
  std::string received;
  std::string error;
  bool ended = false;
  int shutdowns = 0;
  void ioReadable(io::Io* io) override {
    try {
      io::test::readAvailable(io, received);
    } catch (const rdr::BlockException&) {
      // All there was.
    } catch (const rdr::EndOfStream&) {
      ended = true;
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
  }
  void ioShutdown(io::Io*) override { shutdowns++; }
};

// An offer manager whose offers gather nothing: told from the loop, as a
// machine without addresses would.
struct EmptyOfferManager : hosted::OfferManager, plat::Timer::Callback {
  struct Offer : DirectOffer {
    void takePaths(const std::vector<hosted::Candidate>&,
                   std::vector<plat::SharedPtr<hosted::IceSender>>&,
                   std::vector<plat::SharedPtr<hosted::IceRemote>>&) override {}
  };
  bool directOffersSupported() override { return true; }
  std::unique_ptr<DirectOffer> createOffer(Owner* o, uint32_t) override {
    owner = o;
    timer.start(0);
    return std::make_unique<Offer>();
  }
  std::unique_ptr<DirectOffer> createCompletionOffer(const CompletionRequest& r) override {
    return createOffer(r.owner, 0);
  }
  std::unique_ptr<io::IoConnector> makeTcpConnector(const char*, int) override { return nullptr; }
  const char* errorText(bool, const plat::Exception&) override { return nullptr; }
  bool timerExpired(plat::Timer*) override {
    std::vector<hosted::Candidate> none;
    owner->localCandidates(none);
    return false;
  }
  Owner* owner = nullptr;
  plat::Timer timer{this};
};

plat::MBuf bytesOf(const std::string& hex) {
  std::string bin;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bin += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  plat::MBuf b;
  b.assign(int32_t(bin.size()), reinterpret_cast<const uint8_t*>(bin.data()));
  return b;
}

class HostedIoIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.secret = "s3cret"});
    discovery.reset(new hosted::HostedDiscovery(client->config, client->http));
    manager = hosted::NativeOfferManager::create(client->config, client->http, discovery);
  }
  void TearDown() override {
    a.reset();
    b.reset();
    manager = plat::SharedPtr<hosted::OfferManager>();
    discovery = plat::SharedPtr<hosted::HostedDiscovery>();
    client.reset();
  }

  void make(uint32_t connTypes = 1) {
    a = std::make_unique<Creator>();
    b = std::make_unique<Creator>();
    a->io = new HostedIo(client->config, a.get(), &providerA, client->http, discovery, manager,
                         true, "client-one", "viewer-a", 0, connTypes);
    b->io = new HostedIo(client->config, b.get(), &providerB, client->http, discovery, manager,
                         false, "server/two", "viewer-b", 1, connTypes);
    a->io->setPeer("server/two", "Ann's Mac");
    b->io->setPeer("client-one", nullptr);
  }

  // Both sides gather and make their application data.
  void gather() {
    for (Creator* c : {a.get(), b.get()}) {
      c->io->requestOffer();
      c->io->requestAppData();
    }
    auto gathered = [](Creator& c) { return !c.io || (c.offers && !c.appData.empty()); };
    ASSERT_TRUE(client->runUntil([&] { return gathered(*a) && gathered(*b); }))
        << "waited for both offers and both sides' application data";
    ASSERT_TRUE(b->hasAddresses);
  }

  static void offerOf(HostedIo& io, hosted::BedMap& map) {
    map.setOpaque("rns/shared-secret", io.localSecret());
    map.set("rns/peer-addresses", io.peerAddresses()->clone());
  }

  // Each side takes the other's offer.
  void exchangeOffers() {
    hosted::BedMap offerA, offerB;
    offerOf(*a->io, offerA);
    offerOf(*b->io, offerB);
    a->io->acceptPeerOffer(offerB, b->appDataBuf());
    b->io->acceptPeerOffer(offerA, a->appDataBuf());
  }

  // The relay session's address map of one end ("a" or "b").
  static void relayAddress(const CloudDouble& cloud, const plat::JsonObject& session,
                           const char* end, bool byName, hosted::BedMap& map) {
    auto& e = session.get(end)->asObject();
    map.setInt("any/port", cloud.relayPort());
    if (byName) {
      map.setString("any/dns-name", "localhost");
    }
    const uint8_t loopback[4] = {127, 0, 0, 1};
    plat::MBuf ip;
    ip.assign(4, loopback);
    map.setOpaque("any/ip-address", ip);
    map.setOpaque("rly/shared-secret", bytesOf(e.get("secret")->asString().c_str()));
    map.setOpaque("rly/session-id", bytesOf(e.get("sessionId")->asString().c_str()));
  }

  void openRelay(bool byName = false) {
    auto answer = cloud.control(R"({"op":"relay","newSession":true})");
    auto& session = answer->get("session")->asObject();
    hosted::BedMap ra, rb;
    relayAddress(cloud, session, "a", byName, ra);
    relayAddress(cloud, session, "b", byName, rb);
    a->io->openDataRelay(ra, b->appDataBuf());
    b->io->openDataRelay(rb, a->appDataBuf());
  }

  bool waitReady(const char* what, int ms = 20000) {
    bool ok = client->runUntil(
        [&] { return (a->ready || !a->failures.empty()) && (b->ready || !b->failures.empty()); },
        ms);
    EXPECT_TRUE(ok) << "waited for both sides to be ready over " << what;
    EXPECT_EQ(a->ready, 1) << (a->failures.empty() ? "" : a->failures[0]);
    EXPECT_EQ(b->ready, 1) << (b->failures.empty() ? "" : b->failures[0]);
    return ok && a->ready == 1 && b->ready == 1;
  }

  // Moves size bytes each way, compared byte for byte; empty when it did.
  std::string moveBothWays(size_t size) {
    HostedIo* x = a->io;
    HostedIo* y = b->io;
    x->setHandler(&sx, true);
    y->setHandler(&sy, true);
    const std::string forth = iotest::pattern(size, 3), back = iotest::pattern(size, 4);
    size_t wx = 0, wy = 0;
    bool done = client->runUntil(
        [&] {
          icetest::writeAsRoomAllows(*x, forth, wx);
          icetest::writeAsRoomAllows(*y, back, wy);
          return (sy.received.size() >= size && sx.received.size() >= size) || sx.ended || sy.ended;
        },
        120000);
    if (!done)
      return "waited 120 s; " + std::to_string(sy.received.size()) + " and " +
             std::to_string(sx.received.size()) + " bytes arrived";
    if (sy.received != forth || sx.received != back) return "the bytes differ";
    return "";
  }

  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plat::SharedPtr<hosted::HostedDiscovery> discovery;
  plat::SharedPtr<hosted::OfferManager> manager;
  hosted::RfbOfferCallback providerA{nullptr}, providerB{nullptr};
  std::unique_ptr<Creator> a, b;
  Session sx, sy;
};

TEST_F(HostedIoIntegrationTest, ADirectPathCarriesTenMebibytesBothWays) {
  LocalAddresses local({"127.0.0.2"});
  make();
  gather();
  exchangeOffers();
  ASSERT_TRUE(waitReady("SCTP on the direct pair"));
  EXPECT_TRUE(a->io->hasTransport());
  EXPECT_EQ(a->io->connectionType(), HostedIo::kPeerToPeer);
  EXPECT_EQ(b->io->connectionType(), HostedIo::kPeerToPeer);
  EXPECT_EQ(a->relayNeeded + b->relayNeeded, 0);
  // Both computed the same connection secret.
  EXPECT_TRUE(a->io->connectionSecretHash() == b->io->connectionSecretHash());
  EXPECT_EQ(a->io->connectionSecretHash().size(), 16);
  // The offer provider tied both keys to each connection.
  for (HostedIo* io : {a->io, b->io}) {
    EXPECT_TRUE(io->hasFlag("requiresEnc"));
    EXPECT_TRUE(io->hasFlag("requiresKeepAlive"));
    EXPECT_TRUE(io->hasFlag("requiresPsk"));
  }
  std::string to = a->io->path()->to.c_str();
  EXPECT_EQ(to.rfind("127.0.0.", 0), 0u) << to;
  EXPECT_EQ(std::string(a->io->describe(false).get()), "Hosted (to " + to + ")");
  EXPECT_EQ(moveBothWays(10 << 20), "");

  // The listening side goes; the connecting side's session hears the end.
  HostedIo* gone = b->io;
  b->io = nullptr;
  gone->shutdown(false, false);
  ASSERT_TRUE(client->runUntil([&] { return sx.shutdowns > 0 || sx.ended; }, 30000))
      << "waited for the connecting side to see its peer go";
  if (sx.shutdowns > 0) a->io = nullptr;  // it finished and deleted itself
}

TEST_F(HostedIoIntegrationTest, SctpTimeoutZeroAsksForTheRelayWhichThenCarriesTheBytes) {
  ParamScope zero(hosted::hostedSctpTimeoutSecsParam(), "0");
  LocalAddresses local({"127.0.0.2"});
  make();
  gather();
  exchangeOffers();
  ASSERT_TRUE(client->runUntil([&] { return a->relayNeeded > 0; }, 10000))
      << "waited for the connecting side to ask for the relay";
  EXPECT_EQ(a->ready, 0);
  EXPECT_TRUE(a->io->ice().active()) << "the relay is asked for after ICE succeeded";
  openRelay();
  ASSERT_TRUE(waitReady("the data relay"));
  for (HostedIo* io : {a->io, b->io}) {
    EXPECT_EQ(io->connectionType(), HostedIo::kTcpRelay);
    EXPECT_STREQ(io->path()->via.c_str(), "127.0.0.1");
  }
  EXPECT_EQ(a->relayNeeded, 1);
  EXPECT_TRUE(a->io->connectionSecretHash() == b->io->connectionSecretHash());
  EXPECT_EQ(std::string(a->io->describe(false).get()), "Hosted (via 127.0.0.1)");
  EXPECT_EQ(moveBothWays(10 << 20), "");
}

TEST_F(HostedIoIntegrationTest, ARelayAddressWithANameUsesTheName) {
  make();
  a->io->requestAppData();
  b->io->requestAppData();
  ASSERT_TRUE(client->runUntil([&] { return !a->appData.empty() && !b->appData.empty(); }))
      << "waited for both sides' application data";
  openRelay(true);
  ASSERT_TRUE(waitReady("the data relay by name"));
  EXPECT_STREQ(a->io->path()->via.c_str(), "localhost");
  // No offer was exchanged: the relay secret is the connection's secret,
  // each side's own.
  EXPECT_EQ(moveBothWays(4096), "");
}

TEST_F(HostedIoIntegrationTest, NoLocalCandidatesFailsWithP2PNoAddresses) {
  manager.reset(new EmptyOfferManager());
  make();
  a->io->requestOffer();
  ASSERT_TRUE(client->runUntil([&] { return !a->failures.empty(); })) << "waited for the failure";
  EXPECT_EQ(a->failures[0].rfind("P2PNoAddresses: ", 0), 0u) << a->failures[0];
  EXPECT_NE(a->failures[0].find("The machine has no IP addresses"), std::string::npos);
  EXPECT_EQ(a->offers, 0);
}

TEST_F(HostedIoIntegrationTest, AnSctpAssociationThatNeverOpensAsksForTheRelay) {
  ParamScope one(hosted::hostedSctpTimeoutSecsParam(), "1");
  LocalAddresses local({"127.0.0.2"});
  make();
  gather();
  exchangeOffers();
  // The listening side goes as soon as ICE has chosen a pair: nobody
  // answers the association.
  ASSERT_TRUE(client->runUntil([&] { return b->io->ice().active(); }, 10000))
      << "waited for the listening side's channel to activate";
  b.reset();
  ASSERT_TRUE(client->runUntil([&] { return a->relayNeeded > 0; }, 10000))
      << "waited for the SCTP time-out";
  EXPECT_EQ(a->ready, 0);
  EXPECT_TRUE(a->failures.empty());
}

TEST_F(HostedIoIntegrationTest, RelayFailureIsReportedOnceAndLateEventsReportNothing) {
  make();
  a->io->requestAppData();
  // A session the relay does not know.
  hosted::BedMap bad;
  bad.setInt("any/port", cloud.relayPort());
  const uint8_t loopback[4] = {127, 0, 0, 1};
  plat::MBuf ip;
  ip.assign(4, loopback);
  bad.setOpaque("any/ip-address", ip);
  bad.setOpaque("rly/shared-secret", bytesOf("00112233"));
  bad.setOpaque("rly/session-id", bytesOf("0badc0de"));
  a->io->openDataRelay(bad, plat::MBuf());
  ASSERT_TRUE(client->runUntil([&] { return !a->failures.empty(); }))
      << "waited for the relay's refusal";
  EXPECT_EQ(a->failures[0].rfind("P2PNoConnectivity: ", 0), 0u) << a->failures[0];
  EXPECT_NE(a->failures[0].find("Connectivity could not be established"), std::string::npos);
  // A late relay-request failure reports nothing more.
  a->io->relayRequestFailed(hosted::HostedIoException("P2PNoRelayRequest"));
  client->runUntil([] { return false; }, 100);
  EXPECT_EQ(a->failures.size(), 1u);
}

TEST_F(HostedIoIntegrationTest, TheCreatorMayDeleteTheConnectionInsideEachCallback) {
  ParamScope zero(hosted::hostedSctpTimeoutSecsParam(), "0");
  LocalAddresses local({"127.0.0.2"});
  for (const char* where : {"offerReady", "appDataReady", "dataRelayNeeded", "ioReady"}) {
    SCOPED_TRACE(where);
    make();
    a->deleteIn = where;
    gather();
    if (!a->io) continue;
    exchangeOffers();
    ASSERT_TRUE(client->runUntil([&] { return a->relayNeeded > 0; }, 10000));
    if (!a->io) continue;
    openRelay();
    ASSERT_TRUE(client->runUntil([&] { return a->ready > 0; }, 20000));
    EXPECT_EQ(a->io, nullptr);
  }
  {
    SCOPED_TRACE("ioFailed");
    manager.reset(new EmptyOfferManager());
    make();
    a->deleteIn = "ioFailed";
    a->io->requestOffer();
    ASSERT_TRUE(client->runUntil([&] { return !a->failures.empty(); }));
    EXPECT_EQ(a->io, nullptr);
  }
}

}  // namespace

TEST_F(HostedIoIntegrationTest, AuditReportsTheConnectionAndAFailedAuditFailsTheNextRead) {
  make();
  a->io->requestAppData();
  b->io->requestAppData();
  ASSERT_TRUE(client->runUntil([&] { return !a->appData.empty() && !b->appData.empty(); }))
      << "waited for both sides' application data";
  openRelay();
  ASSERT_TRUE(waitReady("the data relay"));
  HostedIo* x = a->io;
  HostedIo* y = b->io;
  a->io = b->io = nullptr;  // the sessions own them now
  x->setHandler(&sx, true);
  y->setHandler(&sy, true);

  x->startAudit();
  x->startAudit();  // once only
  auto auditCount = [&] {
    return cloud.control(R"({"op":"audit"})")->get("audits")->asArray().size();
  };
  ASSERT_TRUE(client->runUntil([&] { return auditCount() > 0; })) << "waited for the audit event";
  client->runUntil([] { return false; }, 200);
  auto answer = cloud.control(R"({"op":"audit"})");
  auto& audits = answer->get("audits")->asArray();
  ASSERT_EQ(audits.size(), 1u);
  auto& event = audits.get(0)->asObject().get("event")->asObject();
  EXPECT_STREQ(audits.get(0)->asObject().get("service")->asString().c_str(), "broker");
  EXPECT_STREQ(event.get("conn-method")->asString().c_str(), "data-relay");
  EXPECT_STREQ(event.get("conn-rns-principal")->asString().c_str(), "server/two");
  EXPECT_STREQ(event.get("conn-cnn-principal")->asString().c_str(), "client-one");
  EXPECT_EQ(std::string(event.get("conn-secret-hash")->asString().c_str()),
            std::string(plat::base64Encode(16, x->connectionSecretHash().data()).get()));
  EXPECT_TRUE(event.find("conn-rly-session-id").get() != nullptr);

  // The listening side's audit fails: its session's next read throws.
  cloud.control(R"({"op":"audit","status":500})");
  y->startAudit();
  ASSERT_TRUE(client->runUntil([&] { return !sy.error.empty(); }))
      << "waited for the session's read to fail";
  EXPECT_NE(sy.error.find("The event could not be stored"), std::string::npos) << sy.error;

  // The listening side ends without telling its session; the connecting
  // side's audited session learns of the end from its input and ends too.
  y->shutdown(false, false);
  ASSERT_TRUE(client->runUntil([&] { return sx.ended; }, 30000))
      << "waited for the end of the connecting side's input";
  x->shutdown(false, true);
  x->shutdown(false, true);  // again before the first has ended: one end
  ASSERT_TRUE(client->runUntil([&] { return sx.shutdowns > 0; }))
      << "waited for the connecting side to finish";
  client->runUntil([] { return false; }, 100);
  EXPECT_EQ(sy.shutdowns, 0);
  EXPECT_EQ(sx.shutdowns, 1);
}

TEST_F(HostedIoIntegrationTest, AnRfbSessionRunsOnTheKeysOfTheTwoOffers) {
  LocalAddresses local({"127.0.0.2"});
  make();
  gather();
  exchangeOffers();
  ASSERT_TRUE(waitReady("SCTP on the direct pair"));
  // A second pair, whose keys are not the first pair's.
  std::unique_ptr<Creator> a1 = std::move(a), b1 = std::move(b);
  make();
  gather();
  exchangeOffers();
  ASSERT_TRUE(waitReady("the second pair"));

  const plat::StringSet firstKeys = b1->io->flags();
  const hosted::test::RfbRun run{rfb::cipherSuite::kRA4PskOnly_128};
  EXPECT_EQ(rfbSession(*client, a1->io, b1->io, firstKeys, run), "ServerInit clouddesk");
  // The cipher took the keys: no key text is left on the viewer's side.
  for (const plat::String& f : a1->io->flags())
    EXPECT_EQ(std::string(f.get()).find("Psk="), std::string::npos) << f.get();
  // The second pair's server holds the first pair's keys: no session.
  std::string swapped = rfbSession(*client, a->io, b->io, firstKeys,
                                   {rfb::cipherSuite::kRA4PskOnly_128, true});
  EXPECT_EQ(swapped.rfind("closed: ", 0), 0u) << swapped;
}

TEST_F(HostedIoIntegrationTest, ALateSctpTimerAfterIoFailedReportsNothing) {
  ParamScope one(hosted::hostedSctpTimeoutSecsParam(), "1");
  LocalAddresses local({"127.0.0.2"});
  make();
  gather();
  exchangeOffers();
  ASSERT_TRUE(client->runUntil([&] { return b->io->ice().active(); }, 10000))
      << "waited for the listening side's channel to activate";
  b.reset();  // nobody answers the association: the SCTP timer runs
  ASSERT_TRUE(client->runUntil([&] { return a->io->ice().active(); }, 10000));
  a->io->relayRequestFailed(hosted::HostedIoException("P2PNoConnectivity"));
  ASSERT_EQ(a->failures.size(), 1u);
  client->runUntil([] { return false; }, 1500);
  EXPECT_EQ(a->relayNeeded, 0) << "the SCTP timer reported after ioFailed";
  EXPECT_EQ(a->failures.size(), 1u);
}
