// ZRLE rectangles: arbitrary compressed bytes, or arbitrary tiles compressed here.
#include "CompressedBody.h"
#include "DecoderFuzz.h"
#include "rfb/Encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> body = rfbfuzz::compressedBody(data, size, false);
  rfbfuzz::runDecoder(rfb::encodingZRLE, data, size, &body);
  return 0;
}
