#pragma once

#include <cstdint>

#include "plat/MBuf.h"

namespace rfb {

// What a decoder's owner lends it: scratch memory and the protocol version.
class DecoderCallback {
 public:
  static constexpr int32_t kDefaultScratchLimit = 16384;
  // No request may make the scratch buffer larger than this.
  static constexpr int64_t kMaxScratchBytes = int64_t(1) << 26;

  DecoderCallback() = default;
  DecoderCallback(const DecoderCallback&) = delete;
  DecoderCallback& operator=(const DecoderCallback&) = delete;
  virtual ~DecoderCallback();

  // The scratch buffer, grown to max(minPixels, min(limit / bpp, maxPixels))
  // pixels; its old contents are not kept when it grows, and it never shrinks.
  // outPixels, when given, receives the buffer's size in whole pixels. A
  // request beyond kMaxScratchBytes throws plat::ProtocolError.
  virtual uint8_t* getBuffer(int32_t bytesPerPixel, int32_t minPixels, int32_t maxPixels,
                             int32_t* outPixels);
  // The RFB major version of the connection.
  virtual int protocolMajor() const { return 4; }

  int32_t scratchLimit() const { return scratchLimit_; }
  void setScratchLimit(int32_t limit) { scratchLimit_ = limit; }
  int32_t scratchSize() const { return scratch_.size(); }
  // Marks the scratch buffer to be wiped before it is given up.
  void setScratchSecure(bool secure) { scratch_.setSecure(secure); }

 protected:
  int32_t scratchLimit_ = kDefaultScratchLimit;
  plat::MBuf scratch_;
};

// The scratch rule shared by decoder and encoder callbacks: grows buf to
// max(minPixels, min(limit, maxPixels) bytes) and answers it.
uint8_t* growScratch(plat::MBuf& buf, int32_t limit, int32_t bytesPerPixel, int32_t minPixels,
                     int32_t maxPixels, int32_t* outPixels);

}  // namespace rfb
