// Certificates as they arrive from peers and files.
#include <cstddef>
#include <cstdint>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "plat/Exception.h"
#include "ssl/MbedTlsCertificate.h"

// If parsing fails, the outer catch ends the run, since there is no certificate to question.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ssl::SslCertificatePtr cert =
        ssl::MbedTlsCertificate::fromDer(static_cast<int64_t>(size), data);
    cert->fingerprint();
    ssl::SslCertificate::displayName(cert->subjectAttributes(), &cert->altNames());
    // Each getter group has its own try, so a refusal in one still lets the later ones run on the
    // same certificate.
    try {
      cert->crlUrls();
    } catch (const plat::Exception&) {
    }
    try {
      cert->ocspUrls();
    } catch (const plat::Exception&) {
    }
    try {
      if (cert->keyType() == ssl::SslCertificate::kRsa) cert->rsaPublicKey();
      if (cert->keyType() == ssl::SslCertificate::kEc) cert->ecPublicKey();
    } catch (const plat::Exception&) {
    }
    // Comes last because it throws for any certificate outside its validity period.
    cert->checkValidity();
  } catch (const plat::Exception&) {
  }
  return 0;
}
