#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/Point.h"

namespace rfb {

class PixelFormat;

// The text forms of the version-6 media parameters ("sprop-enc", "sprop-pf",
// "sprop-init-size") and of the codec's fmtp.

// Signed decimal numbers joined by ","; the empty text is the empty list.
bool parseIntList(std::string_view text, std::vector<int32_t>& out);
std::string intListText(size_t count, const int32_t* numbers);
// "width,height", each below 2^31.
bool parseSize(std::string_view text, plat::Point& size);
// "depth/bpp,be|le" then ",pal" or the six maxima and shifts, then the
// alpha maximum and shift when alpha is present.
bool parsePixelFormatText(std::string_view text, PixelFormat& pf);
std::string pixelFormatText(const PixelFormat& pf);

}  // namespace rfb
