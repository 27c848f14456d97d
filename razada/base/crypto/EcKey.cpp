/*
 * Holds one elliptic-curve key at a time: Montgomery curves for key agreement, NIST curves for
 * signatures. A key is first bound to a curve by create, which loads its group, and is then filled
 * by generating, reading or copying; each fill wipes the old material first. Stream readers set
 * the checkpoint only after the value has passed its checks, and failures come out as exceptions.
 * mbedtls numbers are the main form of the key. OpenSSL does the heavy arithmetic beside them: an
 * extra key object for Montgomery curves, and a shared, read-only group for NIST signing, which
 * falls back to mbedtls.
 */
#include "crypto/EcKey.h"

#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "crypto/MbedTls.h"
#include "crypto/OpenSsl.h"
#include "crypto/Sha.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

// Stands before the length byte of a NIST public key in the stream. writePublicKey emits it and
// readPublicKey refuses a key that starts with anything else; Montgomery keys go without it.
constexpr uint32_t kNistTag = 0xFFFECD5A;
// Bytes of the widest private value, P521's: 521 bits need (521 + 7) / 8 = 66. The fixed buffers
// for scalars and hashes below rely on it, so a larger curve would have to raise it.
constexpr size_t kMaxPrivateLength = 66;

struct CurveInfo {
  const char* name;
  mbedtls_ecp_group_id group;
};

// The position in this table is the curve number used throughout, so the rows must stay in the
// order of the curve constants.
const CurveInfo kCurves[kEcCurveCount] = {
    {"Curve25519", MBEDTLS_ECP_DP_CURVE25519}, {"Curve448", MBEDTLS_ECP_DP_CURVE448},
    {"P224", MBEDTLS_ECP_DP_SECP224R1},        {"P256", MBEDTLS_ECP_DP_SECP256R1},
    {"P384", MBEDTLS_ECP_DP_SECP384R1},        {"P521", MBEDTLS_ECP_DP_SECP521R1},
};

// Frees the number on every way out, exceptions and early returns included. mbedtls zeroes the
// limbs as it frees them, so secrets held here need no wiping of their own.
struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

// Bytes of a private or public value, for Montgomery curves only: whatever is not kCurve25519 gets
// the X448 answer, so callers test isMontgomery first.
size_t montgomeryLength(uint32_t curve) { return curve == kCurve25519 ? 32 : 56; }

int montgomeryType(uint32_t curve) {
  return curve == kCurve25519 ? EVP_PKEY_X25519 : EVP_PKEY_X448;
}

// An OpenSSL key, freed (private bytes cleansed) on every path.
struct Pkey {
  EVP_PKEY* p = nullptr;
  Pkey() = default;
  ~Pkey() { EVP_PKEY_free(p); }
  Pkey(const Pkey&) = delete;
  Pkey& operator=(const Pkey&) = delete;
};

struct PkeyCtx {
  EVP_PKEY_CTX* p;
  explicit PkeyCtx(EVP_PKEY* key) : p(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {
    if (!p) throw OpenSslException("EVP_PKEY_CTX_new_from_pkey");
  }
  ~PkeyCtx() { EVP_PKEY_CTX_free(p); }
  PkeyCtx(const PkeyCtx&) = delete;
  PkeyCtx& operator=(const PkeyCtx&) = delete;
};

// out must have room for 64 bytes whatever the digest size. Only the first digestBits / 8 of them
// are the hash, which is the length the callers pass on.
void digestFor(int digestBits, size_t length, const void* data, uint8_t* out) {
  PLAT_ASSERT(digestBits == 224 || digestBits == 256 || digestBits == 384 || digestBits == 512);
  Sha sha(digestBits);
  sha.update(length, data);
  sha.final(out, 64);
}

}  // namespace

