/*
 * Builds a row of buttons in a layout and keeps a map from each button to its id, which the
 * lookups walk. setButtons tears the row down and rebuilds it from a bit mask, while addButton
 * makes both standard and custom buttons. When the row sits in a dialog, the dialog's default and
 * cancel entries can point at these buttons, so they are cleared before the buttons go.
 */
#include "mui/MuButtonBar.h"

#include <cstring>

#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "plat/Assert.h"
#include "ui/UiStrings.h"

namespace mui {

namespace {

// The comma expression runs the registration while this unit's statics are initialized; the bool
// exists only to carry it.
[[maybe_unused]] const bool gRegistered = (ui::registerMessages(), true);

struct Standard {
  uint32_t id;
  const char* name;
  const char* key;
};

constexpr Standard kStandard[] = {
    {MuButtonBar::kOk, "ok", "ui_button_ok"},
    {MuButtonBar::kCancel, "cancel", "ui_button_cancel"},
    {MuButtonBar::kApply, "apply", "ui_button_apply"},
    {MuButtonBar::kYes, "yes", "ui_button_yes"},
    {MuButtonBar::kNo, "no", "ui_button_no"},
    {MuButtonBar::kBack, "back", "ui_button_back"},
    {MuButtonBar::kNext, "next", "ui_button_next"},
    {MuButtonBar::kContinue, "continue", "ui_button_continue"},
    {MuButtonBar::kSave, "save", "ui_button_save"},
    {MuButtonBar::kOpen, "open", "ui_button_open"},
};

const Standard* standard(uint32_t id) {
  for (const Standard& s : kStandard)
    if (s.id == id) return &s;
  return nullptr;
}

MuDialog* dialogAbove(MuContainer* parent) {
  return dynamic_cast<MuDialog*>(MuDialog::dialogOf(parent));
}

}  // namespace

MuButtonBar::MuButtonBar(MuContainer* parent, uint32_t buttons, bool chooseSpecials)
    : parent_(parent) {
  PLAT_ASSERT(!(buttons & Custom));
  if (MuDialog::dialogOf(parent) == parent) {
    frame_ = MuFrame::create(parent, "buttons", nullptr, MuFrame::kFooter);
    if (auto* dialog = dynamic_cast<MuDialog*>(parent)) dialog->setDock(frame_, MuDialog::kBottom);
    layout_ = MuLayout::create(frame_, "layout", MuLayout::kHorizontal);
  } else {
    layout_ = MuLayout::create(parent, "buttons", MuLayout::kHorizontal);
  }
  makeLeadingSpacer();
  setButtons(buttons, chooseSpecials);
}

MuButtonBar::~MuButtonBar() {
  // Needs the buttons and the parent alive, so it comes before the removal, and the bar must be
  // destroyed before its parent.
  clearSpecials();
  if (frame_)
    parent_->removeElement(frame_);
  else
    parent_->removeElement(layout_);
  buttons_.clear();
}

void MuButtonBar::makeLeadingSpacer() {
  leading_ = MuSpacer::create(layout_, 0, 0);
  // The stretching spacer takes the spare width, which pushes the standard buttons to the right
  // and leaves the custom ones, placed before it, on the left.
  layout_->setChildMode(leading_, MuLayout::kStretch, 1);
  customBefore_ = leading_;
}

void MuButtonBar::clearSpecials() {
  MuDialog* dialog = dialogAbove(parent_);
  if (!dialog) return;
  for (auto& [b, id] : buttons_) {
    if (dialog->defaultButton() == b) dialog->setSpecial(MuDialog::kDefaultButton, nullptr);
    if (dialog->cancelButton() == b) dialog->setSpecial(MuDialog::kCancelButton, nullptr);
  }
}

void MuButtonBar::setButtons(uint32_t buttons, bool chooseSpecials) {
  PLAT_ASSERT(!(buttons & Custom));
  // Must run while the old buttons are still in the map, or the dialog would keep pointers to
  // removed ones. The rebuild also drops custom buttons, so callers have to add those again.
  clearSpecials();
  for (auto& [b, id] : buttons_) layout_->removeChild(b);
  buttons_.clear();
  layout_->removeChild(leading_);
  // A gap left from an earlier set would stand alone.
  if (gap_) layout_->removeChild(gap_);
  gap_ = nullptr;
  makeLeadingSpacer();
  if (buttons & kBack) addButton(kBack, nullptr, nullptr);
  if (buttons & kNext) addButton(kNext, nullptr, nullptr);
  // For kBack | kNext | kCancel | kOk (32 + 64 + 2 + 1 = 99) the row becomes spacer, back, next,
  // gap, cancel, ok.
  if (buttons & (kCancel | kBack | kNext)) {
    gap_ = MuSpacer::create(layout_, 0, 0);
    layout_->setChildMode(gap_, MuLayout::kFixed, layout_->spacing);
  }
  // The list order is the order in the row, not the order of the bit values.
  for (uint32_t id : {kApply, kCancel, kNo, kSave, kOpen, kOk, kYes, kContinue})
    if (buttons & id) addButton(id, nullptr, nullptr);
  if (!chooseSpecials) return;
  // Listed by preference: with kOk and kSave both present, ok becomes the default.
  static constexpr uint32_t kDefaults[] = {kOk, kYes, kContinue, kNext, kSave, kOpen, 0};
  static constexpr uint32_t kCancels[] = {kCancel, kNo, 0};
  setSpecial(MuDialog::kDefaultButton, kDefaults);
  setSpecial(MuDialog::kCancelButton, kCancels);
}

MuButton* MuButtonBar::addButton(uint32_t id, const char* name, const char* label) {
  MuButton* b = nullptr;
  if (id == Custom) {
    b = MuButton::create(layout_, name, label, MuButton::kNormal, 0, 1);
    // Adding custom A and then B gives B, A, spacer, because customBefore_ moves to the newest
    // one.
    layout_->moveChild(b, MuLayout::kBefore, customBefore_);
    customBefore_ = b;
  } else if (const Standard* s = standard(id)) {
    b = MuButton::create(layout_, s->name, LOC_TEXT(s->key), MuButton::kNormal, 0, 1);
  } else {
    return nullptr;
  }
  buttons_[b] = id;
  return b;
}

uint32_t MuButtonBar::buttonId(MuElement* element) const {
  if (!element || element->parent() != layout_) return 0;
  for (auto& [b, id] : buttons_)
    if (b == element) return id;
  return 0;
}

MuButton* MuButtonBar::button(uint32_t id, const char* name) const {
  // The map is ordered by address, so among custom buttons of one name the one found need not be
  // the first added.
  for (auto& [b, bid] : buttons_) {
    if (bid != id) continue;
    if (id != Custom) return b;
    const char* n = b->name();
    if ((!n && !name) || (n && name && std::strcmp(n, name) == 0)) return b;
  }
  return nullptr;
}

void MuButtonBar::setEnabled(bool enabled) {
  for (auto& [b, id] : buttons_) b->setEnabled(enabled);
}

void MuButtonBar::setSpecial(int kind, const uint32_t* ids) {
  MuDialog* dialog = dialogAbove(parent_);
  if (!dialog) return;
  for (; *ids; ++ids) {
    if (MuButton* b = button(*ids, nullptr)) {
      dialog->setSpecial(kind, b);
      return;
    }
  }
}

}  // namespace mui
