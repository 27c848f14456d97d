#include "qvutil/NinePatch.h"

#include "qvutil/ScaledPixelBuffer.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/SubPixelBuffer.h"

namespace qvutil {

void drawScaled(const rfb::PixelBuffer& src, const rfb::Rect& srcRect,
                rfb::FullFramePixelBuffer& dest, const rfb::Rect& destRect, rfb::PixelOp op) {
  rfb::Rect s = srcRect.intersect(src.getRect());
  if (s.isEmpty() || destRect.isEmpty()) return;
  rfb::SubPixelBuffer sub(src, s, true);
  ScaledPixelBuffer scaled(&sub, destRect.size(), true);
  scaled.copyRectTo(scaled.getRect().tl, dest, destRect, op);
}

void drawNinePatch(const Insets& in, const rfb::PixelBuffer& src, rfb::FullFramePixelBuffer& dest,
                   const rfb::Rect& d, rfb::PixelOp op) {
  const rfb::Rect& s = src.getRect();
  if (s.isEmpty()) return;
  using rfb::Rect;
  using P = plat::Point;
  // Corners, unscaled.
  src.copyRectTo(P(s.tl.x, s.tl.y), dest, Rect(d.tl.x, d.tl.y, d.tl.x + in.left, d.tl.y + in.top),
                 op);
  src.copyRectTo(P(s.br.x - in.right, s.tl.y), dest,
                 Rect(d.br.x - in.right, d.tl.y, d.br.x, d.tl.y + in.top), op);
  src.copyRectTo(P(s.tl.x, s.br.y - in.bottom), dest,
                 Rect(d.tl.x, d.br.y - in.bottom, d.tl.x + in.left, d.br.y), op);
  src.copyRectTo(P(s.br.x - in.right, s.br.y - in.bottom), dest,
                 Rect(d.br.x - in.right, d.br.y - in.bottom, d.br.x, d.br.y), op);
  // Edges and centre, stretched.
  drawScaled(src, Rect(s.tl.x + in.left, s.tl.y, s.br.x - in.right, s.tl.y + in.top), dest,
             Rect(d.tl.x + in.left, d.tl.y, d.br.x - in.right, d.tl.y + in.top), op);
  drawScaled(src, Rect(s.tl.x, s.tl.y + in.top, s.tl.x + in.left, s.br.y - in.bottom), dest,
             Rect(d.tl.x, d.tl.y + in.top, d.tl.x + in.left, d.br.y - in.bottom), op);
  drawScaled(src, Rect(s.br.x - in.right, s.tl.y + in.top, s.br.x, s.br.y - in.bottom), dest,
             Rect(d.br.x - in.right, d.tl.y + in.top, d.br.x, d.br.y - in.bottom), op);
  drawScaled(src, Rect(s.tl.x + in.left, s.br.y - in.bottom, s.br.x - in.right, s.br.y), dest,
             Rect(d.tl.x + in.left, d.br.y - in.bottom, d.br.x - in.right, d.br.y), op);
  drawScaled(src, Rect(s.tl.x + in.left, s.tl.y + in.top, s.br.x - in.right, s.br.y - in.bottom),
             dest, Rect(d.tl.x + in.left, d.tl.y + in.top, d.br.x - in.right, d.br.y - in.bottom),
             op);
}

}  // namespace qvutil