struct EcKey::Impl {
  explicit Impl(uint32_t c) : curve(c) { mbedtls_ecp_keypair_init(&kp); }
  ~Impl() {
    mbedtls_ecp_keypair_free(&kp);
    EVP_PKEY_free(ossl);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Drops private and public values together but leaves the curve and its loaded group, so the key
  // can be filled again at once. The OpenSSL key goes too, since it holds a copy of the private
  // value and would otherwise answer for the old one in agree.
  void clearMaterial() {
    EVP_PKEY_free(ossl);
    ossl = nullptr;
    // Freeing a big integer zeroes its limbs.
    mbedtls_mpi_free(&kp.d);
    mbedtls_ecp_point_free(&kp.Q);
    mbedtls_mpi_init(&kp.d);
    mbedtls_ecp_point_init(&kp.Q);
  }

  // Montgomery curves: the private value d in OpenSSL, and from it the
  // public value Q, which OpenSSL computes many times faster. The key is
  // kept for agreements.
  void publicFromPrivate() {
    // Montgomery values travel little-endian with a fixed width, so leading zeros are kept. buf
    // has room for the larger curve, 56 bytes, and serves first for the private and then for the
    // public value.
    const size_t len = montgomeryLength(curve);
    uint8_t buf[56];
    int rc = mbedtls_mpi_write_binary_le(&kp.d, buf, len);
    if (rc == 0) {
      // The old key is released before the new one is made. If OpenSSL fails, ossl is null, which
      // the check further down turns into an exception.
      EVP_PKEY_free(ossl);
      ossl = EVP_PKEY_new_raw_private_key(montgomeryType(curve), nullptr, buf, len);
    }
    // The private bytes are wiped before either result is checked, because both checks can throw
    // and would leave them on the stack.
    plat::secureZero(buf, sizeof buf);
    checkMbedTls(rc, "mbedtls_mpi_write_binary_le");
    if (!ossl) throw OpenSslException("EVP_PKEY_new_raw_private_key");
    size_t publen = len;
    checkOpenSsl(EVP_PKEY_get_raw_public_key(ossl, buf, &publen), "EVP_PKEY_get_raw_public_key");
    PLAT_ASSERT(publen == len);
    checkMbedTls(mbedtls_mpi_read_binary_le(&kp.Q.X, buf, len), "mbedtls_mpi_read_binary_le");
    // A Montgomery point is X alone: Y stays unset and Z is 1. Z matters beyond the arithmetic, as
    // hasPublic reads a zero Z as having no public value.
    mbedtls_mpi_free(&kp.Q.Y);
    mbedtls_mpi_init(&kp.Q.Y);
    checkMbedTls(mbedtls_mpi_lset(&kp.Q.Z, 1), "mbedtls_mpi_lset");
  }

  uint32_t curve;
  mbedtls_ecp_keypair kp;
  EVP_PKEY* ossl = nullptr;
};

EcKey::EcKey() = default;
EcKey::~EcKey() = default;
EcKey::EcKey(EcKey&& other) noexcept = default;
EcKey& EcKey::operator=(EcKey&& other) noexcept = default;

EcKey EcKey::create(uint32_t curve) {
  EcKey key;
  create(curve, key);
  return key;
}

// The new state is built aside and moved into out only once the group has loaded, so a failure
// leaves out as it was. On success all former material of out is gone, even if the curve is the
// same.
void EcKey::create(uint32_t curve, EcKey& out) {
  PLAT_ASSERT(curve < kEcCurveCount);
  auto impl = std::make_unique<Impl>(curve);
  checkMbedTls(mbedtls_ecp_group_load(&impl->kp.grp, kCurves[curve].group),
               "mbedtls_ecp_group_load");
  out.impl_ = std::move(impl);
}

int EcKey::curveOfGroup(mbedtls_ecp_group_id group) {
  for (uint32_t i = 0; i < kEcCurveCount; ++i)
    if (kCurves[i].group == group) return static_cast<int>(i);
  return -1;
}

const char* EcKey::curveName(uint32_t curve) {
  return curve < kEcCurveCount ? kCurves[curve].name : "unknown";
}

// Const, yet hands out a mutable Impl: the library calls take non-const groups, and agree may have
// to build the OpenSSL key on a const EcKey. A key that was default-constructed, destroyed or
// moved from has no Impl and trips the assertion.
EcKey::Impl& EcKey::impl() const {
  PLAT_ASSERT(impl_);
  return *impl_;
}

// Unlike clear, this also drops the curve, so the key needs create before it can be used again.
void EcKey::destroy() { impl_.reset(); }

void EcKey::clear() { impl().clearMaterial(); }

uint32_t EcKey::curve() const { return impl().curve; }

// Zero doubles as "no private value". That is unambiguous because zero is not a valid private
// value on any of these curves.
bool EcKey::hasPrivate() const { return mbedtls_mpi_cmp_int(&impl().kp.d, 0) != 0; }

bool EcKey::hasPublic() const { return mbedtls_mpi_cmp_int(&impl().kp.Q.Z, 0) != 0; }

void EcKey::generate() {
  Impl& k = impl();
  k.clearMaterial();
  if (isMontgomery(k.curve)) {
    // Only the private value is drawn here; publicFromPrivate works out the public one. On failure
    // of either step everything is cleared, so a key never keeps a private value without its
    // public half.
    int rc = mbedtls_ecp_gen_privkey(&k.kp.grp, &k.kp.d, mbedtlsRandom, nullptr);
    if (rc != 0) {
      k.clearMaterial();
      throw MbedTlsException("mbedtls_ecp_gen_keypair", rc);
    }
    try {
      k.publicFromPrivate();
    } catch (...) {
      k.clearMaterial();
      throw;
    }
    return;
  }
  int rc = mbedtls_ecp_gen_keypair(&k.kp.grp, &k.kp.d, &k.kp.Q, mbedtlsRandom, nullptr);
  if (rc != 0) {
    k.clearMaterial();
    throw MbedTlsException("mbedtls_ecp_gen_keypair", rc);
  }
}

// Turns a 32-byte big-endian seed into a valid X25519 private value: bit 254 is the highest one
// set and bits 0 to 2 are clear. The two modes differ only in how they bring the number down to
// 255 bits.
void EcKey::setFromNcwSeed(const uint8_t* seed, size_t length, bool shift) {
  Impl& k = impl();
  PLAT_ASSERT(k.curve == kCurve25519);
  PLAT_ASSERT(length == 32);
  k.clearMaterial();
  mbedtls_mpi& d = k.kp.d;
  int rc = mbedtls_mpi_read_binary(&d, seed, length);
  if (rc == 0 && shift) {
    // The shift leaves at most 255 bits, so bit 254 is the top bit once set, whatever the seed
    // held.
    rc = mbedtls_mpi_shift_r(&d, 1);
    if (rc == 0) rc = mbedtls_mpi_set_bit(&d, 254, 1);
  } else if (rc == 0) {
    // A seed of up to 255 bits keeps its value apart from bit 254. One of 256 bits is shifted by
    // 256 - 1 - 254 = 1, which brings its own top bit to position 254, so nothing has to be set.
    size_t bits = mbedtls_mpi_bitlen(&d);
    if (bits <= 255)
      rc = mbedtls_mpi_set_bit(&d, 254, 1);
    else
      rc = mbedtls_mpi_shift_r(&d, bits - 1 - 254);
  }
  // Clearing the low three bits makes the value a multiple of 8, the cofactor of the curve. It has
  // to come after the shifts, which would move other bits into these places.
  for (size_t bit = 0; rc == 0 && bit < 3; ++bit) rc = mbedtls_mpi_set_bit(&d, bit, 0);
  if (rc != 0) {
    k.clearMaterial();
    throw MbedTlsException("setFromNcwSeed", rc);
  }
  try {
    k.publicFromPrivate();
  } catch (...) {
    k.clearMaterial();
    throw;
  }
}

// Reads a 16-bit length and a big-endian value. The result is true or an exception, and the old
// material is gone even when the new value is refused. The public value is not in the stream but
// is computed from the private one.
bool EcKey::readPrivateKey(rdr::InStream& in) {
  Impl& k = impl();
  k.clearMaterial();
  uint16_t length = in.readU16();
  if (length > kMaxPrivateLength) throw plat::Exception("Invalid private key");
  plat::MBuf bytes;
  bytes.setSecure(true);
  bytes.assign(0, nullptr, length);
  in.copyBytes(bytes.data(), length);
  int rc = mbedtls_mpi_read_binary(&k.kp.d, bytes.data(), length);
  // Range check before any arithmetic with the value: for NIST curves 1 to N - 1, for Montgomery
  // curves the fixed high and low bits. A zero length gives zero and is refused here.
  if (rc == 0) rc = mbedtls_ecp_check_privkey(&k.kp.grp, &k.kp.d);
  if (rc == 0 && !isMontgomery(k.curve))
    rc = mbedtls_ecp_mul(&k.kp.grp, &k.kp.Q, &k.kp.d, &k.kp.grp.G, mbedtlsRandom, nullptr);
  if (rc != 0) {
    k.clearMaterial();
    throw MbedTlsException("Invalid private key", rc);
  }
  if (isMontgomery(k.curve)) {
    try {
      k.publicFromPrivate();
    } catch (...) {
      k.clearMaterial();
      throw;
    }
  }
  in.setCheckpoint();
  return true;
}

void EcKey::writePrivateKey(rdr::OutStream& out) const {
  const mbedtls_mpi& d = impl().kp.d;
  // The shortest length that holds the value, so leading zero bytes are not written: a P256 value
  // below 2^248 takes 31 bytes or fewer. readPrivateKey therefore accepts any length up to its
  // limit.
  size_t length = mbedtls_mpi_size(&d);
  out.writeU16(static_cast<uint16_t>(length));
  bigNumWriteF(out, d, static_cast<int32_t>(length));
}

bool EcKey::readPublicKey(rdr::InStream& in, plat::MBuf* raw) {
  Impl& k = impl();
  k.clearMaterial();
  if (isMontgomery(k.curve)) {
    const size_t want = montgomeryLength(k.curve);
    uint8_t buf[1 + 56];
    buf[0] = in.readU8();
    // The length must be exact, 32 or 56. This check also keeps the copy that follows inside buf.
    if (buf[0] != want) throw plat::Exception("Bad length");
    in.copyBytes(buf + 1, buf[0]);
    // raw receives the length byte along with the value, 33 bytes for Curve25519, just as they
    // came. It is filled before the point is decoded, so it may be set although the call then
    // throws.
    if (raw) raw->assign(static_cast<int32_t>(want + 1), buf);
    // The library reads the value little-endian and, for X25519, ignores
    // the top bit as RFC 7748 asks.
    int rc = mbedtls_ecp_point_read_binary(&k.kp.grp, &k.kp.Q, buf + 1, want);
    if (rc != 0) {
      k.clearMaterial();
      throw MbedTlsException("Error reading public value", rc);
    }
  } else {
    if (in.readU32() != kNistTag) throw plat::Exception("Invalid public key");
    const size_t length = in.readU8();
    // Either the single byte that encodes the point at infinity or an uncompressed point, 1 + 2 *
    // 32 = 65 bytes for P256 and 1 + 2 * 66 = 133 for P521. Compressed points have other lengths
    // and are refused.
    if (length != 1 && length != 2 * mbedtls_mpi_size(&k.kp.grp.P) + 1)
      throw plat::Exception("Invalid public key");
    uint8_t buf[255];
    in.copyBytes(buf, static_cast<int32_t>(length));
    int rc = mbedtls_ecp_point_read_binary(&k.kp.grp, &k.kp.Q, buf, length);
    // Decoding alone does not prove that the coordinates satisfy the curve equation. This check
    // does, and it also refuses the point at infinity that the one-byte form gives.
    if (rc == 0) rc = mbedtls_ecp_check_pubkey(&k.kp.grp, &k.kp.Q);
    if (rc != 0) {
      k.clearMaterial();
      throw MbedTlsException("Invalid public key", rc);
    }
  }
  in.setCheckpoint();
  return true;
}

void EcKey::writePublicKey(rdr::OutStream& out) const {
  Impl& k = impl();
  if (isMontgomery(k.curve)) {
    const size_t length = montgomeryLength(k.curve);
    uint8_t buf[56];
    checkMbedTls(mbedtls_mpi_write_binary_le(&k.kp.Q.X, buf, length), "Invalid public key");
    out.writeU8(static_cast<uint8_t>(length));
    out.writeBytes(buf, static_cast<int32_t>(length));
    return;
  }
  out.writeU32(kNistTag);
  // 133 bytes is P521's uncompressed point, 1 + 2 * 66, the longest here; it also fits the
  // one-byte length.
  uint8_t buf[133];
  size_t length = 0;
  checkMbedTls(mbedtls_ecp_point_write_binary(&k.kp.grp, &k.kp.Q, MBEDTLS_ECP_PF_UNCOMPRESSED,
                                              &length, buf, sizeof buf),
               "Invalid public key");
  out.writeU8(static_cast<uint8_t>(length));
  out.writeBytes(buf, static_cast<int32_t>(length));
}

// The same point encoding as in writePublicKey but without tag and length, so the reader must know
// the size from the curve.
void EcKey::writePublicPoint(rdr::OutStream& out) const {
  Impl& k = impl();
  PLAT_ASSERT(!isMontgomery(k.curve));
  uint8_t buf[133];
  size_t length = 0;
  checkMbedTls(mbedtls_ecp_point_write_binary(&k.kp.grp, &k.kp.Q, MBEDTLS_ECP_PF_UNCOMPRESSED,
                                              &length, buf, sizeof buf),
               "Invalid public key");
  out.writeBytes(buf, static_cast<int32_t>(length));
}

// Copies the public value only; any private value this key held is wiped, so afterwards it can
// verify but not sign.
void EcKey::setPublic(const EcKey& source) {
  Impl& k = impl();
  PLAT_ASSERT(source.curve() == k.curve);
  k.clearMaterial();
  checkMbedTls(mbedtls_ecp_copy(&k.kp.Q, &source.impl().kp.Q), "mbedtls_ecp_copy");
}

// secret is assigned only after the whole agreement has succeeded, so an exception leaves the
// caller's buffer untouched. The result is the raw shared X coordinate, little-endian, 32 or 56
// bytes.
void EcKey::agree(const EcKey& peer, plat::MBuf& secret) const {
  Impl& k = impl();
  if (!isMontgomery(k.curve)) throw plat::Exception("Operation not supported for key type");
  PLAT_ASSERT(peer.curve() == k.curve);
  const size_t length = montgomeryLength(k.curve);
  plat::MBuf out;
  out.setSecure(true);
  out.assign(0, nullptr, static_cast<int32_t>(length));
  if (hasPrivate() && peer.hasPublic()) {
    if (!k.ossl) k.publicFromPrivate();
    uint8_t u[56];
    checkMbedTls(mbedtls_mpi_write_binary_le(&peer.impl().kp.Q.X, u, length),
                 "Error generating secret key");
    Pkey theirs;
    theirs.p = EVP_PKEY_new_raw_public_key(montgomeryType(k.curve), nullptr, u, length);
    if (!theirs.p) throw OpenSslException("Error generating secret key");
    PkeyCtx ctx(k.ossl);
    size_t outLen = length;
    // Fails on an all-zero result, which a peer's low-order point gives.
    if (EVP_PKEY_derive_init(ctx.p) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.p, theirs.p, 0) != 1 ||
        EVP_PKEY_derive(ctx.p, out.data(), &outLen) != 1 || outLen != length)
      throw OpenSslException("Error generating secret key");
    secret = std::move(out);
    return;
  }
  // Without a private or a peer's public value the library fails, as before.
  Mpi z;
  int rc = mbedtls_ecdh_compute_shared(&k.kp.grp, &z.v, &peer.impl().kp.Q, &k.kp.d, mbedtlsRandom,
                                       nullptr);
  if (rc == 0) rc = mbedtls_mpi_write_binary_le(&z.v, out.data(), length);
  if (rc != 0) throw MbedTlsException("Error generating secret key", rc);
  secret = std::move(out);
}

