// "UacPam" requests to the root co-process: each is answered under
// "UacPamResult" and the co-process serves on. A whole request fails for
// want of qtmpamhelper beside this program.
#include <cstddef>
#include <cstdint>

#include "CoprocessFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svrfuzz::setUpFiles(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svrfuzz::serveAll("UacPam", data, size);
  return 0;
}
