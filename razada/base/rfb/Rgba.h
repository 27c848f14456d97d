#pragma once

#include <cstdint>

namespace rfb {

// A colour, each channel normally 0..255. Blending treats an Rgba as
// premultiplied by its alpha.
struct Rgb {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rgba {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  int32_t a = 0;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Rounds x / 255 to the nearest integer for the x >= 0 the pixel code uses.
constexpr int32_t div255(int32_t x) { return (x + 127) / 255; }

}  // namespace rfb
