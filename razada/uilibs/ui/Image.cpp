/*
 * Finds named images through a process-wide cache and loads them on a miss. Image::loadNamed tries
 * the dark variant first and falls back to the plain name; both go through Image::load, which
 * picks a record with fits() or adds a new one, loaded or not. Images hold shared pointers to
 * these records, so requests that match one record share its pixels and its native form.
 */
#include "ui/Image.h"

#include <map>
#include <memory>
#include <string>

#include "plat/Colours.h"
#include "plat/DString.h"
#include "qvutil/NamedImage.h"
#include "qvutil/NamedImageFinder.h"

namespace ui {

namespace {

// By name; the sizes of one name in the order they were asked for. Never
// emptied while the process runs.
std::multimap<std::string, plat::SharedPtr<ImageRep>>& cache() {
  static std::multimap<std::string, plat::SharedPtr<ImageRep>> c;
  return c;
}

bool fits(const ImageRep& rep, plat::Point size) {
  // A record with pixels matches by its size in points, whatever was asked for: an image loaded at
  // 0 x 0 that came out 16 x 16 also serves a 16 x 16 request.
  const bool natural = size.x == 0 && size.y == 0;
  if (natural && rep.naturalSize()) return true;
  if (rep.pixels()) return rep.size() == size;
  // A failed load is kept for its size too, or every later request of a
  // missing image (each dark variant that does not exist) would add one.
  return natural || rep.requestedSize() == size;
}

}  // namespace

ImageRep::Native::~Native() = default;

ImageRep::ImageRep(plat::SharedPtr<qvutil::NamedImagePixelBuffer> pixels, plat::Point requested,
                   int scale)
    : pixels_(std::move(pixels)), requested_(requested), scale_(scale > 0 ? scale : 1) {}

ImageRep::~ImageRep() = default;

const rfb::PixelBuffer* ImageRep::pixels() const {
  if (!pixels_ || pixels_->getRect().isEmpty()) return nullptr;
  return pixels_.get();
}

plat::Point ImageRep::size() const {
  const rfb::PixelBuffer* pb = pixels();
  if (!pb) return plat::Point();
  plat::Point px = pb->getRect().size();
  // Integer division drops the remainder: 33 pixels at scale 2 are 16 points.
  return plat::Point(px.x / scale_, px.y / scale_);
}

void ImageRep::setNative(std::unique_ptr<Native> native) const { native_ = std::move(native); }

void Image::loadNamed(const char* name, int width, int height) {
  if (plat::isDarkMode() && name) {
    plat::DString dark;
    dark.appendf("%s_darkbg", name);
    // Failures are not reported here, since a missing dark variant is an ordinary case that the
    // plain image covers.
    load(dark.c_str(), width, height, false);
    if (!empty()) return;
    clear();
  }
  load(name, width, height, true);
}

void Image::load(const char* name, int width, int height, bool reportFailures) {
  const std::string key = name ? name : "";
  const plat::Point size(width, height);
  auto range = cache().equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (fits(*it->second, size)) {
      rep_ = it->second;
      return;
    }
  }
  const int scale = qvutil::backingScaleFactor();
  plat::SharedPtr<qvutil::NamedImagePixelBuffer> pixels;
  if (!key.empty())
    pixels = qvutil::getNamedImage(key.c_str(), plat::Point(width * scale, height * scale),
                                   reportFailures);
  plat::SharedPtr<ImageRep> rep(std::make_unique<ImageRep>(pixels, size, scale).release());
  // The hint is the end of this name's range, so the new record follows the older ones and the
  // search order stays the order of requests.
  cache().emplace_hint(range.second, key, rep);
  rep_ = rep;
}

plat::Point Image::size() const { return rep_ ? rep_->size() : plat::Point(); }

size_t Image::cachedCount(const char* name) { return cache().count(name ? name : ""); }

}  // namespace ui
