#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuContainer.h"

namespace mui {

// An integer slider whose every whole value is a tick mark. The user's
// moves and the test command "click" send event 0, once a drag ends.
class MuSlider : public MuElement {
 public:
  static constexpr uint32_t kVerticalSlider = 1;
  // The cross measure of a slider with its marks, in the reference units.
  static constexpr int32_t kThickness = 28;

  // Made through muSliderFactory and added to the parent.
  static MuSlider* create(MuContainer* parent, const char* name, uint32_t flags);

  MuSlider(MuContainer* parent, const char* name, uint32_t flags)
      : MuElement(parent, name, nullptr), sliderFlags_(flags) {}

  const char* typeName() const override { return "slider"; }
  plat::DString describe() override;
  // "click" with a decimal value, on a visible slider.
  bool runTestCommand(const char* command, const char* argument) override;
  // The layout gives the slider its length.
  int32_t textWidth(int32_t height) override { return vertical() ? kThickness : 0; }
  int32_t textHeight(int32_t width) override { return vertical() ? 0 : kThickness; }

  // No event; kept inside the range.
  virtual void setValue(int32_t value) = 0;
  virtual int32_t value() = 0;
  // maximum - minimum + 1 marks; a maximum below the minimum is the minimum.
  virtual void setRange(int32_t minimum, int32_t maximum) = 0;
  virtual int32_t minimum() = 0;
  virtual int32_t maximum() = 0;

  bool vertical() const { return sliderFlags_ & kVerticalSlider; }
  uint32_t sliderFlags() const { return sliderFlags_; }

 private:
  uint32_t sliderFlags_;
};

// The slider without a display: the value and range as the native slider
// keeps them; userDrag is the user's drag ending on a position.
class MuSliderHeadless : public MuSlider {
 public:
  using MuSlider::MuSlider;

  void setValue(int32_t value) override;
  int32_t value() override { return value_; }
  void setRange(int32_t minimum, int32_t maximum) override;
  int32_t minimum() override { return min_; }
  int32_t maximum() override { return max_; }

  int32_t marks() const { return max_ - min_ + 1; }
  // Stops on the nearest whole value; event 0 when it moved.
  void userDrag(double position);

 private:
  int32_t value_ = 0;
  int32_t min_ = 0;
  int32_t max_ = 0;
};

using MuSliderFactory = std::unique_ptr<MuSlider> (*)(MuContainer* parent, const char* name,
                                                      uint32_t flags);
extern MuSliderFactory muSliderFactory;

}  // namespace mui
