#include "rfb/ColourMap.h"

#include <climits>
#include <cstddef>

namespace rfb {

int32_t ColourMap::findColour(const Rgb& colour) const {
  int32_t best = 0;
  int64_t bestDistance = INT32_MAX;
  int32_t n = size();
  for (int32_t i = 0; i < n; i++) {
    Rgb c;
    lookup(i, &c);
    int64_t dr = int64_t(c.r) - colour.r, dg = int64_t(c.g) - colour.g,
            db = int64_t(c.b) - colour.b;
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void ColourMapRW::copyFrom(const ColourMap& other) {
  int32_t n = other.size();
  for (int32_t i = 0; i < n; i++) {
    Rgb c;
    other.lookup(i, &c);
    setColour(i, c);
  }
}

ManagedColourMap::ManagedColourMap(int32_t count) : colours_(count > 0 ? size_t(count) : 0) {}

void ManagedColourMap::lookup(int32_t index, Rgb* colour) const {
  if (index >= 0 && size_t(index) < colours_.size()) *colour = colours_[size_t(index)];
}

void ManagedColourMap::setColour(int32_t index, const Rgb& colour) {
  if (index >= 0 && size_t(index) < colours_.size()) colours_[size_t(index)] = colour;
}

}  // namespace rfb
