#include "vwr/ScalingOptions.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace vwr {

namespace {

plat::LogSrc vlog("ScalingOptions");

constexpr const char* kNames[] = {"FitAuto",   "FitAutoAspect", "Fit",
                                  "AspectFit", "FitWidth",      "FitHeight"};

// A decimal number of at most 9 digits at p; advances p. -1 when none.
int32_t readNumber(const char*& p) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  int64_t v = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (++digits > 9) return -1;
    v = v * 10 + (*p++ - '0');
  }
  return int32_t(v);
}

}  // namespace

void ScalingOptions::setHundredPercent() {
  kind = kPercent;
  x = y = 100;
}

void ScalingOptions::parse(const char* text) {
  if (!text) {
    setHundredPercent();
    return;
  }
  for (int i = 0; i <= kFitHeight; i++) {
    if (plat::strCompareNoCase(text, kNames[i]) == 0) {
      kind = Kind(i);
      x = y = 100;
      return;
    }
  }
  const char* p = text;
  int32_t a = readNumber(p), b = -1;
  bool pair = false;
  if (a >= 0 && (*p == 'x' || *p == 'X')) {
    p++;
    pair = true;
    b = readNumber(p);
  }
  bool ok = a >= 0 && (!pair || b >= 0);
  if (ok && *p == '%' && p[1] == '\0') {
    kind = kPercent;
    x = a;
    y = pair ? b : a;
  } else if (ok && pair && *p == '\0') {
    kind = kSize;
    x = a;
    y = b;
  } else {
    vlog.error("Scaling options invalid - scaling set to 100%%");
    setHundredPercent();
    return;
  }
  validate();
}

bool ScalingOptions::validate() {
  bool ok = true;
  if (kind == kPercent) {
    ok = x > 0 && y > 0 && int64_t(desktopWidth) * x / 100 < kMaxScaledSide &&
         int64_t(desktopHeight) * y / 100 < kMaxScaledSide;
  } else if (kind == kSize) {
    ok = x >= 0 && y >= 0 && (x > 0 || y > 0) && x < kMaxScaledSide && y < kMaxScaledSide;
  } else {
    ok = kind >= kFitAuto && kind <= kFitHeight;
  }
  if (!ok) {
    vlog.error("Scaling options invalid - scaling set to 100%%");
    setHundredPercent();
  }
  return ok;
}

void ScalingOptions::setDesktopSize(int32_t width, int32_t height) {
  desktopWidth = width < 1 ? 1 : width;
  desktopHeight = height < 1 ? 1 : height;
  validate();
}

plat::Point ScalingOptions::shownSize(int32_t clientWidth, int32_t clientHeight) const {
  const int64_t dw = desktopWidth < 1 ? 1 : desktopWidth;
  const int64_t dh = desktopHeight < 1 ? 1 : desktopHeight;
  const int64_t cw = clientWidth < 1 ? 1 : clientWidth;
  const int64_t ch = clientHeight < 1 ? 1 : clientHeight;
  auto side = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 1, kMaxScaledSide - 1));
  };
  auto aspectFit = [&] {
    // The side that limits decides; the other follows the proportions.
    if (cw * dh <= ch * dw) return plat::Point(side(cw), side(dh * cw / dw));
    return plat::Point(side(dw * ch / dh), side(ch));
  };
  const bool fits = dw <= cw && dh <= ch;
  switch (kind) {
    case kFitAuto:
      if (fits) return plat::Point(side(dw), side(dh));
      return plat::Point(side(std::min(dw, cw)), side(std::min(dh, ch)));
    case kFitAutoAspect:
      return fits ? plat::Point(side(dw), side(dh)) : aspectFit();
    case kFit:
      return plat::Point(side(cw), side(ch));
    case kAspectFit:
      return aspectFit();
    case kFitWidth:
      return plat::Point(side(cw), side(dh * cw / dw));
    case kFitHeight:
      return plat::Point(side(dw * ch / dh), side(ch));
    case kPercent:
      return plat::Point(side(dw * x / 100), side(dh * y / 100));
    case kSize:
      if (x == 0) return plat::Point(side(dw * y / dh), side(y));
      if (y == 0) return plat::Point(side(x), side(dh * x / dw));
      return plat::Point(side(x), side(y));
  }
  return plat::Point(side(dw), side(dh));
}

plat::String ScalingOptions::toString() const {
  if (isFit()) return plat::String(kNames[kind]);
  if (kind == kSize) return plat::strFormat("%dx%d", x, y);
  if (x == y) return plat::strFormat("%d%s", x, "%");
  return plat::strFormat("%dx%d%s", x, y, "%");
}

}  // namespace vwr
