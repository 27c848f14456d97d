#pragma once

#include <cstdint>
#include <memory>

#include "plat/Point.h"
#include "rfb/ImageGetter.h"
#include "rfb/PixelFormat.h"

namespace rfb {
class ColourMap;
class PixelBuffer;
}  // namespace rfb

namespace qvutil {

// Resamples a source buffer to another size and, where asked, another
// format by exact area averaging in integers: each destination pixel is the
// mean of the source pixels under it, weighted by the overlap. Any
// rectangle of the scaled image can be asked for and comes out exactly as
// in the whole image. After changing the destination, call chooseKernel.
class Scaler : public rfb::ImageGetter {
 public:
  struct Coords {
    plat::Point srcSz;
    plat::Point dstSz;
  };
  // Channel sums of one destination column: red, green, blue, alpha.
  struct Accumulator {
    int32_t r;
    int32_t g;
    int32_t b;
    int32_t a;
  };
  // What a kernel works on. Strides count pixels; the origins are grid
  // positions: the source pointer's pixel at (sx * dstSz.x, sy * dstSz.y),
  // the destination's first pixel at (x * srcSz.x, y * srcSz.y).
  struct KernelArgs {
    plat::Point size;
    uint8_t* dst;
    int32_t dstStride;
    const rfb::PixelFormat* dstPf;
    const rfb::ColourMap* dstCm;
    const uint8_t* src;
    int32_t srcStride;
    const rfb::PixelFormat* srcPf;
    const rfb::ColourMap* srcCm;
    plat::Point srcOrigin;
    plat::Point dstOrigin;
    Coords coords;
    Accumulator* acc;
  };
  using Kernel = void (*)(const KernelArgs& args);

  Scaler();
  ~Scaler() override;
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // The source is not owned. usePf: the destination takes the source's
  // format and colour map. Chooses the kernel.
  void setSource(const rfb::PixelBuffer* source, bool usePf);
  const rfb::PixelBuffer* source() const { return source_; }

  // The owner sets the destination, then calls chooseKernel.
  void setDstSize(plat::Point size) { coords_.dstSz = size; }
  void setDstPf(const rfb::PixelFormat& pf) { dstPf_ = pf; }
  void setDstColourMap(const rfb::ColourMap* cm) { dstCm_ = cm; }
  void chooseKernel();

  // Writes the scaled pixels of r (destination coordinates) into dst.
  // Throws plat::Exception when the formats cannot be scaled.
  void getImage(void* dst, const rfb::Rect& r, int32_t dstStride = 0) const override;

  static Kernel kernelFor(const rfb::PixelFormat& src, const rfb::PixelFormat& dst);
  static bool canScale(const rfb::PixelFormat& src, const rfb::PixelFormat& dst) {
    return kernelFor(src, dst) != nullptr;
  }
  static void copyKernel(const KernelArgs& args);
  // "copy", "general 4 to 2", "fixed rgb888" and the like; for logs and tests.
  static const char* kernelName(Kernel kernel);

  const Coords& coords() const { return coords_; }
  const rfb::PixelFormat& dstPf() const { return dstPf_; }
  const rfb::ColourMap* dstColourMap() const { return dstCm_; }
  Kernel kernel() const { return kernel_; }
  int32_t accumulatorCount() const { return accCount_; }

 private:
  Coords coords_;
  std::unique_ptr<Accumulator[]> acc_;
  int32_t accCount_ = 0;
  const rfb::PixelBuffer* source_ = nullptr;
  rfb::PixelFormat dstPf_;
  const rfb::ColourMap* dstCm_ = nullptr;
  Kernel kernel_ = nullptr;
};

}  // namespace qvutil
