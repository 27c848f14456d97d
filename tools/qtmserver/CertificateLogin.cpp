/*
 * Logs a viewer in by checking its signature against the public key of one PEM certificate. The
 * constructor turns that key into its wire bytes and their SHA-256 identifier, loads or generates
 * the program's own RSA key, and registers the cipher and method factories. For a connection,
 * Factory writes the accepted signature types and creates a Method, which reads the messages and
 * compares them with the login's stored wire bytes, identifier and user. A signature reaches
 * verify, and so OpenSSL, only after key, user and type have matched. Method and Factory hold
 * plain references to the CertificateLogin, so it must outlive both.
 */
#include "CertificateLogin.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/SCipherRA4.h"

namespace qtmserverdouble {

namespace {

using Bytes = std::vector<uint8_t>;

// The two groups number opposite directions, so their values overlap: 1 is a query when read and a
// key list when written.
constexpr uint8_t kKeyQuery = 1, kKeySignature = 2, kKeyCancel = 3;
constexpr uint8_t kKeyList = 1, kKeyResult = 2;
constexpr uint32_t kEcMarker = 0xFFFECD5A;
constexpr uint32_t kMaxModulusBits = 16384;
constexpr char kLabel[] = "QTM-PUBKEY-V1";

// Appends big-endian, high byte first: 2048 becomes 00 00 08 00.
void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A positive width pads with leading zeros to exactly that many bytes. Width 0 takes the shortest
// form, so 65537 gives 01 00 01.
Bytes bytesOf(const BIGNUM* n, int width) {
  Bytes out(size_t(width > 0 ? width : BN_num_bytes(n)));
  if (width > 0)
    BN_bn2binpad(n, out.data(), width);
  else
    BN_bn2bin(n, out.data());
  return out;
}

// The key as KeySignature carries it.
Bytes wireOf(EVP_PKEY* key) {
  // checkSignature rebuilds these same bytes from the viewer's message and compares them whole, so
  // the layout here and there must change together. For a 2048-bit RSA key with exponent 65537 it
  // is 4 bytes of bit count, 256 of modulus, 2 of exponent length and 3 of exponent, 265 in all.
  Bytes wire;
  if (EVP_PKEY_is_a(key, "RSA")) {
    BIGNUM *n = nullptr, *e = nullptr;
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) ||
        !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
      // When the second read fails, n is already allocated and must be released before the throw;
      // BN_free accepts null if the first one failed.
      BN_free(n);
      throw plat::Exception("serve: the certificate's RSA key does not read");
    }
    const int bits = BN_num_bits(n);
    put32(wire, uint32_t(bits));
    const Bytes modulus = bytesOf(n, (bits + 7) / 8), exponent = bytesOf(e, 0);
    wire.insert(wire.end(), modulus.begin(), modulus.end());
    wire.push_back(uint8_t(exponent.size() >> 8));
    wire.push_back(uint8_t(exponent.size()));
    wire.insert(wire.end(), exponent.begin(), exponent.end());
    BN_free(n);
    BN_free(e);
    return wire;
  }
  if (EVP_PKEY_is_a(key, "EC")) {
    uint8_t point[256];
    size_t length = 0;
    // The length has to fit the single byte written below, and a leading 4 marks the uncompressed
    // form, whose size ecType relies on to tell the curves apart.
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                         &length) ||
        length == 0 || length > 255 || point[0] != 4)
      throw plat::Exception("serve: the certificate's EC key is not an uncompressed point");
    put32(wire, kEcMarker);
    wire.push_back(uint8_t(length));
    wire.insert(wire.end(), point, point + length);
    return wire;
  }
  throw plat::Exception("serve: the certificate's key is neither RSA nor EC");
}

// The signature type that belongs to an EC key (by its point's size).
uint8_t ecType(size_t pointLength) {
  // An uncompressed point is one byte plus two coordinates: 65 is 1 + 2 * 32, 97 is 1 + 2 * 48 and
  // 133 is 1 + 2 * 66. The 0 for other sizes is not in types(), so such a key matches no accepted
  // type.
  switch (pointLength) {
    case 65:
      return 4;
    case 97:
      return 5;
    case 133:
      return 6;
    default:
      return 0;
  }
}