namespace {

// OpenSSL numbers, cleansed when they go.
struct Bn {
  BIGNUM* p = nullptr;
  ~Bn() { BN_clear_free(p); }
};

// Writes v at the fixed width len, so the buffer does not depend on leading zeros. out.p must be
// null on entry, as it is overwritten without being freed; after a failure it may be set, and its
// Bn releases it.
bool toBn(const mbedtls_mpi& v, size_t len, Bn& out) {
  uint8_t buf[kMaxPrivateLength];
  const bool ok = len <= sizeof buf && mbedtls_mpi_write_binary(&v, buf, len) == 0 &&
                  (out.p = BN_secure_new()) && BN_bin2bn(buf, int(len), out.p);
  plat::secureZero(buf, sizeof buf);
  if (out.p) BN_set_flags(out.p, BN_FLG_CONSTTIME);
  return ok;
}

bool fromBn(const BIGNUM* b, mbedtls_mpi& out) {
  uint8_t buf[kMaxPrivateLength];
  const int n = BN_num_bytes(b);
  const bool ok = n <= int(sizeof buf) && BN_bn2bin(b, buf) == n &&
                  mbedtls_mpi_read_binary(&out, buf, size_t(n)) == 0;
  plat::secureZero(buf, sizeof buf);
  return ok;
}

int nistNid(uint32_t curve) {
  switch (curve) {
    case kCurveP224:
      return NID_secp224r1;
    case kCurveP256:
      return NID_X9_62_prime256v1;
    case kCurveP384:
      return NID_secp384r1;
    default:
      return NID_secp521r1;
  }
}

// A NIST curve's group in OpenSSL, made once and then only read: the
// group, the order less 2 (the exponent of an inverse) and the order's
// Montgomery form.
struct NistGroup {
  EC_GROUP* group = nullptr;
  BIGNUM* orderLess2 = nullptr;
  BN_MONT_CTX* mont = nullptr;
};

// Returns null if OpenSSL could not supply the group. The once flag makes that answer final for
// the process, and signing on that curve then goes through mbedtls each time. The flag also makes
// the first use from several threads safe to run together.
const NistGroup* nistGroup(uint32_t curve) {
  static NistGroup groups[kEcCurveCount];
  static std::once_flag made[kEcCurveCount];
  std::call_once(made[curve], [curve] {
    NistGroup& g = groups[curve];
    BN_CTX* ctx = BN_CTX_new();
    g.group = EC_GROUP_new_by_curve_name(nistNid(curve));
    const BIGNUM* order = g.group ? EC_GROUP_get0_order(g.group) : nullptr;
    g.orderLess2 = order ? BN_dup(order) : nullptr;
    g.mont = BN_MONT_CTX_new();
    if (!ctx || !g.orderLess2 || BN_sub_word(g.orderLess2, 2) != 1 || !g.mont ||
        BN_MONT_CTX_set(g.mont, order, ctx) != 1) {
      EC_GROUP_free(g.group);
      g.group = nullptr;
    }
    BN_CTX_free(ctx);
    clearOpenSslErrors();
  });
  return groups[curve].group ? &groups[curve] : nullptr;
}

// RFC 6979's HMAC_DRBG with SHA-256, as mbedtls's seeded from a buffer and
// drawn from without additional input, through OpenSSL's HMAC: K and V
// cleansed when it goes (the MAC context cleanses its own copy).
class Rfc6979 {
 public:
  // The HMAC implementation is fetched once for the process and kept, as the lookup is costly next
  // to a MAC. If it is missing, ctx_ stays null and seed reports failure.
  Rfc6979() {
    static EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_ = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
  }
  ~Rfc6979() {
    EVP_MAC_CTX_free(ctx_);
    OPENSSL_cleanse(k_, sizeof k_);
    OPENSSL_cleanse(v_, sizeof v_);
  }
  Rfc6979(const Rfc6979&) = delete;
  Rfc6979& operator=(const Rfc6979&) = delete;
  // Has to succeed before the first nonce call, since it is what gives K and V their starting
  // values.
  bool seed(const uint8_t* data, size_t length) {
    if (!ctx_) return false;
    std::memset(k_, 0, sizeof k_);
    std::memset(v_, 1, sizeof v_);
    return update(data, length);
  }
  // A nonce as mbedtls_ecp_gen_privkey draws one for a NIST curve: the
  // leftmost bits of N's length, drawn again until in 1..N-1.
  bool nonce(const mbedtls_ecp_group& grp, mbedtls_mpi& out) {
    const size_t bits = mbedtls_mpi_bitlen(&grp.N), bytes = (bits + 7) / 8;
    uint8_t buf[kMaxPrivateLength];
    // 1, as wide as the nonce: the constant-time comparison needs both so.
    struct One {
      mbedtls_mpi v;
      One() { mbedtls_mpi_init(&v); }
      ~One() { mbedtls_mpi_free(&v); }
      const mbedtls_mpi* get() const { return &v; }
    } one;
    if (mbedtls_mpi_lset(&one.v, 1) != 0 || mbedtls_mpi_grow(&one.v, grp.N.n) != 0) return false;
    bool ok = false;
    for (int count = bytes > 4 ? 30 : 250; count > 0 && !ok;) {
      size_t have = 0;
      // V is 32 bytes, so a P521 nonce takes three rounds of 32, 32 and 2 bytes; the rest of the
      // last V is dropped.
      while (have < bytes) {
        if (!mac(v_, sizeof v_, nullptr, 0, v_)) break;
        const size_t n = std::min(bytes - have, sizeof v_);
        std::memcpy(buf + have, v_, n);
        have += n;
      }
      // K and V move on after every draw, so a rejected candidate is followed by a different one.
      // The shift keeps the leftmost bits: 8 * 66 - 521 = 7 for P521, and 0 for the other NIST
      // curves. Growing to N's limb count is needed because the constant-time comparison refuses
      // operands of unequal size.
      if (have < bytes || !update(nullptr, 0) || mbedtls_mpi_read_binary(&out, buf, bytes) != 0 ||
          mbedtls_mpi_shift_r(&out, 8 * bytes - bits) != 0 || mbedtls_mpi_grow(&out, grp.N.n) != 0)
        break;
      if (--count == 0) break;
      // Compared in constant time, as mbedtls does: the nonce is secret.
      unsigned belowOne = 1, belowN = 0;
      if (mbedtls_mpi_lt_mpi_ct(&out, one.get(), &belowOne) != 0 ||
          mbedtls_mpi_lt_mpi_ct(&out, &grp.N, &belowN) != 0)
        break;
      ok = !belowOne && belowN;
    }
    OPENSSL_cleanse(buf, sizeof buf);
    return ok;
  }

