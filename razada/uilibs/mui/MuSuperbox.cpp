#include "mui/MuSuperbox.h"

#include <algorithm>
#include <cstdlib>

#include "mui/MuContainer.h"
#include "mui/MuDialog.h"
#include "mui/Mui.h"
#include "plat/Assert.h"
#include "rfb/Keysym.h"

namespace mui {

namespace {

constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kEscape = 0xff1b;
constexpr uint32_t kPopupStyle = 0x20;

MuDialog* dialogAbove(MuElement* element) { return dynamic_cast<MuDialog*>(element->root()); }

}  // namespace

MuSuperboxFactory muSuperboxFactory = nullptr;

MuSuperbox* MuSuperbox::create(MuContainer* parent, const char* name, const char* label,
                               Callback* callback, int32_t popupHeight) {
  PLAT_ASSERT(muSuperboxFactory);
  std::unique_ptr<MuSuperbox> made = muSuperboxFactory(parent, name, label, callback, popupHeight);
  MuSuperbox* box = made.get();
  if (parent) parent->addChild(std::move(made));
  return box;
}

MuSuperbox::MuSuperbox(MuContainer* parent, const char* name, const char* label, Callback* callback,
                       int32_t popupHeight)
    : MuElement(parent, name, label), callback_(callback), popupHeight_(popupHeight) {
  popup_ =
      MuDialog::create(popupName(this).c_str(), "", {1, std::max(1, unitsToPixels(popupHeight_))},
                       kPopupStyle, dialogAbove(this), nullptr);
  popup_->setMargin(0);
}

MuSuperbox::~MuSuperbox() = default;

std::string MuSuperbox::popupName(MuSuperbox* superbox) {
  MuElement* top = superbox->root();
  std::string name = top->name() ? top->name() : "";
  name += "_";
  plat::DString path = superbox->path();
  name += path.get() ? path.get() : "";
  name += "_popup";
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

bool MuSuperbox::popupShown() { return popup_->isShown(); }

void MuSuperbox::showPopup(bool shown) {
  if (!shown) {
    popup_->setShown(false);
    return;
  }
  Rect field = textFieldRect();
  Point at = screenPosition();
  popup_->setPosition({at.x + field.left, at.y + field.bottom});
  popup_->setSize({std::max(1, field.right - field.left), popup_->size().height});
  popup_->layout();
  popup_->setShown(true);
}

bool MuSuperbox::handleKey(uint32_t keysym) {
  keysym = rfb::canonicalKeysym(keysym);
  if (callback_ && callback_->onKey(this, keysym)) return true;
  if (keysym != kTab && keysym != kReturn && keysym != kEscape) return false;
  bool wasShown = popupShown();
  showPopup(false);
  return keysym == kEscape && wasShown;
}

bool MuSuperbox::handleActionKey(int32_t action, bool) {
  return handleKey(action == 0 ? kReturn : kEscape);
}

bool MuSuperbox::outsideEvent(Outside kind) {
  if (!popupShown()) return false;
  switch (kind) {
    case Outside::kDeactivated:
    case Outside::kButtonPress:
      showPopup(false);
      return true;
    case Outside::kWheel:
      return true;
    case Outside::kOther:
      break;
  }
  return false;
}

void MuSuperbox::textChanged() {
  showPopup(true);
  notify(this, 0);
}

plat::DString MuSuperbox::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Superbox\nvalue %s\npopup-dialogid %s\n", text().c_str(),
            popup_->name() ? popup_->name() : "");
  return s;
}

bool MuSuperbox::runTestCommand(const char* command, const char* argument) {
  if (!isEnabled() || isLocked() || !command) return false;
  std::string cmd = command;
  if (cmd == kCmdSetText && argument) {
    setText(argument);
    notify(this, 0);
    return true;
  }
  if (cmd == kCmdPressEnter) return handleKey(kReturn);
  return false;
}

MuSuperboxHeadless::MuSuperboxHeadless(MuContainer* parent, const char* name, const char* label,
                                       Callback* callback, int32_t popupHeight)
    : MuSuperbox(parent, name, label, callback, popupHeight) {}

Rect MuSuperboxHeadless::textFieldRect() {
  Size s = size();
  return {0, 0, s.width, s.height};
}

void MuSuperboxHeadless::userTyped(const char* text) {
  setText(text);
  textChanged();
}

}  // namespace mui
