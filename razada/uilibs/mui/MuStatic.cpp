#include "mui/MuStatic.h"

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "plat/Assert.h"
#include "ui/pango/AttrString.h"

namespace mui {

MuStaticFactory muStaticFactory = nullptr;

namespace {

const char* const kTypeNames[] = {"Text",    "LeftText", "CenteredText", "RightText",
                                  "Heading", "Detail",   "Selectable"};

}  // namespace

MuStatic* MuStatic::create(MuContainer* parent, const char* name, const char* text, uint32_t type) {
  PLAT_ASSERT(muStaticFactory);
  std::unique_ptr<MuStatic> made = muStaticFactory(parent, name, text, type);
  MuStatic* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

MuStatic::MuStatic(MuContainer* parent, const char* name, const char* text, uint32_t type)
    : MuElement(parent, name, text), type_(type) {
  if (type == kDetail) ownStyle().size = 110;
  if (type == kHeading) {
    ownStyle().weight = plat::Markup::Style::kBold;
    ownStyle().size = 140;
  }
}

void MuStatic::setText(const char* text, bool bold, bool truncate) {
  setLabelText(text);
  truncate_ = truncate;
  if (bold && type_ != kHeading) ownStyle().weight = plat::Markup::Style::kBold;
  refresh();
}

bool MuStatic::isBold() { return textStyleOf(this).weight >= 550; }

const char* MuStatic::shownColour() {
  const char* own = textStyleOf(this).colour.get();
  if (flags() == 0) return own ? own : "contentText";
  return "disabledText";
}

int32_t MuStatic::alignment() const {
  if (type_ == kCenteredText) return 1;
  if (type_ == kRightText) return 2;
  return 0;
}

int32_t MuStatic::textWidth(int32_t height) {
  if (!label()) return spaceWidth(measurer_, this, height);
  ui::AttrString s(label(), textStyleOf(this), nullptr);
  return truncate_ ? measurer_.lineWidth(s, 0) : measurer_.widthForHeight(s, height, 0);
}

int32_t MuStatic::textHeight(int32_t width) {
  if (!label()) return spaceHeight(measurer_, this, width);
  ui::AttrString s(label(), textStyleOf(this), nullptr);
  if (truncate_)
    return measurer_.heightForWidth(ui::AttrString("X", textStyleOf(this), nullptr), 1 << 20, 0);
  return measurer_.heightForWidth(s, width, 0);
}

plat::DString MuStatic::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Static\ntype %s\nbold %d\n", type_ < 7 ? kTypeNames[type_] : "?",
            isBold() ? 1 : 0);
  return s;
}

}  // namespace mui
