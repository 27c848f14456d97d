// JPEG rectangles from arbitrary bytes, delivered in chunks; under protocol
// 6 each begins with a quality byte that stands in for the tables.
#include "DecoderFuzz.h"
#include "rfb/Encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rfbfuzz::runDecoder(rfb::encodingJPEG, data, size, nullptr, true);
  return 0;
}
