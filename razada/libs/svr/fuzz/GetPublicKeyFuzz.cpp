// "GetPublicKey" requests to the root co-process, whose payload it never
// reads: each is answered with the stored key's public half.
#include <cstddef>
#include <cstdint>

#include "CoprocessFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svrfuzz::setUpFiles(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svrfuzz::serveAll("GetPublicKey", data, size);
  return 0;
}
