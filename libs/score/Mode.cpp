#include "score/Mode.h"

#include <strings.h>

#include "loc/Localize.h"
#include "plat/Exception.h"
#include "score/ScoreStrings.h"

namespace score {

static RegisterStrings gStrings;

Mode currentMode = kModeUser;

namespace {

const char* const kNames[] = {"user", "service", "virtual"};

bool lookUp(const char* text, Mode& mode) {
  if (!text) return false;
  for (uint32_t i = 0; i < 3; i++) {
    if (::strcasecmp(text, kNames[i]) == 0) {
      mode = static_cast<Mode>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

Mode parseMode(const char* text) {
  Mode mode;
  if (!lookUp(text, mode)) throw plat::Exception("Bad mode name");
  return mode;
}

bool isModeName(const char* text) {
  Mode mode;
  return lookUp(text, mode);
}

const char* modeDisplayName(uint32_t mode) {
  if (mode == kModeVirtual) return LOC_TEXT("score_mode_virtual");
  if (mode == kModeService) return LOC_TEXT("score_mode_service");
  return LOC_TEXT("score_mode_user");
}

const char* modeName(uint32_t mode) { return mode <= kModeVirtual ? kNames[mode] : kNames[0]; }

const char* currentModeName() { return modeName(currentMode); }

void setCurrentMode(uint32_t mode) {
  currentMode = mode <= kModeVirtual ? static_cast<Mode>(mode) : kModeUser;
}

}  // namespace score