 private:
  // K = HMAC(K, V || round || data), V = HMAC(K, V), for rounds 0 and 1
  // (only 0 without data).
  bool update(const uint8_t* data, size_t length) {
    for (uint8_t round = 0; round < (length ? 2 : 1); round++) {
      uint8_t sep[sizeof v_ + 1];
      std::memcpy(sep, v_, sizeof v_);
      sep[sizeof v_] = round;
      // The order counts: K is replaced first, and V is then computed under the new K.
      const bool ok = mac(sep, sizeof sep, data, length, k_) && mac(v_, sizeof v_, nullptr, 0, v_);
      OPENSSL_cleanse(sep, sizeof sep);
      if (!ok) return false;
    }
    return true;
  }
  // HMAC-SHA-256 under K of a then b; out may be either.
  bool mac(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength, uint8_t* out) {
    char sha256[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha256, 0),
                                 OSSL_PARAM_END};
    size_t outLength = 0;
    return EVP_MAC_init(ctx_, k_, sizeof k_, params) == 1 &&
           EVP_MAC_update(ctx_, a, aLength) == 1 &&
           (!bLength || EVP_MAC_update(ctx_, b, bLength) == 1) &&
           EVP_MAC_final(ctx_, out, &outLength, sizeof v_) == 1 && outLength == sizeof v_;
  }
  EVP_MAC_CTX* ctx_ = nullptr;
  uint8_t k_[32];
  uint8_t v_[32];
};

