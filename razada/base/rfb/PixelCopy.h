#pragma once

#include <cstdint>

#include "plat/Point.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Rgba.h"

namespace rfb {

// Per-pixel operations on premultiplied colours (d = s op d), without clamping.
void pixelOpCopy(const Rgba& s, Rgba& d);
void pixelOpOver(const Rgba& s, Rgba& d);
void pixelOpGrey(const Rgba& s, Rgba& d);
void pixelOpGreyOver(const Rgba& s, Rgba& d);
void pixelOpPremultiply(const Rgba& s, Rgba& d);
void pixelOpUnpremultiply(const Rgba& s, Rgba& d);
void pixelOpHalfOver(const Rgba& s, Rgba& d);

// Copies size.y rows of size.x pixels; strides in pixels, 0 meaning the width.
// The two areas must not overlap.
void copyRows(const uint8_t* src, uint8_t* dst, plat::Point size, int bytesPerPixel,
              int32_t srcStride, int32_t dstStride);
// As copyRows, turning the image: 1 a quarter turn clockwise, 2 a half
// turn, 3 a quarter turn counter-clockwise. size is the destination's.
void copyRowsRotated(const uint8_t* src, uint8_t* dst, plat::Point size, int bytesPerPixel,
                     int32_t srcStride, int32_t dstStride, int rotation);

// Which implementations the pixel routines may use: the plain per-pixel
// form only, table-driven shortcuts, or SIMD as well (the default). Every
// level gives the same bytes; tests and benchmarks compare them.
enum class PixelPaths { kPlain, kScalar, kVector };
void setPixelPaths(PixelPaths paths);
PixelPaths pixelPaths();

}  // namespace rfb
