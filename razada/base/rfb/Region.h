#pragma once

#include <cstdint>

#include "Xregion/Xregion.h"
#include "plat/DString.h"
#include "plat/Point.h"
#include "rfb/Rect.h"
#include "rfb/RgnRect.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

// A set of pixels held as banded 16-bit boxes. Rectangles entering a region
// are clamped to the 16-bit plane.
class Region {
 public:
  Region();
  explicit Region(const Rect& r);
  Region(const Region& other);
  Region(Region&& other) noexcept;
  ~Region();

  Region& operator=(const Region& other);
  Region& operator=(Region&& other) noexcept;
  void swap(Region& other) noexcept;

  void clear();
  // this = this op other. False when the result could not be stored; the
  // region is then invalid (and empty).
  bool assignUnion(const Region& other);
  bool assignUnion(const Rect& r) { return assignUnion(Region(r)); }
  bool assignIntersect(const Region& other);
  bool assignSubtract(const Region& other);
  // this = a op b.
  bool setUnion(const Region& a, const Region& b);
  bool setIntersect(const Region& a, const Region& b);
  bool setSubtract(const Region& a, const Region& b);

  bool isEmpty() const { return Xregion::isEmpty(&rgn_); }
  bool isValid() const { return !Xregion::isBroken(&rgn_); }
  int64_t numRects() const { return Xregion::numRects(&rgn_); }
  // The boxes, bands from top to bottom, each band left to right.
  const RgnRect* rects() const { return Xregion::rects(&rgn_); }
  const RgnRect* begin() const { return rects(); }
  const RgnRect* end() const { return rects() + numRects(); }
  const RgnRect& extents() const { return rgn_.extents; }
  Rect boundingRect() const { return Rect(rgn_.extents); }

  void translate(int32_t dx, int32_t dy) { Xregion::translateRegion(&rgn_, dx, dy); }
  bool containsPoint(int32_t x, int32_t y, RgnRect* box = nullptr) const {
    return Xregion::pointInRegion(&rgn_, x, y, box);
  }
  // Xregion::kRectOut, kRectIn or kRectPart.
  int rectIn(const RgnRect& box) const { return Xregion::rectIn(&rgn_, box); }
  bool operator==(const Region& other) const { return Xregion::regionEqual(&rgn_, &other.rgn_); }

  // Unites a list of rectangles, merged pairwise.
  void addRects(int64_t count, const Rect* rects);
  // Replaces the contents with banded boxes and their extents that the caller vouches for.
  void setBoxes(const RgnRect& extents, int64_t n, const RgnRect* boxes);

  // Covers the source with every box rounded outwards to a grid.
  static Region alignedToGrid(const Region& source, plat::Point step, plat::Point origin);

  // Wire form: u16 count, the extents, and the boxes when there are two or
  // more. read resumes after BlockException: progress starts at -1 and is
  // kept by the caller between attempts. A box list that is not banded as
  // written by write is refused with a protocol error.
  void read(rdr::InStream& is, int32_t& progress);
  void write(rdr::OutStream& os) const;

  plat::DString print() const;

  // Cuts the boxes into tiles of at most maxArea pixels whose sides are
  // multiples of multipleOf where a box has to be cut.
  class TileIter {
   public:
    TileIter(const Region& region, int32_t maxArea, int32_t multipleOf);
    bool done() const { return cur_ == end_; }
    Rect tile() const;
    void next();

   private:
    void startBox();

    const RgnRect* cur_;
    const RgnRect* end_;
    int32_t maxArea_;
    int32_t multipleOf_;
    Rect box_;
    plat::Point pos_;
    int32_t tileW_ = 0;
    int32_t tileH_ = 0;
  };

 private:
  static Region build(int64_t count, const Rect* rects);
  static Region buildAligned(const RgnRect* boxes, int64_t count, plat::Point step,
                             plat::Point origin);
  Xregion::RegionRec* rec() const { return const_cast<Xregion::RegionRec*>(&rgn_); }

  Xregion::RegionRec rgn_;
};

}  // namespace rfb
