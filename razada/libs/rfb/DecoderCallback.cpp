#include "rfb/DecoderCallback.h"

#include <algorithm>

#include "plat/Exception.h"

namespace rfb {

DecoderCallback::~DecoderCallback() = default;

uint8_t* DecoderCallback::getBuffer(int32_t bytesPerPixel, int32_t minPixels, int32_t maxPixels,
                                    int32_t* outPixels) {
  return growScratch(scratch_, scratchLimit_, bytesPerPixel, minPixels, maxPixels, outPixels);
}

uint8_t* growScratch(plat::MBuf& scratch_, int32_t scratchLimit_, int32_t bytesPerPixel,
                     int32_t minPixels, int32_t maxPixels, int32_t* outPixels) {
  if (bytesPerPixel < 1) bytesPerPixel = 1;
  // Sizes come from rectangles on the wire: work wide and refuse the absurd.
  int64_t minBytes = int64_t(std::max(minPixels, 0)) * bytesPerPixel;
  int64_t maxBytes = int64_t(std::max(maxPixels, 0)) * bytesPerPixel;
  int64_t wanted = std::max(minBytes, std::min<int64_t>(scratchLimit_, maxBytes));
  if (wanted > DecoderCallback::kMaxScratchBytes)
    throw plat::ProtocolError("rectangle too large for decoding");
  if (wanted > scratch_.size()) {
    scratch_.clear();
    scratch_.assign(0, nullptr, static_cast<int32_t>(wanted));
  }
  if (outPixels) *outPixels = scratch_.size() / bytesPerPixel;
  return scratch_.data();
}

}  // namespace rfb
