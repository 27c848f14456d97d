#include "muimisc/ProgressBar.h"

#include <algorithm>

#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"

namespace muimisc {

ProgressBarFactory progressBarFactory = nullptr;

ProgressBar* ProgressBar::create(mui::MuContainer* parent, const char* name) {
  PLAT_ASSERT(progressBarFactory);
  std::unique_ptr<ProgressBar> made = progressBarFactory(parent, name);
  ProgressBar* bar = made.get();
  if (parent) parent->addChild(std::move(made));
  return bar;
}

ProgressBar::ProgressBar(mui::MuContainer* parent, const char* name)
    : MuElement(parent, name, nullptr) {}

uint32_t ProgressBar::fillFor(uint32_t value) {
  uint32_t width = uint32_t(std::max(0, size().width));
  return uint32_t(uint64_t(width) * value / kFull);
}

void ProgressBar::redraw() {
  ++redraws_;
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
}

void ProgressBar::setValue(uint16_t value) {
  uint32_t old = fillFor(value_);
  value_ = value;
  filled_ = fillFor(value_);
  if (filled_ != old) redraw();
}

void ProgressBar::setSize(mui::Size size) {
  MuElement::setSize(size);
  uint32_t old = filled_;
  filled_ = fillFor(value_);
  if (filled_ != old) redraw();
}

int32_t ProgressBar::textWidth(int32_t) { return mui::unitsToPixels(8); }

int32_t ProgressBar::textHeight(int32_t) { return mui::unitsToPixels(8); }

plat::DString ProgressBar::describeItems() {
  plat::DString s;
  s.appendf("%d%%", int(float(value_) * 100.0f / float(kFull)));
  return s;
}

void ProgressBar::paint(cairo_t* cr, mui::Size size) {
  int32_t w = std::max(0, size.width), h = std::max(0, size.height);
  int32_t fill = int32_t(std::min<uint32_t>(filled_, uint32_t(w)));
  fillRect(cr, {0, 0, fill, h}, themeColour(barColour_.c_str()));
  fillRect(cr, {fill, 0, w, h}, themeColour(trackColour_.c_str()));
}

ControlImage ProgressBarHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, s); });
}

}  // namespace muimisc
