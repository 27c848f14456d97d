#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuElement.h"
#include "ui/pango/TextMeasure.h"

namespace mui {

// A label: plain text in one of the presentation types. The shown text is
// the element's label.
class MuStatic : public MuElement {
 public:
  enum Type : uint32_t {
    kText = 0,
    kLeftText = 1,
    kCenteredText = 2,
    kRightText = 3,
    kHeading = 4,  // bold, larger, no extra line spacing
    kDetail = 5,   // smaller
    kSelectable = 6,
  };

  // Made through muStaticFactory and added to the parent.
  static MuStatic* create(MuContainer* parent, const char* name, const char* text, uint32_t type);

  MuStatic(MuContainer* parent, const char* name, const char* text, uint32_t type);

  const char* typeName() const override { return "static"; }
  plat::DString describe() override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  // bold false leaves the weight as it is.
  virtual void setText(const char* text, bool bold, bool truncate);

  uint32_t type() const { return type_; }
  bool truncates() const { return truncate_; }
  bool isBold();
  // The colour name the text is drawn in: the style's while enabled, else
  // the desktop's text or disabled-text colour.
  const char* shownColour();
  // 0 left, 1 centre, 2 right.
  int32_t alignment() const;

 private:
  uint32_t type_;
  bool truncate_ = false;
  ui::TextMeasure measurer_{1};
};

using MuStaticFactory = std::unique_ptr<MuStatic> (*)(MuContainer* parent, const char* name,
                                                      const char* text, uint32_t type);
extern MuStaticFactory muStaticFactory;

}  // namespace mui
