// The server's side of method 3 for the viewer's tests: it answers a key
// query from the keys it knows and checks each signature with OpenSSL's
// libcrypto, from the wire format (qvauthtest's messages), never with the
// project's signing code.
#pragma once

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "ServerAuthPair.h"
#include "qvauth/AuthMethods.h"

namespace pubkeytest {

using Bytes = std::vector<uint8_t>;
using qvauthtest::KeyEntry;
using qvauthtest::KeyMessage;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Bytes sha256(const Bytes& b) {
  Bytes d(32);
  SHA256(b.data(), b.size(), d.data());
  return d;
}

// The data a signature covers, rebuilt as the server does: label, session
// id and user name, XORed with HKDF-SHA-256 (OpenSSL's).
inline Bytes signedData(const Bytes& sessionId, const std::string& user) {
  const std::string label = "QTM-PUBKEY-V1";
  Bytes m(label.begin(), label.end());
  m.insert(m.end(), sessionId.begin(), sessionId.end());
  m.insert(m.end(), user.begin(), user.end());
  Bytes k(m.size());
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(label.data()),
                                        label.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(sessionId.data()),
                                        sessionId.size()),
      OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_KDF_derive(ctx, k.data(), k.size(), params), 1);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  for (size_t i = 0; i < m.size(); i++) m[i] ^= k[i];
  return m;
}

inline const EVP_MD* digestOf(int type) { return type == 3 ? EVP_sha1() : EVP_sha256(); }

// The key a KeySignature carries, built by OpenSSL from its wire form.
inline Pkey publicFromWire(const KeyMessage& m) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM *n = nullptr, *e = nullptr;
  const char* kind = "RSA";
  if (m.ec) {
    kind = "EC";
    const char* group = m.point.size() == 65 ? "P-256" : m.point.size() == 97 ? "P-384" : "P-521";
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, m.point.data(), m.point.size());
  } else {
    n = BN_bin2bn(m.modulus.data(), int(m.modulus.size()), nullptr);
    e = BN_bin2bn(m.exponent.data(), int(m.exponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  }
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, kind, nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return Pkey(key);
}

// r and s of equal width back into DER, as OpenSSL verifies them.
inline Bytes ecdsaRawToDer(const Bytes& sig) {
  const size_t w = sig.size() / 2;
  ECDSA_SIG* s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig.data(), int(w), nullptr),
                 BN_bin2bn(sig.data() + w, int(w), nullptr));
  uint8_t* der = nullptr;
  const int n = i2d_ECDSA_SIG(s, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  return out;
}

inline bool verify(const KeyMessage& m, const Bytes& data) {
  Pkey key = publicFromWire(m);
  if (!key) return false;
  Bytes sig = m.signature;
  if (m.ec) {
    if (sig.empty() || sig.size() % 2) return false;
    sig = ecdsaRawToDer(sig);
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestVerifyInit(ctx, &pctx, digestOf(m.type), nullptr, key.get());
  if (m.type == 1) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO);
  }
  const bool ok = EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The server's side of method 3: answers a KeyQuery with the keys it knows
// among those asked (or with a list of the test's), and checks a
// KeySignature's key against them and its signature with OpenSSL.
struct ServerKeys {
  std::vector<uint8_t> types{1, 2, 3, 4, 5, 6};
  std::vector<KeyEntry> known;              // form-1 entries with their users
  std::vector<KeyEntry>* listed = nullptr;  // the KeyList to send instead
  bool resultForQuery = false;              // a KeyResult where the KeyList belongs
  std::vector<KeyMessage> got;
  std::vector<bool> verdicts;
};

class ServerPubkey : public qvauth::SAuth {
 public:
  ServerPubkey(qvauth::SAuthConn& conn, ServerKeys& keys)
      : SAuth(qvauth::authMethodPublicKey, conn), keys_(keys) {}
  bool processMsg(int) override {
    KeyMessage m = qvauthtest::readKeyMessage(in());
    keys_.got.push_back(m);
    if (m.subtype == 1) {
      if (keys_.resultForQuery) {
        qvauthtest::writeKeyResult(conn_.startMsg(), true);
        conn_.endMsg(true);
        return true;
      }
      std::vector<KeyEntry> answer;
      for (const KeyEntry& asked : m.entries)
        for (const KeyEntry& k : keys_.known)
          if (asked.form == k.form && asked.hash == k.hash) answer.push_back(k);
      qvauthtest::writeKeyList(conn_.startMsg(), keys_.listed ? *keys_.listed : answer);
      conn_.endMsg(true);
      return true;
    }
    if (m.subtype == 3) {
      setDone(false);
      return true;
    }
    bool known = false;
    for (const KeyEntry& k : keys_.known)
      if (k.hash == sha256(m.keyWire) && k.user == m.user) known = true;
    const plat::MBuf& sid = conn_.binding();
    const bool ok =
        known && verify(m, signedData(Bytes(sid.data(), sid.data() + sid.size()), m.user));
    keys_.verdicts.push_back(ok);
    qvauthtest::writeKeyResult(conn_.startMsg(), ok);
    conn_.endMsg(true);
    setDone(ok);
    if (ok)
      conn_.authenticated(std::make_unique<qvauth::SSessionWithPerms>(m.user.c_str(), "Keys",
                                                                      qvauth::Permissions("d")));
    return true;
  }

 private:
  ServerKeys& keys_;
};

class ServerPubkeyFactory : public qvauth::SAuthFactory {
 public:
  ServerPubkeyFactory(qvauth::SAuthFactoryMgr* mgr, ServerKeys& keys)
      : SAuthFactory(mgr, qvauth::authMethodPublicKey), keys_(keys) {}
  std::unique_ptr<qvauth::SAuth> create(uint32_t, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>&) override {
    return std::make_unique<ServerPubkey>(conn, keys_);
  }
  bool offer(uint32_t, const qvauth::SConn&, rdr::OutStream& out) override {
    const Bytes data = qvauthtest::pubkeyOfferData(keys_.types);
    out.writeBytes(data.data(), int32_t(data.size()));
    return true;
  }

 private:
  ServerKeys& keys_;
};

// The project's server connection under RA4 with method 3 alone, for a
// viewer's method the test adds.
struct PubkeyServerPair : rfbsectest::AuthPair {
  PubkeyServerPair() {
    authMgr.flows.clear();
    authMgr.flows.append(rfbsectest::flow({{qvauth::authMethodPublicKey, "Keys"}}));
    ccb.authMethods = {qvauth::authMethodPublicKey};
    ra4();
  }
  ~PubkeyServerPair() {
    server.reset();
    client.reset();
  }
  void go() {
    start(rfb::Version(5, 0));
    run();
  }
  ServerKeys serverKeys;
  ServerPubkeyFactory serverMethod{&authMgr, serverKeys};
};

}  // namespace pubkeytest
