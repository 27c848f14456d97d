#include "svr/TccMgr.h"

#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace svr {

namespace {

plat::LogSrc vlog("TccMgr");

plat::BoolParameter gShowPrivacyPrompt(
    "ShowPrivacyPrompt",
    "Show macOS prompts for Accessibility and Screen Recording permission at startup", true, true);

}  // namespace

plat::BoolParameter& TccMgr::showPrivacyPromptParam() { return gShowPrivacyPrompt; }

TccMgr::TccMgr(int promptDelayMs, int pollMs)
    : pollMs_(pollMs), promptTimer_(this), pollTimer_(this) {
  promptTimer_.start(promptDelayMs);
}

TccMgr::~TccMgr() = default;

bool TccMgr::timerExpired(plat::Timer* timer) {
  if (!gShowPrivacyPrompt.value()) return false;
  if (timer == &promptTimer_) {
    vlog.info("provoking accessibility prompt");
    os::checkAccessibilityTrusted(true);
    pollTimer_.start(pollMs_);
    return false;
  }
  if (!os::isAccessibilityTrusted()) return true;
  vlog.info("provoking screen recording prompt");
  os::requestScreenRecordingAccess();
  return false;
}

}  // namespace svr
