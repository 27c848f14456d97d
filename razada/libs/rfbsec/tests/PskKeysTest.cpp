/*
 * Checks how pre-shared keys are read from property strings, held to a minimum length and matched
 * against a client's hint. The properties name the keys from the holder's side, myPsk and peerPsk,
 * while PskKeys stores them by owner, so the role passed in decides which is which. The hint is a
 * SHA-256 digest over both keys, the viewer's first, and a hint that doesn't match makes the keys
 * unusable. Small helpers build the byte ranges, hex text and property sets for the case tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfbsec/PskKeys.h"

namespace {

using rfbsec::PskHint;
using rfbsec::PskKeys;
using Vec = std::vector<uint8_t>;

// Counts upward from first: range(16, 3) gives 16, 17, 18. The cast wraps past 255.
Vec range(uint8_t first, size_t n) {
  Vec v;
  for (size_t i = 0; i < n; i++) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string hex(const Vec& v) { return hex(v.data(), v.size()); }
std::string hex(const plat::MBuf& b) { return hex(b.data(), size_t(b.size())); }

// Takes two digits per byte; a single digit left at the end is dropped.
Vec unhex(const std::string& s) {
  Vec v;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    v.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

plat::StringSet props(std::vector<std::string> entries) {
  plat::StringSet set;
  for (const std::string& e : entries) set.insert(plat::String(e.c_str()));
  return set;
}

std::string digestHex(const Vec& viewer, const Vec& server) {
  uint8_t d[rfbsec::kPskHintLength];
  rfbsec::pskHintDigest(viewer, server, d);
  return hex(d, sizeof d);
}

// Expected values from `openssl dgst -sha256` over u16(len v) v u16(len s) s.
TEST(PskKeys, HintDigestVectors) {
  struct Case {
    Vec viewer, server;
    const char* sha256;
  };
  // Two 16-byte keys make 36 hashed bytes, 2 + 16 for each. Two empty keys still hash their length
  // fields, four zero bytes, so the digest function itself sets no minimum length.
  const Case cases[] = {
      {range(0, 16), range(16, 16),
       "6b44b62815b420ef3c9953d4c37f2b1b039af4940ef793e793ac3ba52684a4f9"},
      // The order of the keys matters.
      {range(16, 16), range(0, 16),
       "d2f0c73ffd693b0bf919509f1d96435803c3516b12462ae26d3a17e6618ea85b"},
      {Vec(32, 0xAA), Vec(20, 0x55),
       "1a572684210fec9f6586bf22323e6da62b07fb59c56446a9e7b7468838ad62f8"},
      {Vec(), Vec(), "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119"},
  };
  for (const Case& c : cases) EXPECT_EQ(digestHex(c.viewer, c.server), c.sha256);
}

// Each length is hashed as a u16, so 65535 is the longest key that fits. 65536 would wrap to 0 and
// has to be refused instead.
TEST(PskKeys, KeyOfSixtyFourKilobytesHasNoLengthField) {
  EXPECT_NO_THROW(digestHex(Vec(65535, 1), Vec(16, 2)));
  try {
    digestHex(Vec(16, 1), Vec(65536, 2));
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "PSK too long");
  }
}

TEST(PskKeys, EachSideNamesTheKeysByOwner) {
  plat::StringSet set = props({"myPsk=" + hex(range(0, 16)), "peerPsk=" + hex(range(16, 16))});
  PskKeys client, server;
  // The same set is read under both roles. Bytes 0 to 15 are myPsk, so they become the viewer key
  // for the client and the server key for the server.
  rfbsec::readPskKeys(rfbsec::kPskClient, set, false, client);
  rfbsec::readPskKeys(rfbsec::kPskServer, set, false, server);
  EXPECT_EQ(hex(client.viewerKey), hex(range(0, 16)));
  EXPECT_EQ(hex(client.serverKey), hex(range(16, 16)));
  EXPECT_EQ(hex(server.viewerKey), hex(range(16, 16)));
  EXPECT_EQ(hex(server.serverKey), hex(range(0, 16)));
  EXPECT_TRUE(client.viewerKey.secure());
  EXPECT_TRUE(client.serverKey.secure());
}

TEST(PskKeys, RsaHashEntryMustMatchWhatTheSuiteAsks) {
  std::string hash(64, 'c');
  struct Case {
    std::vector<std::string> entries;
    // The entry has to be there exactly when the suite uses RSA: a missing digest and a
    // superfluous one both make the keys unusable.
    bool wantHash;
    bool usable;
  };
  std::string my = "myPsk=" + hex(range(0, 16)), peer = "peerPsk=" + hex(range(16, 16));
  const Case cases[] = {
      {{my, peer}, false, true},
      {{my, peer, "peerRsaHash=" + hash}, true, true},
      {{my, peer}, true, false},
      {{my, peer, "peerRsaHash=" + hash}, false, false},
      {{my}, false, false},
      {{peer}, false, false},
      {{my, "peerPsk=xyz"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size());
    PskKeys keys;
    plat::StringSet set = props(c.entries);
    if (c.usable) {
      EXPECT_NO_THROW(rfbsec::readPskKeys(rfbsec::kPskClient, set, c.wantHash, keys));
      EXPECT_EQ(hex(keys.peerRsaHash), c.wantHash ? hash : "");
    } else {
      try {
        rfbsec::readPskKeys(rfbsec::kPskClient, set, c.wantHash, keys);
        ADD_FAILURE() << "keys should not be usable";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.msg(), "PSK not available for connection");
      }
      // Nothing is left behind on failure, not even when myPsk was valid and only another entry
      // was at fault.
      EXPECT_TRUE(keys.viewerKey.empty());
    }
  }
}

TEST(PskKeys, HintChecks) {
  Vec viewer = range(0, 16), server = range(16, 16);
  // As the server holds them: its own key is "my".
  plat::StringSet set = props({"myPsk=" + hex(server), "peerPsk=" + hex(viewer)});
  // The first digest in HintDigestVectors, which was made from these same two keys.
  Vec right = unhex("6b44b62815b420ef3c9953d4c37f2b1b039af4940ef793e793ac3ba52684a4f9");
  Vec wrong = right;
  // One bit in the last byte, f9 to f8, so a comparison that stopped early would miss it.
  wrong[31] ^= 1;
  // 31 correct bytes: a matching prefix must not pass.
  Vec shortHint(right.begin(), right.end() - 1);
  const char* name = rfbsec::kPskHintName;
  struct Case {
    const char* what;
    std::vector<PskHint> hints;
    bool ok;
  };
  // Hints with another name, or with a null one, don't count. Every hint under the known name has
  // to match, so one right value doesn't outweigh a wrong one.
  const Case cases[] = {
      {"no hints", {}, true},
      {"right hint", {{name, right}}, true},
      {"other names ignored", {{"other", wrong}, {nullptr, wrong}, {name, right}}, true},
      {"wrong value", {{name, wrong}}, false},
      {"wrong length", {{name, shortHint}}, false},
      {"one wrong among right", {{name, right}, {name, wrong}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PskKeys keys;
    // pskAvailable answers yes or no where checkPskHints throws, and the two have to agree on each
    // case.
    EXPECT_EQ(rfbsec::pskAvailable(rfbsec::kPskServer, c.hints, set, false), c.ok);
    if (c.ok) {
      rfbsec::checkPskHints(rfbsec::kPskServer, c.hints, set, false, keys);
      EXPECT_EQ(hex(keys.viewerKey), hex(viewer));
      continue;
    }
    try {
      rfbsec::checkPskHints(rfbsec::kPskServer, c.hints, set, false, keys);
      ADD_FAILURE() << "hint accepted";
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), "Protocol error: Client hinted at wrong PSK");
    }
    EXPECT_TRUE(keys.viewerKey.empty());
  }
  // No hints and no keys: the absence of a hint is acceptable only if the keys are there.
  EXPECT_FALSE(rfbsec::pskAvailable(rfbsec::kPskServer, {}, props({}), false));
}

// Ties the two halves together: the digest the client makes has to be the one the server computes
// from its mirrored properties, where b is its own key and a the peer's.
TEST(PskKeys, ClientHintPassesTheServersCheckOfMirroredKeys) {
  Vec a = range(0x40, 16), b = range(0x80, 24);
  PskKeys client;
  rfbsec::readPskKeys(rfbsec::kPskClient, props({"myPsk=" + hex(a), "peerPsk=" + hex(b)}), false,
                      client);
  plat::MBuf hint;
  rfbsec::makePskHint(client, hint);
  std::vector<PskHint> hints{{rfbsec::kPskHintName, {hint.data(), size_t(hint.size())}}};
  EXPECT_TRUE(rfbsec::pskAvailable(rfbsec::kPskServer, hints,
                                   props({"myPsk=" + hex(b), "peerPsk=" + hex(a)}), false));
  // A server holding the keys the wrong way round refuses the hint.
  EXPECT_FALSE(rfbsec::pskAvailable(rfbsec::kPskServer, hints,
                                    props({"myPsk=" + hex(a), "peerPsk=" + hex(b)}), false));
}

TEST(PskKeys, MinimumKeyLength) {
  struct Case {
    size_t viewer, server;
    bool ok;
  };
  // The minimum of 16 bytes holds for each key separately: 15 and 16 fail in either order.
  for (const Case& c :
       {Case{16, 16, true}, Case{15, 16, false}, Case{16, 15, false}, Case{32, 64, true}}) {
    PskKeys keys;
    keys.viewerKey.assign(int32_t(c.viewer), Vec(c.viewer, 7).data());
    keys.serverKey.assign(int32_t(c.server), Vec(c.server, 9).data());
    if (c.ok) {
      EXPECT_NO_THROW(rfbsec::checkPskLength(keys));
    } else {
      EXPECT_THROW(rfbsec::checkPskLength(keys), plat::Exception);
    }
  }
}

TEST(PskKeys, RequiresPskProperty) {
  EXPECT_TRUE(rfbsec::requiresPsk(props({"requiresPsk", "secureTransport"})));
  // The property is compared whole, so a longer name that merely starts with it doesn't count.
  EXPECT_FALSE(rfbsec::requiresPsk(props({"requiresPskX", "secureTransport"})));
}

}  // namespace
