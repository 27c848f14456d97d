#include "screenrecorder/ScreenRecorderPermission.h"

#include "loc/Localize.h"
#include "qvauth/Permissions.h"
#include "screenrecorder/ScreenRecorderStrings.h"

namespace screenrecorder {

namespace {

// Translated when defined, so the catalogue must be there first.
screenrecorder::RegisterStrings gRegister;

}  // namespace

ScreenRecorderPermission::ScreenRecorderPermission() {
  qvauth::Permissions::defineGroup(letter_, LOC_TEXT("screenrecorder_permission_desc"), "fd",
                                   "SessionRecordEnable");
}

ScreenRecorderPermission::~ScreenRecorderPermission() {
  qvauth::Permissions::undefineGroup(letter_);
}

}  // namespace screenrecorder
