#pragma once

#include <cstdint>
#include <vector>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr
namespace ssl {
class SslCertificate;
}

// Public-key authentication: the identifiers of keys and the records the
// method, the session module and the key stores share.
namespace pubKey {

// Signature types of the method, by their wire numbers.
enum SignatureType : int32_t {
  kSigNone = -1,
  kSigRsaPssSha256 = 1,
  kSigRsaPkcs1Sha256 = 2,
  kSigRsaPkcs1Sha1 = 3,
  kSigEcdsaP256 = 4,
  kSigEcdsaP384 = 5,
  kSigEcdsaP521 = 6,
};
// "RSA-PSS-SHA256" and the others; null for another number.
const char* signatureTypeName(int32_t type);

// The public half of an identity with the user name it signs for; the RSA
// key is used when both are set.
struct AuthPublicKey {
  plat::String username;
  plat::SharedPtr<crypto::RsaKey> rsa;
  plat::SharedPtr<crypto::EcKey> ec;

  // Takes the certificate's RSA or EC key; false (nothing changed) for any
  // other kind.
  bool setFromCertificateKey(const ssl::SslCertificate& cert);
  // The key's wire form: RSA with the compact exponent, or EC's.
  void writePublic(rdr::OutStream& out) const;
};

// One identifier of a public key with a user name: form 1 the SHA-256 of the
// key's wire form (32 bytes), form 2 the SHA-1 of its subjectPublicKey bits
// as in RFC 5280's key identifier method 1 (20 bytes).
struct KeyHash {
  static constexpr int kMaxHash = 64;

  KeyHash() = default;
  KeyHash(const AuthPublicKey& key, int form);

  int form() const { return pubkeySha256.size() ? 1 : 2; }
  // u8 form, u8 length, the hash, the user name as a short text (cut to 255
  // bytes).
  void write(rdr::OutStream& out) const;
  // Any form is read whole; only forms 1 and 2 keep their hash. A length of
  // 0 or above 64 is a protocol error ("unexpected hash length").
  static KeyHash read(rdr::InStream& in);
  // For logs: the first 12 bytes of form 1 in Base64 and "...", or
  // "SPKI-SHA-1:" and the first 8 bytes of form 2 in hexadecimal and "...".
  plat::String shortText() const;
  // Whether this entry names the same key as the other's identifier of this
  // entry's form.
  bool sameKey(const KeyHash& other) const;

  plat::String username;
  plat::MBuf pubkeySha256;
  plat::MBuf spkiSha1;
  plat::String certFingerprint;  // logs only, never sent
};

using KeyHashPtr = plat::SharedPtr<KeyHash>;
using KeyHashList = std::vector<KeyHashPtr>;

// Appends the key's form-1 entry, then its form-2 entry, under `username`
// (the key's own when null) with the fingerprint text.
void addKeyHashes(const AuthPublicKey& key, KeyHashList& list, const char* username,
                  const char* fingerprint);

// A key as "-cert list" prints it, one per line.
struct AuthkeyListEntry {
  AuthkeyListEntry() = default;
  // The key's form-1 identifier; without a user name the key's own, with
  // "@" and this host's name unless it has an "@" already.
  AuthkeyListEntry(const AuthPublicKey& key, const char* username, bool advertize);

  // "<Base64 of form 1>" or "SPKI-SHA-1:<Base64 of form 2>", a space, the
  // escaped user name, and " advertize=true" when set.
  plat::String toText() const;
  // The line back; false, the entry unchanged, on a bad escape, bad Base64
  // or an identifier of the wrong length.
  bool parse(const char* text);

  plat::MBuf pubkeySha256;
  plat::MBuf spkiSha1;
  plat::String username;
  bool advertize = false;
};

// A DER ECDSA signature (SEQUENCE of INTEGER r, INTEGER s) rewritten in
// place as r and s big-endian of equal width; "Bad ASN.1" or "unexpected
// ASN.1 data" leave the buffer unchanged.
void ecdsaDerToRaw(plat::MBuf& signature);
// The byte length of the curve's order, half of a raw signature, for the
// curves the method has a type for (P-256, P-384, P-521); 0 for another.
int ecdsaWidth(uint32_t curve);
// A DER length of up to two bytes.
uint32_t readDerLength(rdr::InStream& in);

}  // namespace pubKey
