// "GeneratePrivateKey" requests to the root co-process, whose payload it
// never reads. No key is stored at first: a request starts a generation in
// slices between requests, the next ones are told one runs, and one that
// finished serves the later inputs as the stored key.
#include <cstddef>
#include <cstdint>

#include "CoprocessFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svrfuzz::setUpFiles(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svrfuzz::serveAll("GeneratePrivateKey", data, size);
  return 0;
}
