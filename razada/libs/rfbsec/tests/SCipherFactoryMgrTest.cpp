/*
 * Checks which cipher suites a server's factory manager offers, creates and reports as available.
 * Factories register for suite numbers; a suite can be used only if it has a factory, is listed in
 * configured and passes the manager's flags and the connection's properties. Mgr sets up a manager
 * with its factories and a full list of suites, and ConnFixture adds a connection for the calls
 * that need one. The last test gets its expected hint from the openssl command, so it needs that
 * program and a writable /tmp.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rfb/CipherSuites.h"
#include "rfb/SConnection.h"
#include "rfbsec/PskKeys.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"

namespace {

using Vec = std::vector<uint8_t>;
namespace cs = rfb::cipherSuite;

// A factory for the suites that protect nothing, which the server has no
// cipher for: only the manager's rules are under test with it.
class UnprotectedFactory : public rfb::SCipherFactory {
 public:
  std::unique_ptr<rfb::SCipher> create(uint32_t, rfb::SConnection&) override { return nullptr; }
};

// Generated once and shared, since every case below builds a new Mgr.
const crypto::RsaPrivateKey& serverKey() {
  static std::unique_ptr<crypto::RsaPrivateKey> key;
  if (!key) {
    key = std::make_unique<crypto::RsaPrivateKey>();
    while (!key->generateStep(1024, INT64_MAX)) {
    }
  }
  return *key;
}

struct Mgr {
  // Declared ahead of the factories and so destroyed after them: they hold its address, and the
  // RA4 factory unregisters itself when destroyed.
  rfbsec::SCipherFactoryMgr mgr;
  const crypto::RsaPrivateKey& key = serverKey();
  rfbsec::SCipherRA4Factory ra4{&mgr, &key};
  rfbsec::SCipherRA4neFactory ra4ne{&mgr, &key};
  rfbsec::SCipherRA4PskFactory ra4Psk{&mgr, &key};
  rfbsec::SCipherPskOnlyFactory pskOnly{&mgr};
  UnprotectedFactory unprotected;

  Mgr() {
    // This factory knows nothing of the manager, so it is registered by hand here and unregistered
    // by hand in the destructor, while the manager still exists.
    mgr.registerFactory(cs::kNull, &unprotected);
    mgr.registerFactory(cs::kSignOnly, &unprotected);
    mgr.configured = {cs::kNull,           cs::kSignOnly,       cs::kRA4_128,
                      cs::kRA4_256,        cs::kRA4b_256,       cs::kRA4ne_128,
                      cs::kRA4Psk_128,     cs::kRA4Psk_256,     cs::kRA4bPsk_256,
                      cs::kRA4PskOnly_128, cs::kRA4PskOnly_256, cs::kRA4bPskOnly_256};
  }
  ~Mgr() { mgr.unregisterFactory(&unprotected); }

  // Turns the properties into a set, as a connection would supply them, and returns the suites in
  // the manager's order.
  qvutil::SecNums usable(std::initializer_list<const char*> properties) {
    plat::StringSet set;
    for (const char* p : properties) set.insert(plat::String(p));
    qvutil::SecNums out;
    mgr.usableSuites(out, set);
    return out;
  }
};

struct RuleCase {
  const char* name;
  bool allow256;
  bool rejectUnprotected;
  std::initializer_list<const char*> properties;
  qvutil::SecNums expected;
};

TEST(SCipherFactoryMgr, OfferRules) {
  // What remains with 256-bit suites off and the unprotected ones left out.
  const qvutil::SecNums all128 = {cs::kRA4_128, cs::kRA4ne_128, cs::kRA4Psk_128,
                                  cs::kRA4PskOnly_128};
  // kNull and kSignOnly need both rejectUnprotected off and a secure transport; either condition
  // alone gives all128. requiresEnc then drops them together with kRA4ne_128, and requiresPsk
  // leaves only the suites that use pre-shared keys. The expected lists are in configured order,
  // because the comparison is of sequences.
  const RuleCase cases[] = {
      {"defaults",
       true,
       true,
       {},
       {cs::kRA4_128, cs::kRA4_256, cs::kRA4b_256, cs::kRA4ne_128, cs::kRA4Psk_128, cs::kRA4Psk_256,
        cs::kRA4bPsk_256, cs::kRA4PskOnly_128, cs::kRA4PskOnly_256, cs::kRA4bPskOnly_256}},
      {"no 256-bit keys", false, true, {}, all128},
      {"unprotected allowed, plain transport", false, false, {}, all128},
      {"unprotected allowed, secure transport",
       false,
       false,
       {"secureTransport"},
       {cs::kNull, cs::kSignOnly, cs::kRA4_128, cs::kRA4ne_128, cs::kRA4Psk_128,
        cs::kRA4PskOnly_128}},
      {"unprotected refused on a secure transport", false, true, {"secureTransport"}, all128},
      {"encryption required",
       false,
       false,
       {"secureTransport", "requiresEnc"},
       {cs::kRA4_128, cs::kRA4Psk_128, cs::kRA4PskOnly_128}},
      {"pre-shared keys required",
       true,
       true,
       {"requiresPsk"},
       {cs::kRA4Psk_128, cs::kRA4Psk_256, cs::kRA4bPsk_256, cs::kRA4PskOnly_128,
        cs::kRA4PskOnly_256, cs::kRA4bPskOnly_256}},
      {"pre-shared keys and no 256-bit keys",
       false,
       true,
       {"requiresPsk", "requiresEnc"},
       {cs::kRA4Psk_128, cs::kRA4PskOnly_128}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mgr m;
    m.mgr.allow256 = c.allow256;
    m.mgr.rejectUnprotected = c.rejectUnprotected;
    EXPECT_EQ(m.usable(c.properties), c.expected);
  }
}

TEST(SCipherFactoryMgr, UsableSuitesFollowTheConfiguredOrder) {
  Mgr m;
  // 0x0999 has no factory and is passed over silently. kRA4_256 stays although the test never sets
  // allow256, so 256-bit suites are allowed by default.
  m.mgr.configured = {cs::kRA4ne_128, cs::kRA4_256, 0x0999, cs::kRA4_128};
  EXPECT_EQ(m.usable({}), (qvutil::SecNums{cs::kRA4ne_128, cs::kRA4_256, cs::kRA4_128}));
  EXPECT_TRUE(m.mgr.anyUsableOverSecureTransport());
  m.mgr.configured.clear();
  EXPECT_FALSE(m.mgr.anyUsableOverSecureTransport());
}

struct ConnFixture : rfbtest::ServerFixture {
  ConnFixture() {
    conn = std::make_unique<rfb::SConnection>(&cb);
    // Binds the connection to the fixture's io, whose flags serve as the connection's properties
    // in the last test.
    conn->accept(&io);
  }
};

TEST(SCipherFactoryMgr, CreateRefusesWhatCannotServeOrIsNotConfigured) {
  Mgr m;
  ConnFixture f;
  m.mgr.configured = {cs::kRA4_128};
  try {
    // 0x0999 is 2457 in decimal, as in the message. The suite is neither registered nor
    // configured, and the missing factory is what gets reported.
    m.mgr.createCipher(0x0999, *f.conn);
    FAIL() << "unregistered suite made";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Cipher suite 2457 not supported");
  }
  try {
    m.mgr.createCipher(cs::kRA4_256, *f.conn);
    FAIL() << "unconfigured suite made";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Cipher suite RA4_256 not configured");
  }
  // Being configured isn't enough: the same suite is refused again, now because of allow256.
  m.mgr.allow256 = false;
  m.mgr.configured = {cs::kRA4_256};
  EXPECT_THROW(m.mgr.createCipher(cs::kRA4_256, *f.conn), plat::Exception);
  m.mgr.configured = {cs::kRA4_128};
  std::unique_ptr<rfb::SCipher> cipher = m.mgr.createCipher(cs::kRA4_128, *f.conn);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->getNumber(), cs::kRA4_128);
  EXPECT_TRUE(cipher->core().isServer());
}

TEST(SCipherFactoryMgr, OneFactoryRegistersTheThreeRA4SuitesAndUnregistersOnDestruction) {
  rfbsec::SCipherFactoryMgr mgr;
  // Left ungenerated, as registration and lookup don't need a usable key.
  crypto::RsaPrivateKey key;
  mgr.configured = {cs::kRA4_128, cs::kRA4_256, cs::kRA4b_256};
  {
    rfbsec::SCipherRA4Factory ra4(&mgr, &key);
    EXPECT_EQ(mgr.lookup(cs::kRA4b_256, {}), &ra4);
    EXPECT_EQ(mgr.lookup(cs::kRA4_128, {}), &ra4);
    EXPECT_EQ(mgr.lookup(cs::kRA4_256, {}), &ra4);
    // kRA4ne_128 belongs to a different factory, which isn't created here.
    EXPECT_EQ(mgr.lookup(cs::kRA4ne_128, {}), nullptr);
  }
  // The factory went out of scope above, so the manager must no longer hand out its address.
  EXPECT_EQ(mgr.lookup(cs::kRA4_128, {}), nullptr);
}

// The hint digest as `openssl dgst -sha256` computes it over the viewer's
// key and the server's, each after its length as a big-endian u16.
Vec opensslHint(const Vec& viewerKey, const Vec& serverKey) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/psk-hint-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw plat::Exception("mkstemp");
  Vec input;
  for (const Vec* k : {&viewerKey, &serverKey}) {
    // High byte first: the 16-byte key gets 00 10 and the 24-byte key 00 18, which makes 44 bytes
    // of input for the keys used below.
    input.push_back(uint8_t(k->size() >> 8));
    input.push_back(uint8_t(k->size()));
    input.insert(input.end(), k->begin(), k->end());
  }
  FILE* f = fdopen(fd, "wb");
  fwrite(input.data(), 1, input.size(), f);
  // Flushes the data and closes fd as well; it has to come before openssl reads the file.
  fclose(f);
  std::string cmd = std::string("openssl dgst -sha256 -binary ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  // Larger than the 32 bytes expected, so that longer output shows up as a wrong size instead of
  // being cut to fit.
  Vec out(64);
  size_t n = p ? fread(out.data(), 1, out.size(), p) : 0;
  if (p) pclose(p);
  unlink(path);
  // If the command can't be run or prints nothing, the result is empty, and the caller's size
  // check reports it.
  out.resize(n);
  return out;
}

// suites lists the suites that the hint applies to; for others it has no effect.
rfb::CipherSuiteParam hint(const char* name, const Vec& value, qvutil::SecNums suites) {
  rfb::CipherSuiteParam p;
  p.setName(name);
  p.data.resize(int32_t(value.size()));
  if (!value.empty()) std::copy(value.begin(), value.end(), p.data.data());
  p.suites = std::move(suites);
  return p;
}

TEST(SCipherFactoryMgr, PskSuitesAvailableOnlyWithKeysThatMatchTheHints) {
  const Vec viewerKey(16, 0x11), serverKey(24, 0x22);
  // Computed by a separate program, so an error in the library's own digest can't cancel itself
  // out.
  const Vec good = opensslHint(viewerKey, serverKey);
  ASSERT_EQ(good.size(), 32u) << "openssl dgst gave no digest";
  Vec wrong = good;
  wrong[5] ^= 1;
  const Vec shortHint(good.begin(), good.begin() + 31);

  struct Case {
    const char* name;
    bool keys;
    std::vector<rfb::CipherSuiteParam> params;
    bool available;
  };
  std::vector<Case> cases;
  cases.push_back({"keys, no hint", true, {}, true});
  cases.push_back({"no keys", false, {}, false});
  cases.push_back({"matching hint", true, {}, true});
  cases.back().params.push_back(hint("pskhash-sha256", good, {cs::kRA4PskOnly_128}));
  cases.push_back({"hint of another value", true, {}, false});
  cases.back().params.push_back(hint("pskhash-sha256", wrong, {cs::kRA4PskOnly_128}));
  cases.push_back({"hint of another length", true, {}, false});
  cases.back().params.push_back(hint("pskhash-sha256", shortHint, {cs::kRA4PskOnly_128}));
  cases.push_back({"other name ignored", true, {}, true});
  cases.back().params.push_back(hint("pskhash-sha1", wrong, {cs::kRA4PskOnly_128}));
  cases.push_back({"wrong hint for another suite", true, {}, true});
  // The wrong value is tied to kRA4PskOnly_256, so it must not count against kRA4PskOnly_128, the
  // suite asked about below.
  cases.back().params.push_back(hint("pskhash-sha256", wrong, {cs::kRA4PskOnly_256}));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mgr m;
    ConnFixture f;
    f.io.setFlag(rfbsec::kRequiresPsk);
    if (c.keys) {
      plat::StringSet set;
      // Written from the server's side: its own key first, then the viewer's, and no RSA digest.
      crypto::writePskEntries(set, crypto::Bytes(serverKey), crypto::Bytes(viewerKey),
                              crypto::Bytes());
      for (const plat::String& s : set) f.io.setFlag(s.c_str());
    }
    EXPECT_EQ(m.mgr.isAvailable(cs::kRA4PskOnly_128, c.params, *f.conn), c.available);
    // RA4-PSK also needs the digest of the viewer's RSA key.
    EXPECT_FALSE(m.mgr.isAvailable(cs::kRA4Psk_128, c.params, *f.conn));
    // Without hints the answer depends on the keys alone, whatever the case's own hints were.
    EXPECT_TRUE(m.mgr.isAvailable(cs::kRA4PskOnly_128, {}, *f.conn) == c.keys);
  }
}

}  // namespace
