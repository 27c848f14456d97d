/*
 * Reads, writes, uses and generates RSA private keys on top of RsaKey, whose impl_ holds the
 * numbers. Decryption takes one block from a stream and answers false until all of it has arrived;
 * signing hashes the data and writes one block. Generation runs from generate() through
 * generateSlice(), called by the timer or a loop, to generateStep(), which keeps its progress in
 * the context between calls. Code that changes the numbers drops the OpenSSL copy first, or later
 * operations would use the old key.
 */
#include "crypto/RsaPrivateKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <utility>

#include "crypto/MbedTls.h"
#include "crypto/OpenSsl.h"
#include "crypto/RandomStream.h"
#include "crypto/RsaPadding.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

static plat::LogSrc vlog("RsaPrivateKey");

plat::IntParameter rsaModulusBits("RsaModulusBits",
                                  "Total number of bits to use when generating public and "
                                  "private keys",
                                  2048, false, nullptr, 512, 8192);
static plat::ParameterAlias rsaModulusBitsAlias("RSA_Modulus_Bits", &rsaModulusBits);

namespace {

// A composite number passes one round with a chance of at most 1/4, so 40 rounds leave at most
// 2^-80.
constexpr int kPrimeRounds = 40;
constexpr int64_t kSliceTicks = 10 * plat::kTicksPerMs;
// The clock is read after failed candidates 5, 10, 15 and so on, so a slice can overrun by a few
// primality tests.
constexpr int kCandidatesPerClockCheck = 5;

void mpiCheck(int rc) { checkMbedTls(rc, "MbedTls error"); }

// A random odd candidate of exactly nbits bits, then upwards in steps of 2
// until one is prime. False, with x zero, when the deadline passed first.
bool generatePrime(mbedtls_mpi& x, uint32_t nbits, int64_t deadline) {
  mpiCheck(mbedtls_mpi_fill_random(&x, (nbits + 7) / 8, mbedtlsRandom, nullptr));
  const size_t have = mbedtls_mpi_bitlen(&x);
  // Whole bytes were drawn: for 1021 bits that is 128 bytes, up to 1024 bits. A 1024-bit draw is
  // shifted right by 4 to 1020 bits, and setting bit 1020 then makes it exactly 1021 long.
  if (have > nbits) mpiCheck(mbedtls_mpi_shift_r(&x, have - nbits + 1));
  mpiCheck(mbedtls_mpi_set_bit(&x, nbits - 1, 1));
  mpiCheck(mbedtls_mpi_set_bit(&x, 0, 1));
  for (int failed = 1;; ++failed) {
    int rc = mbedtls_mpi_is_prime_ext(&x, kPrimeRounds, mbedtlsRandom, nullptr);
    if (rc == 0) return true;
    if (rc != MBEDTLS_ERR_MPI_NOT_ACCEPTABLE) throw MbedTlsException("MbedTls error", rc);
    if (failed % kCandidatesPerClockCheck == 0 && plat::monotonicNow() > deadline) {
      // Zero tells generateStep() that P is still to be found; a candidate left here would be
      // taken for a prime.
      mpiCheck(mbedtls_mpi_lset(&x, 0));
      return false;
    }
    mpiCheck(mbedtls_mpi_add_int(&x, &x, 2));
  }
}

struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

}  // namespace

RsaPrivateKeyReady::~RsaPrivateKeyReady() = default;

RsaPrivateKey::RsaPrivateKey() : timer_(this) {}

RsaPrivateKey::~RsaPrivateKey() { timer_.cancel(); }

