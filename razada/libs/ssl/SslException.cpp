/*
 * Builds exception messages from a numeric code, an optional detail and, for library failures, the
 * text Mbed TLS gives for its own error number. Both constructors end in the same one, so the
 * message layout is decided in one place.
 */
#include "ssl/SslException.h"

#include <cstring>

#include "crypto/MbedTls.h"

namespace ssl {

namespace {

// Indexed directly by SslError, so the order must match the enum: entry 16 is the truncated stream
// text, as kStreamTruncated is 16. A new code needs its text at the same position.
const char* const kTexts[] = {
    "X.509 Error: Invalid certificate",
    "X.509 Error: Certificate not yet valid",
    "X.509 Error: Certificate expired",
    "X.509 Error: Unknown issuer or bad signature",
    "X.509 Error: Self-signed certificate not trusted",
    "X.509 Error: Certificate revoked",
    "X.509 Error: Certificate usage not correct",
    "X.509 Error: Signature does not meet minimum strength requirements",
    "SSL Error: SSL Connection Closed",
    "SSL Error: SSL certificate does not match intended host",
    "X.509 Error: The CRL distribution points do not contain a supported endpoint",
    "X.509 Error: Revocation information could not be fetched",
    "X.509 Error: Invalid CRL",
    "X.509 Error: CRL not yet valid",
    "X.509 Error: CRL expired",
    "X.509 Error: CRL not trusted",
    "SSL Error: Underlying stream truncated",
    "X.509 Error: Invalid key",
    "X.509 Error: Invalid OCSP response",
    "X.509 Error: OCSP response not yet valid",
    "X.509 Error: OCSP response expired",
    "X.509 Error: OCSP response not trusted",
    "X.509 Error: OCSP response could not be fetched",
    "X.509 Error: OCSP responser is not a responder for this certificate",
};

}  // namespace

const char* sslErrorText(uint32_t code) {
  // With 24 entries, code 23 is the last with a text and 24 gives null.
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : nullptr;
}

SslException::SslException(uint32_t code, const char* detail)
    : plat::Exception(sslErrorText(code)), code_(code) {
  if (detail) {
    // The separator is added only after existing text, so a message never starts with ": ".
    if (msg()[0]) append(": ");
    append(detail);
  }
}

SslException::SslException(int libCode, uint32_t code, const char* operation)
    : SslException(code, crypto::MbedTlsException(operation ? operation : "", libCode).msg()) {}

SslException::~SslException() = default;

// The mark is kept in the exception's type string, hence a comparison by content rather than by
// pointer.
bool SslException::badPassword() const { return std::strcmp(type(), "BadPassword") == 0; }

}  // namespace ssl
