/*
 * Checks a rectangle copy against the pixel buffer's bounds, lets the buffer move the pixels and
 * then reports the changed area to the handler.
 */
#include "rfb/CopyRect.h"

#include "plat/Exception.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

namespace {

[[noreturn]] void badCopyRect(const Rect& r, const Rect& bounds) {
  plat::ProtocolError e("bad CopyRect: ");
  e.appendf("%dx%d at %d,%d exceeds %dx%d at %d,%d", r.width(), r.height(), r.tl.x, r.tl.y,
            bounds.width(), bounds.height(), bounds.tl.x, bounds.tl.y);
  throw e;
}

}  // namespace

void copyRectInBuffer(RenderingHandler& handler, const Rect& dest, Point src) {
  FullFramePixelBuffer* pb = handler.getPixelBuffer();
  if (!pb) throw plat::Exception("CopyRect: no pixel buffer to draw into");
  // An empty dest returns before the bounds checks, so its position does not matter.
  if (dest.isEmpty()) return;
  const Rect& bounds = pb->getRect();
  Rect source(src, Point(src.x + dest.width(), src.y + dest.height()));
  if (!bounds.encloses(source)) badCopyRect(source, bounds);
  if (!bounds.encloses(dest)) badCopyRect(dest, bounds);
  // The buffer takes the distance moved, not the source: src 90,50 and dest 100,50 give 10,0.
  pb->copyRect(dest, Point(dest.tl.x - src.x, dest.tl.y - src.y));
  handler.damaged(dest);
}

}  // namespace rfb
