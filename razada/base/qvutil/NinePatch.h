#pragma once

#include <cstdint>

#include "rfb/PixelBuffer.h"

namespace rfb {
class FullFramePixelBuffer;
}

namespace qvutil {

// The unscaled border widths of a nine-patch image.
struct Insets {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Stretches srcRect of src onto destRect of dest (box filter) with op.
void drawScaled(const rfb::PixelBuffer& src, const rfb::Rect& srcRect,
                rfb::FullFramePixelBuffer& dest, const rfb::Rect& destRect, rfb::PixelOp op);
// Stretches the whole of src to destRect keeping its corners unscaled; the
// edges stretch along their length and the centre both ways.
void drawNinePatch(const Insets& insets, const rfb::PixelBuffer& src,
                   rfb::FullFramePixelBuffer& dest, const rfb::Rect& destRect, rfb::PixelOp op);

}  // namespace qvutil
