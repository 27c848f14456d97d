#pragma once

#include <cstdint>

#include "mui/Geometry.h"
#include "plat/Markup.h"

namespace mui {
class MuButton;
class MuContainer;
}  // namespace mui

namespace muimisc {

// A push button whose face is a solid rectangle in a named colour, one for
// the enabled state and one for the disabled, with matching text colours.
// The face is built once per change of state, at the display scale.
class BigButton {
 public:
  // size in points; sizes below one point are taken as one.
  BigButton(mui::MuContainer* parent, const char* name, const char* label, mui::Size size,
            const plat::Markup::Style& style);

  void setEnabled(bool enabled);

  mui::MuButton* button() const { return button_; }
  mui::Size size() const { return size_; }
  // The faces built so far.
  int facesBuilt() const { return facesBuilt_; }

 private:
  void applyLook(bool enabled);

  mui::MuButton* button_;
  mui::Size size_;
  int facesBuilt_ = 0;
};

}  // namespace muimisc
