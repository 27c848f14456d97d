#pragma once

#include <cstdint>

#include "rfb/ColourMap.h"

namespace rfb {

// A palette whose entries are every combination of evenly spaced red, green
// and blue levels; index (r * nGreen + g) * nBlue + b. A cube with a zero
// level count is empty: it looks up nothing and finds index 0.
class ColorCubeOrth : public ColourMap {
 public:
  ColorCubeOrth(uint32_t nRed, uint32_t nGreen, uint32_t nBlue)
      : nRed_(nRed), nGreen_(nGreen), nBlue_(nBlue) {}

  void lookup(int32_t index, Rgb* colour) const override;
  int32_t size() const override { return int32_t(nRed_ * nGreen_ * nBlue_); }
  int32_t findColour(const Rgb& colour) const override;
  bool isOrthogonal() const override { return true; }

  uint32_t nRed() const { return nRed_; }
  uint32_t nGreen() const { return nGreen_; }
  uint32_t nBlue() const { return nBlue_; }

 private:
  uint32_t nRed_;
  uint32_t nGreen_;
  uint32_t nBlue_;
};

}  // namespace rfb
