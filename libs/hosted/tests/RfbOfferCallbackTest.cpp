#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "V5ServerSuite.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "hosted/Bed.h"
#include "hosted/RfbOfferCallback.h"
#include "io/Io.h"
#include "plat/Timer.h"

namespace hosted {
namespace {

const crypto::RsaPrivateKey& testKey() {
  static std::unique_ptr<crypto::RsaPrivateKey> key;
  if (!key) {
    key = std::make_unique<crypto::RsaPrivateKey>();
    while (!key->generateStep(1024, INT64_MAX)) {
    }
  }
  return *key;
}

std::string keyDigest(const crypto::RsaKey& key) {
  std::vector<uint8_t> d = rfbsectest::publicKeyHash(key);
  return std::string(d.begin(), d.end());
}

// A key source the test answers by hand.
struct KeySource : crypto::RsaPublicKeyGetter {
  std::vector<crypto::RsaPublicKeyReady*> askers;
  int cancels = 0;
  const char* failWith = nullptr;
  void getPublicKey(crypto::RsaPublicKeyReady* asker) override {
    if (failWith) throw plat::Exception(failWith);
    askers.push_back(asker);
  }
  void cancelGetPublicKey(crypto::RsaPublicKeyReady*) override { cancels++; }
  void deliver() {
    auto list = askers;
    askers.clear();
    for (auto* a : list) a->publicKeyReady(testKey());
  }
};

struct Conn : HostedAppDataCallback {
  std::vector<std::string>* order;
  std::string name;
  std::string data;
  std::string failure;
  bool detached = false;
  Conn(std::vector<std::string>* o, const char* n) : order(o), name(n) {}
  void appData(const plat::MBuf& d) override {
    EXPECT_TRUE(d.secure());
    data.assign(reinterpret_cast<const char*>(d.data()), size_t(d.size()));
    order->push_back(name);
  }
  void appDataFailed(const plat::Exception& e) override {
    failure = e.msg();
    order->push_back(name);
  }
  void appDataDetached() override {
    detached = true;
    order->push_back(name + " detached");
  }
};

class FlagIo : public io::Io {
 public:
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  const char* displayName() override { return "cloud"; }
  const char* peerEndpoint() override { return ""; }
  const char* peerAddress() override { return ""; }
  const char* myEndpoint() override { return ""; }
  void setTimeout(int32_t) override {}
};

// The decoded map of application data: key -> bytes, in order.
std::vector<std::pair<std::string, std::string>> decode(const std::string& data) {
  BedReader reader(data.data(), data.size());
  BedPtr v = bedDecode(reader, nullptr, true);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : v->asMap()) {
    const plat::MBuf& b = e.value->asOpaque().bytes();
    out.emplace_back(e.key, std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size())));
  }
  return out;
}

std::string encode(const std::vector<std::pair<std::string, std::string>>& entries) {
  BedMap map;
  for (auto& [k, v] : entries) map.set(k, BedPtr(new BedOpaque(v.data(), int32_t(v.size()))));
  std::vector<uint8_t> b = bedEncode(map);
  return std::string(b.begin(), b.end());
}

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

struct Fixture {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  std::vector<std::string> order;
};

TEST(RfbOfferCallbackTest, WithoutKeySourceTheDataIsTheKeyAloneAndComesAtOnce) {
  Fixture f;
  Conn a(&f.order, "a"), b(&f.order, "b");
  RfbOfferCallback offers(nullptr);
  offers.requestAppData(&a);
  auto map = decode(a.data);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].first, "any/rfb-psk");
  EXPECT_EQ(map[0].second.size(), 16u);
  offers.requestAppData(&b);
  EXPECT_NE(decode(b.data)[0].second, map[0].second);
}

TEST(RfbOfferCallbackTest, TwoConnectionsAskingBeforeTheKeyGetOneDigestAndDifferentKeys) {
  Fixture f;
  KeySource source;
  Conn a(&f.order, "a"), b(&f.order, "b");
  RfbOfferCallback offers(&source);
  offers.requestAppData(&a);
  offers.requestAppData(&b);
  // Nothing asked inside requestAppData.
  EXPECT_TRUE(source.askers.empty());
  f.timers.processTimers();
  ASSERT_FALSE(source.askers.empty());
  source.deliver();
  EXPECT_EQ(f.order, (std::vector<std::string>{"b", "a"}));
  auto ma = decode(a.data), mb = decode(b.data);
  ASSERT_EQ(ma.size(), 2u);
  ASSERT_EQ(mb.size(), 2u);
  EXPECT_EQ(ma[0].first, "any/rfb-psk");
  EXPECT_EQ(ma[1].first, "any/rfb-rsa-sha256");
  EXPECT_EQ(ma[1].second, keyDigest(testKey()));
  EXPECT_EQ(ma[1].second, mb[1].second);
  EXPECT_NE(ma[0].second, mb[0].second);
  EXPECT_EQ(ma[0].second.size(), 16u);
}

