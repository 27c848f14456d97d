// A bootstrap document as a server sends it, read without a trust manager:
// it fails only with a Bootstrap-kind cloud error, and what it accepts
// holds checked URIs and numbers in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hosted/BootstrapConfig.h"
#include "hosted/HostedException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool requireSignature : {false, true}) {
    try {
      hosted::BootstrapConfig config(data, size, nullptr, "https://localhost/bootstrap/0",
                                     requireSignature);
      if (config.isSigned() || config.configCount() < 1 || config.maxBackoffSecs() < 0 ||
          config.discoveryUris().size() > 1)
        std::abort();
      hosted::BootstrapConfig copy = config;
      for (const std::string& uri : copy.bootstrapUris())
        hosted::BootstrapConfig::checkUri(uri.c_str(), true);
      for (const std::string& uri : copy.discoveryUris())
        hosted::BootstrapConfig::checkUri(uri.c_str(), false);
      (void)copy.isValidNow();
    } catch (const hosted::HostedException& e) {
      if (e.getKind() != hosted::HostedException::Bootstrap) std::abort();
    }
  }
  return 0;
}
