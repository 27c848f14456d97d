#pragma once

#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <memory>

#include "ssl/CertClock.h"
#include "ssl/SslCertLookup.h"
#include "ssl/SslTrustManager.h"

namespace ssl {

// Chain verification with mbedtls. The anchors come one at a time from the
// certificate lookup: before the library verifies, the issuer of every
// certificate of the chain is asked for, and what is found becomes the trust
// list of that one verification. (The library as built here has no
// trusted-CA callback.) While the library verifies, the chain it accepted
// is recorded, leaf first, for the host-name and usage checks.
class MbedTlsTrustManager : public SslTrustManager {
 public:
  static std::unique_ptr<MbedTlsTrustManager> create(std::unique_ptr<SslCertLookup> lookup);
  ~MbedTlsTrustManager() override;

  SslCertChain verify(const SslCertificatePtr& leaf, const SslCertChain& intermediates,
                      int64_t time) override;

  // SHA-2 signatures only, RSA keys of 2048 bits or more, the strong curves.
  static const mbedtls_x509_crt_profile& profile();

  // Verifies a chain as the library holds it (leaf first, the rest in any
  // order) against the anchors found for it, at the certificate clock's
  // time; answers the library's flags (0: trusted) and records the chain.
  // Library failures other than a rejected chain raise SslException code 0.
  uint32_t verifyLibraryChain(mbedtls_x509_crt* chain);

  // The recorded chain, completed up to the root the lookup knows, leaving
  // the record empty.
  SslCertChain takeChain();
  // The SslException for the library's verification flags.
  [[noreturn]] static void raiseVerifyError(uint32_t flags, const SslCertChain& chain);

  SslCertLookup& lookup() { return *lookup_; }

 private:
  explicit MbedTlsTrustManager(std::unique_ptr<SslCertLookup> lookup);

  static int verifyCallback(void* context, mbedtls_x509_crt* crt, int depth, uint32_t* flags);
  void recordCertificate(const mbedtls_x509_crt* crt, int depth, uint32_t flags);
  // Adds the anchor for crt's issuer to the trust list; false when none.
  bool addAnchor(const mbedtls_x509_crt* crt, mbedtls_x509_crt* anchors);

  std::unique_ptr<SslCertLookup> lookup_;
  SslCertChain recordedChain_;
  uint32_t lastDepth_ = 0xFFFFFFFFu;
};

// Fixes the certificate clock at a system time value while it lives, so
// that validity is judged at that time; the previous clock comes back on
// every exit. The clock is process-wide: verifications at a fixed time must
// not overlap with other verifications on other threads.
class VerifyTimeScope {
 public:
  explicit VerifyTimeScope(int64_t time);
  ~VerifyTimeScope();
  VerifyTimeScope(const VerifyTimeScope&) = delete;
  VerifyTimeScope& operator=(const VerifyTimeScope&) = delete;

 private:
  CertClockFn previousFn_;
  int64_t previousTime_;
};

}  // namespace ssl
