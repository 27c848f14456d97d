#pragma once

#include <cstdint>

#include "plat/ConfigParameter.h"
#include "rfb/Encoder.h"

namespace rfb {

// Encoding 21: a rectangle as one JPEG image; from protocol 6 on a quality
// byte replaces the tables.
class JpegEncoder : public Encoder {
 public:
  JpegEncoder(EncoderCallback* callback, int32_t encoding, bool noJfif = false);
  ~JpegEncoder() override;

  void setQuality(int quality);
  int quality() const { return quality_; }

  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                  const PixelBuffer& source) override;
  bool processSettings(rdr::InStream& in) override;

  static plat::IntParameter& qualityParam();

 private:
  int protocolMajor_;
  bool noJfif_;
  int quality_ = -1;
};

}  // namespace rfb
