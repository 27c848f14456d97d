#pragma once

#include "qvutil/Scaler.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelBuffer.h"

namespace qvutil {

// A read-only view of a source buffer at another size and perhaps another
// format. Scaled pixels are kept in a buffer of its own and recomputed only
// where grabRegion says; with the source's size and format it keeps nothing
// and hands out the source's memory. The source must outlive the view.
class ScaledPixelBuffer : public rfb::PixelBuffer {
 public:
  ScaledPixelBuffer(rfb::PixelBuffer* source, plat::Point size, const rfb::PixelFormat& pf,
                    const rfb::ColourMap* cm, bool grabNow);
  // In the source's format and colour map.
  ScaledPixelBuffer(rfb::PixelBuffer* source, plat::Point size, bool grabNow);
  ~ScaledPixelBuffer() override;

  // A new size or format leaves the scaled pixels black until the next refresh.
  void setSize(plat::Point size);
  // Places the view's top-left; its size stays.
  void moveTo(plat::Point tl);
  void setPF(const rfb::PixelFormat& pf, const rfb::ColourMap* cm);
  // Without a size of its own yet (or while passing through), the view
  // takes the source's size.
  void setSource(rfb::PixelBuffer* source, bool usePf);

  const uint8_t* getPixelsR(const rfb::Rect& r, int32_t* stride) const override;
  // Rescales the bounding rectangle of the region, in this buffer's
  // coordinates, after passing the source area under it on to the source.
  void grabRegion(const rfb::Region& region) override;

  bool passesThrough() const;
  const Scaler& scaler() const { return scaler_; }

 private:
  void sizeMember();

  rfb::PixelBuffer* source_ = nullptr;
  mutable rfb::ManagedPixelBuffer scaled_;
  Scaler scaler_;
};

}  // namespace qvutil
