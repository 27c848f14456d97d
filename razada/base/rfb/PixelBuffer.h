#pragma once

#include <cstdint>

#include "rfb/ImageGetter.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace rfb {

class ColourMap;
class FullFramePixelBuffer;
class Region;

// A per-pixel operation on premultiplied colours: d = s op d.
using PixelOp = void (*)(const Rgba& s, Rgba& d);

// A readable rectangle of pixels in one format, perhaps with a colour map.
// The rectangle need not start at the origin.
class PixelBuffer : public ImageGetter {
 public:
  ~PixelBuffer() override;

  void getImage(void* dst, const Rect& r, int32_t dstStride = 0) const override;
  virtual const ColourMap* getColourMap() const { return colourMap_; }
  // Pixels of r, which must lie inside the buffer, and the row distance in
  // pixels. Valid until the buffer next changes.
  virtual const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const = 0;
  // Refreshes the region from whatever feeds the buffer.
  virtual void grabRegion(const Region& region) {}

  const PixelFormat& getPf() const { return format_; }
  const Rect& getRect() const { return rect_; }
  int32_t width() const { return rect_.width(); }
  int32_t height() const { return rect_.height(); }

  uint32_t pixelFromRGB(const Rgb& colour) const {
    return format_.pixelFromRGB(colour, getColourMap());
  }
  // Refreshes the whole buffer through grabRegion.
  void grabRect();

  // Copies the source pixels starting at srcPos into dstRect of dst,
  // converting formats and combining them with op.
  void copyRectTo(plat::Point srcPos, FullFramePixelBuffer& dst, const Rect& dstRect,
                  PixelOp op) const;
  // Copies every box of the region (moved by srcOffset in this buffer) in
  // chunks of at most chunk pixels; both buffers share one format.
  void copyRegionTo(plat::Point srcOffset, FullFramePixelBuffer& dst, const Region& region,
                    plat::Point chunk) const;

 protected:
  PixelBuffer() = default;
  PixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm)
      : format_(pf), rect_(rect), colourMap_(cm) {}
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  PixelFormat format_;
  Rect rect_;
  const ColourMap* colourMap_ = nullptr;
};

// A buffer that also gives write access.
class WritablePixelBuffer : public PixelBuffer {
 public:
  // As getPixelsR, for writing.
  virtual uint8_t* getPixelsRW(const Rect& r, int32_t* stride) = 0;

 protected:
  using PixelBuffer::PixelBuffer;
};

}  // namespace rfb