// privateBits holds the phase across calls: 0 means the public part is still being read, otherwise
// the call goes straight on to the private numbers. An empty key leaves it 0.
bool RsaPrivateKey::readPrivate(rdr::InStream& in) {
  impl_.dropOpenSsl();
  if (impl_.privateBits == 0) {
    if (!readPublic(in, false)) return false;
    if (empty()) return true;
    impl_.privateBits = impl_.readBits;
  }
  mbedtls_rsa_context& c = impl_.ctx;
  const uint32_t nbits = impl_.privateBits;
  // For 2048 bits these are 256 and 128 bytes, so 256 + 5 * 128 = 896 bytes follow the public
  // part. An odd size rounds the half up: 1025 bits give 129 and 65, room for a 513-bit prime.
  const int32_t full = static_cast<int32_t>((nbits + 7) / 8);
  const int32_t half = static_cast<int32_t>(((nbits + 1) / 2 + 7) / 8);
  rdr::ByteReader& r = impl_.reader;
  if (!bigNumReadF(in, c.D, full, r) || !bigNumReadF(in, c.P, half, r) ||
      !bigNumReadF(in, c.Q, half, r) || !bigNumReadF(in, c.DP, half, r) ||
      !bigNumReadF(in, c.DQ, half, r) || !bigNumReadF(in, c.QP, half, r))
    return false;
  impl_.privateBits = 0;
  return true;
}

// Order and widths must stay those of readPrivate(), which works out the widths from the bit count
// alone.
void RsaPrivateKey::writePrivate(rdr::OutStream& out) const {
  writePublic(out, false);
  if (empty()) return;
  const mbedtls_rsa_context& c = impl_.ctx;
  const int32_t full = byteLength();
  const int32_t half = halfLength();
  bigNumWriteF(out, c.D, full);
  bigNumWriteF(out, c.P, half);
  bigNumWriteF(out, c.Q, half);
  bigNumWriteF(out, c.DP, half);
  bigNumWriteF(out, c.DQ, half);
  bigNumWriteF(out, c.QP, half);
}

void RsaPrivateKey::check() const {
  checkMbedTls(mbedtls_rsa_check_privkey(&impl_.ctx), "RSA key invalid");
}

bool RsaPrivateKey::decryptOaep(rdr::InStream& in, plat::MBuf& out, int digestBits) {
  PLAT_ASSERT(digestBits == 256 || digestBits == 512);
  const uint8_t* block = readBlock(in);
  if (!block) return false;
  // Made only once the block is complete: ending it on the early return above would lose the part
  // already read.
  BlockEnd end(*this, in);
  const char* text = "RSA decrypt error";
  EVP_PKEY_CTX* ctx = oaepContext(false, digestBits, text);
  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, byteLength());
  size_t plainLength = static_cast<size_t>(plain.size());
  const int ok =
      EVP_PKEY_decrypt(ctx, plain.data(), &plainLength, block, static_cast<size_t>(byteLength()));
  EVP_PKEY_CTX_free(ctx);
  if (ok != 1) throw OpenSslException(text);
  plain.resize(static_cast<int32_t>(plainLength));
  out = std::move(plain);
  return true;
}

// With expectedLength 0 or more, true does not prove that the block decrypted. With 16 expected,
// bad padding and a 20-byte plaintext both put 16 random bytes in out; other library errors still
// throw. A negative expectedLength accepts any length and throws on each error.
bool RsaPrivateKey::decryptPkcs1v15(rdr::InStream& in, plat::MBuf& out, int expectedLength) {
  const uint8_t* block = readBlock(in);
  if (!block) return false;
  BlockEnd end(*this, in);
  int rc = decrypt(block, out, MBEDTLS_RSA_PKCS_V15, 0, MBEDTLS_RSA_PRIVATE);
  if (expectedLength < 0) {
    if (rc != 0) throw MbedTlsException("RSA decrypt error", rc);
    return true;
  }
  if (rc == MBEDTLS_ERR_RSA_INVALID_PADDING) {
    MbedTlsException e("", rc);
    vlog.debug("Ignoring RSA decrypt error (PKCS#1 v1.5 padding: %s)", e.msg());
  } else if (rc != 0) {
    throw MbedTlsException("RSA decrypt error", rc);
  } else if (out.size() != expectedLength) {
    vlog.debug("Ignoring RSA decrypt length mismatch");
  } else {
    return true;
  }
  plat::MBuf random;
  random.setSecure(true);
  random.assign(0, nullptr, expectedLength);
  RandomStream rs;
  rs.copyBytes(random.data(), expectedLength);
  out = std::move(random);
  return true;
}

