#include "print/PrintPermission.h"

#include "loc/Localize.h"
#include "print/PrintStrings.h"
#include "qvauth/Permissions.h"

namespace print {

namespace {

// Translated when defined, so the catalogue must be there first.
print::RegisterStrings gRegister;

}  // namespace

PrintPermission::PrintPermission() {
  qvauth::Permissions::defineGroup(letter_, LOC_TEXT("print_permission_desc"), "fd",
                                   "EnableRemotePrinting");
}

PrintPermission::~PrintPermission() { qvauth::Permissions::undefineGroup(letter_); }

}  // namespace print
