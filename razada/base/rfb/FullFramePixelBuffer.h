#pragma once

#include <cstddef>

#include "rfb/PixelBuffer.h"

namespace rfb {

// A buffer over memory owned elsewhere, rows stride pixels apart. Every
// writing operation clips to the buffer first.
class FullFramePixelBuffer : public WritablePixelBuffer {
 public:
  // stride 0 means the rectangle's width.
  FullFramePixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm, uint8_t* data,
                       int32_t stride = 0);
  // Shares the source's memory for the part of r inside it; r's top-left
  // becomes this buffer's origin.
  FullFramePixelBuffer(WritablePixelBuffer& src, const Rect& r);
  ~FullFramePixelBuffer() override;

  const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const override;
  uint8_t* getPixelsRW(const Rect& r, int32_t* stride) override;

  int32_t getStride() const { return stride_; }

  // The point must lie inside the buffer.
  uint32_t getPixel(plat::Point p) const;
  void setPixel(plat::Point p, uint32_t pixel);

  void fillRect(const Rect& r, uint32_t pixel);
  void drawOutline(const Rect& r, uint32_t pixel, int32_t thickness);
  // Draws from p1 up to, not including, p2.
  void drawLine(plat::Point p1, plat::Point p2, uint32_t pixel);
  void drawRoundedRect(const Rect& r, int32_t radius, uint32_t pixel);
  void invertRect(const Rect& r, uint32_t value);
  void fillGradient(const Rect& r, const Rgb& top, const Rgb& bottom);
  // src holds r in this buffer's format, rows srcStride pixels apart (0: r's width).
  void imageRect(const Rect& r, const void* src, int32_t srcStride = 0);
  // As imageRect where the mask bit (one per pixel, most significant first)
  // is set. maskRowBytes 0 means (r's width + 7) / 8.
  void maskRect(const Rect& r, const void* src, const uint8_t* mask, int32_t srcStride = 0,
                int32_t maskRowBytes = 0, int32_t bitOffset = 0);
  void fillMaskedRect(const Rect& r, uint32_t pixel, const uint8_t* mask, int32_t maskRowBytes = 0,
                      int32_t bitOffset = 0);
  // Moves the pixels at p - delta to p for p in d, overlap-safe.
  void copyRect(const Rect& d, plat::Point delta);
  void copyRegion(const Region& region, plat::Point delta);
  // Blends the colour (premultiplied) through one coverage byte per pixel.
  void blendColourMask(const Rect& r, const Rgba& colour, const uint8_t* mask,
                       int32_t maskStride = 0);

 protected:
  FullFramePixelBuffer() = default;
  FullFramePixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm)
      : WritablePixelBuffer(pf, rect, cm) {}

  uint8_t* data_ = nullptr;
  int32_t stride_ = 0;

 private:
  uint8_t* pixelAddress(uint8_t* base, const Rect& within, int32_t x, int32_t y) const;
};

// A full-frame buffer whose format, size and colour map can change.
class ConfigurablePixelBuffer : public FullFramePixelBuffer {
 public:
  virtual void setPF(const PixelFormat& pf) = 0;
  virtual void setSize(plat::Point size) = 0;
  virtual void setColourMap(const ColourMap* cm) { colourMap_ = cm; }

 protected:
  using FullFramePixelBuffer::FullFramePixelBuffer;
};

}  // namespace rfb
