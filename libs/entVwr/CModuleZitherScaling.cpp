#include "entVwr/CModuleZitherScaling.h"

#include <strings.h>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "vwr/ScalingParams.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CModuleZitherScaling");

}  // namespace

using V = ztw::DataTypesVariant;

CModuleZitherScaling::CModuleZitherScaling(vwr::CSession* session) : CModule(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  scalingCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kScalingChannel));
  setScalingCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kSetScalingChannel));
  setScalingCh_->addHandler("setScaling", [this](const V& args) {
    setScaling(args.getInt32());
    return V();
  });
  readScaling();
  // A new window starts with its control off: every window is told again.
  windowCreated_ = ztw::MultiWindowManager::inst().addWindowCreatedListener(
      [this](int64_t) { scalingCh_->invoke("enable", V(currentIndex())); });
}

CModuleZitherScaling::~CModuleZitherScaling() = default;

int32_t CModuleZitherScaling::indexOf(const vwr::ScalingOptions& scaling) {
  switch (scaling.kind) {
    case vwr::ScalingOptions::kFitAuto:
    case vwr::ScalingOptions::kFitAutoAspect:
      return 0;
    case vwr::ScalingOptions::kPercent:
      return ::strcasecmp(scaling.toString().c_str(), "100%") == 0 ? 1 : -1;
    case vwr::ScalingOptions::kFitWidth:
      return 2;
    case vwr::ScalingOptions::kFit:
    case vwr::ScalingOptions::kAspectFit:
      return 3;
    default:
      return -1;
  }
}

void CModuleZitherScaling::readScaling() {
  plat::String text = vwr::ScalingParams(session_->config()).getScaling(session_->currentMonitor());
  scaling_.parse(text.c_str());
}

void CModuleZitherScaling::settingsChanged() {
  readScaling();
  scalingCh_->invoke("updateScaling", V(currentIndex()));
}

void CModuleZitherScaling::currentSurfaceChanged() { settingsChanged(); }

void CModuleZitherScaling::uiEvent() { scalingCh_->invoke("enable", V(currentIndex())); }

void CModuleZitherScaling::setScaling(int32_t scalingIdx) {
  // The toolbar offers only these four; anything else from the page is a
  // fault there, and must not take the session down.
  if (scalingIdx < 0 || scalingIdx > 3) {
    vlog.error("setScaling: no scaling choice %d", int(scalingIdx));
    return;
  }
  static constexpr vwr::ScalingOptions::Kind kKinds[] = {
      vwr::ScalingOptions::kFitAutoAspect, vwr::ScalingOptions::kPercent,
      vwr::ScalingOptions::kFitWidth, vwr::ScalingOptions::kFit};
  if (scalingIdx == 1)
    scaling_.parse("100%");
  else
    scaling_.kind = kKinds[scalingIdx];
  vwr::ScalingParams(session_->config())
      .setScaling(session_->currentMonitor(), scaling_.toString().c_str(),
                  vwr::CSession::kSettingsPriority);
  // Re-applies the settings; this module hears of it and tells every window.
  session_->settingsChanged();
}

}  // namespace entVwr