// RFC 6979 signing with OpenSSL's curve arithmetic, many times faster than
// mbedtls's generic one: the nonces as mbedtls_ecdsa_sign_det_ext draws
// them (HMAC_DRBG seeded with the private value and the reduced hash), r
// and k^-1 from them in OpenSSL in constant time, and s from OpenSSL's
// constant-time signing with that pair.
// r and s are unique for a nonce, so the signature is mbedtls's to the bit.
// False (nothing signed) where mbedtls alone decides: a private value out
// of range, or a failure of OpenSSL's.
bool signDeterministic(const mbedtls_ecp_keypair& kp, uint32_t curve, const uint8_t* hash,
                       size_t hashLength, mbedtls_mpi& r, mbedtls_mpi& s) {
  const mbedtls_ecp_group& grp = kp.grp;
  const size_t len = (grp.nbits + 7) / 8;
  if (mbedtls_mpi_cmp_int(&kp.d, 1) < 0 || mbedtls_mpi_cmp_mpi(&kp.d, &grp.N) >= 0) return false;
  // The hash as mbedtls reduces it: its leftmost bits, less N once.
  Mpi e;
  // Bytes beyond the curve's width are cut first: a SHA-512 hash on P256 keeps 32 of its 64 bytes.
  // On P521 all 64 stay, and being 512 bits they need no shift.
  const size_t use = hashLength > len ? len : hashLength;
  if (mbedtls_mpi_read_binary(&e.v, hash, use) != 0 ||
      (use * 8 > grp.nbits && mbedtls_mpi_shift_r(&e.v, use * 8 - grp.nbits) != 0) ||
      (mbedtls_mpi_cmp_mpi(&e.v, &grp.N) >= 0 && mbedtls_mpi_sub_mpi(&e.v, &e.v, &grp.N) != 0))
    return false;
  Rfc6979 drbg;
  {
    uint8_t seed[2 * kMaxPrivateLength];
    // Private value and reduced hash are both padded to len bytes, as the generator's output
    // depends on each byte of the seed. Another width would give valid but different signatures.
    const bool seeded = mbedtls_mpi_write_binary(&kp.d, seed, len) == 0 &&
                        mbedtls_mpi_write_binary(&e.v, seed + len, len) == 0 &&
                        drbg.seed(seed, 2 * len);
    plat::secureZero(seed, sizeof seed);
    if (!seeded) return false;
  }
  // e, placed so that OpenSSL's own truncation to the order's bits keeps it.
  uint8_t digest[kMaxPrivateLength];
  Mpi placed;
  // For P521 the shift is 66 * 8 - 521 = 7 bits to the left, which OpenSSL undoes when it cuts 528
  // bits to 521. For the other curves it is 0.
  if (mbedtls_mpi_copy(&placed.v, &e.v) != 0 ||
      mbedtls_mpi_shift_l(&placed.v, len * 8 - grp.nbits) != 0 ||
      mbedtls_mpi_write_binary(&placed.v, digest, len) != 0)
    return false;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const NistGroup* g = nistGroup(curve);
  if (!g) return false;
  struct Key {
    EC_KEY* p = EC_KEY_new();
    BN_CTX* ctx = BN_CTX_secure_new();
    EC_POINT* point = nullptr;
    ~Key() {
      EC_POINT_free(point);
      BN_CTX_free(ctx);
      EC_KEY_free(p);
    }
  } key;
  Bn d;
  if (!key.p || !key.ctx || EC_KEY_set_group(key.p, g->group) != 1 || !toBn(kp.d, len, d) ||
      EC_KEY_set_private_key(key.p, d.p) != 1)
    return false;
  const EC_GROUP* group = EC_KEY_get0_group(key.p);
  const BIGNUM* order = EC_GROUP_get0_order(group);
  Bn x, rb, kinv;
  if (!(key.point = EC_POINT_new(group)) || !(x.p = BN_new()) || !(rb.p = BN_new()) ||
      !(kinv.p = BN_secure_new()))
    return false;
  BN_set_flags(kinv.p, BN_FLG_CONSTTIME);
  // mbedtls's limits: ten nonces for a non-zero r, ten tries for a non-zero s.
  for (int signTries = 0; signTries <= 10; signTries++) {
    Mpi kn;
    Bn k;
    int keyTries = 0;
    for (;;) {
      if (keyTries++ > 10) return false;
      if (!drbg.nonce(grp, kn.v) || !toBn(kn.v, len, k) ||
          EC_POINT_mul(group, key.point, k.p, nullptr, nullptr, key.ctx) != 1 ||
          EC_POINT_get_affine_coordinates(group, key.point, x.p, nullptr, key.ctx) != 1 ||
          BN_nnmod(rb.p, x.p, order, key.ctx) != 1)
        return false;
      if (!BN_is_zero(rb.p)) break;
      // k is released and nulled because toBn fills it anew on the next turn.
      BN_clear_free(k.p);
      k.p = nullptr;
    }
    // k^-1 as k^(n-2), a constant-time exponentiation.
    if (BN_mod_exp_mont_consttime(kinv.p, k.p, g->orderLess2, order, key.ctx, g->mont) != 1)
      return false;
    // Given k^-1 and r, OpenSSL draws no nonce of its own, which is what keeps the signature
    // deterministic.
    ECDSA_SIG* sig = ECDSA_do_sign_ex(digest, int(len), kinv.p, rb.p, key.p);
    if (!sig) {
      // A zero s asks for the next nonce, as in mbedtls.
      const bool again = ERR_GET_REASON(ERR_peek_last_error()) == EC_R_NEED_NEW_SETUP_VALUES;
      clearOpenSslErrors();
      if (again) continue;
      return false;
    }
    const BIGNUM *sr = nullptr, *ss = nullptr;
    ECDSA_SIG_get0(sig, &sr, &ss);
    const bool ok = fromBn(sr, r) && fromBn(ss, s);
    ECDSA_SIG_free(sig);
    return ok;
  }
#pragma GCC diagnostic pop
  return false;
}

}  // namespace