void RsaPrivateKey::signPss(rdr::OutStream& out, size_t length, const void* data, int digestBits) {
  PLAT_ASSERT(digestBits == 256 || digestBits == 512);
  uint8_t hash[64];
  const size_t hashLength = rsaDigest(digestBits, length, data, hash);
  plat::MBuf sig;
  sig.assign(0, nullptr, byteLength());
  // OpenSSL signs many times faster. Both take a salt as long as the digest
  // where the modulus has room for it (mbedtls counts the modulus's bytes,
  // OpenSSL its bits less one: from two digests and three bytes on both
  // agree); a key without its CRT numbers, or one too short, stays with
  // mbedtls, which then takes the longest salt that fits. Both blind the
  // operation and check its result against the public key.
  const mbedtls_rsa_context& c = impl_.ctx;
  const bool crt = mbedtls_mpi_cmp_int(&c.D, 0) != 0 && mbedtls_mpi_cmp_int(&c.P, 0) != 0 &&
                   mbedtls_mpi_cmp_int(&c.Q, 0) != 0 && mbedtls_mpi_cmp_int(&c.DP, 0) != 0 &&
                   mbedtls_mpi_cmp_int(&c.DQ, 0) != 0 && mbedtls_mpi_cmp_int(&c.QP, 0) != 0;
  // With SHA-256 the limit is 67 bytes, with SHA-512 it is 131. A 1024-bit key (128 bytes) with
  // its CRT numbers therefore signs SHA-256 through OpenSSL but SHA-512 through mbedtls.
  if (crt && size_t(byteLength()) >= 2 * hashLength + 3) {
    const char* text = "RSA signature error";
    const char* md = digestBits == 256 ? "SHA256" : "SHA512";
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, openSslKey(text), nullptr);
    size_t sigLength = size_t(sig.size());
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_get_digestbyname(md)) == 1 &&
                    EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, md, nullptr) == 1 &&
                    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, int(hashLength)) == 1 &&
                    EVP_PKEY_sign(ctx, sig.data(), &sigLength, hash, hashLength) == 1 &&
                    sigLength == size_t(sig.size());
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw OpenSslException(text);
    writeBlock(out, sig);
    return;
  }
  PaddingScope scope(impl_.ctx, MBEDTLS_RSA_PKCS_V21, digestBits);
  // The library takes a salt as long as the digest, or the longest that fits.
  int rc = mbedtls_rsa_rsassa_pss_sign(&impl_.ctx, mbedtlsRandom, nullptr, MBEDTLS_RSA_PRIVATE,
                                       rsaDigestType(digestBits), static_cast<unsigned>(hashLength),
                                       hash, sig.data());
  if (rc != 0) throw MbedTlsException("RSA signature error", rc);
  writeBlock(out, sig);
}

void RsaPrivateKey::signPkcs1v15(rdr::OutStream& out, size_t length, const void* data,
                                 int digestBits) {
  PLAT_ASSERT(digestBits == 160 || digestBits == 256 || digestBits == 512);
  uint8_t hash[64];
  const size_t hashLength = rsaDigest(digestBits, length, data, hash);
  PaddingScope scope(impl_.ctx, MBEDTLS_RSA_PKCS_V15, digestBits);
  plat::MBuf sig;
  sig.assign(0, nullptr, byteLength());
  int rc = mbedtls_rsa_pkcs1_sign(&impl_.ctx, mbedtlsRandom, nullptr, MBEDTLS_RSA_PRIVATE,
                                  rsaDigestType(digestBits), static_cast<unsigned>(hashLength),
                                  hash, sig.data());
  if (rc != 0) throw MbedTlsException("RSA signature error", rc);
  writeBlock(out, sig);
}

// One generation at a time per key, and callback must not be null. With inSlices false the
// callback has run by the time this returns and may have destroyed the key, so nothing here may
// follow the loop.
void RsaPrivateKey::generate(RsaPrivateKeyReady* callback, bool inSlices) {
  vlog.info("Generating RSA private key");
  PLAT_ASSERT(!callback_);
  PLAT_ASSERT(callback);
  reset();
  callback_ = callback;
  targetBits_ = static_cast<uint32_t>(rsaModulusBits.getInt());
  checkMbedTls(mbedtls_mpi_lset(&impl_.ctx.E, 65537), "MbedTls error");
  if (inSlices) {
    timer_.start(0);
    return;
  }
  while (!generateSlice()) {
  }
}

