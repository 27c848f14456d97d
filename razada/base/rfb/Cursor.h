#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rfb/ManagedPixelBuffer.h"

namespace rfb {

class CursorWithMask;
class CursorWithAlpha;

// A cursor image whose rectangle has the hot spot at its origin: drawn at p,
// the hot spot lands on p.
class Cursor {
 public:
  virtual ~Cursor();

  virtual void draw(FullFramePixelBuffer& target, plat::Point p) const = 0;
  virtual std::unique_ptr<Cursor> clone() const = 0;
  virtual bool equals(const Cursor& other) const = 0;
  // One bit per pixel, set where the second of at most two opaque colours
  // lies; none for more colours.
  virtual std::optional<std::vector<uint8_t>> twoColourBitmap(Rgb* first, Rgb* second) const = 0;
  // Shrinks the image to its opaque pixels and the hot spot.
  virtual void crop() = 0;
  virtual void toMaskCursor(CursorWithMask& t) const = 0;
  virtual void toAlphaCursor(CursorWithAlpha& t) const = 0;

  const ManagedPixelBuffer& image() const { return image_; }
  ManagedPixelBuffer& image() { return image_; }
  const Rect& getRect() const { return image_.getRect(); }

 protected:
  Cursor() = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The image takes the rectangle's top-left corner, then its size.
  void setRect(const Rect& r);
  // Image coordinates of the hot spot pulled inside the image; answers the
  // rectangle of the opaque pixels and the hot spot.
  template <typename Opaque>
  Rect opaqueBounds(Opaque opaque);

  ManagedPixelBuffer image_;
};

// Opaque or transparent by a 1-bit mask, rows of (w + 7) / 8 bytes, most
// significant bit leftmost.
class CursorWithMask : public Cursor {
 public:
  CursorWithMask(const PixelFormat& pf, const ColourMap* cm, const Rect& r);
  ~CursorWithMask() override;

  void draw(FullFramePixelBuffer& target, plat::Point p) const override;
  std::unique_ptr<Cursor> clone() const override;
  bool equals(const Cursor& other) const override;
  std::optional<std::vector<uint8_t>> twoColourBitmap(Rgb* first, Rgb* second) const override;
  void crop() override;
  void toMaskCursor(CursorWithMask& t) const override;
  void toAlphaCursor(CursorWithAlpha& t) const override;

  // The mask array grows when the new size needs more; it is never cleared here.
  void resize(const Rect& r);
  // Rings the opaque shape with one pixel of this value, inside the rectangle.
  void addOutline(uint32_t pixel);

  uint8_t* mask() { return mask_.get(); }
  const uint8_t* mask() const { return mask_.get(); }
  int32_t maskRowBytes() const { return (getRect().width() + 7) / 8; }
  int64_t maskBytes() const { return int64_t(maskRowBytes()) * getRect().height(); }
  bool isOpaque(int32_t x, int32_t y) const;  // image coordinates from 0

  // A 5 x 5 dot: white ring, black middle.
  static const CursorWithMask& dotCursor();
  // 1 x 1, transparent.
  static const CursorWithMask& emptyCursor();

 private:
  friend class CursorWithAlpha;

  std::unique_ptr<uint8_t[]> mask_;
  int64_t maskCapacity_ = 0;
};

// Pixels with alpha; drawn by blending over the target.
class CursorWithAlpha : public Cursor {
 public:
  CursorWithAlpha(const PixelFormat& pf, const Rect& r);
  ~CursorWithAlpha() override;

  void draw(FullFramePixelBuffer& target, plat::Point p) const override;
  std::unique_ptr<Cursor> clone() const override;
  bool equals(const Cursor& other) const override;
  std::optional<std::vector<uint8_t>> twoColourBitmap(Rgb* first, Rgb* second) const override;
  void crop() override;
  void toMaskCursor(CursorWithMask& t) const override;
  void toAlphaCursor(CursorWithAlpha& t) const override;

  // In cursor coordinates.
  Rgba getPixelRGBA(plat::Point p) const;

  // Alpha above this counts as opaque in a mask cursor.
  int32_t threshold = 128;

 private:
  friend class CursorWithMask;
};

}  // namespace rfb
