/*
 * Holds an RSA key as an mbedtls context and does the public-key work on it: reading and writing
 * the key, encryption and signature checks. OAEP goes through an OpenSSL key that openSslKey makes
 * from the same numbers on first use and keeps under osslLock; reset and readPublic drop it before
 * the numbers change. The other operations run on the mbedtls context under a PaddingScope. Blocks
 * from a stream are collected by readBlock, whose progress survives between calls, before they are
 * checked or opened.
 */
#include "crypto/RsaKey.h"

#include <mbedtls/asn1write.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <utility>

#include "crypto/MbedTls.h"
#include "crypto/OpenSsl.h"
#include "crypto/RsaPadding.h"
#include "plat/DString.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

RsaPublicKeyReady::~RsaPublicKeyReady() = default;

RsaKeyImpl::RsaKeyImpl() { mbedtls_rsa_init(&ctx, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE); }

RsaKeyImpl::~RsaKeyImpl() {
  mbedtls_rsa_free(&ctx);
  dropOpenSsl();
}

// Gives up this object's reference only; copies that share the key keep theirs. The null pointer
// makes a second call harmless and lets openSslKey build a new key.
void RsaKeyImpl::dropOpenSsl() {
  std::lock_guard<std::mutex> lock(osslLock);
  // Frees the private parts with BN_clear_free once the last copy lets go.
  EVP_PKEY_free(ossl);
  ossl = nullptr;
}

namespace {

// OpenSSL objects freed (and cleansed) on every path.
struct Bn {
  BIGNUM* p = nullptr;
  ~Bn() { BN_clear_free(p); }
};
struct ParamBld {
  OSSL_PARAM_BLD* p = OSSL_PARAM_BLD_new();
  ~ParamBld() { OSSL_PARAM_BLD_free(p); }
};
// Values from secure big integers sit in the block's secure part, which
// OSSL_PARAM_free cleanses.
struct Params {
  OSSL_PARAM* p = nullptr;
  ~Params() { OSSL_PARAM_free(p); }
};
// Freeing null does nothing, so a holder gives its context away by clearing p, as oaepContext
// does.
struct PkeyCtx {
  EVP_PKEY_CTX* p = nullptr;
  ~PkeyCtx() { EVP_PKEY_CTX_free(p); }
};

// A big integer of the mbedtls context as an OpenSSL one; private values go
// to OpenSSL's secure heap and the scratch bytes are wiped.
bool toBn(const mbedtls_mpi& v, bool secret, Bn& out) {
  const size_t n = mbedtls_mpi_size(&v);
  plat::MBuf buf;
  buf.setSecure(true);
  // A zero value has size 0; the buffer still gets one byte, while the conversion goes on with n =
  // 0.
  buf.assign(0, nullptr, static_cast<int32_t>(n ? n : 1));
  if (mbedtls_mpi_write_binary(&v, buf.data(), n) != 0) return false;
  out.p = secret ? BN_secure_new() : BN_new();
  if (!out.p) return false;
  // Makes OpenSSL choose its constant-time routines for calculations with this number.
  if (secret) BN_set_flags(out.p, BN_FLG_CONSTTIME);
  return BN_bin2bn(buf.data(), static_cast<int>(n), out.p) != nullptr;
}

}  // namespace

