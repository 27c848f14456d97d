#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/MBuf.h"

namespace rfbenc {

// What the tile analysis hands the filter: the tile's pixels (replaced by
// the filtered ones) and the scratch the filter writes its candidates into.
struct XrleTileState {
  uint8_t* pixels = nullptr;
  plat::MBuf chromaBuf;
  plat::MBuf gradientBuf;
};

// The reversible byte filters of the XRLE tile format. A filter byte holds
// a spatial code in bits 0-2 and the colour filter CHROMA_G in bit 4; bit 3
// means nothing. Positions are the byte positions of red, green, blue and
// the spare byte inside a 4-byte pixel, -1 where there is none.
class XrleFilterTile {
 public:
  enum : uint8_t { NONE = 0, LEFT = 1, UP = 2, GRADIENT = 3, CHROMA_G = 0x10 };

  // Chooses the cheapest filter for the tile at state.pixels, applies it
  // and answers its byte; state.pixels then designates the filtered pixels
  // (the tile itself or one of the scratch buffers).
  static uint8_t filter(int w, int h, int bytespp, XrleTileState& state, int redPos, int greenPos,
                        int bluePos, int sparePos);
  // Undoes filter in place. A bad filter byte, or CHROMA_G on a tile that
  // cannot carry it, throws plat::ProtocolError.
  static void unfilter(uint8_t filter, uint8_t* tile, int w, int h, int bytespp, int redPos,
                       int greenPos, int bluePos, int sparePos);

  // The sum of the bytes' magnitudes read as signed 8-bit values.
  static uint32_t cost(const uint8_t* p, size_t n);
};

// Rows 1 and on of the inverse GRADIENT for 4-byte pixels, one pixel at a
// time in 16-bit lanes (SSE2).
void xrleUnfilterGradientRows4(uint8_t* tile, int w, int h);

}  // namespace rfbenc