// r and s of equal width into DER, as OpenSSL verifies them.
Bytes ecdsaDer(const Bytes& raw) {
  // Empty or odd input cannot be split into halves; the empty result makes verify refuse it. A
  // 64-byte signature gives w = 32, with r in bytes 0 to 31 and s in 32 to 63.
  if (raw.empty() || raw.size() % 2) return {};
  const int w = int(raw.size() / 2);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers, so ECDSA_SIG_free releases them too.
  ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), w, nullptr), BN_bin2bn(raw.data() + w, w, nullptr));
  uint8_t* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the buffer itself, which is why OPENSSL_free follows
  // the copy.
  const int n = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// Label, session id and user name, combined with HKDF-SHA-256 of them.
Bytes signedData(const plat::MBuf& sessionId, const std::string& user) {
  // The viewer must build the same bytes in the same order. The session id ties the signature to
  // this connection, so one captured elsewhere does not fit here. The 1 subtracted from sizeof
  // drops the label's terminating zero, leaving 13 bytes.
  Bytes m(kLabel, kLabel + sizeof kLabel - 1);
  m.insert(m.end(), sessionId.data(), sessionId.data() + sessionId.size());
  m.insert(m.end(), user.begin(), user.end());
  // The derived key is as long as the message, so the XOR below covers every byte. Its input is
  // the session id with the label as salt; the user name enters only through the message and its
  // length.
  Bytes k(m.size());
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kLabel),
                                        sizeof kLabel - 1),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(sessionId.data()),
                                        size_t(sessionId.size())),
      OSSL_PARAM_construct_end()};
  // A failed fetch leaves ctx null and ends in the same exception as a failed derivation, after
  // both objects are freed.
  const bool derived = ctx && EVP_KDF_derive(ctx, k.data(), k.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  if (!derived) throw plat::Exception("serve: HKDF failed");
  for (size_t i = 0; i < m.size(); i++) m[i] ^= k[i];
  OPENSSL_cleanse(k.data(), k.size());
  return m;
}

Bytes readBytes(rdr::InStream& in, size_t n) {
  Bytes b(n);
  if (n) in.copyBytes(b.data(), int32_t(n));
  return b;
}

// One length byte precedes the text, so it holds at most 255 bytes and may be empty.
std::string readShort(rdr::InStream& in) {
  const Bytes b = readBytes(in, in.readU8());
  return std::string(b.begin(), b.end());
}

void writeShort(rdr::OutStream& out, const std::string& text) {
  // Cutting at 255 keeps the length byte and the bytes that follow it in agreement.
  const size_t n = std::min<size_t>(text.size(), 255);
  out.writeU8(uint8_t(n));
  out.writeBytes(text.data(), int32_t(n));
}

// Method 3 on one connection: a key query is answered with the
// certificate's key when the viewer has it, a signature accepted when it is
// that key's over this connection's data for the certificate's user.
class Method : public qvauth::SAuth {
 public:
  Method(qvauth::SAuthConn& conn, const CertificateLogin& login)
      : SAuth(qvauth::authMethodPublicKey, conn), login_(login) {}

  // A query leaves the method open, so a signature can follow it; a signature or a cancel finishes
  // it through setDone. Any other subtype is a protocol error.
  bool processMsg(int) override {
    rdr::InStream& body = in();
    const uint8_t subtype = body.readU8();
    if (subtype == kKeyQuery) {
      answerQuery(body);
    } else if (subtype == kKeySignature) {
      checkSignature(body);
    } else if (subtype == kKeyCancel) {
      setDone(false);
    } else {
      throw plat::ProtocolError("unexpected public-key message");
    }
    return true;
  }

