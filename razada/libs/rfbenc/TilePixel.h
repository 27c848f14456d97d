#pragma once

#include <cstdint>

#include "rfb/PixelFormat.h"

namespace rfb {

// How the pixels of the run-length tile encodings are carried: the
// compressed pixel (CPIXEL) size and where it sits in the tile's pixels.
enum class TilePixelKind {
  k8,         // 1 byte
  k16,        // 2 bytes
  k32,        // 4 bytes
  k32First3,  // 3 bytes: the first three bytes of a 4-byte pixel, the fourth 0
  k32Last3,   // 3 bytes: the last three bytes of a 4-byte pixel, the first 0
  kNone,      // not decoded
};

TilePixelKind tilePixelKind(const PixelFormat& pf);
// The size of a compressed pixel (0 for kNone).
int cpixelBytes(TilePixelKind kind);
// Bytes per pixel of the tile buffer (0 for kNone).
int tileBytesPerPixel(TilePixelKind kind);

// The byte positions of red, green, blue and the spare byte inside a tile
// pixel, -1 where there is none.
struct ChannelPositions {
  int red = -1;
  int green = -1;
  int blue = -1;
  int spare = -1;
};
ChannelPositions channelPositions(const PixelFormat& pf, TilePixelKind kind);

}  // namespace rfb
