#include "qvutil/NamedImageFinder.h"

#include <cstdarg>
#include <string>

#include "plat/DString.h"
#include "plat/DisplayParams.h"

namespace qvutil {

namespace {
int gBackingScale = 1;
}

NamedImageBadSize::NamedImageBadSize(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("NamedImageBadSize");
}

NamedImageNotFound::NamedImageNotFound(const char* name) {
  appendf("Bad image name '%s'", name);
  setType("NamedImageNotFound");
}

void setBackingScaleFactor(int factor) { gBackingScale = factor > 0 ? factor : 1; }
int backingScaleFactor() { return gBackingScale; }

int namedImageScale() { return gBackingScale * static_cast<int>(plat::ppmm); }

NamedImageFinder::~NamedImageFinder() = default;

void NamedImageFinder::find(const char* name, plat::Point& size) {
  const int p = namedImageScale();
  std::string twice = std::string(name) + "@2x";
  if (size.x == 0 && size.y == 0) {
    if (tryName(name)) {
      plat::Point n = foundSize();
      size = plat::Point((n.x * p + 2) / 4, (n.y * p + 2) / 4);
      if (p == 4) return;
    }
    if (tryName(twice.c_str())) {
      plat::Point n = foundSize();
      plat::Point s((n.x * p + 4) / 8, (n.y * p + 4) / 8);
      if (!(size.x == 0 && size.y == 0) && !(s == size))
        throw NamedImageBadSize(1, "Badly sized image '%s': @2x/@1x images differ", name);
      size = s;
      if (p == 8) return;
    }
    if (size.x == 0 && size.y == 0) throw NamedImageNotFound(name);
  }
  plat::DString exact;
  exact.appendf("%s%dx%d", name, size.x, size.y);
  if (tryName(exact.c_str())) {
    if (foundSize() == size) return;
    throw NamedImageBadSize(1, "Badly sized image '%s%dx%d'", name, size.x, size.y);
  }
  if (tryName(name) && size.x <= foundSize().x) return;
  tryName(twice.c_str());
  if (!hasFound()) throw NamedImageNotFound(name);
}

}  // namespace qvutil
