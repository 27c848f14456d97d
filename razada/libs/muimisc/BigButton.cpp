#include "muimisc/BigButton.h"

#include <algorithm>
#include <memory>

#include "mui/MuButton.h"
#include "plat/Colours.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "ui/DisplayScale.h"

namespace muimisc {

BigButton::BigButton(mui::MuContainer* parent, const char* name, const char* label, mui::Size size,
                     const plat::Markup::Style& style)
    : button_(mui::MuButton::create(parent, name, label, mui::MuButton::kCustom, 8, 1)),
      size_{std::max(1, size.width), std::max(1, size.height)} {
  button_->ownStyle() = style;
  applyLook(true);
}

void BigButton::setEnabled(bool enabled) {
  if (button_->isEnabled() == enabled) return;
  applyLook(enabled);
}

void BigButton::applyLook(bool enabled) {
  button_->setTextColour(enabled ? "customBigBtnText" : "disabledText");
  plat::Rgb face = plat::getColourOr(enabled ? "customBigBtnBg" : "inactiveBg", plat::Rgb{});
  int scale = std::max(1, ui::displayScale());
  rfb::Rect area(0, 0, size_.width * scale, size_.height * scale);
  auto buffer = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), area);
  buffer->fillRect(area, buffer->pixelFromRGB(rfb::Rgb{face.r, face.g, face.b}));
  button_->setImageSource(buffer.release(), true, mui::MuButton::kImageNormal);
  ++facesBuilt_;
  button_->setEnabled(enabled);
}

}  // namespace muimisc