void EcKey::sign(rdr::OutStream& out, size_t length, const void* data, int digestBits) const {
  Impl& k = impl();
  if (isMontgomery(k.curve)) throw plat::Exception("Operation not supported for key type");
  uint8_t hash[64];
  digestFor(digestBits, length, data, hash);
  Mpi r, s;
  // RFC 6979 nonces always from HMAC-SHA-256, whatever the message digest.
  int rc = 0;
  if (!signDeterministic(k.kp, k.curve, hash, static_cast<size_t>(digestBits / 8), r.v, s.v)) {
    // The failed attempt may have left entries in OpenSSL's error queue, which a later, unrelated
    // failure would otherwise report.
    clearOpenSslErrors();
    rc = mbedtls_ecdsa_sign_det_ext(&k.kp.grp, &r.v, &s.v, &k.kp.d, hash,
                                    static_cast<size_t>(digestBits / 8), MBEDTLS_MD_SHA256,
                                    mbedtlsRandom, nullptr);
  }
  if (rc != 0) throw MbedTlsException("mbedtls_ecdsa_sign_det", rc);
  // Both halves get the width of the longer number. If r needs 32 bytes and s 31, n is 32 and the
  // length field says 64; if both need 31, it says 62. verify splits the signature in the middle,
  // so the halves must be equal.
  size_t n = mbedtls_mpi_size(&r.v);
  if (mbedtls_mpi_size(&s.v) > n) n = mbedtls_mpi_size(&s.v);
  out.writeU16(static_cast<uint16_t>(2 * n));
  bigNumWriteF(out, r.v, static_cast<int32_t>(n));
  bigNumWriteF(out, s.v, static_cast<int32_t>(n));
}

