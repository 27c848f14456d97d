// Method 3 over a real version-5 handshake under RA4: the landed viewer's
// method with a software key store of the test's own, against the server
// side of PubkeyServerRole.h, which checks each signature with OpenSSL's
// libcrypto, not the project's signing code.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PubkeyServerRole.h"
#include "ScratchDir.h"
#include "pubKey/CAuthPubkey.h"
#include "pubKey/KeyHash.h"
#include "qvauth/AuthMethods.h"
#include "ssl/SslCertificate.h"

namespace {

using namespace pubkeytest;

// Signs as a software key store would; ECDSA in DER, as OpenSSL gives it.
Bytes sign(EVP_PKEY* key, int type, const Bytes& data) {
  // Hashes and signs in one step. The digest follows the type: SHA-1 for type 3, SHA-256 for the
  // others.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EXPECT_EQ(EVP_DigestSignInit(ctx, &pctx, digestOf(type), nullptr, key), 1);
  // Type 1 is RSA-PSS with a salt as long as the digest, 32 bytes; types 2 and 3 keep OpenSSL's
  // default PKCS #1 v1.5 padding. pctx exists only after the init call and belongs to ctx, so it
  // is not freed here.
  if (type == 1) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
  }
  size_t n = 0;
  // With a null buffer this call only reports the largest size a signature can have.
  EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size());
  Bytes sig(n);
  EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &n, data.data(), data.size()), 1);
  // A DER ECDSA signature varies in length and may be shorter than that maximum; bytes left at the
  // end would spoil the conversion to raw form.
  sig.resize(n);
  EVP_MD_CTX_free(ctx);
  return sig;
}

// The viewer's keys in software: it offers them all, signs with the first
// the server names (under the name the server gives) with the best type the
// server accepts, and keeps what it saw.
struct SoftwareKeys : pubKey::PubkeyPrompt {
  // priv is a unique_ptr, so a Key can be moved but not copied.
  struct Key {
    pubKey::AuthPublicKey pub;
    Pkey priv;
  };
  std::vector<Key> keys;
  // Passed on with the discovered keys as a user name to ask the server about; null for none.
  const char* extraUser = nullptr;
  bool decline = false;
  std::vector<size_t> requested;  // the sizes of the lists the server sent
  std::vector<bool> results;

  void start(pubKey::PubkeyPromptCallback* cb) override {
    pubKey::KeyHashList own;
    // Each key adds two entries, forms 1 and 2, without a user name, so one key makes a query of
    // two hashes.
    for (const Key& k : keys) pubKey::addKeyHashes(k.pub, own, nullptr, nullptr);
    cb->keysDiscovered(std::move(own), extraUser);
  }
  // Walks the viewer's keys in order and, for each, the server's entries; the first match decides.
  // Each path through here calls signatureReady exactly once, and the returns after it keep a
  // second match from answering again.
  void keysRequested(pubKey::KeyHashList list, pubKey::PubkeyPromptCallback* cb) override {
    requested.push_back(list.size());
    for (const Key& k : keys) {
      pubKey::KeyHashList own;
      pubKey::addKeyHashes(k.pub, own, nullptr, nullptr);
      for (const pubKey::KeyHashPtr& r : list) {
        // The server may name a key by either form, so both hashes of the own key are compared.
        if (!own[0]->sameKey(*r) && !own[1]->sameKey(*r)) continue;
        if (decline) {
          // No key and kSigNone decline the request; the server then reads a message of subtype 3.
          cb->signatureReady(nullptr, pubKey::kSigNone, plat::MBuf());
          return;
        }
        int type = -1;
        if (k.pub.rsa.get()) {
          // Order is preference: type < 0 keeps the first supported one. If the server supports
          // none, type stays -1 and is handed on, and the "no signature types" case expects the
          // method to refuse it.
          for (int t : {1, 2, 3})
            if (type < 0 && cb->isSignatureTypeSupported(t)) type = t;
        } else {
          // Elliptic curve types follow the curve, 4 for P-256, 5 for P-384 and 6 for P-521,
          // without asking what the server supports.
          type = 4 + int(k.pub.ec->curve()) - int(crypto::kCurveP256);
        }
        plat::MBuf data;
        // The signed data includes the user name, so it is built with the name from the matched
        // entry, the same one sent with the key below.
        cb->dataToSign(r->username.c_str(), data);
        const Bytes sig = sign(k.priv.get(), type, Bytes(data.data(), data.data() + data.size()));
        plat::MBuf out;
        out.assign(int32_t(sig.size()), sig.data());
        // The wire carries r and s at equal width, which the server side splits in half; OpenSSL's
        // signer returned DER. RSA signatures need no change.
        if (!k.pub.rsa.get()) pubKey::ecdsaDerToRaw(out);
        // Changes a copy, so the stored key keeps no user name from this server.
        pubKey::AuthPublicKey pub = k.pub;
        pub.username = r->username;
        cb->signatureReady(&pub, type, out);
        return;
      }
    }
    // Also reached when the server's list is empty or names only keys the viewer does not hold.
    cb->signatureReady(nullptr, pubKey::kSigNone, plat::MBuf());
  }
  void authResult(bool accepted) override { results.push_back(accepted); }
};

