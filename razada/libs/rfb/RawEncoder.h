#pragma once

#include "rfb/Encoder.h"

namespace rfb {

// Encoding 0: the pixels as they are, row by row in the client's format.
// Every viewer can read it, so it is what a viewer gets that offers nothing
// else this server encodes.
class RawEncoder : public Encoder {
 public:
  using Encoder::Encoder;
  ~RawEncoder() override;

  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                  const PixelBuffer& source) override;
};

}  // namespace rfb
