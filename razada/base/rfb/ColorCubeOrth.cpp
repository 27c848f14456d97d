#include "rfb/ColorCubeOrth.h"

namespace rfb {

namespace {

inline int32_t levelToChannel(uint32_t l, uint32_t n) {
  return n <= 1 ? 0 : int32_t((l * 255 + (n - 1) / 2) / (n - 1));
}

// Channels outside 0..255 are clamped so that the index stays in the cube.
inline uint32_t channelToLevel(int32_t c, uint32_t n) {
  if (n <= 1) return 0;
  uint32_t v = c < 0 ? 0 : c > 255 ? 255 : uint32_t(c);
  return (v * (n - 1) + 127) / 255;
}

}  // namespace

void ColorCubeOrth::lookup(int32_t index, Rgb* colour) const {
  if (index < 0 || index >= size()) return;
  uint32_t i = uint32_t(index);
  uint32_t b = i % nBlue_, t = i / nBlue_;
  uint32_t g = t % nGreen_, r = t / nGreen_;
  colour->r = levelToChannel(r, nRed_);
  colour->g = levelToChannel(g, nGreen_);
  colour->b = levelToChannel(b, nBlue_);
}

int32_t ColorCubeOrth::findColour(const Rgb& colour) const {
  if (size() == 0) return 0;
  uint32_t r = channelToLevel(colour.r, nRed_), g = channelToLevel(colour.g, nGreen_),
           b = channelToLevel(colour.b, nBlue_);
  return int32_t((r * nGreen_ + g) * nBlue_ + b);
}

}  // namespace rfb
