#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "rfb/Rect.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class PixelBuffer;
class Region;

// What an encoder's owner provides: per-rectangle output streams, scratch
// memory and the boxes of a region.
class EncoderCallback {
 public:
  EncoderCallback() = default;
  EncoderCallback(const EncoderCallback&) = delete;
  EncoderCallback& operator=(const EncoderCallback&) = delete;
  virtual ~EncoderCallback();

  // A rectangle of the current update will not be sent.
  virtual void rectSkipped() {}
  // The stream to write the rectangle's data to; null when there is none.
  virtual rdr::OutStream* startRect(const Rect& r, int32_t encoding, int32_t count) {
    return nullptr;
  }
  virtual void endRect(int32_t flag) {}
  // As DecoderCallback::getBuffer.
  virtual uint8_t* getBuffer(int32_t bytesPerPixel, int32_t minPixels, int32_t maxPixels,
                             int32_t* outPixels);
  // Output already queued for the peer, in bytes.
  virtual int64_t pendingBytes() { return 0; }
  virtual int protocolMajor() const { return 4; }
  // The region's boxes in its own order.
  virtual std::vector<Rect> getRects(const Region& region);

 protected:
  int32_t scratchLimit_ = 16384;
  plat::MBuf scratch_;
};

// Writes rectangles in one encoding.
class Encoder {
 public:
  using Creator =
      std::function<std::unique_ptr<Encoder>(EncoderCallback* callback, int32_t encoding)>;

  Encoder(EncoderCallback* callback, int32_t encoding) : callback_(callback), encoding_(encoding) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  virtual ~Encoder();

  // May widen the changed region to what the encoding prefers.
  virtual void adjustRegion(Region& region, Point origin) {}
  virtual std::vector<Rect> getRects(const Region& region);
  // writeRect for every box; sentRegion is left alone here.
  virtual bool writeRegion(const Region& region, const PixelBuffer& target,
                           const PixelBuffer& source, Region* sentRegion);
  // startRect, encodeRect, endRect(0); false when the callback gave no stream.
  virtual bool writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source);
  // target: pixels in the receiver's format; source: the untranslated buffer.
  virtual void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                          const PixelBuffer& source) = 0;
  virtual void reset() {}
  virtual bool processSettings(rdr::InStream& in) { return true; }

  int32_t encoding() const { return encoding_; }

  static std::unique_ptr<Encoder> create(int32_t encoding, EncoderCallback* callback);
  static bool isSupported(int32_t encoding);
  // add: insert or replace; otherwise remove.
  static void registerEncoder(int32_t encoding, Creator creator, bool add = true);
  // Every registered number, ascending; rebuilt at each call.
  static const std::vector<int32_t>& registeredEncodings();

 protected:
  EncoderCallback* callback_;  // not owned
  int32_t encoding_;
};

}  // namespace rfb
