#include "mui/MuSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"

namespace mui {

MuSliderFactory muSliderFactory = nullptr;

MuSlider* MuSlider::create(MuContainer* parent, const char* name, uint32_t flags) {
  PLAT_ASSERT(muSliderFactory);
  std::unique_ptr<MuSlider> made = muSliderFactory(parent, name, flags);
  MuSlider* slider = made.get();
  if (parent) parent->addChild(std::move(made));
  return slider;
}

plat::DString MuSlider::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Slider\nvalue %d\nmin %d\nmax %d\n", value(), minimum(), maximum());
  return s;
}

bool MuSlider::runTestCommand(const char* command, const char* argument) {
  if (flags() != 0 || !isVisible() || !command || std::strcmp(command, kCmdClick) != 0)
    return false;
  setValue(argument ? std::atoi(argument) : 0);
  notify(this, kEventChanged);
  return true;
}

void MuSliderHeadless::setValue(int32_t value) { value_ = std::clamp(value, min_, max_); }

void MuSliderHeadless::setRange(int32_t minimum, int32_t maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, min_, max_);
}

void MuSliderHeadless::userDrag(double position) {
  double stop = std::clamp(std::round(position), double(min_), double(max_));
  int32_t was = value_;
  value_ = int32_t(stop);
  if (value_ != was) notify(this, kEventChanged);
}

}  // namespace mui
