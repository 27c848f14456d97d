#include "mui/MuButton.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "plat/Assert.h"
#include "qvutil/NamedImage.h"
#include "rfb/PixelBuffer.h"
#include "ui/DisplayScale.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/Mnemonic.h"

namespace mui {

MuButtonFactory muButtonFactory = nullptr;

namespace {

const char* const kKindNames[] = {"Normal", "Custom", "Hyperlink"};

}  // namespace

MuButton* MuButton::create(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                           uint32_t style, uint32_t reserved) {
  PLAT_ASSERT(muButtonFactory);
  std::unique_ptr<MuButton> made = muButtonFactory(parent, name, label, kind, style, reserved);
  MuButton* button = made.get();
  if (parent) parent->addChild(std::move(made));
  return button;
}

MuButton::MuButton(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                   uint32_t style, uint32_t reserved)
    : MuElement(parent, name, label), kind_(kind), style_(style), reserved_(reserved) {}

MuButton::~MuButton() = default;

std::string MuButton::titleOf(const char* label, uint32_t style, uint32_t* mnemonic) {
  std::string copy = label ? label : "";
  std::vector<char> text(copy.begin(), copy.end());
  text.push_back('\0');
  uint32_t key = ui::mnemonicChar(text.data());
  if (mnemonic) *mnemonic = key;
  std::string title(text.data());
  if (style & kStyleMenuArrow) title += " \u25BE";
  return title;
}

void MuButton::setLabel(const char* text) {
  const char* old = label();
  bool same = (!old && !text) || (old && text && std::strcmp(old, text) == 0);
  if (!same) setLabelText(text);
}

void MuButton::setImage(const char* name, Size size, int index) {
  if (index < 0 || index > 2) return;
  if (index == kImageNormal) imageName_ = name ? name : "";
  if (kind_ != kCustom) return;
  Slot& s = slots_[index];
  s.owned.reset();
  s.source = nullptr;
  s.named = {};
  if (name) {
    int scale = ui::displayScale();
    s.named = qvutil::NamedImageLoader::loadForTheme(
        name, plat::Point(size.width * scale, size.height * scale));
    if (s.named && !s.named->getRect().isEmpty()) s.source = s.named.get();
  }
  imagesChanged();
}

void MuButton::setImageSource(const rfb::PixelBuffer* image, bool owned, int index) {
  if (index < 0 || index > 2) return;
  Slot& s = slots_[index];
  s.named = {};
  std::unique_ptr<const rfb::PixelBuffer> previous = std::move(s.owned);
  s.source = image;
  if (owned) s.owned.reset(image);
  previous.reset();
  imagesChanged();
}

const rfb::PixelBuffer* MuButton::imageSource(int index) const {
  return index >= 0 && index <= 2 ? slots_[index].source : nullptr;
}

void MuButton::setMargins(Point leftTop, Point rightBottom) {
  marginLT_ = leftTop;
  marginRB_ = rightBottom;
  Size sz = size();
  textWidth(sz.height);
  invalidate({0, 0, sz.width, sz.height});
  imagesChanged();
}

plat::DString MuButton::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Button\ntype %s\n", kind_ < 3 ? kKindNames[kind_] : "?");
  if (!imageName_.empty()) s.appendf("image %s\n", imageName_.c_str());
  return s;
}

bool MuButton::runTestCommand(const char* command, const char* argument) {
  if (flags() != 0 || std::strcmp(command, kCmdClick) != 0) return false;
  notify(this, kEventActivated);
  return true;
}

MuButtonHeadless::MuButtonHeadless(MuContainer* parent, const char* name, const char* label,
                                   uint32_t kind, uint32_t style, uint32_t reserved)
    : MuButton(parent, name, label, kind, style, reserved) {
  setPeer(std::make_unique<MuCommonHeadless>(this));
  setLabel(label);
}

void MuButtonHeadless::setLabel(const char* text) {
  MuButton::setLabel(text);
  title_ = titleOf(text, kind() == kHyperlink ? 0 : buttonStyle(), &mnemonic_);
  if (kind() == kHyperlink) mnemonic_ = 0;
}

namespace {

bool bordered(const MuButton& b) {
  return b.kind() == MuButton::kNormal && !(b.buttonStyle() & MuButton::kStyleNoBorder);
}

}  // namespace

int32_t MuButtonHeadless::textWidth(int32_t) {
  ui::TextMeasure measure(1);
  ui::AttrString s(title_.c_str(), textStyleOf(this), nullptr);
  int32_t w = title_.empty() ? 0 : measure.lineWidth(s, 0);
  if (kind() == kCustom) {
    w += marginLeftTop().x + marginRightBottom().x;
    if (const rfb::PixelBuffer* img = imageSource(kImageNormal)) w = std::max(w, img->width());
    return w / ui::displayScale();
  }
  if (kind() == kNormal) w += 2 * Mui::metricPixels(kMetricLabelGap);
  if (bordered(*this) && !title_.empty()) w = std::max(w, Mui::metricPixels(kMetricButtonWidth));
  return w;
}

int32_t MuButtonHeadless::textHeight(int32_t) {
  ui::TextMeasure measure(1);
  ui::AttrString s(title_.empty() ? " " : title_.c_str(), textStyleOf(this), nullptr);
  int32_t h = measure.heightForWidth(s, 1 << 20, 0);
  if (kind() == kCustom) {
    h += marginLeftTop().y + marginRightBottom().y;
    if (const rfb::PixelBuffer* img = imageSource(kImageNormal)) h = std::max(h, img->height());
    return h / ui::displayScale();
  }
  if (bordered(*this) && !title_.empty()) h = std::max(h, Mui::metricPixels(kMetricButtonHeight));
  return h;
}

}  // namespace mui
