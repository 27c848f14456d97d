#pragma once

#include <mbedtls/x509_crt.h>

#include <cstdint>

#include "plat/MBuf.h"
#include "ssl/SslCertificate.h"

namespace ssl {

// A certificate parsed by the mbedtls X.509 module, which keeps its own copy
// of the DER that the views point into. Where the module gives less than the
// system needs (name texts, alternative names other than DNS names,
// distribution points, responder addresses), the raw DER is read here.
class MbedTlsCertificate : public SslCertificate {
 public:
  ~MbedTlsCertificate() override;

  // SslException code 0 with the library's text when the bytes are no
  // certificate. A negative length counts as 0.
  static SslCertificatePtr fromDer(int64_t length, const uint8_t* der);
  static SslCertificatePtr fromDer(const plat::MBuf& der);
  static SslCertificatePtr fromCrt(const mbedtls_x509_crt& crt);
  // The first certificate block of a PEM text.
  static SslCertificatePtr fromPem(const char* text);
  // The first certificate block, with the later ones as the chain that goes
  // with it in a handshake (a client certificate and its intermediates).
  static SslCertificatePtr chainFromPem(const char* text);

  std::unique_ptr<crypto::RsaKey> rsaPublicKey() const override;
  std::unique_ptr<crypto::EcKey> ecPublicKey() const override;
  void checkValidity() const override;
  std::vector<plat::String> crlUrls() const override;
  std::vector<plat::String> ocspUrls() const override;

  const mbedtls_x509_crt& crt() const { return crt_; }

 private:
  MbedTlsCertificate();
  void parse(size_t length, const uint8_t* der);

  mbedtls_x509_crt crt_;
};

}  // namespace ssl
