#include "ssl/MbedTlsTrustManager.h"

#include <mbedtls/error.h>

#include <cstring>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/SslException.h"

namespace ssl {

namespace {

plat::LogSrc vlog("MbedTlsTrustManager");

constexpr size_t kMaxChain = 8;
constexpr uint32_t kNoDepth = 0xFFFFFFFFu;

const mbedtls_x509_crt_profile kProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    0xFFFFFFF,
    MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_SECP256R1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_SECP384R1) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_SECP521R1) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_BP256R1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_BP384R1) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_BP512R1) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_ECP_DP_SECP256K1),
    2048,
};

bool sameBytes(const DerView& a, const DerView& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

bool selfSigned(const SslCertificate& cert) {
  return sameBytes(cert.issuerDer(), cert.subjectDer());
}

const MbedTlsCertificate& mbedCert(const SslCertificatePtr& cert) {
  auto* m = dynamic_cast<const MbedTlsCertificate*>(cert.get());
  PLAT_ASSERTF(m, "%s is null", "MbedTlsCertificate");
  return *m;
}

plat::MBuf issuerOf(const SslCertificate& cert) {
  plat::MBuf key;
  key.assign(static_cast<int32_t>(cert.issuerDer().length), cert.issuerDer().data);
  return key;
}

int64_t ticksOf(const mbedtls_x509_time& t, int64_t fallback) {
  int64_t ticks;
  return plat::tryMakeTime(ticks, t.year, t.mon, t.day, t.hour, t.min, t.sec) ? ticks : fallback;
}

// The fixed time of the innermost VerifyTimeScope, in Unix seconds.
int64_t gFixedTime = 0;
int64_t fixedClock() { return gFixedTime; }

}  // namespace

SslTrustManager::~SslTrustManager() = default;

MbedTlsTrustManager::MbedTlsTrustManager(std::unique_ptr<SslCertLookup> lookup)
    : lookup_(std::move(lookup)) {}

MbedTlsTrustManager::~MbedTlsTrustManager() = default;

std::unique_ptr<MbedTlsTrustManager> MbedTlsTrustManager::create(
    std::unique_ptr<SslCertLookup> lookup) {
  return std::unique_ptr<MbedTlsTrustManager>(new MbedTlsTrustManager(std::move(lookup)));
}

const mbedtls_x509_crt_profile& MbedTlsTrustManager::profile() { return kProfile; }

SslCertChain MbedTlsTrustManager::verify(const SslCertificatePtr& leaf,
                                         const SslCertChain& intermediates, int64_t time) {
  VerifyTimeScope scope(time);
  SslCertChain chain{leaf};
  while (chain.size() < kMaxChain && !selfSigned(*chain.back())) {
    const SslCertificatePtr* next = nullptr;
    for (const SslCertificatePtr& c : intermediates)
      if (sameBytes(c->subjectDer(), chain.back()->issuerDer())) {
        next = &c;
        break;
      }
    if (!next) break;
    chain.push_back(*next);
  }

  mbedtls_x509_crt list;
  mbedtls_x509_crt_init(&list);
  struct Free {
    mbedtls_x509_crt* c;
    ~Free() { mbedtls_x509_crt_free(c); }
  } freeList{&list};
  for (const SslCertificatePtr& c : chain) {
    const mbedtls_x509_crt& crt = mbedCert(c).crt();
    int rc = mbedtls_x509_crt_parse_der(&list, crt.raw.p, crt.raw.len);
    if (rc != 0) throw SslException(rc, kInvalidCertificate, nullptr);
  }
  uint32_t flags = verifyLibraryChain(&list);
  if (flags) raiseVerifyError(flags, recordedChain_);
  return takeChain();
}

bool MbedTlsTrustManager::addAnchor(const mbedtls_x509_crt* crt, mbedtls_x509_crt* anchors) {
  SslCertificatePtr found;
  try {
    plat::MBuf issuer;
    issuer.assign(static_cast<int32_t>(crt->issuer_raw.len), crt->issuer_raw.p);
    found = lookup_->lookup(issuer);
  } catch (const plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    vlog.info("ssl error: %s", plat::exceptionText(text, e, "unknown error"));
    throw SslException(kInvalidCertificate, e.msg());
  }
  if (!found) return false;
  DerView der = found->der();
  for (const mbedtls_x509_crt* a = anchors; a && a->raw.p; a = a->next)
    if (a->raw.len == der.length && std::memcmp(a->raw.p, der.data, der.length) == 0) return true;
  int rc = mbedtls_x509_crt_parse_der(anchors, der.data, der.length);
  if (rc != 0) throw SslException(rc, kInvalidCertificate, nullptr);
  return true;
}

