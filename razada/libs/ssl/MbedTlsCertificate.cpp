/*
 * Turns DER or PEM bytes into a certificate object backed by mbedtls and answers questions about
 * it. The factories all go through the fromDer overload that takes a length; it builds an empty
 * object and has parse fill the inherited fields. The raw DER fields are views into memory owned
 * by crt_, so they last only as long as the object. Public keys leave by another path: the mbedtls
 * numbers are written to a memory stream and read back by the crypto key classes. CRL and OCSP
 * addresses are searched for in the extension bytes at each call.
 */
#include "ssl/MbedTlsCertificate.h"

#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>

#include <cstring>
#include <utility>

#include "crypto/EcKey.h"
#include "crypto/MbedTls.h"
#include "crypto/RsaKey.h"
#include "plat/Assert.h"
#include "plat/Time.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/CertClock.h"
#include "ssl/SslException.h"

namespace ssl {

namespace {

const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";
// Certificates are small; this bounds what a caller can make us copy.
constexpr int64_t kMaxDer = 1 << 20;

// Mirrors a byte: bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t reverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// A date that tryMakeTime turns down ends the whole parse, so no factory returns a certificate
// without validity bounds.
int64_t toTime(const mbedtls_x509_time& t) {
  int64_t ticks;
  if (!plat::tryMakeTime(ticks, t.year, t.mon, t.day, t.hour, t.min, t.sec))
    throw SslException(kInvalidCertificate, "bad validity time");
  return ticks;
}

int keyTypeOf(const mbedtls_pk_context& pk) {
  switch (mbedtls_pk_get_type(&pk)) {
    case MBEDTLS_PK_RSA:
      return SslCertificate::kRsa;
    case MBEDTLS_PK_ECKEY:
    case MBEDTLS_PK_ECDSA:
      return SslCertificate::kEc;
    default:
      return SslCertificate::kOtherKey;
  }
}

}  // namespace

// Initialising comes before parse can throw, because the destructor frees crt_ whatever state
// parsing reached.
MbedTlsCertificate::MbedTlsCertificate() { mbedtls_x509_crt_init(&crt_); }

MbedTlsCertificate::~MbedTlsCertificate() { mbedtls_x509_crt_free(&crt_); }

SslCertificatePtr MbedTlsCertificate::fromDer(int64_t length, const uint8_t* der) {
  // A null pointer counts as empty input whatever its length, and refusing it is left to the
  // library.
  if (length < 0 || !der) length = 0;
  // Exactly 1048576 bytes still pass. The check stands before the library's copy is made.
  if (length > kMaxDer) throw SslException(kInvalidCertificate, "certificate too large");
  std::unique_ptr<MbedTlsCertificate> cert(new MbedTlsCertificate());
  cert->parse(static_cast<size_t>(length), der);
  return SslCertificatePtr(cert.release());
}

SslCertificatePtr MbedTlsCertificate::fromDer(const plat::MBuf& der) {
  return fromDer(der.size(), der.data());
}

// Only this one certificate is taken, not those linked after it. Parsing its bytes again makes the
// result independent of how long crt lives.
SslCertificatePtr MbedTlsCertificate::fromCrt(const mbedtls_x509_crt& crt) {
  return fromDer(static_cast<int64_t>(crt.raw.len), crt.raw.p);
}

SslCertificatePtr MbedTlsCertificate::fromPem(const char* text) {
  mbedtls_pem_context pem;
  mbedtls_pem_init(&pem);
  size_t used = 0;
  int rc = mbedtls_pem_read_buffer(&pem, kBegin, kEnd,
                                   reinterpret_cast<const unsigned char*>(text ? text : ""),
                                   nullptr, 0, &used);
  if (rc != 0) {
    mbedtls_pem_free(&pem);
    throw SslException(rc, kInvalidCertificate, nullptr);
  }
  // fromDer has its own copy of the bytes once it returns, so the PEM buffer is freed on both the
  // normal and the throwing path.
  try {
    SslCertificatePtr cert = fromDer(static_cast<int64_t>(pem.buflen), pem.buf);
    mbedtls_pem_free(&pem);
    return cert;
  } catch (...) {
    mbedtls_pem_free(&pem);
    throw;
  }
}

SslCertificatePtr MbedTlsCertificate::chainFromPem(const char* text) {
  SslCertificatePtr first = fromPem(text);
  auto* cert = static_cast<MbedTlsCertificate*>(first.get());
  // fromPem has already thrown for a null text or one without a block, so the search is on a real
  // string. Starting at the first END marker keeps the first block from being added twice.
  const char* p = strstr(text, kEnd);
  while (p && (p = strstr(p, kBegin)) != nullptr) {
    mbedtls_pem_context pem;
    mbedtls_pem_init(&pem);
    size_t used = 0;
    int rc = mbedtls_pem_read_buffer(&pem, kBegin, kEnd, reinterpret_cast<const unsigned char*>(p),
                                     nullptr, 0, &used);
    // Parsing into a filled crt_ appends a new node to its list; the first node, and the views
    // into it, stay as they are.
    if (rc == 0) rc = mbedtls_x509_crt_parse_der(&cert->crt_, pem.buf, pem.buflen);
    mbedtls_pem_free(&pem);
    if (rc != 0) throw SslException(rc, kInvalidCertificate, nullptr);
    // used counts from p to just past this block's END line, so the next search cannot find the
    // same block.
    p += used;
  }
  return first;
}

void MbedTlsCertificate::parse(size_t length, const uint8_t* der) {
  int rc = mbedtls_x509_crt_parse_der(&crt_, der, length);
  if (rc != 0) throw SslException(rc, kInvalidCertificate, nullptr);

  // These views point into the library's copy and not into der, which the caller may free after
  // the call.
  der_ = {crt_.raw.len, crt_.raw.p};
  subjectDer_ = {crt_.subject_raw.len, crt_.subject_raw.p};
  issuerDer_ = {crt_.issuer_raw.len, crt_.issuer_raw.p};
  serial_ = {crt_.serial.len, crt_.serial.p};
  subjectText_ = nameText(subjectDer_.data, subjectDer_.length);
  issuerText_ = nameText(issuerDer_.data, issuerDer_.length);

  // The key as the library writes it, found in the certificate's own bytes.
  {
    plat::MBuf scratch;
    // The scratch buffer is as long as the certificate: a key that needs more room could not be
    // found inside it anyway.
    scratch.assign(0, nullptr, static_cast<int32_t>(der_.length));
    int n = mbedtls_pk_write_pubkey_der(&crt_.pk, scratch.data(), scratch.size());
    if (n < 0) throw crypto::MbedTlsException("MbedTls error", n);
    // The library writes at the end of the buffer and returns the length. With 800 bytes of
    // scratch and n = 294, the key starts at offset 506.
    const uint8_t* key = scratch.data() + scratch.size() - n;
    const uint8_t* found = nullptr;
    if (n > 0 && static_cast<size_t>(n) <= der_.length) {
      for (size_t i = 0; i + static_cast<size_t>(n) <= der_.length; ++i) {
        if (std::memcmp(der_.data + i, key, static_cast<size_t>(n)) == 0) {
          found = der_.data + i;
          break;
        }
      }
    }
    // A key that the certificate encodes differently from the library's own writing has no match
    // and is refused.
    if (!found) throw SslException(kInvalidCertificate, "key not substring");
    // The view is set on the match in der_, since scratch is gone at the end of this block.
    publicKeyDer_ = {static_cast<size_t>(n), found};
  }

  issuerAttributes_ = nameAttributes(issuerDer_.data, issuerDer_.length);
  subjectAttributes_ = nameAttributes(subjectDer_.data, subjectDer_.length);
  notBefore_ = toTime(crt_.valid_from);
  notAfter_ = toTime(crt_.valid_to);

  if (crt_.ext_types & MBEDTLS_X509_EXT_KEY_USAGE) {
    hasKeyUsage_ = true;
    const unsigned ku = crt_.key_usage;
    // The library keeps the first bit of the extension as the top bit of the low byte; here bit 0
    // is the first. Digital signature goes from 0x80 to 0x01, certificate signing from 0x04 to
    // 0x20, and decipher only from 0x8000 to 0x100.
    keyUsage_ = static_cast<uint16_t>(reverseBits(static_cast<uint8_t>(ku)) |
                                      (reverseBits(static_cast<uint8_t>(ku >> 8)) << 8));
  }
  if (crt_.ext_types & MBEDTLS_X509_EXT_EXTENDED_KEY_USAGE) {
    hasExtKeyUsage_ = true;
    // The first node is part of crt_ itself, so an empty list shows as a null buf.p and not as a
    // null node.
    for (const mbedtls_x509_sequence* s = &crt_.ext_key_usage; s && s->buf.p; s = s->next) {
      char oid[128];
      if (oidText(s->buf.p, s->buf.len, oid, sizeof oid)) extKeyUsages_.emplace_back(oid);
    }
  }

  size_t sanLength = 0;
  const uint8_t* san = findExtension(crt_.v3_ext.p, crt_.v3_ext.len, kOidSubjectAltName,
                                     sizeof kOidSubjectAltName, &sanLength);
  if (san) altNames_ = parseAltNames(san, sanLength);

  keyType_ = keyTypeOf(crt_.pk);
}

std::unique_ptr<crypto::RsaKey> MbedTlsCertificate::rsaPublicKey() const {
  if (keyType_ != kRsa) throw plat::Exception("Certificate public key is not an RSA key");
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(crt_.pk);
  const size_t bits = mbedtls_mpi_bitlen(&rsa->N);
  // 2048 bits give a width of 256 bytes and 1025 bits give 129. N and E are both written with the
  // modulus width.
  const int32_t width = static_cast<int32_t>((bits + 7) / 8);
  rdr::MemOutStream out;
  out.writeU32(static_cast<uint32_t>(bits));
  crypto::bigNumWriteF(out, rsa->N, width);
  crypto::bigNumWriteF(out, rsa->E, width);
  auto key = std::make_unique<crypto::RsaKey>();
  rdr::MemInStream in(out.data(), out.length());
  key->readPublic(in, false);
  return key;
}

std::unique_ptr<crypto::EcKey> MbedTlsCertificate::ecPublicKey() const {
  if (keyType_ != kEc) throw plat::Exception("Certificate public key is not an ECDSA key");
  const mbedtls_ecp_keypair* ec = mbedtls_pk_ec(crt_.pk);
  const int curve = crypto::EcKey::curveOfGroup(ec->grp.id);
  if (curve < 0 || crypto::EcKey::isMontgomery(static_cast<uint32_t>(curve)))
    throw plat::Exception("Unsupported curve");
  uint8_t point[256];
  size_t len = 0;
  int ret = mbedtls_ecp_point_write_binary(&ec->grp, &ec->Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &len,
                                           point, sizeof point);
  // The length is sent as a single byte, so it has to stay below 256. An uncompressed point is 1
  // byte plus two coordinates: 65 bytes for P-256, 133 for P-521.
  PLAT_ASSERT(!ret && len < 256);
  rdr::MemOutStream out;
  out.writeU32(0xFFFECD5A);
  out.writeU8(static_cast<uint8_t>(len));
  out.writeBytes(point, static_cast<int32_t>(len));
  auto key = std::make_unique<crypto::EcKey>(crypto::EcKey::create(static_cast<uint32_t>(curve)));
  rdr::MemInStream in(out.data(), out.length());
  key->readPublicKey(in);
  return key;
}

// With notAfter_ at 23:59:59, that second still passes and 00:00:00 is the first to fail. A time
// equal to notBefore_ passes.
void MbedTlsCertificate::checkValidity() const {
  const int64_t now = plat::timeFromUnix(certClockNow());
  // Both ends are whole seconds and count as valid.
  if (now >= notAfter_ + plat::kTicksPerSecond) throw SslException(kCertExpired, nullptr);
  if (now < notBefore_) throw SslException(kCertNotYetValid, nullptr);
}

std::vector<plat::String> MbedTlsCertificate::crlUrls() const {
  size_t length = 0;
  const uint8_t* value = findExtension(crt_.v3_ext.p, crt_.v3_ext.len, kOidCrlDistributionPoints,
                                       sizeof kOidCrlDistributionPoints, &length);
  // A certificate without the extension gives an empty list, not an error.
  if (!value) return {};
  return parseCrlUrls(value, length);
}

std::vector<plat::String> MbedTlsCertificate::ocspUrls() const {
  size_t length = 0;
  const uint8_t* value = findExtension(crt_.v3_ext.p, crt_.v3_ext.len, kOidAuthorityInfoAccess,
                                       sizeof kOidAuthorityInfoAccess, &length);
  if (!value) return {};
  return parseOcspUrls(value, length);
}

}  // namespace ssl