std::string runCmd(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[256];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// A key pair made by openssl in the scratch folder: the private key for
// OpenSSL, the public one from its certificate for the method.
SoftwareKeys::Key makeKey(const std::string& dir, const std::string& name,
                          const std::string& newkey) {
  // Calling this again with the same name overwrites the files and makes a different key pair;
  // keys already loaded are unaffected.
  const std::string base = dir + "/" + name;
  runCmd("openssl req -x509 -nodes -days 2 -newkey " + newkey + " -keyout " + base + ".key -out " +
         base + ".pem -subj /CN=" + name);
  SoftwareKeys::Key k;
  std::ifstream in(base + ".pem");
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  auto certs = ssl::SslCertificate::readPemList(pem.size(), pem.data());
  // Failures are not reported here: without a certificate pub stays unset, and without a key file
  // priv stays null.
  if (!certs.empty()) k.pub.setFromCertificateKey(*certs.front());
  FILE* f = std::fopen((base + ".key").c_str(), "r");
  if (f) {
    k.priv = Pkey(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  return k;
}

// Makes a form 1 entry, the only form the server side can match when it checks a signature, since
// it compares with the SHA-256 of the key's wire form and also requires the same user name.
KeyEntry knownAs(const SoftwareKeys::Key& k, const std::string& user) {
  pubKey::KeyHash h(k.pub, 1);
  return KeyEntry{1, Bytes(h.pubkeySha256.data(), h.pubkeySha256.data() + 32), user};
}

// The landed viewer and the project's server connection under RA4, with
// method 3 alone on both sides.
struct PubkeyPair : PubkeyServerPair {
  SoftwareKeys viewerKeys;
  // Takes viewerKeys as its prompt, so a test steers the viewer by filling that member before
  // go().
  pubKey::CAuthPubkeyFactory viewerMethod{&cAuthMgr, &viewerKeys};
};

class PubkeyMethod : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new plattest::ScratchDir();
    const char* const kinds[][2] = {{"rsa", "rsa:2048"},
                                    {"p256", "ec -pkeyopt ec_paramgen_curve:P-256"},
                                    {"p384", "ec -pkeyopt ec_paramgen_curve:P-384"},
                                    {"p521", "ec -pkeyopt ec_paramgen_curve:P-521"}};
    // Two parallel lists: key(i) depends on both having the same order, and the tests on RSA being
    // index 0.
    for (const auto& k : kinds) names_.push_back(k[0]), newkeys_.push_back(k[1]);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Runs openssl on each call, so two calls with one index give two different keys.
  SoftwareKeys::Key key(size_t i) { return makeKey(dir_->path(), names_[i], newkeys_[i]); }

  static plattest::ScratchDir* dir_;
  static std::vector<std::string> names_, newkeys_;
};

plattest::ScratchDir* PubkeyMethod::dir_ = nullptr;
std::vector<std::string> PubkeyMethod::names_, PubkeyMethod::newkeys_;

TEST_F(PubkeyMethod, EachKeyKindAuthenticatesWithAQueryAListAndASignature) {
  for (size_t i = 0; i < names_.size(); i++) {
    // The second pass delivers the bytes one at a time, to show that messages arriving in pieces
    // are still read whole.
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(names_[i] + (trickle ? " a byte at a time" : ""));
      PubkeyPair p;
      p.trickle = trickle;
      p.viewerKeys.keys.push_back(key(i));
      ASSERT_TRUE(p.viewerKeys.keys[0].priv) << "openssl made the key";
      p.serverKeys.known = {knownAs(p.viewerKeys.keys[0], "jdoe")};
      p.go();
      ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
      // An ASSERT because both messages are indexed next: the query, then the signature.
      ASSERT_EQ(p.serverKeys.got.size(), 2u);
      EXPECT_EQ(p.serverKeys.got[0].subtype, 1);
      EXPECT_EQ(p.serverKeys.got[0].entries.size(), 2u) << "both forms of the one key";
      EXPECT_EQ(p.serverKeys.got[1].subtype, 2);
      // Expected types for indexes 0 to 3 are 1, 4, 5 and 6; for RSA the server accepts 1, 2 and 3
      // and the best is taken.
      EXPECT_EQ(p.serverKeys.got[1].type, i == 0 ? 1 : 3 + i);
      EXPECT_EQ(p.serverKeys.verdicts, std::vector<bool>{true});
      EXPECT_EQ(p.viewerKeys.results, std::vector<bool>{true});
      ASSERT_NE(p.session(), nullptr);
      EXPECT_STREQ(p.session()->userName(), "jdoe");
    }
  }
}

TEST_F(PubkeyMethod, AUserNameOfThreeHundredBytesIsSignedAsSentCutOnACharacter) {
  PubkeyPair p;
  p.viewerKeys.keys.push_back(key(1));
  // 254 bytes, then a two-byte character that would end at byte 256.
  const std::string longName = std::string(254, 'a') + "\xc3\xa9" + std::string(44, 'b');
  // The server looks up the name as received and rebuilds the signed data from it, so it must know
  // the 254-byte name; a viewer that signed one name and sent another would fail the verdict.
  p.serverKeys.known = {knownAs(p.viewerKeys.keys[0], std::string(254, 'a'))};
  std::vector<KeyEntry> listed = {knownAs(p.viewerKeys.keys[0], "")};
  // 255 bytes keep the 254 letters and only the first half of the two-byte character. The viewer
  // has to drop that half, which leaves 254.
  listed[0].user = longName.substr(0, 255);  // as a server would cut it
  p.serverKeys.listed = &listed;
  p.go();
  ASSERT_EQ(p.serverKeys.got.size(), 2u);
  EXPECT_EQ(p.serverKeys.got[1].user, std::string(254, 'a'));
  EXPECT_EQ(p.serverKeys.verdicts, std::vector<bool>{true});
  EXPECT_TRUE(p.normal()) << p.server->closeReason().msg();
}

TEST_F(PubkeyMethod, EdgeCasesOfTheViewersMethod) {
  const SoftwareKeys::Key rsa = key(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> types;
    bool withKey;
    const char* extraUser;
    bool decline;
    // Sends the row's listed entries in place of the server's own answer.
    bool useListed;
    std::vector<KeyEntry> listed;
    bool resultForQuery;
    // What the server read: the subtypes in order; the viewer's lists' sizes.
    std::vector<int> subtypes;
    // One number for each time the prompt was asked: {0} means asked with an empty list, {} means
    // never asked.
    std::vector<size_t> requested;
    const char* reason;  // part of the viewer's close reason, "" when none
  };
  const KeyEntry known = knownAs(rsa, "jdoe");
  // Form 3 is unknown to the viewer, which has to leave the entry out: three entries sent, two
  // requested.
  const KeyEntry other{3, Bytes(20, 9), "x"};
  KeyEntry spki{2, Bytes(20, 1), "y"};
  // Without keys but with a user name the viewer still queries, gets an empty list and declines
  // (1, 3); with neither it declines at once (3).
  const Case cases[] = {
      {"no signature types",
       {},
       true,
       nullptr,
       false,
       false,
       {},
       false,
       {1},
       {1},
       "Signature type not supported by server"},
      {"no keys and a user name", {1}, false, "bob", false, false, {}, false, {1, 3}, {0}, ""},
      {"no keys and no user name", {1}, false, nullptr, false, false, {}, false, {3}, {}, ""},
      {"forms 1, 3 and 2",
       {1},
       true,
       nullptr,
       false,
       true,
       {known, other, spki},
       false,
       {1, 2},
       {2},
       ""},
      {"a declined choice", {1}, true, nullptr, true, false, {}, false, {1, 3}, {1}, ""},
      {"a KeyResult for the query",
       {1},
       true,
       nullptr,
       false,
       false,
       {},
       true,
       {1},
       {},
       "unexpected message type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PubkeyPair p;
    p.serverKeys.types = c.types;
    // Replaces the "rsa" files with a new pair, so the key made at the top of the test is not the
    // one used here.
    if (c.withKey) p.viewerKeys.keys.push_back(makeKey(dir_->path(), "rsa", "rsa:2048"));
    if (c.withKey) p.serverKeys.known = {knownAs(p.viewerKeys.keys[0], "jdoe")};
    std::vector<KeyEntry> listed = c.listed;
    if (c.useListed) {
      // The row's first entry was computed from that earlier key and would match nothing, so it is
      // replaced by one for this run's key.
      listed[0] = knownAs(p.viewerKeys.keys[0], "jdoe");
      p.serverKeys.listed = &listed;
    }
    p.serverKeys.resultForQuery = c.resultForQuery;
    p.viewerKeys.extraUser = c.extraUser;
    p.viewerKeys.decline = c.decline;
    p.go();
    std::vector<int> subtypes;
    for (const KeyMessage& m : p.serverKeys.got) subtypes.push_back(m.subtype);
    EXPECT_EQ(subtypes, c.subtypes);
    EXPECT_EQ(p.viewerKeys.requested, c.requested);
    // The user name is checked only where a query was sent and the row supplies one.
    if (!p.serverKeys.got.empty() && p.serverKeys.got[0].subtype == 1 && c.extraUser) {
      EXPECT_TRUE(p.serverKeys.got[0].hasUser);
      EXPECT_EQ(p.serverKeys.got[0].user, c.extraUser);
    }
    if (*c.reason)
      EXPECT_NE(std::string(p.viewerReason().msg()).find(c.reason), std::string::npos)
          << p.viewerReason().msg();
    // The row with useListed is the one that ends in a signature, so it is exempt; no other row
    // may reach a normal session.
    EXPECT_FALSE(p.normal() && !c.useListed) << "only a signature lets the viewer in";
  }
}

}  // namespace
