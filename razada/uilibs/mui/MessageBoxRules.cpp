#include "mui/MessageBoxRules.h"

#include "os/AppInfo.h"
#include "plat/Assert.h"
#include "plat/Markup.h"

namespace mui::msgbox {

const char* iconName(uint32_t kind) {
  switch (kind & 0xf0) {
    case 0:
      return nullptr;
    case 0x10:
      return "statusError";
    case 0x20:
      return "statusQuestion";
    case 0x30:
      return "statusWarning";
    default:
      return "statusInfo";
  }
}

uint32_t buttonMask(uint32_t kind) {
  uint32_t buttonSet = kind & 0xf;
  PLAT_ASSERT(buttonSet == kButtonsOk || buttonSet == kButtonsOkCancel ||
              buttonSet == kButtonsYesNo);
  if (buttonSet == kButtonsOkCancel) return kOk | kCancel;
  if (buttonSet == kButtonsYesNo) return kYes | kNo;
  return kOk;
}

int32_t defaultButton(uint32_t kind) {
  bool negative = (kind & 0xf00) != 0;
  switch (buttonMask(kind)) {
    case kOk | kCancel:
      return negative ? kCancel : kOk;
    case kYes | kNo:
      return negative ? kNo : kYes;
    default:
      return kOk;
  }
}

uint32_t dialogStyle(uint32_t kind, bool modal, bool hasParent) {
  uint32_t style = kFixedSize | kNoHide | kHeightFollowsContent;
  if (modal)
    style |= kModal;
  else if (hasParent)
    style |= kSheet;
  if ((kind & 0xf) == kButtonsYesNo) style |= kDisableClose;
  return style;
}

plat::DString title(const char* title) {
  plat::DString s;
  s.append(os::getAppDisplayNameRegistered(false));
  if (title) {
    if (!s.empty()) s.append(" - ");
    s.append(title);
  }
  return s;
}

bool hasDetail(const char* detail) { return detail && *detail; }

plat::DString messageMarkup(const char* message, const char* detail, bool plainText) {
  plat::DString markup;
  if (hasDetail(detail))
    plat::Markup::bold(markup, message, nullptr, 120);
  else if (plainText)
    plat::Markup::escape(markup, message);
  else
    markup.append(message ? message : "");
  return markup;
}

bool resultOfButton(int32_t id) { return id == kOk || id == kYes; }

std::optional<bool> resultOfClose(uint32_t mask) {
  if (mask & kCancel) return false;
  if (mask & kOk) return true;
  return std::nullopt;
}

}  // namespace mui::msgbox
