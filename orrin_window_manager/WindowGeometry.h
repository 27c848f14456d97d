#pragma once

#include <optional>
#include <vector>

#include "zitherWrapper/DataTypesVariant.h"

// Window geometry between the interface, which counts from the top-left
// corner of the first screen with y growing downwards, and the windowing
// system's frames.
namespace orrin {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// Where the windowing system puts the origin of its frames: X11 counts from
// the top left like the interface, AppKit from the bottom left.
enum class FrameOrigin { kTopLeft, kBottomLeft };

// A system frame in interface coordinates; firstScreenHeight is the height
// of the screen that starts at the origin (unused for a top-left origin).
Rect toInterface(const Rect& frame, double firstScreenHeight, FrameOrigin origin);
// The system frame of a rectangle in interface coordinates.
Rect toFrame(const Rect& rect, double firstScreenHeight, FrameOrigin origin);
// The frame after a resize to width x height that keeps the top edge and
// the left edge where they were.
Rect resizedKeepingTop(const Rect& frame, double width, double height, FrameOrigin origin);
// The top-left corner that centres an outer size on the area, clamped so
// that the top-left corner stays inside it.
Rect centredOn(const Rect& area, double width, double height);

// The content size, no larger than asked, whose frame (the content with
// decorations of the given width and height around it) fits the area: a
// window is never made larger than the screen it is on. At least 1 x 1.
Rect fittedSize(const Rect& area, double width, double height, double decorationWidth,
                double decorationHeight);
// The outer frame moved as little as it takes to lie inside the area; a
// frame larger than the area keeps its top-left corner in it.
Rect keptInside(const Rect& area, const Rect& outer);

// The union of the rectangles, skipping empty ones; the union of nothing is
// the empty rectangle at the origin.
Rect unionOf(const std::vector<Rect>& rects);
// The height of the screen whose top-left corner is the origin, the
// reference of the coordinate flip; 0 when no screen starts there.
double firstScreenHeight(const std::vector<Rect>& screens);

// A coordinate or length as whole pixels, rounded and held to a range that
// no window reaches.
int toPixels(double v);

// The numbers of a list value (a list of numbers, or a typed list of them);
// none when the value is not such a list, holds fewer than count numbers or
// a number that is not finite.
std::optional<std::vector<double>> numbers(const ztw::DataTypesVariant& value, size_t count);

}  // namespace orrin
