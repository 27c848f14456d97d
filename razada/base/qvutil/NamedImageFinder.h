#pragma once

#include "plat/Exception.h"
#include "plat/Point.h"

namespace qvutil {

class NamedImageBadSize : public plat::Exception {
 public:
  NamedImageBadSize(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
};

class NamedImageNotFound : public plat::Exception {
 public:
  explicit NamedImageNotFound(const char* name);
};

// Device pixels per image point, times four: backing scale x ppmm (4 at 1:1,
// 8 on double-density screens).
int namedImageScale();
// The backing scale factor of the first screen; 1 until the interface's loop
// reads it.
void setBackingScaleFactor(int factor);
int backingScaleFactor();

// Chooses among the variants of a named image: "name", "name@2x" and the
// exact-size "nameWxH".
class NamedImageFinder {
 public:
  virtual ~NamedImageFinder();

  // Makes the image called name the current candidate when it exists.
  virtual bool tryName(const char* name) = 0;
  // Natural size of the current candidate.
  virtual plat::Point foundSize() = 0;
  virtual bool hasFound() = 0;

  // Runs the search for name; size 0 x 0 asks for the natural size, which is
  // filled in. Throws NamedImageBadSize and NamedImageNotFound.
  void find(const char* name, plat::Point& size);
};

}  // namespace qvutil
