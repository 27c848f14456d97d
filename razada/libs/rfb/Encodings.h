#pragma once

#include <cstdint>

#include "plat/String.h"

namespace rfb {

// Rectangle encoding numbers and pseudo-encodings.
enum : int32_t {
  encodingRaw = 0,
  encodingCopyRect = 1,
  encodingRRE = 2,
  encodingHextile = 5,
  encodingZlib = 6,
  encodingTRLE = 15,
  encodingZRLE = 16,
  encodingJPEG = 21,
  encodingJRLE = 22,
  encodingZRLE2 = 24,
  pseudoEncodingCursor = -239,
  pseudoEncodingCursorWithAlpha = -314,
  pseudoEncodingCursorWithAlphaOld = -311,
  pseudoEncodingDesktopSize = -223,
};

// The encoding's name, or "[unknown encoding %d]".
plat::String encodingName(int32_t encoding);
// The number whose name matches ignoring case; -1 when none does (or name is null).
int32_t encodingNum(const char* name);
// "ZRLE(16) Hextile(5)"; a null string for an empty list.
plat::String encodingListText(int32_t count, const int32_t* encodings);

}  // namespace rfb
