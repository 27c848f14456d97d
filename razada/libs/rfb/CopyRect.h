#pragma once

#include "rfb/Rect.h"

namespace rfb {

class RenderingHandler;

// CopyRect: moves the pixels at src (the top-left corner of a rectangle of
// dest's size) to dest inside the handler's pixel buffer and reports dest.
// Both rectangles must lie inside the buffer, else plat::ProtocolError
// "bad CopyRect: %s exceeds %s" (rectangles as "%dx%d at %d,%d").
void copyRectInBuffer(RenderingHandler& handler, const Rect& dest, Point src);

}  // namespace rfb