void EcKey::verify(rdr::InStream& in, size_t length, const void* data, int digestBits) const {
  Impl& k = impl();
  if (isMontgomery(k.curve)) throw plat::Exception("Operation not supported for key type");
  const size_t sigLength = in.readU16();
  const size_t half = sigLength / 2;
  // Bounds half by the byte size of N, at most 66, so the signature fits buf. Shorter halves are
  // allowed, since sign drops leading zeros common to both.
  if (sigLength == 0 || sigLength % 2 != 0 || half > mbedtls_mpi_size(&k.kp.grp.N))
    throw plat::Exception("Invalid signature length");
  uint8_t buf[2 * 66];
  in.copyBytes(buf, static_cast<int32_t>(sigLength));
  uint8_t hash[64];
  digestFor(digestBits, length, data, hash);
  Mpi r, s;
  int rc = mbedtls_mpi_read_binary(&r.v, buf, half);
  if (rc == 0) rc = mbedtls_mpi_read_binary(&s.v, buf + half, half);
  if (rc == 0)
    rc = mbedtls_ecdsa_verify(&k.kp.grp, hash, static_cast<size_t>(digestBits / 8), &k.kp.Q, &r.v,
                              &s.v);
  // Returning normally is the only sign of a good signature; a wrong one and a library failure
  // both end here.
  if (rc != 0) throw MbedTlsException("Invalid signature", rc);
  in.setCheckpoint();
}

bool EcKey::samePublic(const EcKey& a, const EcKey& b) {
  if (!a.valid() || !b.valid() || a.curve() != b.curve()) return false;
  return mbedtls_ecp_point_cmp(&a.impl().kp.Q, &b.impl().kp.Q) == 0;
}

plat::String EcKey::describe() const {
  plat::DString text("EC key with curve %s", curveName(curve()));
  return text.take();
}

}  // namespace crypto
