#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mui/MuElement.h"
#include "plat/SharedPtr.h"

namespace rfb {
class PixelBuffer;
}
namespace qvutil {
class NamedImagePixelBuffer;
}

namespace mui {

// A push button: a bordered Normal button, a Custom one drawn from up to
// three stretchable images, or a Hyperlink. Pressing it sends activate.
class MuButton : public MuElement {
 public:
  static constexpr uint32_t kNormal = 0;
  static constexpr uint32_t kCustom = 1;
  static constexpr uint32_t kHyperlink = 2;

  static constexpr uint32_t kStyleMenuArrow = 1;  // " ▾" after the title
  static constexpr uint32_t kStyleNoFocus = 2;
  static constexpr uint32_t kStyleBorderOnHover = 4;
  static constexpr uint32_t kStyleNoBorder = 8;

  // Image slots.
  static constexpr int kImageNormal = 0;
  static constexpr int kImageHover = 1;
  static constexpr int kImagePressed = 2;

  // Made through muButtonFactory and added to the parent. reserved is kept
  // and not used (callers pass 1).
  static MuButton* create(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                          uint32_t style, uint32_t reserved);

  MuButton(MuContainer* parent, const char* name, const char* label, uint32_t kind, uint32_t style,
           uint32_t reserved);
  ~MuButton() override;

  const char* typeName() const override { return "button"; }
  plat::DString describe() override;
  bool runTestCommand(const char* command, const char* argument) override;

  // Labels may mark a mnemonic with "&" ("&&" for a literal one).
  virtual void setLabel(const char* text);
  // A named image for a slot, at a size in pixels (0 x 0: its own). Custom
  // buttons keep it as the slot's source, loaded at the display scale.
  virtual void setImage(const char* name, Size size, int index);
  // A ready image for a slot; with owned the slot deletes it later.
  virtual void setImageSource(const rfb::PixelBuffer* image, bool owned, int index);
  // The fixed borders of the stretchable images (and the room kept around
  // the title), in pixels: left/top and right/bottom.
  virtual void setMargins(Point leftTop, Point rightBottom);

  // The title a label shows: mnemonic marks taken out (the marked
  // character, lower-cased, in *mnemonic, or 0) and, with the menu-arrow
  // style, " ▾" appended.
  static std::string titleOf(const char* label, uint32_t style, uint32_t* mnemonic);

  uint32_t kind() const { return kind_; }
  uint32_t buttonStyle() const { return style_; }
  const char* imageName() const { return imageName_.empty() ? nullptr : imageName_.c_str(); }
  Point marginLeftTop() const { return marginLT_; }
  Point marginRightBottom() const { return marginRB_; }
  // A slot's source image, or null.
  const rfb::PixelBuffer* imageSource(int index) const;

 protected:
  // The slots' images changed.
  virtual void imagesChanged() {}

 private:
  struct Slot {
    const rfb::PixelBuffer* source = nullptr;
    std::unique_ptr<const rfb::PixelBuffer> owned;
    plat::SharedPtr<qvutil::NamedImagePixelBuffer> named;
  };

  uint32_t kind_;
  uint32_t style_;
  uint32_t reserved_;
  Point marginLT_;
  Point marginRB_;
  std::string imageName_;
  Slot slots_[3];
};

using MuButtonFactory = std::unique_ptr<MuButton> (*)(MuContainer* parent, const char* name,
                                                      const char* label, uint32_t kind,
                                                      uint32_t style, uint32_t reserved);
extern MuButtonFactory muButtonFactory;

// The button without a display: its title and mnemonic as the native one
// would show them, measured with the peers' text measurer.
class MuButtonHeadless : public MuButton {
 public:
  MuButtonHeadless(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                   uint32_t style, uint32_t reserved);

  void setLabel(const char* text) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;

  const std::string& title() const { return title_; }
  uint32_t mnemonic() const { return mnemonic_; }

 private:
  std::string title_;
  uint32_t mnemonic_ = 0;
};

}  // namespace mui
