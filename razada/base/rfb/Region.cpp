#include "rfb/Region.h"

#include <algorithm>
#include <utility>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfb {

Region::Region() : rgn_{RgnRect(), &Xregion::emptyData} {}

Region::Region(const Rect& r) : rgn_{RgnRect(r), nullptr} {
  if (rgn_.extents.isEmpty()) {
    rgn_.extents.x2 = rgn_.extents.x1;
    rgn_.extents.y2 = rgn_.extents.y1;
    rgn_.data = &Xregion::emptyData;
  }
}

Region::Region(const Region& other) : Region() { Xregion::regionCopy(&rgn_, other.rec()); }

Region::Region(Region&& other) noexcept : rgn_(other.rgn_) {
  other.rgn_ = {RgnRect(), &Xregion::emptyData};
}

Region::~Region() { Xregion::regionUninit(&rgn_); }

Region& Region::operator=(const Region& other) {
  Xregion::regionCopy(&rgn_, other.rec());
  return *this;
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    Xregion::freeData(&rgn_);
    rgn_ = other.rgn_;
    other.rgn_ = {RgnRect(), &Xregion::emptyData};
  }
  return *this;
}

void Region::swap(Region& other) noexcept { std::swap(rgn_, other.rgn_); }

void Region::clear() {
  rgn_.extents.x2 = rgn_.extents.x1;
  rgn_.extents.y2 = rgn_.extents.y1;
  if (Xregion::isOwned(&rgn_))
    rgn_.data->count = 0;
  else
    rgn_.data = &Xregion::emptyData;
}

bool Region::assignUnion(const Region& other) {
  return Xregion::regionUnion(&rgn_, &rgn_, other.rec());
}
bool Region::assignIntersect(const Region& other) {
  return Xregion::regionIntersect(&rgn_, &rgn_, other.rec());
}
bool Region::assignSubtract(const Region& other) {
  return Xregion::regionSubtract(&rgn_, &rgn_, other.rec());
}
bool Region::setUnion(const Region& a, const Region& b) {
  return Xregion::regionUnion(&rgn_, a.rec(), b.rec());
}
bool Region::setIntersect(const Region& a, const Region& b) {
  return Xregion::regionIntersect(&rgn_, a.rec(), b.rec());
}
bool Region::setSubtract(const Region& a, const Region& b) {
  return Xregion::regionSubtract(&rgn_, a.rec(), b.rec());
}

Region Region::build(int64_t count, const Rect* rects) {
  if (count == 1) return Region(rects[0]);
  if (count <= 0) return Region();
  int64_t half = count / 2;
  Region a = build(half, rects);
  Region b = build(count - half, rects + half);
  a.assignUnion(b);
  return a;
}

void Region::addRects(int64_t count, const Rect* rects) {
  if (count <= 0) return;
  Region built = build(count, rects);
  if (isEmpty() && isValid())
    *this = std::move(built);
  else
    assignUnion(built);
}

void Region::setBoxes(const RgnRect& extents, int64_t n, const RgnRect* boxes) {
  PLAT_ASSERT(n >= 0);
  if (n == 0) {
    clear();
    return;
  }
  if (n == 1) {
    Xregion::regionUninit(&rgn_);
    rgn_.extents = extents;
    return;
  }
  if (!Xregion::isOwned(&rgn_) || rgn_.data->capacity < n) {
    Xregion::freeData(&rgn_);
    rgn_.data = Xregion::regionAllocData(n);
  }
  rgn_.data->count = n;
  rgn_.extents = extents;
  std::copy(boxes, boxes + n, Xregion::boxes(rgn_.data));
}

namespace {

int64_t floorMod(int64_t a, int64_t n) {
  int64_t m = a % n;
  return m < 0 ? m + n : m;
}

RgnRect alignBox(const RgnRect& b, plat::Point step, plat::Point origin) {
  auto down = [](int64_t v, int64_t s, int64_t o) { return v - floorMod(v - o, s); };
  auto up = [](int64_t v, int64_t s, int64_t o) {
    int64_t t = v + s - 1;
    return t - floorMod(t - o, s);
  };
  return RgnRect(RgnRect::clamp16(down(b.x1, step.x, origin.x)),
                 RgnRect::clamp16(down(b.y1, step.y, origin.y)),
                 RgnRect::clamp16(up(b.x2, step.x, origin.x)),
                 RgnRect::clamp16(up(b.y2, step.y, origin.y)));
}

}  // namespace

Region Region::buildAligned(const RgnRect* boxes, int64_t count, plat::Point step,
                            plat::Point origin) {
  if (count <= 0) return Region();
  if (count == 1) return Region(Rect(alignBox(boxes[0], step, origin)));
  int64_t half = count / 2;
  Region a = buildAligned(boxes, half, step, origin);
  Region b = buildAligned(boxes + half, count - half, step, origin);
  a.assignUnion(b);
  return a;
}

