#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hosted/Bed.h"

namespace hostedtest {

// The content of a bootstrap document, as a server would publish it.
struct BootstrapSpec {
  std::vector<std::pair<std::string, std::string>> parameters;
  int64_t validFrom;
  std::vector<std::string> bootstrapUris{"https://localhost/bootstrap/1.2/configuration"};
  int64_t configCount = 24;
  std::string discoveryUri = "https://localhost/discovery";
  int64_t maxAgeSecs = 345600;
  int64_t maxBackoffSecs = 300;

  BootstrapSpec();
};

hosted::BedPtr signedData(const BootstrapSpec& spec);
// A document without a signature (an empty one when emptySignature).
std::string unsignedDocument(const BootstrapSpec& spec, bool emptySignature = true);
// Signed with RSASSA-PSS over SHA-256 with the salt length given (-1: the
// largest the key allows), by OpenSSL. The spec's parameters should carry
// "certificates" and "algorithm" (withSigner adds them).
std::string signedDocument(const BootstrapSpec& spec, const std::string& keyPem, int saltLength);
// The spec with the signer's chain of the test PKI (ssl's tests) and the
// algorithm added in front of its parameters.
BootstrapSpec withSigner(BootstrapSpec spec, const std::string& signer);
// A document signed by a leaf of the test PKI with salt length 32.
std::string signedBy(const std::string& signer, BootstrapSpec spec = BootstrapSpec());
// A URI on the test PKI's leaf host.
extern const char* const kBootstrapUri;

// A configuration package: the vendor certificates (one PEM each) and the
// built-in bootstrap document, plus any further sections.
std::string vendorPackage(const std::vector<std::string>& certificatePems,
                          const std::string& bootstrapDocument,
                          const std::vector<std::pair<std::string, std::string>>& extra = {});
// The test PKI's root as the only anchor, an unsigned bootstrap document.
std::string testPackage(const std::vector<std::pair<std::string, std::string>>& extra = {});

std::string pkiText(const std::string& file);

}  // namespace hostedtest
