#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "plat/Exception.h"
#include "qvutil/PngFile.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"

namespace uitesthelp {

// Pixels of a saved desktop (a PNG file, read by the project's loader) that
// differ from the picture of w by h whose colour at each point colour gives
// (blue, green, red); -1 when the file is no picture of that size.
inline long pngDifferences(const std::string& path, int w, int h,
                           const std::function<void(int x, int y, uint8_t bgr[3])>& colour) {
  const std::string bytes = fileText(path);
  try {
    qvutil::PngFile png(static_cast<uint32_t>(bytes.size()), bytes.data());
    if (png.getSize() != plat::Point(w, h)) return -1;
    rfb::ManagedPixelBuffer pb(png.getPf(), rfb::Rect(0, 0, w, h));
    png.load(pb, plat::Point(0, 0));
    int32_t stride = 0;
    const uint8_t* p = pb.getPixelsR(rfb::Rect(0, 0, w, h), &stride);
    long diff = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t want[3];
        colour(x, y, want);
        diff += std::memcmp(p + (static_cast<size_t>(y) * stride + x) * 4, want, 3) != 0;
      }
    return diff;
  } catch (const plat::Exception&) {
    return -1;
  }
}

// A desktop of w by h in the pixel format a viewer asked for, as the bytes of
// a Raw rectangle; colour gives (blue, green, red) at each point.
inline std::vector<uint8_t> desktopBytes(
    const rfb::PixelFormat& pf, int w, int h,
    const std::function<void(int x, int y, uint8_t bgr[3])>& colour) {
  const rfb::Rect r(0, 0, w, h);
  rfb::ManagedPixelBuffer bgra(rfb::PixelFormat::byteBGRA(), r);
  int32_t stride = 0;
  uint8_t* p = bgra.getPixelsRW(r, &stride);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* px = p + (static_cast<size_t>(y) * stride + x) * 4;
      colour(x, y, px);
      px[3] = 255;
    }
  rfb::ManagedPixelBuffer out(pf, r);
  bgra.copyRectTo(r.tl, out, r, rfb::pixelOpCopy);
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * (pf.bpp / 8));
  out.getImage(bytes.data(), r);
  return bytes;
}

}  // namespace uitesthelp
