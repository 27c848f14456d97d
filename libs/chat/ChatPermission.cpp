#include "chat/ChatPermission.h"

#include "chat/ChatStrings.h"
#include "loc/Localize.h"
#include "qvauth/Permissions.h"

namespace chat {

namespace {

// Translated when defined, so the catalogue must be there first.
chat::RegisterStrings gRegister;

}  // namespace

ChatPermission::ChatPermission() {
  qvauth::Permissions::defineGroup(letter_, LOC_TEXT("chat_permission_desc"), "fd", "EnableChat");
}

ChatPermission::~ChatPermission() { qvauth::Permissions::undefineGroup(letter_); }

}  // namespace chat