Region Region::alignedToGrid(const Region& source, plat::Point step, plat::Point origin) {
  PLAT_ASSERT(step.x != 0 && step.y != 0);
  if (source.isEmpty()) return Region();
  return buildAligned(source.rects(), source.numRects(), step, origin);
}

namespace {

// Banded as the writer produces it: non-empty boxes sorted into bands of
// equal rows that do not overlap, boxes of a band apart from each other, and
// the extents the bounding box of them all.
bool isBanded(const RgnRect& extents, const RgnRect* b, int64_t n) {
  RgnRect bound = b[0];
  for (int64_t i = 0; i < n; i++) {
    if (b[i].isEmpty()) return false;
    if (i > 0) {
      const RgnRect& p = b[i - 1];
      if (b[i].y1 == p.y1) {
        if (b[i].y2 != p.y2 || b[i].x1 <= p.x2) return false;
      } else if (b[i].y1 < p.y2) {
        return false;
      }
    }
    bound.x1 = std::min(bound.x1, b[i].x1);
    bound.x2 = std::max(bound.x2, b[i].x2);
  }
  bound.y2 = b[n - 1].y2;
  return bound == extents;
}

}  // namespace

void Region::read(rdr::InStream& is, int32_t& progress) {
  if (progress < 0) {
    uint16_t count = is.readU16();
    RgnRect e;
    e.read(is);
    is.setCheckpoint();
    if (count < 2) {
      Xregion::regionUninit(&rgn_);
      rgn_.extents = e;
      if (e.isEmpty()) {
        rgn_.extents.x2 = e.x1;
        rgn_.extents.y2 = e.y1;
        rgn_.data = &Xregion::emptyData;
      }
      return;
    }
    progress = 0;
    if (!Xregion::isOwned(&rgn_) || rgn_.data->capacity < count) {
      Xregion::freeData(&rgn_);
      rgn_.data = Xregion::regionAllocData(count);
    }
    rgn_.extents = e;
    // Boxes not read yet hold zeros, never old or uninitialised memory.
    std::fill_n(Xregion::boxes(rgn_.data), count, RgnRect());
    rgn_.data->count = count;
  }
  RgnRect* boxes = Xregion::boxes(rgn_.data);
  while (progress < rgn_.data->count) {
    boxes[progress].read(is);
    is.setCheckpoint();
    progress++;
  }
  progress = -1;
  if (!isBanded(rgn_.extents, boxes, rgn_.data->count)) {
    clear();
    throw PLAT_PROTOCOL_ERROR("bad region");
  }
}

void Region::write(rdr::OutStream& os) const {
  int64_t n = isEmpty() ? 0 : numRects();
  if (n > UINT16_MAX)
    throw plat::Exception(1, "Region of %lld boxes is too complex to send", (long long)n);
  os.writeU16(uint16_t(n));
  rgn_.extents.write(os);
  if (n < 2) return;
  const RgnRect* b = rects();
  for (int64_t i = 0; i < n; i++) b[i].write(os);
}

plat::DString Region::print() const {
  int64_t n = isEmpty() ? 0 : numRects();
  const RgnRect& e = rgn_.extents;
  plat::DString s("num rects %3lld extents %d,%d to %d,%d\n", (long long)n, e.x1, e.y1, e.x2, e.y2);
  const RgnRect* b = rects();
  for (int64_t i = 0; i < n; i++) s.appendf("    rect %s\n", Rect(b[i]).text().c_str());
  return s;
}

Region::TileIter::TileIter(const Region& region, int32_t maxArea, int32_t multipleOf)
    : cur_(region.rects()),
      end_(region.isEmpty() ? region.rects() : region.rects() + region.numRects()),
      maxArea_(maxArea),
      multipleOf_(multipleOf) {
  startBox();
}

void Region::TileIter::startBox() {
  if (cur_ == end_) return;
  box_ = Rect(*cur_);
  pos_ = box_.tl;
  int32_t w = box_.width(), h = box_.height();
  if (int64_t(w) * h >= maxArea_) {
    const int32_t multipleOf = multipleOf_;
    PLAT_ASSERT(multipleOf > 0);
    tileH_ = multipleOf;
    tileW_ = maxArea_ / multipleOf / multipleOf * multipleOf;
    if (tileW_ > w) {
      tileW_ = w;
      tileH_ = maxArea_ / w / multipleOf * multipleOf;
    }
    // A caller's area below multipleOf squared still makes progress.
    tileW_ = std::max(tileW_, 1);
    tileH_ = std::max(tileH_, 1);
  } else {
    tileW_ = w;
    tileH_ = h;
  }
}

Rect Region::TileIter::tile() const {
  return Rect(pos_.x, pos_.y, std::min(pos_.x + tileW_, box_.br.x),
              std::min(pos_.y + tileH_, box_.br.y));
}

void Region::TileIter::next() {
  pos_.x += tileW_;
  if (pos_.x >= box_.br.x) {
    pos_.x = box_.tl.x;
    pos_.y += tileH_;
    if (pos_.y >= box_.br.y) {
      cur_++;
      startBox();
    }
  }
}

}  // namespace rfb