// Returns a pointer that impl_ still owns, so callers must not free it. The lock covers the whole
// build, so two threads asking at once get one key. The mbedtls numbers are read here and must not
// be changed by another thread meanwhile.
EVP_PKEY* RsaKey::openSslKey(const char* text) const {
  std::lock_guard<std::mutex> lock(impl_.osslLock);
  if (impl_.ossl) return impl_.ossl;
  const mbedtls_rsa_context& c = impl_.ctx;
  // A zero modulus means no key was loaded. OpenSSL has not failed at this point, so a plain
  // exception is thrown.
  if (mbedtls_mpi_cmp_int(&c.N, 0) == 0) {
    plat::Exception e(text);
    e.append(": no key");
    throw e;
  }
  // A private key is made only when all six private numbers are present; with one missing, the
  // result is a public key that can encrypt but not decrypt.
  const bool full = mbedtls_mpi_cmp_int(&c.D, 0) != 0 && mbedtls_mpi_cmp_int(&c.P, 0) != 0 &&
                    mbedtls_mpi_cmp_int(&c.Q, 0) != 0 && mbedtls_mpi_cmp_int(&c.DP, 0) != 0 &&
                    mbedtls_mpi_cmp_int(&c.DQ, 0) != 0 && mbedtls_mpi_cmp_int(&c.QP, 0) != 0;
  struct Part {
    const char* name;
    const mbedtls_mpi* v;
    bool secret;
  } parts[] = {
      {OSSL_PKEY_PARAM_RSA_N, &c.N, false},
      {OSSL_PKEY_PARAM_RSA_E, &c.E, false},
      {OSSL_PKEY_PARAM_RSA_D, &c.D, true},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, &c.P, true},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, &c.Q, true},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, &c.DP, true},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, &c.DQ, true},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &c.QP, true},
  };
  // Relies on N and E being the first two entries of parts.
  const size_t count = full ? 8 : 2;
  // The builder keeps pointers to these numbers until OSSL_PARAM_BLD_to_param copies them, so they
  // must live at least that long.
  Bn bns[8];
  ParamBld bld;
  if (!bld.p) throw OpenSslException(text);
  for (size_t i = 0; i < count; i++) {
    if (!toBn(*parts[i].v, parts[i].secret, bns[i]) ||
        OSSL_PARAM_BLD_push_BN(bld.p, parts[i].name, bns[i].p) != 1)
      throw OpenSslException(text);
  }
  Params params;
  params.p = OSSL_PARAM_BLD_to_param(bld.p);
  PkeyCtx ctx;
  ctx.p = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (!params.p || !ctx.p || EVP_PKEY_fromdata_init(ctx.p) != 1 ||
      EVP_PKEY_fromdata(ctx.p, &key, full ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.p) != 1)
    throw OpenSslException(text);
  // Stored only after success, so a failed build is tried again on the next call.
  impl_.ossl = key;
  return key;
}

// The caller owns the returned context and must free it. The context holds its own reference to
// the key, so dropping the cached key later does not invalidate it.
EVP_PKEY_CTX* RsaKey::oaepContext(bool encrypt, int digestBits, const char* text) const {
  EVP_PKEY* key = openSslKey(text);
  PkeyCtx ctx;
  ctx.p = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // Anything but 256 selects SHA-512, so callers must check digestBits first. The same digest
  // serves OAEP and its mask function; both sides must agree on the two.
  const char* md = digestBits == 256 ? "SHA256" : "SHA512";
  if (!ctx.p || (encrypt ? EVP_PKEY_encrypt_init(ctx.p) : EVP_PKEY_decrypt_init(ctx.p)) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.p, RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.p, md, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.p, md, nullptr) != 1)
    throw OpenSslException(text);
  // Clearing ctx.p hands the context over; otherwise the destructor would free it on return.
  EVP_PKEY_CTX* out = ctx.p;
  ctx.p = nullptr;
  return out;
}

RsaKey::RsaKey() = default;

RsaKey::~RsaKey() = default;

int RsaKey::bits() const { return static_cast<int>(mbedtls_mpi_bitlen(&impl_.ctx.N)); }

plat::String RsaKey::describe() const {
  plat::DString text("RSA key with %d bits", bits());
  return text.take();
}

