#pragma once

#include <cstdint>
#include <vector>

#include "plat/Point.h"
#include "rfb/Rgba.h"

namespace rfb {

class PixelBuffer;

// Turns a frame into 8-bit Y, Cb and Cr planes, chroma averaged over blocks:
// BT.601's matrix over the full range 0-255, as JPEG's.
class ColorConverter {
 public:
  // Strides in bytes. Y has one sample per pixel, Cb and Cr one per block.
  struct Planes {
    uint8_t* y = nullptr;
    int32_t yStride = 0;
    uint8_t* cb = nullptr;
    int32_t cbStride = 0;
    uint8_t* cr = nullptr;
    int32_t crStride = 0;
  };

  // Sampling kind 0: 2x2 blocks, 1: 2x1, 2: 4x2, 3: 1x1.
  explicit ColorConverter(int kind);
  virtual ~ColorConverter();

  plat::Point blockSize() const { return plat::Point(int32_t(blockW_), int32_t(blockH_)); }
  plat::Point size() const { return plat::Point(int32_t(width_), int32_t(height_)); }
  // Each dimension rounded down to a whole number of blocks.
  plat::Point alignSize(plat::Point size) const;
  plat::Point setSize(plat::Point size);

  // Writes the frame into planes large enough for it. Blocks the source
  // does not cover completely come out black (Y 0, Cb and Cr 128). Sources
  // of other than 8, 16, 24 or 32 bpp are ignored.
  void convert(const PixelBuffer& source, const Planes& planes);

  // Whether 2x2 blocks may take the AVX-512 VNNI path where the processor
  // has it (the default); tests turn it off to check the AVX2 path too.
  static void allowVnni(bool allowed);

  // The shared forward table: eight sections of 256 entries.
  static const int32_t* table();
  // The shared inverse table: Cr to red, Cb to blue, Cr to green, Cb to green.
  static const int32_t* inverseTable();

 private:
  template <int B>
  void convertPixels(const PixelBuffer& source, const Planes& planes, plat::Point covered);
  void writeBlock(const Planes& planes, uint32_t x, uint32_t y);
  void convertDirect32(const PixelBuffer& source, const Planes& planes, plat::Point covered);

  uint32_t blockW_;
  uint32_t blockH_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<Rgb> colours_;
  // Per-pixel chroma of the current block row (Cb then Cr).
  std::vector<uint16_t> chroma_;
};

}  // namespace rfb
