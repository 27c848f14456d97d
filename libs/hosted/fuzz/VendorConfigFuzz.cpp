// A configuration package with its vendor sections: it loads, or fails
// with a cloud error of its own; nothing else leaves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hosted/HostedException.h"
#include "hosted/VendorConfig.h"
#include "ssl/MbedTlsTrustManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    hosted::VendorConfig vendor(data, size);
    if (vendor.checksum().size() != 20 || vendor.bootstrapConfig().isSigned()) std::abort();
  } catch (const hosted::HostedException& e) {
    if (e.getKind() != hosted::HostedException::Configuration &&
        e.getKind() != hosted::HostedException::Bootstrap)
      std::abort();
  }
  return 0;
}
