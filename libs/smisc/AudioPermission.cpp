#include "smisc/AudioPermission.h"

#include "loc/Localize.h"
#include "qvauth/Permissions.h"
#include "qvauth/QvauthStrings.h"

namespace smisc {

namespace {

// Translated when defined, so the catalogue must be there first.
qvauth::RegisterStrings gRegister;

}  // namespace

AudioPermission::AudioPermission() {
  qvauth::Permissions::defineGroup(letter_, LOC_TEXT("qvauth_permissions_listen_desc"), "fdv",
                                   "AudioEnable");
}

AudioPermission::~AudioPermission() { qvauth::Permissions::undefineGroup(letter_); }

}  // namespace smisc