bool RsaPrivateKey::timerExpired(plat::Timer*) {
  // After the last slice the key may be gone: touch nothing then.
  return !generateSlice();
}

bool RsaPrivateKey::generateSlice() {
  if (static_cast<uint32_t>(bits()) != targetBits_) {
    if (!generateStep(targetBits_, plat::monotonicNow() + kSliceTicks)) return false;
    PLAT_ASSERT(static_cast<uint32_t>(bits()) == targetBits_);
  }
  targetBits_ = 0;
  // The members are cleared before the call, for the callback may destroy this object or start the
  // next generation, which asserts that callback_ is null.
  RsaPrivateKeyReady* callback = callback_;
  callback_ = nullptr;
  callback->privateKeyReady(*this);
  return true;
}

// P survives between calls; Q does not, and its search starts from a new random number in each
// call. For 1025 bits P gets 513 bits and Q 512.
bool RsaPrivateKey::generateStep(uint32_t nbits, int64_t deadline) {
  impl_.dropOpenSsl();
  mbedtls_rsa_context& c = impl_.ctx;
  // Without an exponent no pair of primes would ever do.
  if (mbedtls_mpi_cmp_int(&c.E, 0) == 0) mpiCheck(mbedtls_mpi_lset(&c.E, 65537));
  if (mbedtls_mpi_cmp_int(&c.P, 0) == 0 && !generatePrime(c.P, (nbits + 1) / 2, deadline))
    return false;
  Mpi p1, q1, h, g;
  for (;;) {
    // N marks a finished key; it is only set for good below.
    mpiCheck(mbedtls_mpi_lset(&c.N, 0));
    if (!generatePrime(c.Q, nbits / 2, deadline)) return false;
    if (mbedtls_mpi_cmp_mpi(&c.P, &c.Q) == 0) continue;
    // The larger prime is kept in P for the next try, which matters when the product is a bit
    // short: two 5-bit primes give 9 bits as 17 * 19 = 323 but 10 as 29 * 31 = 899.
    if (mbedtls_mpi_cmp_mpi(&c.P, &c.Q) < 0) mbedtls_mpi_swap(&c.P, &c.Q);
    mpiCheck(mbedtls_mpi_mul_mpi(&c.N, &c.P, &c.Q));
    if (mbedtls_mpi_bitlen(&c.N) != nbits) continue;
    mpiCheck(mbedtls_mpi_sub_int(&p1.v, &c.P, 1));
    mpiCheck(mbedtls_mpi_sub_int(&q1.v, &c.Q, 1));
    mpiCheck(mbedtls_mpi_mul_mpi(&h.v, &p1.v, &q1.v));
    // D exists only when E shares no factor with (P - 1)(Q - 1).
    mpiCheck(mbedtls_mpi_gcd(&g.v, &c.E, &h.v));
    if (mbedtls_mpi_cmp_int(&g.v, 1) != 0) continue;
    break;
  }
  // With E = 3, P = 11 and Q = 5: h = 40, D = 27 (3 * 27 = 81 = 2 * 40 + 1), DP = 27 mod 10 = 7,
  // DQ = 27 mod 4 = 3 and QP = 9, as 5 * 9 = 45 = 4 * 11 + 1.
  int rc = mbedtls_mpi_inv_mod(&c.D, &c.E, &h.v);
  if (rc == 0) rc = mbedtls_mpi_mod_mpi(&c.DP, &c.D, &p1.v);
  if (rc == 0) rc = mbedtls_mpi_mod_mpi(&c.DQ, &c.D, &q1.v);
  if (rc == 0) rc = mbedtls_mpi_inv_mod(&c.QP, &c.Q, &c.P);
  if (rc != 0) {
    // N was already set above, and left so it would make the key look finished.
    mbedtls_mpi_lset(&c.N, 0);
    throw MbedTlsException("MbedTls error", rc);
  }
  c.len = (nbits + 7) / 8;
  return true;
}

}  // namespace crypto
