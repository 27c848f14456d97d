#pragma once

#include <cstdint>
#include <memory>

#include "plat/ConfigParameter.h"
#include "rfb/Encoder.h"

namespace rfb {

// Encoding 21: a rectangle as one JPEG image; from protocol 6 on a quality
// byte replaces the tables. One compression object serves every rectangle,
// so that below protocol 6 tables go out only when they are new.
class JpegEncoder : public Encoder {
 public:
  JpegEncoder(EncoderCallback* callback, int32_t encoding, bool noJfif = false);
  ~JpegEncoder() override;

  void setQuality(int quality);
  int quality() const { return quality_; }

  // Rectangles start on the 16 x 16 blocks of the image.
  void adjustRegion(Region& region, Point origin) override;
  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                  const PixelBuffer& source) override;
  bool processSettings(rdr::InStream& in) override;

  static plat::IntParameter& qualityParam();

  static constexpr int32_t kBlock = 16;

 private:
  struct Impl;
  // Gives the library the output's free space, at least 512 bytes.
  void giveRoom();
  // Takes back what the library wrote, through the overflow stream if used.
  void takeOutput();

  std::unique_ptr<Impl> impl_;
  int protocolMajor_;
  bool noJfif_;
  int quality_ = -1;
};

}  // namespace rfb
