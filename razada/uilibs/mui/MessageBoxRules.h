#pragma once

#include <cstdint>
#include <optional>

#include "plat/DString.h"

namespace mui {

// What a message box's kind makes of it: the button set (bits 0-3), the
// icon (bits 4-7) and a negative default (bits 8-11); its title, its
// message markup and the answer of each way of closing it.
namespace msgbox {

constexpr uint32_t kButtonsOk = 0;
constexpr uint32_t kButtonsOkCancel = 1;
constexpr uint32_t kButtonsYesNo = 4;

// Standard button ids (masks of the button bar).
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kYes = 8;
constexpr int32_t kNo = 16;

// Dialog style flags.
constexpr uint32_t kFixedSize = 1;
constexpr uint32_t kNoHide = 2;
constexpr uint32_t kDisableClose = 4;
constexpr uint32_t kSheet = 8;
constexpr uint32_t kModal = 16;
constexpr uint32_t kHeightFollowsContent = 0x40;

// "statusError", "statusQuestion", "statusWarning", "statusInfo", or null.
const char* iconName(uint32_t kind);
// The buttons' mask: 1, 3 or 24; other sets fail "buttonSet".
uint32_t buttonMask(uint32_t kind);
// The default button: the negative one (Cancel, No) when bits 8-11 ask for
// it and the set has one.
int32_t defaultButton(uint32_t kind);
uint32_t dialogStyle(uint32_t kind, bool modal, bool hasParent);
// The application's display name, then " - " and the title when given.
plat::DString title(const char* title);
// An empty detail counts as none.
bool hasDetail(const char* detail);
// The markup of the message element. With a detail the message is shown
// literally in bold; without one it is markup, unless plainText says it
// is outside text (a server's reason, a file name), which is escaped.
plat::DString messageMarkup(const char* message, const char* detail, bool plainText);
// A button's answer: true for OK and Yes.
bool resultOfButton(int32_t id);
// The close box's answer: false with a Cancel button, true with an OK
// button, else none (the result stays as it was).
std::optional<bool> resultOfClose(uint32_t mask);

}  // namespace msgbox
}  // namespace mui
