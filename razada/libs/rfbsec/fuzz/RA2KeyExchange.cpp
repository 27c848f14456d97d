// RA2 key-exchange messages from arbitrary bytes, read by either role. The
// first byte picks the role and the key size; the rest is the peer's input.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfbsec/SecTypeRA2.h"

namespace {

// Key generation is slow; the key holds no stream state.
const crypto::RsaPrivateKey& fuzzKey() {
  static std::unique_ptr<crypto::RsaPrivateKey> key = [] {
    auto k = std::make_unique<crypto::RsaPrivateKey>();
    while (!k->generateStep(1024, INT64_MAX)) {
    }
    return k;
  }();
  return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  rdr::MemOutStream out;
  auto role = (mode & 1) ? rfbsec::SecTypeRA2::kServer : rfbsec::SecTypeRA2::kClient;
  uint32_t number = (mode & 2) ? 129 : 5;
  try {
    rfbsec::SecTypeRA2 ra2(number, role, &in, &out, &fuzzKey());
    for (int i = 0; i < 8 && !ra2.complete(); i++)
      if (!ra2.step()) break;
    if (ra2.complete()) {
      if (role == rfbsec::SecTypeRA2::kServer) ra2.sendFresh();
      ra2.receiveFresh();
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
