#include "GoldenPng.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/Exception.h"
#include "plat/File.h"
#include "qvutil/PngFile.h"
#include "rdr/FileOutStream.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"

namespace qvutiltest {

namespace {

bool save(rfb::PixelBuffer& pb, const std::string& path) {
  try {
    rdr::FileOutStream out(path.c_str());
    qvutil::savePng(pb, out);
    out.flush();
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

// Red, green and blue of every pixel, row by row.
std::vector<uint8_t> rgbOf(rfb::PixelBuffer& pb) {
  std::vector<uint8_t> out;
  rfb::ManagedPixelBuffer copy(rfb::PixelFormat::byteBGRX(), pb.getRect());
  pb.copyRectTo(pb.getRect().tl, copy, copy.getRect(), rfb::pixelOpCopy);
  for (int y = 0; y < copy.height(); y++)
    for (int x = 0; x < copy.width(); x++) {
      uint32_t p = copy.getPixel(plat::Point(copy.getRect().tl.x + x, copy.getRect().tl.y + y));
      out.push_back(static_cast<uint8_t>(p >> 16));
      out.push_back(static_cast<uint8_t>(p >> 8));
      out.push_back(static_cast<uint8_t>(p));
    }
  return out;
}

}  // namespace

std::string compareWithGolden(rfb::PixelBuffer& pb, const std::string& goldenPath) {
  const char* update = getenv("QTM_UPDATE_GOLDENS");
  if (update && strcmp(update, "1") == 0)
    return save(pb, goldenPath) ? "" : "cannot write " + goldenPath;
  std::string stem = goldenPath.substr(goldenPath.find_last_of('/') + 1);
  stem = stem.substr(0, stem.size() - 4) + ".actual.png";
  try {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(goldenPath.c_str(), "rb");
    if (!f) return "cannot read " + goldenPath;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    qvutil::PngFile png(static_cast<uint32_t>(bytes.size()), bytes.data(), false,
                        goldenPath.c_str());
    rfb::ManagedPixelBuffer golden(&png);
    if (golden.getRect().size() == pb.getRect().size() && rgbOf(golden) == rgbOf(pb)) return "";
  } catch (plat::Exception& e) {
    save(pb, stem);
    return std::string("cannot read ") + goldenPath + ": " + e.msg();
  }
  save(pb, stem);
  return "differs from " + goldenPath + "; see " + stem;
}

}  // namespace qvutiltest