uint32_t MbedTlsTrustManager::verifyLibraryChain(mbedtls_x509_crt* chain) {
  recordedChain_.clear();
  lastDepth_ = kNoDepth;
  mbedtls_x509_crt anchors;
  mbedtls_x509_crt_init(&anchors);
  struct Free {
    mbedtls_x509_crt* c;
    ~Free() { mbedtls_x509_crt_free(c); }
  } freeAnchors{&anchors};
  size_t n = 0;
  for (const mbedtls_x509_crt* c = chain; c && c->raw.p && n < kMaxChain; c = c->next, ++n)
    addAnchor(c, &anchors);

  uint32_t flags = 0;
  int rc = mbedtls_x509_crt_verify_with_profile(chain, anchors.raw.p ? &anchors : nullptr, nullptr,
                                                &kProfile, nullptr, &flags, verifyCallback, this);
  if (rc == 0) return 0;
  if (rc == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) return flags ? flags : MBEDTLS_X509_BADCERT_OTHER;
  throw SslException(rc, kInvalidCertificate, nullptr);
}

int MbedTlsTrustManager::verifyCallback(void* context, mbedtls_x509_crt* crt, int depth,
                                        uint32_t* flags) {
  // Validity is judged by the certificate clock, which a verification at a
  // given time fixes; the library itself only knows the system's clock.
  int64_t now = plat::timeFromUnix(certClockNow());
  *flags &= ~uint32_t(MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_FUTURE);
  if (now > ticksOf(crt->valid_to, INT64_MAX)) *flags |= MBEDTLS_X509_BADCERT_EXPIRED;
  if (now < ticksOf(crt->valid_from, INT64_MIN)) *flags |= MBEDTLS_X509_BADCERT_FUTURE;
  try {
    static_cast<MbedTlsTrustManager*>(context)->recordCertificate(crt, depth, *flags);
  } catch (const plat::Exception& e) {
    // A certificate that cannot be recorded leaves the chain short; the
    // flags still decide.
    vlog.info("ssl error: %s", e.msg());
  }
  return 0;
}

void MbedTlsTrustManager::recordCertificate(const mbedtls_x509_crt* crt, int depth,
                                            uint32_t flags) {
  if (!recordedChain_.empty()) {
    DerView last = recordedChain_.back()->der();
    if (last.length == crt->raw.len && std::memcmp(last.data, crt->raw.p, last.length) == 0)
      return;
  }
  SslCertificatePtr cert;
  bool record = lastDepth_ == kNoDepth || uint32_t(depth) == lastDepth_ - 1;
  lastDepth_ = uint32_t(depth);
  if (record) {
    cert = MbedTlsCertificate::fromCrt(*crt);
    recordedChain_.insert(recordedChain_.begin(), cert);
  }
  if (!flags) return;
  if (!cert) cert = MbedTlsCertificate::fromCrt(*crt);
  vlog.debug("Certificate validation failed for certificate:");
  vlog.debug("   Subject = %s", cert->subjectText());
  vlog.debug("   Issuer  = %s", cert->issuerText());
  char info[256];
  int rc = mbedtls_x509_crt_verify_info(info, sizeof info, "", flags);
  if (rc < 0) return;
  const char* p = info;
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    size_t len = nl ? size_t(nl - p) : std::strlen(p);
    if (len) vlog.debug("   %.*s", static_cast<int>(len), p);
    p += len + (nl ? 1 : 0);
  }
}

SslCertChain MbedTlsTrustManager::takeChain() {
  SslCertChain chain;
  chain.swap(recordedChain_);
  lastDepth_ = kNoDepth;
  while (!chain.empty() && chain.size() < kMaxChain && !selfSigned(*chain.back())) {
    SslCertificatePtr issuer = lookup_->lookup(issuerOf(*chain.back()));
    if (!issuer) break;
    chain.push_back(issuer);
  }
  return chain;
}

void MbedTlsTrustManager::raiseVerifyError(uint32_t flags, const SslCertChain& chain) {
  if (flags & MBEDTLS_X509_BADCERT_FUTURE) throw SslException(kCertNotYetValid, nullptr);
  if (flags & MBEDTLS_X509_BADCERT_EXPIRED) throw SslException(kCertExpired, nullptr);
  if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED) {
    if (!chain.empty() && selfSigned(*chain.back()))
      throw SslException(kSelfSignedNotTrusted, nullptr);
    throw SslException(kUnknownIssuer, nullptr);
  }
  if (flags & (MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_EXT_KEY_USAGE |
               MBEDTLS_X509_BADCERT_NS_CERT_TYPE))
    throw SslException(kBadCertUsage, nullptr);
  if (flags & (MBEDTLS_X509_BADCERT_BAD_MD | MBEDTLS_X509_BADCERT_BAD_PK |
               MBEDTLS_X509_BADCERT_BAD_KEY))
    throw SslException(kWeakSignature, nullptr);
  throw SslException(kInvalidCertificate, nullptr);
}

VerifyTimeScope::VerifyTimeScope(int64_t time) : previousTime_(gFixedTime) {
  gFixedTime = time / plat::kTicksPerSecond - INT64_C(11644473600);
  previousFn_ = setCertClock(fixedClock);
}

VerifyTimeScope::~VerifyTimeScope() {
  setCertClock(previousFn_);
  gFixedTime = previousTime_;
}

}  // namespace ssl
