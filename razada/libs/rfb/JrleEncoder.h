#pragma once

#include <cstdint>
#include <memory>

#include "plat/ConfigParameter.h"
#include "rfb/Encoder.h"
#include "rfb/JpegEncoder.h"
#include "rfb/TransPixelBuffer.h"
#include "rfb/ZRLEEncoder.h"
#include "rfbenc/XrleTileEncoder.h"

namespace rfb {

// Encoding 22: each band of 16 rows is cut into runs of 16 x 16 blocks of
// one kind; photographic runs go out as JPEG, flat ones as length-prefixed
// ZRLE whose colours first pass through the reduced format.
class JrleEncoder : public Encoder {
 public:
  explicit JrleEncoder(EncoderCallback* owner);
  ~JrleEncoder() override;

  static std::unique_ptr<Encoder> create(EncoderCallback* owner);

  // Widens every box to the 16 x 16 grid anchored at origin.
  void adjustRegion(Region& region, Point origin) override;
  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                  const PixelBuffer& source) override;
  void reset() override { zrle_.reset(); }
  bool processSettings(rdr::InStream&) override { return true; }

  JpegEncoder& jpeg() { return jpeg_; }
  // True when block r of source (at most 16 x 16) should go out as JPEG.
  bool blockIsPhoto(const Rect& r, const PixelBuffer& source);

  static constexpr int32_t kBlock = 16;
  enum : uint8_t { kTypeJpeg = 0, kTypeRle = 1 };

  static plat::StringParameter& reducedFormatParam();

 private:
  JpegEncoder jpeg_;
  ZRLEEncoder zrle_;
  XrleTileEncoder decision_;
  TransPixelBuffer reduced_;
  TransPixelBuffer output_;
};

}  // namespace rfb