// The context is initialised again because mbedtls needs that before a freed one is reused.
// Clearing the reader and pendingBits also abandons a half-finished readPublic.
void RsaKey::reset() {
  impl_.dropOpenSsl();
  mbedtls_rsa_free(&impl_.ctx);
  mbedtls_rsa_init(&impl_.ctx, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
  impl_.pendingBits = 0;
  impl_.readBits = 0;
  impl_.privateBits = 0;
  impl_.reader.reset();
}

// Returns false when more input is needed and is then called again with the same arguments.
// pendingBits tells the stages apart: 0 means the bit count is still to come, another value means
// N or E is being read. A number already complete is nonzero and is skipped by the bigNumRead
// functions.
bool RsaKey::readPublic(rdr::InStream& in, bool variableExponent) {
  impl_.dropOpenSsl();
  if (impl_.pendingBits == 0) {
    reset();
    if (in.nUnread() == 0 && !in.check(false, 1)) return false;
    uint32_t bitCount = in.readU32();
    in.setCheckpoint();
    // The marker stands alone on the wire: the key stays empty and the read counts as complete.
    if (bitCount == kAbsent) return true;
    if (bitCount < kMinBits || bitCount > kMaxBits)
      throw MbedTlsException("Unsupported RSA key length", 0);
    impl_.pendingBits = bitCount;
  }
  // Rounds up to whole bytes: 2048 bits and 2047 bits both give 256.
  const int32_t width = static_cast<int32_t>((impl_.pendingBits + 7) / 8);
  if (!bigNumReadF(in, impl_.ctx.N, width, impl_.reader)) return false;
  if (variableExponent) {
    if (!bigNumReadV(in, impl_.ctx.E, impl_.reader, width)) return false;
  } else if (!bigNumReadF(in, impl_.ctx.E, width, impl_.reader)) {
    return false;
  }
  // Buffers are sized from the modulus, mbedtls writes the context length:
  // a modulus shorter than the bits it announces would make them differ.
  if (mbedtls_mpi_bitlen(&impl_.ctx.N) != impl_.pendingBits) {
    // Without this reset, the refused modulus would stay behind as if it were a loaded key.
    reset();
    throw MbedTlsException("Unsupported RSA key length", 0);
  }
  // Set by hand because N was filled directly, without the mbedtls import calls that would set it.
  impl_.ctx.len = static_cast<size_t>(width);
  impl_.readBits = impl_.pendingBits;
  // From here a further call starts on a new key.
  impl_.pendingBits = 0;
  return true;
}

// Mirrors readPublic, so both sides must use the same variableExponent. With it, the exponent
// 65537 travels as 00 03 01 00 01; without it, E is padded to the width of the modulus.
void RsaKey::writePublic(rdr::OutStream& out, bool variableExponent) const {
  if (empty()) {
    out.writeU32(kAbsent);
    return;
  }
  const int32_t width = byteLength();
  out.writeU32(static_cast<uint32_t>(bits()));
  bigNumWriteF(out, impl_.ctx.N, width);
  if (variableExponent)
    bigNumWriteV(out, impl_.ctx.E, width, 0);
  else
    bigNumWriteF(out, impl_.ctx.E, width);
}

// The mbedtls writers fill the buffer from its end towards its start, moving p down, so the parts
// go in reverse: E, N, the sequence length, the tag. For 2048 bits and E = 65537, E takes 5 bytes
// and N 261, and the 4-byte header makes 270.
plat::MBuf RsaKey::toDer() const {
  plat::MBuf buf;
  // Room for two numbers of modulus length; the 20 extra bytes take the tags, lengths and leading
  // zero bytes that keep the integers positive.
  const int32_t size = 2 * byteLength() + 20;
  buf.assign(0, nullptr, size);
  unsigned char* start = buf.data();
  unsigned char* p = start + size;
  int total = 0;
  int rc = mbedtls_asn1_write_mpi(&p, start, &impl_.ctx.E);
  if (rc >= 0) {
    // Each writer returns the bytes it added or a negative error, which skips the remaining steps.
    total += rc;
    rc = mbedtls_asn1_write_mpi(&p, start, &impl_.ctx.N);
  }
  if (rc >= 0) {
    total += rc;
    rc = mbedtls_asn1_write_len(&p, start, static_cast<size_t>(total));
  }
  if (rc >= 0) {
    total += rc;
    rc = mbedtls_asn1_write_tag(&p, start, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
  }
  if (rc < 0) throw MbedTlsException("MbedTls error", rc);
  total += rc;
  plat::MBuf der;
  // p now points at the tag, the first byte of the finished encoding.
  der.assign(total, p);
  return der;
}

// Compares the public numbers only: a private key equals its public half, and two empty keys are
// equal.
bool RsaKey::equals(const RsaKey& other) const {
  return mbedtls_mpi_cmp_mpi(&impl_.ctx.N, &other.impl_.ctx.N) == 0 &&
         mbedtls_mpi_cmp_mpi(&impl_.ctx.E, &other.impl_.ctx.E) == 0;
}

void RsaKey::copy(const RsaKey& other) {
  // Copying onto itself would otherwise wipe the key in reset.
  if (&other == this) return;
  reset();
  checkMbedTls(mbedtls_rsa_copy(&impl_.ctx, &other.impl_.ctx), "mbedtls_rsa_copy");
  // The same numbers: the OpenSSL key (with its blinding and Montgomery
  // tables) is shared rather than made again for each copy of a long-lived
  // key. A key OpenSSL refuses is reported where an operation needs it.
  if (!other.empty()) {
    try {
      // Called before the locks below are taken, because openSslKey locks the source's osslLock
      // itself and a std::mutex cannot be locked twice by one thread.
      other.openSslKey("");
    } catch (const plat::Exception&) {
    }
  }
  // Takes both locks without deadlock, even when two threads copy in opposite directions.
  std::scoped_lock lock(impl_.osslLock, other.impl_.osslLock);
  // The added reference belongs to this object and is given back by dropOpenSsl.
  if (other.impl_.ossl && EVP_PKEY_up_ref(other.impl_.ossl) == 1) impl_.ossl = other.impl_.ossl;
}

// Takes N and E and leaves the private numbers zero. The OpenSSL key is not shared, since the
// other's may hold private parts; openSslKey makes a public one when needed.
void RsaKey::setPublicFrom(const RsaKey& other) {
  if (&other == this) return;
  reset();
  int rc = mbedtls_mpi_copy(&impl_.ctx.N, &other.impl_.ctx.N);
  if (rc == 0) rc = mbedtls_mpi_copy(&impl_.ctx.E, &other.impl_.ctx.E);
  checkMbedTls(rc, "MbedTls error");
  impl_.ctx.len = other.impl_.ctx.len;
}

// Returns null until the whole block has arrived. An idle reader means the length is still to be
// read; later calls go straight to the data. Use the pointer only until endBlock resets the
// reader.
const uint8_t* RsaKey::readBlock(rdr::InStream& in) {
  if (impl_.reader.idle()) {
    if (in.nUnread() < 2 && !in.check(false, 2)) return nullptr;
    uint16_t length;
    try {
      length = in.readU16();
    } catch (const rdr::BlockException&) {
      return nullptr;
    }
    const int expected = byteLength();
    // The length must match exactly, since the mbedtls calls take a block pointer without a length
    // and read as many bytes as the modulus has.
    if (length != expected)
      throw MbedTlsException(1, "RSA decrypt/check error: bad length %d (should be %d)",
                             static_cast<int>(length), expected);
    // A zero-length block cannot be: the key's length is at least 64.
    impl_.reader.init(&in, length);
  }
  return impl_.reader.getData(false).ptr;
}

void RsaKey::endBlock(rdr::InStream& in) {
  in.setCheckpoint();
  impl_.reader.reset();
}

// Writes the framing that readBlock expects: a 16-bit length, then the bytes.
void RsaKey::writeBlock(rdr::OutStream& out, const plat::MBuf& block) {
  out.writeU16(static_cast<uint16_t>(block.size()));
  out.writeBytes(block.data(), block.size());
}

void RsaKey::encrypt(rdr::OutStream& out, size_t length, const void* data, int padding,
                     int digestBits) {
  PaddingScope scope(impl_.ctx, padding, digestBits);
  plat::MBuf block;
  block.assign(0, nullptr, byteLength());
  // The output fills the modulus length whatever the input length. PKCS #1 v1.5 needs 11 bytes of
  // padding, so a 2048-bit key takes at most 245 bytes; longer input gives an error code. The null
  // context makes the random bytes come from RandomStream.
  int rc = mbedtls_rsa_pkcs1_encrypt(&impl_.ctx, mbedtlsRandom, nullptr, MBEDTLS_RSA_PUBLIC, length,
                                     static_cast<const unsigned char*>(data), block.data());
  if (rc != 0) throw MbedTlsException("RSA encrypt error", rc);
  writeBlock(out, block);
}

// Returns the mbedtls code instead of throwing, so the caller decides how to report it. out is
// replaced only on success; the plaintext buffer is marked secure.
int RsaKey::decrypt(const uint8_t* data, plat::MBuf& out, int padding, int digestBits, int mode) {
  PaddingScope scope(impl_.ctx, padding, digestBits);
  const int32_t size = byteLength();
  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, size);
  size_t plainLength = 0;
  int rc = mbedtls_rsa_pkcs1_decrypt(&impl_.ctx, mbedtlsRandom, nullptr, mode, &plainLength, data,
                                     plain.data(), static_cast<size_t>(size));
  if (rc != 0) return rc;
  // Cuts the modulus-sized buffer down to the bytes left after the padding is removed.
  plain.resize(static_cast<int32_t>(plainLength));
  out = std::move(plain);
  return 0;
}

// OAEP takes 2 bytes plus two digests from the modulus length: a 2048-bit key holds 190 bytes with
// SHA-256 and 126 with SHA-512. Longer input ends in an exception.
void RsaKey::encryptOaep(rdr::OutStream& out, size_t length, const void* data, int digestBits) {
  PLAT_ASSERT(digestBits == 256 || digestBits == 512);
  const char* text = "RSA encrypt error";
  PkeyCtx ctx;
  ctx.p = oaepContext(true, digestBits, text);
  plat::MBuf block;
  block.assign(0, nullptr, byteLength());
  // Goes in as the room available and comes back as the bytes written, which must fill the modulus
  // length that writeBlock announces.
  size_t blockLength = static_cast<size_t>(block.size());
  if (EVP_PKEY_encrypt(ctx.p, block.data(), &blockLength, static_cast<const uint8_t*>(data),
                       length) != 1 ||
      blockLength != static_cast<size_t>(block.size()))
    throw OpenSslException(text);
  writeBlock(out, block);
}

void RsaKey::encryptPkcs1v15(rdr::OutStream& out, size_t length, const void* data) {
  encrypt(out, length, data, MBEDTLS_RSA_PKCS_V15, 0);
}

// Returning normally means the signature is valid; a bad one throws.
void RsaKey::verifyPss(size_t sigLength, const uint8_t* sig, size_t length, const void* data,
                       int digestBits, bool anySalt) {
  PLAT_ASSERT(digestBits == 256 || digestBits == 512);
  const int expected = byteLength();
  if (sigLength != static_cast<size_t>(expected))
    throw MbedTlsException(1, "RSA verify error: bad length %d (should be %d)",
                           static_cast<int>(sigLength), expected);
  // 64 bytes hold the largest digest allowed here, 512 bits.
  uint8_t hash[64];
  const size_t hashLength = rsaDigest(digestBits, length, data, hash);
  PaddingScope scope(impl_.ctx, MBEDTLS_RSA_PKCS_V21, digestBits);
  const mbedtls_md_type_t md = rsaDigestType(digestBits);
  // Unless anySalt is set, the salt must be as long as the digest, 32 bytes for 256 bits.
  int rc = mbedtls_rsa_rsassa_pss_verify_ext(
      &impl_.ctx, mbedtlsRandom, nullptr, MBEDTLS_RSA_PUBLIC, md, static_cast<unsigned>(hashLength),
      hash, md, anySalt ? MBEDTLS_RSA_SALT_LEN_ANY : static_cast<int>(hashLength), sig);
  if (rc != 0) throw MbedTlsException("RSA verify error", rc);
}

bool RsaKey::verifyPss(rdr::InStream& in, size_t length, const void* data, int digestBits,
                       bool anySalt) {
  const uint8_t* sig = readBlock(in);
  // False means that more input is needed, not that the signature is wrong.
  if (!sig) return false;
  BlockEnd end(*this, in);
  verifyPss(static_cast<size_t>(byteLength()), sig, length, data, digestBits, anySalt);
  return true;
}

void RsaKey::verifyPkcs1v15(size_t sigLength, const uint8_t* sig, size_t length, const void* data,
                            int digestBits) {
  PLAT_ASSERT(digestBits == 160 || digestBits == 256 || digestBits == 512);
  const int expected = byteLength();
  if (sigLength != static_cast<size_t>(expected))
    throw MbedTlsException(1, "RSA verify error: bad length %d (should be %d)",
                           static_cast<int>(sigLength), expected);
  uint8_t hash[64];
  const size_t hashLength = rsaDigest(digestBits, length, data, hash);
  PaddingScope scope(impl_.ctx, MBEDTLS_RSA_PKCS_V15, digestBits);
  int rc = mbedtls_rsa_pkcs1_verify(&impl_.ctx, mbedtlsRandom, nullptr, MBEDTLS_RSA_PUBLIC,
                                    rsaDigestType(digestBits), static_cast<unsigned>(hashLength),
                                    hash, sig);
  if (rc != 0) throw MbedTlsException("RSA verify error", rc);
}

bool RsaKey::verifyPkcs1v15(rdr::InStream& in, size_t length, const void* data, int digestBits) {
  const uint8_t* sig = readBlock(in);
  if (!sig) return false;
  BlockEnd end(*this, in);
  verifyPkcs1v15(static_cast<size_t>(byteLength()), sig, length, data, digestBits);
  return true;
}

// Opens a block made with the private key, using the public operation, and returns the bytes
// inside the padding. Nothing is compared here, so judging the content is up to the caller. False
// asks for more input; a block with wrong padding throws and leaves out unchanged.
bool RsaKey::recoverPkcs1v15(rdr::InStream& in, plat::MBuf& out) {
  const uint8_t* block = readBlock(in);
  if (!block) return false;
  BlockEnd end(*this, in);
  int rc = decrypt(block, out, MBEDTLS_RSA_PKCS_V15, 0, MBEDTLS_RSA_PUBLIC);
  if (rc != 0) throw MbedTlsException("RSA decrypt error", rc);
  return true;
}

}  // namespace crypto