 private:
  void answerQuery(rdr::InStream& body) {
    bool known = false;
    // Each entry is read to its end even after a match, because the fields behind the list can
    // only be found by consuming it all. The string after each hash is read for that reason alone.
    for (uint16_t n = body.readU16(); n > 0; n--) {
      const uint8_t form = body.readU8();
      const uint8_t length = body.readU8();
      if (length < 1 || length > 64) throw plat::ProtocolError("bad key entry");
      const Bytes hash = readBytes(body, length);
      readShort(body);
      // Only form 1, the SHA-256 of the wire bytes, can match; other forms are skipped without an
      // error.
      known = known || (form == 1 && hash == login_.keyId());
    }
    // The user the viewer asks about changes nothing: the key has one.
    if (body.readU8()) readShort(body);
    rdr::OutStream& out = conn_.startMsg();
    out.writeU8(kKeyList);
    // The reply lists one key or none: a count of 1 is followed by form, identifier and user, a
    // count of 0 by nothing.
    out.writeU16(known ? 1 : 0);
    if (known) {
      out.writeU8(1);
      out.writeU8(uint8_t(login_.keyId().size()));
      out.writeBytes(login_.keyId().data(), int32_t(login_.keyId().size()));
      writeShort(out, login_.user());
    }
    conn_.endMsg(true);
  }

  void checkSignature(rdr::InStream& body) {
    const uint8_t type = body.readU8();
    Bytes wire;
    const uint32_t first = body.readU32();
    put32(wire, first);
    // The first word is either the EC marker or an RSA bit count. They cannot be confused, since
    // the marker is far above kMaxModulusBits.
    if (first == kEcMarker) {
      const uint8_t length = body.readU8();
      wire.push_back(length);
      const Bytes point = readBytes(body, length);
      wire.insert(wire.end(), point.begin(), point.end());
    } else {
      // Checked before the modulus is read, so a viewer can make this allocate at most 16384 / 8 =
      // 2048 bytes for it.
      if (first == 0 || first > kMaxModulusBits) throw plat::ProtocolError("bad key size");
      const Bytes modulus = readBytes(body, (first + 7) / 8);
      const uint16_t exponentLength = body.readU16();
      if (exponentLength > 512) throw plat::ProtocolError("bad key exponent");
      const Bytes exponent = readBytes(body, exponentLength);
      wire.insert(wire.end(), modulus.begin(), modulus.end());
      wire.push_back(uint8_t(exponentLength >> 8));
      wire.push_back(uint8_t(exponentLength));
      wire.insert(wire.end(), exponent.begin(), exponent.end());
    }
    const std::string user = readShort(body);
    const Bytes signature = readBytes(body, body.readU16());
    const auto& types = CertificateLogin::types();
    // The cheap comparisons come first and short-circuit, so no data is derived and no signature
    // checked for a foreign key, another user or a type not offered.
    const bool accepted = wire == login_.keyWire() && user == login_.user() &&
                          std::find(types.begin(), types.end(), type) != types.end() &&
                          login_.verify(type, signedData(conn_.binding(), user), signature);
    // The result goes out, flushed, before setDone and authenticated move the connection on; a
    // refusal is answered as well.
    rdr::OutStream& out = conn_.startMsg();
    out.writeU8(kKeyResult);
    out.writeU8(accepted ? 1 : 0);
    conn_.endMsg(true);
    setDone(accepted);
    if (accepted)
      conn_.authenticated(std::make_unique<qvauth::SSessionWithPerms>(user.c_str(), "Certificate",
                                                                      qvauth::Permissions("d")));
  }

  const CertificateLogin& login_;
};

}  // namespace

// Owns the OpenSSL key. As a member of its own it is freed even when the constructor throws later
// on.
struct CertificateLogin::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

class CertificateLogin::Factory : public qvauth::SAuthFactory {
 public:
  Factory(qvauth::SAuthFactoryMgr* mgr, const CertificateLogin& login)
      : SAuthFactory(mgr, qvauth::authMethodPublicKey), login_(login) {}
  std::unique_ptr<qvauth::SAuth> create(uint32_t, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>&) override {
    return std::make_unique<Method>(conn, login_);
  }
  // Writes the count and then the types, here 5, 1, 2, 4, 5, 6.
  bool offer(uint32_t, const qvauth::SConn&, rdr::OutStream& out) override {
    const auto& types = CertificateLogin::types();
    out.writeU8(uint8_t(types.size()));
    for (uint8_t t : types) out.writeU8(t);
    return true;
  }

