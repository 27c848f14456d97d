// JPEG rectangles from arbitrary bytes, delivered in chunks.
#include "DecoderFuzz.h"
#include "rfb/Encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rfbfuzz::runDecoder(rfb::encodingJPEG, data, size);
  return 0;
}
