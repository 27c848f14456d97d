#pragma once

#include "plat/Point.h"
#include "rfb/Rect.h"

namespace plat {

// "640x480" or "640,480"; throws BadNum when either number or the separator
// is missing. out changes only on success.
void parsePoint(Point& out, const char* text);
bool tryParsePoint(Point& out, const char* text);

// Reads the two forms rectangles are written in: "WxH at X,Y" and
// "X1,Y1 to X2,Y2". False, with out unchanged, on any failure, including a
// corner that does not fit in 32 bits.
bool parseRect(rfb::Rect& out, const char* text);

}  // namespace plat