TEST(RfbOfferCallbackTest, KeySourceFailureFailsEveryWaitingConnection) {
  Fixture f;
  KeySource source;
  source.failWith = "no key here";
  Conn a(&f.order, "a"), b(&f.order, "b");
  RfbOfferCallback offers(&source);
  offers.requestAppData(&a);
  offers.requestAppData(&b);
  f.timers.processTimers();
  EXPECT_EQ(a.failure, "no key here");
  EXPECT_EQ(b.failure, "no key here");
  EXPECT_EQ(f.order, (std::vector<std::string>{"b", "a"}));
}

TEST(RfbOfferCallbackTest, AcceptedPeerDataBecomesTheConnectionsProperties) {
  Fixture f;
  KeySource source;
  Conn a(&f.order, "a");
  RfbOfferCallback offers(&source);
  offers.requestAppData(&a);
  f.timers.processTimers();
  source.deliver();
  std::string mine = decode(a.data)[0].second;
  std::string peerKey(20, '\x5a'), peerDigest(32, '\x77');
  std::string peer = encode({{"any/rfb-psk", peerKey}, {"any/rfb-rsa-sha256", peerDigest}});
  FlagIo io;
  offers.checkPeerAppData(&a, &io, reinterpret_cast<const uint8_t*>(peer.data()), peer.size());
  std::set<std::string> flags;
  for (const plat::String& s : io.flags()) flags.insert(s.get());
  EXPECT_EQ(flags,
            (std::set<std::string>{"requiresPsk", "myPsk=" + hex(mine), "peerPsk=" + hex(peerKey),
                                   "peerRsaHash=" + hex(peerDigest)}));
}

TEST(RfbOfferCallbackTest, WithoutKeySourceThePeersDigestIsIgnored) {
  Fixture f;
  Conn a(&f.order, "a");
  RfbOfferCallback offers(nullptr);
  offers.requestAppData(&a);
  std::string peer =
      encode({{"any/rfb-psk", std::string(16, 'k')}, {"any/rfb-rsa-sha256", std::string(32, 'd')}});
  FlagIo io;
  offers.checkPeerAppData(&a, &io, reinterpret_cast<const uint8_t*>(peer.data()), peer.size());
  EXPECT_EQ(io.flags().size(), 3u);
  for (const plat::String& s : io.flags())
    EXPECT_EQ(std::string(s.get()).find("peerRsaHash="), std::string::npos);
}

TEST(RfbOfferCallbackTest, BadPeerDataIsRefused) {
  struct Case {
    const char* what;
    std::string data;
    bool keySource;
    const char* error;
  };
  const std::string k16(16, 'k'), d32(32, 'd');
  const Case cases[] = {
      {"no key", encode({{"any/rfb-rsa-sha256", d32}}), true, "No RFB encryption key provided"},
      {"no digest with a key source", encode({{"any/rfb-psk", k16}}), true,
       "No RFB RSA key provided"},
      {"short key", encode({{"any/rfb-psk", std::string(15, 'k')}}), false,
       "RFB encryption key too short"},
      {"huge key", encode({{"any/rfb-psk", std::string(5000, 'k')}}), false,
       "RFB encryption key too long"},
      {"short digest", encode({{"any/rfb-psk", k16}, {"any/rfb-rsa-sha256", std::string(31, 'd')}}),
       true, "RFB RSA key digest has the wrong length"},
      {"not BED", "not bed at all", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    KeySource source;
    Conn a(&f.order, "a");
    RfbOfferCallback offers(c.keySource ? &source : nullptr);
    offers.requestAppData(&a);
    FlagIo io;
    try {
      offers.checkPeerAppData(&a, &io, reinterpret_cast<const uint8_t*>(c.data.data()),
                              c.data.size());
      ADD_FAILURE() << "accepted";
    } catch (const plat::Exception& e) {
      if (c.error) EXPECT_STREQ(e.msg(), c.error);
    }
    // No key reached the connection.
    for (const plat::String& s : io.flags()) EXPECT_STREQ(s.get(), "requiresPsk");
  }
}

TEST(RfbOfferCallbackTest, DestroyedProviderTellsWaitingConnectionsNewestFirst) {
  Fixture f;
  KeySource source;
  Conn a(&f.order, "a"), b(&f.order, "b"), gone(&f.order, "gone");
  {
    RfbOfferCallback offers(&source);
    offers.requestAppData(&a);
    offers.requestAppData(&gone);
    offers.requestAppData(&b);
    offers.detach(&gone);
    f.timers.processTimers();
  }
  EXPECT_EQ(source.cancels, 1);
  EXPECT_EQ(f.order, (std::vector<std::string>{"b detached", "a detached"}));
  EXPECT_FALSE(gone.detached);
}

}  // namespace
}  // namespace hosted
