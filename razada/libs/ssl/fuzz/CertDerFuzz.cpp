// Our own readers of certificate DER: names, alternative names, distribution
// points and responder addresses.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "ssl/CertDer.h"
#include "ssl/SslCertificate.h"

// The first byte picks the reader and the rest is its input: a first byte of 7 gives 7 % 5 = 2,
// the alternative names. Refusal by plat::Exception is a normal outcome; other exceptions and
// crashes surface as findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* p = data + 1;
  const size_t n = size - 1;
  try {
    switch (data[0] % 5) {
      case 0:
        ssl::nameText(p, n);
        break;
      case 1:
        ssl::SslCertificate::displayName(ssl::nameAttributes(p, n), nullptr);
        break;
      case 2:
        ssl::parseAltNames(p, n);
        break;
      case 3:
        ssl::parseCrlUrls(p, n);
        break;
      // Remainder 4 runs three readers on the same bytes; a throw in the first skips the other
      // two.
      default: {
        ssl::parseOcspUrls(p, n);
        size_t len = 0;
        ssl::findExtension(p, n, ssl::kOidSubjectAltName, sizeof ssl::kOidSubjectAltName, &len);
        char buf[128];
        ssl::oidText(p, n, buf, sizeof buf);
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
