/*
 * Computes window rectangles as plain arithmetic on doubles and reads number lists from channel
 * values. The functions keep no state and return new values. Only the coordinate conversions and
 * the resize depend on the frame origin; centring, fitting and clamping take the area's y as its
 * smallest edge. Rounding to whole pixels is a separate step, so fractions survive until then.
 */
#include "WindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace orrin {

Rect toInterface(const Rect& frame, double firstScreenHeight, FrameOrigin origin) {
  if (origin == FrameOrigin::kTopLeft) return frame;
  // A bottom-left frame's y is its lower edge, so the height comes off too: on an 800 high screen,
  // y 100 and height 300 give 400.
  return {frame.x, firstScreenHeight - frame.y - frame.height, frame.width, frame.height};
}

Rect toFrame(const Rect& rect, double firstScreenHeight, FrameOrigin origin) {
  // The flip is its own inverse.
  return toInterface(rect, firstScreenHeight, origin);
}

Rect resizedKeepingTop(const Rect& frame, double width, double height, FrameOrigin origin) {
  if (origin == FrameOrigin::kTopLeft) return {frame.x, frame.y, width, height};
  // With y at the bottom, the top edge is y + height: shrinking 300 to 200 at y 100 moves y to
  // 200, and the top stays at 400.
  return {frame.x, frame.y + (frame.height - height), width, height};
}

Rect centredOn(const Rect& area, double width, double height) {
  double x = area.x + std::max(0.0, (area.width - width) / 2);
  double y = area.y + std::max(0.0, (area.height - height) / 2);
  return {x, y, width, height};
}

Rect fittedSize(const Rect& area, double width, double height, double decorationWidth,
                double decorationHeight) {
  double w = std::min(width, area.width - decorationWidth);
  double h = std::min(height, area.height - decorationHeight);
  return {0, 0, std::max(w, 1.0), std::max(h, 1.0)};
}

Rect keptInside(const Rect& area, const Rect& outer) {
  // The far edges are clamped first and the near ones last, so the near ones win: 1400 wide on an
  // area of 0 to 1280 gives x -120, then 0.
  double x = std::min(outer.x, area.x + area.width - outer.width);
  double y = std::min(outer.y, area.y + area.height - outer.height);
  return {std::max(x, area.x), std::max(y, area.y), outer.width, outer.height};
}

Rect unionOf(const std::vector<Rect>& rects) {
  bool any = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (const Rect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    // The first non-empty rectangle replaces the zeros; merging with them would stretch the union
    // to the origin.
    if (!any) {
      x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height;
      any = true;
      continue;
    }
    x1 = std::min(x1, r.x);
    y1 = std::min(y1, r.y);
    x2 = std::max(x2, r.x + r.width);
    y2 = std::max(y2, r.y + r.height);
  }
  return {x1, y1, x2 - x1, y2 - y1};
}

double firstScreenHeight(const std::vector<Rect>& screens) {
  for (const Rect& r : screens)
    if (r.x == 0 && r.y == 0) return r.height;
  return 0;
}

int toPixels(double v) {
  constexpr double kLimit = 1 << 24;
  // NaN passes through clamp unchanged, so it is caught first; infinities end at the limit, which
  // fits an int.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kLimit, kLimit)));
}

std::optional<std::vector<double>> numbers(const ztw::DataTypesVariant& value, size_t count) {
  using V = ztw::DataTypesVariant;
  std::vector<double> out;
  switch (value.kind()) {
    case V::kDoubleList:
      out = value.getDoubleList();
      break;
    case V::kFloatList:
      out.assign(value.getFloatList().begin(), value.getFloatList().end());
      break;
    case V::kInt32List:
      out.assign(value.getInt32List().begin(), value.getInt32List().end());
      break;
    case V::kInt64List:
      for (int64_t v : value.getInt64List()) out.push_back(static_cast<double>(v));
      break;
    case V::kList:
      for (const V& v : value.getList()) {
        if (v.kind() == V::kDouble)
          out.push_back(v.getDouble());
        else if (v.kind() == V::kInt32)
          out.push_back(v.getInt32());
        else if (v.kind() == V::kInt64)
          out.push_back(static_cast<double>(v.getInt64()));
        else
          return std::nullopt;
      }
      break;
    default:
      return std::nullopt;
  }
  // Extra numbers are kept, and they must be finite too.
  if (out.size() < count) return std::nullopt;
  for (double v : out)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

}  // namespace orrin
