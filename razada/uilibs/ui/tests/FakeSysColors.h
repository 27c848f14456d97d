#pragma once

#include <cstring>

#include "plat/Colours.h"

namespace uitest {

// The process's colour provider in the portable tests: a dark switch and
// one theme colour, "contentText", that tells light (1, 2, 3) from dark
// (4, 5, 6). Installed on first use.
class FakeSysColors : public plat::SysColors {
 public:
  static FakeSysColors& installed() {
    static FakeSysColors* fake = [] {
      static FakeSysColors instance;
      plat::setSysColors(&instance);
      return &instance;
    }();
    return *fake;
  }
  bool getColour(const char* name, plat::Rgb& out) override {
    if (!name || std::strcmp(name, "contentText")) return false;
    out = dark ? plat::Rgb{4, 5, 6} : plat::Rgb{1, 2, 3};
    return true;
  }
  bool isDarkMode() override { return dark; }

  bool dark = false;
};

// Sets the appearance for a scope.
struct Appearance {
  explicit Appearance(bool dark) { FakeSysColors::installed().dark = dark; }
  ~Appearance() { FakeSysColors::installed().dark = false; }
};

}  // namespace uitest
