/*
 * Wraps one child in a margin plus the room the frame's own drawing needs. Measuring takes that
 * room off the given side, asks the child and adds the room on the other axis; layoutChildren
 * makes the same deductions from the frame's real size. The two must agree, or a child would not
 * get the size it asked for.
 */
#include "mui/MuFrame.h"

#include "mui/Mui.h"
#include "plat/Assert.h"

namespace mui {

MuFrameFactory muFrameFactory = nullptr;

namespace {

// Indexed by type_, so the order follows kPlain to kBordered, and the bound of 5 in describe
// follows the length.
const char* const kTypeNames[] = {"Plain", "Titled", "Header", "Footer", "Bordered"};

}  // namespace

MuFrame* MuFrame::create(MuContainer* parent, const char* name, const char* label, uint32_t type) {
  PLAT_ASSERT(muFrameFactory);
  std::unique_ptr<MuFrame> made = muFrameFactory(parent, name, label, type);
  MuFrame* frame = made.get();
  if (parent) parent->addChild(std::move(made));
  return frame;
}

MuFrame::MuFrame(MuContainer* parent, const char* name, const char* label, uint32_t type)
    : MuContainerSingle(parent, name), type_(type) {
  setLabelText(label);
  int32_t m = Mui::metricPixels(kMetricFrameMargin);
  margin_ = {m, m};
}

// With a margin of 8 and a top inset of 16 this gives 16 x 32, so textHeight(216) asks the child
// for its height at 200 and adds 32.
Size MuFrame::chrome() {
  Rect b = boxInsets();
  return {2 * margin_.x + b.left + b.right, 2 * margin_.y + b.top + b.bottom};
}

int32_t MuFrame::textWidth(int32_t height) {
  Size c = chrome();
  MuElement* child = childAt(0);
  return (child ? child->textWidth(height - c.height) : 0) + c.width;
}

int32_t MuFrame::textHeight(int32_t width) {
  Size c = chrome();
  MuElement* child = childAt(0);
  return (child ? child->textHeight(width - c.width) : 0) + c.height;
}

void MuFrame::addChild(std::unique_ptr<MuElement> element) {
  MuContainerSingle::addChild(std::move(element));
  layoutChildren();
}

void MuFrame::layoutChildren() {
  MuElement* child = childAt(0);
  if (!child) return;
  Size sz = size();
  Rect b = boxInsets();
  child->setPosition({b.left + margin_.x, b.top + margin_.y});
  child->setSize(
      {sz.width - b.left - b.right - 2 * margin_.x, sz.height - b.top - b.bottom - 2 * margin_.y});
}

plat::DString MuFrame::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Frame\ntype %s\nmargin %d%s%d\n", type_ < 5 ? kTypeNames[type_] : "?",
            margin_.x, ",", margin_.y);
  return s;
}

}  // namespace mui
