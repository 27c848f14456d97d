#include "ft/FtPermission.h"

#include "ft/FtStrings.h"
#include "loc/Localize.h"
#include "qvauth/Permissions.h"

namespace ft {

FtPermission::FtPermission() {
  // Translated when defined, so the catalogue must be there first.
  registerMessages();
  qvauth::Permissions::defineGroup(letter_, LOC_TEXT("ft_permission_desc"), "fd", "ShareFiles");
}

FtPermission::~FtPermission() { qvauth::Permissions::undefineGroup(letter_); }

}  // namespace ft