 private:
  const CertificateLogin& login_;
};

const std::vector<uint8_t>& CertificateLogin::types() {
  static const std::vector<uint8_t> kTypes{1, 2, 4, 5, 6};
  return kTypes;
}

CertificateLogin::CertificateLogin(const std::string& certificateFile, const std::string& keyFile,
                                   std::string user)
    : user_(std::move(user)), cert_(std::make_unique<Key>()) {
  FILE* f = std::fopen(certificateFile.c_str(), "re");
  if (!f) throw plat::SystemExceptionFmt("serve: %s", errno, certificateFile.c_str());
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!x) throw plat::ExceptionFmt("serve: %s holds no PEM certificate", certificateFile.c_str());
  // X509_get_pubkey returns a reference of its own, so the key stays valid once the certificate is
  // freed.
  cert_->pkey = X509_get_pubkey(x);
  X509_free(x);
  if (!cert_->pkey) throw plat::Exception("serve: the certificate's key does not read");
  wire_ = wireOf(cert_->pkey);
  id_.resize(SHA256_DIGEST_LENGTH);
  // The identifier hashes the wire form, not the certificate, so a renewed certificate with the
  // same key keeps it.
  SHA256(wire_.data(), wire_.size(), id_.data());

  // This program's own identity for the viewers, kept from run to run.
  plat::mkDirs(plat::dirName(keyFile.c_str()).get(), true);
  crypto::RsaPrivateKeyStoreFile store(keyFile.c_str(), nullptr, true, true);
  // A first run finds no key, generates one and loads it again; a second failure means the file
  // cannot be used.
  if (!store.loadKey(key_)) {
    store.startGenerating(false);
    if (!store.loadKey(key_)) throw plat::ExceptionFmt("serve: no key in %s", keyFile.c_str());
  }
  ciphers_.configured.push_back(rfb::cipherSuite::kRA4_128);
  ciphers_.configured.push_back(rfb::cipherSuite::kRA4ne_128);
  // The factories receive the addresses of ciphers_ and key_, which are declared before them and
  // so are destroyed after them.
  ra4_ = std::make_unique<rfbsec::SCipherRA4Factory>(&ciphers_, &key_);
  ra4ne_ = std::make_unique<rfbsec::SCipherRA4neFactory>(&ciphers_, &key_);
  factory_ = std::make_unique<Factory>(&methodMgr_, *this);
  qvauth::SAuthFlows::Flow flow;
  flow.push_back({qvauth::authMethodPublicKey, plat::String("Certificate")});
  methodMgr_.flows.append(std::move(flow));
}

CertificateLogin::~CertificateLogin() {
  // The factories go first, while the managers they were given still exist.
  factory_.reset();
  ra4ne_.reset();
  ra4_.reset();
}

bool CertificateLogin::verify(uint8_t type, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& signature) const {
  EVP_PKEY* key = cert_->pkey;
  Bytes sig = signature;
  if (EVP_PKEY_is_a(key, "RSA")) {
    // An RSA key serves two types, 1 with PSS padding and 2 with PKCS #1 v1.5; the EC types are
    // refused for it.
    if (type != 1 && type != 2) return false;
  } else {
    // The key's curve decides the type; its point follows its length byte.
    if (type != ecType(wire_.size() - 5)) return false;
    sig = ecdsaDer(signature);
    if (sig.empty()) return false;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok = ctx && EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, key) == 1;
  // The padding can be set only after EVP_DigestVerifyInit has filled pctx, which belongs to ctx
  // and is not freed separately. Type 2 keeps OpenSSL's default for RSA keys, and the automatic
  // salt length takes the one found in the signature.
  if (ok && type == 1)
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) == 1;
  // EVP_DigestVerify returns 1 only for a match; 0 and negative errors both count as a refusal.
  ok = ok && EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace qtmserverdouble
