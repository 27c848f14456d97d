// The cloud connection's names, numbers, secret hash and texts, without a
// transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "io/FdManager.h"
#include "native/HostedIo.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"

namespace {

using hosted::HostedIo;

// Passes null for the config, the callbacks, the HTTP client, the discovery and the offer manager,
// so tests built on it keep to what a connection can answer from its own names, number and secret.
// Failures have no receiver here; the test that checks them builds its own connection with a
// callback.
std::unique_ptr<HostedIo> connection(bool outgoing, const char* principal,
                                     const char* address = nullptr) {
  return std::make_unique<HostedIo>(
      plat::SharedPtr<hosted::HostedConfig>(), nullptr, nullptr,
      plat::SharedPtr<hosted::HostedHttp>(), plat::SharedPtr<hosted::HostedDiscovery>(),
      plat::SharedPtr<hosted::OfferManager>(), outgoing, principal, address, 1, 1);
}

std::string text(const plat::String& s) { return s.c_str(); }

// A null address falls back to the principal behind the cloud prefix, while an empty one still
// counts as an address and gives "[]". Number 0 adds no suffix. A colon inside a name becomes %3A,
// so "Ann:2" cannot be mistaken for the name "Ann" with number 2; a bare IPv6 address keeps its
// colons and only gains brackets.
TEST(HostedIoTest, EndpointNamesOfAddressesAndPrincipals) {
  struct Case {
    const char* principal;
    const char* address;
    int number;
    const char* name;
  } cases[] = {
      {"p", "192.0.2.7", 0, "192.0.2.7"},
      {"p", "[2001:db8::1]", 0, "[2001:db8::1]"},
      {"p", "2001:db8::1", 2, "[2001:db8::1]:2"},
      {"p", "Ann's Mac", 0, "[Ann's Mac]"},
      {"p", "Ann:2", 0, "[Ann%3A2]"},
      {"team/one two", nullptr, 0, "[tolmarcloud:team%2Fone two]"},
      {"team/one two", nullptr, 2, "[tolmarcloud:team%2Fone two]:2"},
      {"p", "", 0, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(HostedIo::endpointName(c.principal, c.address, c.number)), c.name);
  }
}

// A connection takes its number in setPeer and holds it until its next setPeer or its destruction,
// so the connections here must stay alive for the numbers to come out as expected. A new one gets
// the lowest number free for its pair.
TEST(HostedIoTest, NumbersPerPairAreReusedAfterRelease) {
  auto first = connection(true, "me");
  first->setPeer("them", nullptr);
  auto second = connection(true, "me");
  second->setPeer("them", nullptr);
  EXPECT_EQ(first->connectionNumber(), 1);
  EXPECT_EQ(second->connectionNumber(), 2);
  // The connecting side's name carries the number.
  EXPECT_STREQ(second->myEndpoint(), "[tolmarcloud:me]:2");
  EXPECT_STREQ(second->peerEndpoint(), "[tolmarcloud:them]");
  EXPECT_STREQ(second->peerAddress(), "[tolmarcloud:them]");
  // Another pair counts on its own.
  auto other = connection(true, "me");
  other->setPeer("someone", nullptr);
  EXPECT_EQ(other->connectionNumber(), 1);
  // A second setPeer gives back the first one's number.
  other->setPeer("them", nullptr);
  // first still holds 1 and second holds 2, so 3 is the lowest free number for this pair.
  EXPECT_EQ(other->connectionNumber(), 3);
  other->setPeer("someone", nullptr);
  EXPECT_EQ(other->connectionNumber(), 1);
  // Destroying the connection is what frees number 1. Number 3 is free as well by now, since other
  // went back to "someone", and third must still get 1.
  first.reset();
  auto third = connection(true, "me");
  third->setPeer("them", nullptr);
  EXPECT_EQ(third->connectionNumber(), 1);

  // The listening side of the same pair shares the table: it is the same
  // pair of names, the connecting side's first.
  auto listening = connection(false, "them");
  listening->setPeer("me", nullptr);
  // third holds 1 and second holds 2, both made from the connecting side, and they count here too
  // because "me" connecting to "them" is the same pair seen from the other end.
  EXPECT_EQ(listening->connectionNumber(), 3);
  // The number belongs to the connecting side's name, which for a listener is the peer's; its own
  // name stays bare.
  EXPECT_STREQ(listening->peerEndpoint(), "[tolmarcloud:me]:3");
  EXPECT_STREQ(listening->myEndpoint(), "[tolmarcloud:them]");
}

TEST(HostedIoTest, RemoteNamesAndDisplayName) {
  auto io = connection(true, "me", "viewer-1");
  io->setPeer("them", "Ann's Mac");
  EXPECT_STREQ(io->remoteName(), "[Ann's Mac]");
  EXPECT_STREQ(io->localName(), "[viewer-1]");
  EXPECT_STREQ(io->displayName(), "[Ann's Mac]");
  // Until a display name is set, displayName answers the remote name. Setting one replaces the
  // text as it stands, without brackets.
  io->setDisplayName("Office");
  EXPECT_STREQ(io->displayName(), "Office");
  EXPECT_TRUE(io->hasFlag("requiresEnc"));
  EXPECT_TRUE(io->hasFlag("requiresKeepAlive"));
  EXPECT_EQ(io->connectionType(), HostedIo::kPeerToPeer);
  EXPECT_EQ(io->localSecret().size(), 16);
  // The secret exists from construction, before any offer, and differs between two connections
  // made with the same names.
  EXPECT_FALSE(io->localSecret() == connection(true, "me")->localSecret());
}

TEST(HostedIoTest, SecretHashIsHkdfSha256WithTheLabel) {
  plat::MBuf secret;
  // The length 5 leaves out the literal's terminating zero, so the key is exactly the one given to
  // the openssl command below.
  secret.assign(5, reinterpret_cast<const uint8_t*>("abcde"));
  // openssl kdf -keylen 16 -kdfopt digest:SHA256 -kdfopt key:abcde
  //   -kdfopt info:secretHash HKDF
  EXPECT_EQ(text(plat::binToHex(16, HostedIo::secretHash(secret).data())),
            "43fe04d3da3e91cd506c2d8341224c08");
}

// The hash must stay empty, not become the hash of an empty secret, while the peer has sent none:
// anyone could compute that value, and the rendezvous listener looks connections up by such a
// hash.
TEST(HostedIoTest, PeerSecretHashComesOnlyWithThePeersSecret) {
  // Declared ahead of the connections so that it is destroyed after them.
  io::FdSelectManager loop;  // the channel's timers
  auto io = connection(false, "me");
  EXPECT_TRUE(io->peerSecretHash().empty());
  hosted::BedMap relayOnly;
  io->acceptPeerOffer(relayOnly, plat::MBuf());
  EXPECT_TRUE(io->peerSecretHash().empty()) << "an offer without a secret has no hash";
  plat::MBuf secret;
  secret.assign(5, reinterpret_cast<const uint8_t*>("abcde"));
  hosted::BedMap offer;
  offer.setOpaque("rns/shared-secret", secret);
  // A fresh connection, because the first one has already taken an offer.
  auto other = connection(false, "me");
  other->acceptPeerOffer(offer, plat::MBuf());
  EXPECT_EQ(text(plat::binToHex(16, other->peerSecretHash().data())),
            "43fe04d3da3e91cd506c2d8341224c08");
}

// The relay's address comes through the service from the peer's side: a
// port or host that cannot be right is refused before anything changes.
TEST(HostedIoTest, ARelayAddressWithoutAUsablePortOrHostIsRefused) {
  struct Case {
    const char* what;
    int64_t port;
    std::string dnsName;  // "-": none, the IP address bytes instead
    int ipBytes;
  };
  // Several rows sit one step past a limit: labels may have 63 characters and a name 253, and the
  // long name has 63+1+63+1+63+1+62 = 254 with each label still legal. The port of 2^32+443 would
  // turn into a valid 443 if it were cut to 32 bits before the check.
  const Case cases[] = {
      {"port 0", 0, "relay.example", 4},
      {"negative port", -1, "relay.example", 4},
      {"port 65536", 65536, "relay.example", 4},
      {"port past 32 bits", (int64_t(1) << 32) + 443, "relay.example", 4},
      {"empty name", 443, "", 4},
      {"name with a blank", 443, "relay example", 4},
      {"name with a newline", 443, "relay\nexample", 4},
      {"empty label", 443, "relay..example", 4},
      {"label of 64", 443, std::string(64, 'a') + ".example", 4},
      {"name of 254", 443,
       std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(62, 'd'),
       4},
      {"address of 3 bytes", 443, "-", 3},
      {"address of 5 bytes", 443, "-", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto io = connection(true, "me");
    hosted::BedMap address;
    address.setInt("any/port", c.port);
    // An empty name is still set and must be refused as a name. In the rows with a name the IP
    // address has a proper 4 bytes, so falling back to it would show up as a missing exception.
    if (c.dnsName != "-") address.setString("any/dns-name", c.dnsName.c_str());
    // Sixteen bytes, the rest zero, so that assigning 5 of them stays inside the array.
    const uint8_t ip[16] = {192, 0, 2, 9};
    plat::MBuf bytes;
    bytes.assign(c.ipBytes, ip);
    address.setOpaque("any/ip-address", bytes);
    plat::MBuf id;
    id.assign(4, ip);
    // Both relay fields are present in each row, so the exception cannot come from their absence.
    address.setOpaque("rly/session-id", id);
    address.setOpaque("rly/shared-secret", id);
    EXPECT_THROW(io->openDataRelay(address, plat::MBuf()), plat::Exception);
    // The refusal has to come before the path or the session id is stored, or a failed call would
    // leave a half-changed connection behind.
    EXPECT_EQ(io->path()->via.get(), nullptr);
    EXPECT_TRUE(io->relaySessionId().empty());
  }
}

TEST(HostedIoTest, DescriptionsFollowThePath) {
  // The long descriptions are compared as English text, so the locale is fixed first.
  loctest::LocaleParamScope locale("en");
  auto io = connection(true, "me");
  EXPECT_EQ(text(io->describe(false)), "Hosted");
  EXPECT_EQ(text(io->describe(true)), "Cloud connection");
  io->path()->to = plat::String("192.0.2.7::5000");
  EXPECT_EQ(text(io->describe(false)), "Hosted (to 192.0.2.7::5000)");
  EXPECT_EQ(text(io->describe(true)), "Cloud connection to 192.0.2.7::5000");
  io->path()->via = plat::String("relay.example");
  EXPECT_EQ(text(io->describe(false)), "Hosted (via relay.example to 192.0.2.7::5000)");
  EXPECT_EQ(text(io->describe(true)),
            "Cloud connection relayed via relay.example to 192.0.2.7::5000");
  // Clearing only the target shows that the two parts are independent: each is left out of the
  // text when its own string is unset.
  io->path()->to = plat::String();
  EXPECT_EQ(text(io->describe(false)), "Hosted (via relay.example)");
  EXPECT_EQ(text(io->describe(true)), "Cloud connection relayed via relay.example");
}

}  // namespace

// Each report appends one entry to all four lists, so the size of any of them tells how often
// ioFailed was called.
struct Failures : hosted::HostedIoCallback {
  void offerReady(HostedIo*, bool) override {}
  void appDataReady(HostedIo*, const plat::MBuf&) override {}
  void dataRelayNeeded(HostedIo*) override { relayNeeded++; }
  void ioFailed(HostedIo*, const hosted::HostedException& e) override {
    kinds.push_back(e.getKind());
    codes.push_back(e.getErrorCode());
    texts.push_back(e.msg());
    proxyCodes.push_back(e.getProxyCode());
  }
  void ioReady(HostedIo*) override {}
  std::vector<uint32_t> kinds;
  std::vector<std::string> codes, texts, proxyCodes;
  int relayNeeded = 0;
};

class NamedFailure : public plat::Exception {
 public:
  // The type set here is what must come out as the proxy code of the wrapped failure, while the
  // message ends up inside its text.
  NamedFailure() : plat::Exception("no key to offer") { setType("NamedFailure"); }
};

TEST(HostedIoTest, AppDataFailureIsAnApplicationErrorReportedOnce) {
  // Declared before the connection, which keeps a pointer to it and so must be destroyed first.
  Failures f;
  auto io = std::make_unique<HostedIo>(
      plat::SharedPtr<hosted::HostedConfig>(), &f, nullptr, plat::SharedPtr<hosted::HostedHttp>(),
      plat::SharedPtr<hosted::HostedDiscovery>(), plat::SharedPtr<hosted::OfferManager>(), true,
      "me", nullptr, 0, 1);
  io->appDataFailed(NamedFailure());
  ASSERT_EQ(f.codes.size(), 1u);
  EXPECT_EQ(f.kinds[0], hosted::HostedException::Application);
  EXPECT_EQ(f.codes[0], "AppData");
  EXPECT_NE(f.texts[0].find("no key to offer"), std::string::npos) << f.texts[0];
  EXPECT_EQ(f.proxyCodes[0], "NamedFailure");
  // Nothing after the final report: a second failure, a relay request
  // failure or a relay wish is not told.
  io->appDataFailed(NamedFailure());
  io->relayRequestFailed(hosted::HostedIoException("P2PNoRelayRequest"));
  EXPECT_EQ(f.codes.size(), 1u);
  EXPECT_EQ(f.relayNeeded, 0);
}
