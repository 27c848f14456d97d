#pragma once

#include <cstdint>
#include <map>

namespace mui {

class MuButton;
class MuContainer;
class MuElement;
class MuFrame;
class MuLayout;

// The standard row of dialog buttons in a fixed order, with translated
// labels; it may choose the dialog's default and cancel buttons. The bar
// owns nothing but its map: the elements belong to their containers.
class MuButtonBar {
 public:
  static constexpr uint32_t kOk = 1;
  static constexpr uint32_t kCancel = 2;
  static constexpr uint32_t kApply = 4;
  static constexpr uint32_t kYes = 8;
  static constexpr uint32_t kNo = 16;
  static constexpr uint32_t kBack = 32;
  static constexpr uint32_t kNext = 64;
  static constexpr uint32_t kContinue = 128;
  static constexpr uint32_t kSave = 256;
  static constexpr uint32_t kOpen = 512;
  static constexpr uint32_t Custom = 4096;

  // On the dialog itself the bar is a footer band "buttons" holding the
  // row "layout"; elsewhere the row "buttons" in the parent.
  MuButtonBar(MuContainer* parent, uint32_t buttons, bool chooseSpecials);
  ~MuButtonBar();
  MuButtonBar(const MuButtonBar&) = delete;
  MuButtonBar& operator=(const MuButtonBar&) = delete;

  void setButtons(uint32_t buttons, bool chooseSpecials);
  // A standard id adds its button (name and label ignored); Custom adds one
  // named name with label, left of the earlier custom ones. Null for others.
  MuButton* addButton(uint32_t id, const char* name, const char* label);
  // 0 for elements that are not the bar's buttons.
  uint32_t buttonId(MuElement* element) const;
  // For Custom, the button's name must equal name.
  MuButton* button(uint32_t id, const char* name) const;
  void setEnabled(bool enabled);
  // The first id of the zero-terminated list that has a button becomes the
  // dialog's special entry (0 default, 1 cancel).
  void setSpecial(int kind, const uint32_t* ids);

  MuLayout* layout() const { return layout_; }
  MuFrame* frame() const { return frame_; }

 private:
  void clearSpecials();
  void makeLeadingSpacer();

  MuContainer* parent_;
  MuFrame* frame_ = nullptr;
  MuLayout* layout_ = nullptr;
  MuElement* leading_ = nullptr;
  MuElement* customBefore_ = nullptr;
  MuElement* gap_ = nullptr;
  std::map<MuButton*, uint32_t> buttons_;
};

}  // namespace mui
