#pragma once

#include <cstdint>

#include "plat/Point.h"
#include "plat/String.h"

namespace vwr {

// How the remote desktop is scaled into its window, with its text form:
//   "FitAuto", "FitAutoAspect", "Fit", "AspectFit", "FitWidth", "FitHeight"
//     (case ignored when read);
//   "<n>%" or "<x>x<y>%": a percentage, the same or per direction;
//   "<w>x<h>": an explicit size in pixels, one of them 0 to keep the
//     desktop's proportions.
// Anything else, a zero percentage, and a value whose scaled desktop would
// reach kMaxScaledSide pixels become 100% with the log line
// "Scaling options invalid - scaling set to 100%".
class ScalingOptions {
 public:
  enum Kind {
    kFitAuto = 0,
    kFitAutoAspect = 1,
    kFit = 2,
    kAspectFit = 3,
    kFitWidth = 4,
    kFitHeight = 5,
    kPercent = 6,
    kSize = 7,
  };
  static constexpr int32_t kMaxScaledSide = 32768;

  ScalingOptions() = default;
  explicit ScalingOptions(const char* text) { parse(text); }

  // Parses and checks the text (null reads as "100%").
  void parse(const char* text);
  // The canonical text; one hundred per cent is "100%".
  plat::String toString() const;
  // Sets the remote desktop size (at least 1 x 1) and checks again.
  void setDesktopSize(int32_t width, int32_t height);
  // Turns an invalid value into 100% (logged); true when it was valid.
  bool validate();

  bool isFit() const { return kind <= kFitHeight; }
  // The size the desktop is shown at in a client area of that size: Fit
  // stretches to the area, AspectFit is the largest size of the desktop's
  // proportions inside it, FitAuto and FitAutoAspect do the same only for
  // a desktop larger than the area (else 100%), FitWidth and FitHeight fill
  // one side keeping the proportions. Each side is 1 to kMaxScaledSide - 1.
  plat::Point shownSize(int32_t clientWidth, int32_t clientHeight) const;

  Kind kind = kFitAuto;
  int32_t x = 100;
  int32_t y = 100;
  int32_t desktopWidth = 1;
  int32_t desktopHeight = 1;

 private:
  void setHundredPercent();
};

}  // namespace vwr
