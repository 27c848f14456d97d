#include "svr/UpdateScheduler.h"

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "svr/SServer.h"

namespace svr {

namespace {

plat::LogSrc vlog("UpdateScheduler");

plat::IntParameter gUpdatePeriod("UpdatePeriod", "Minimum time in milliseconds between updates", 25,
                                 true, nullptr, 0, 2147483647);
plat::IntParameter gUpdateBatchDelay("UpdateBatchDelay",
                                     "Time in milliseconds to delay in order to batch updates", 1,
                                     true, nullptr, 0, 2147483647);

}  // namespace

UpdateScheduler::PreUpdateHook::~PreUpdateHook() = default;

UpdateScheduler::UpdateScheduler(PreUpdateHook* hook)
    : hook_(hook), periodTimer_(this), batchTimer_(this) {}

UpdateScheduler::~UpdateScheduler() = default;

void UpdateScheduler::schedule() {
  if (!batchTimer_.isRunning()) batchTimer_.start(gUpdateBatchDelay.value());
}

void UpdateScheduler::tryUpdate() {
  if (periodTimer_.isRunning() || !batchElapsed_ || !server_ || !server_->isUpdateRequested())
    return;
  batchElapsed_ = false;
  int period = gUpdatePeriod.value();
  if (period >= 1) periodTimer_.start(period);
  try {
    if (hook_) hook_->beforeUpdate();
    rfb::UpdateInfo info = takeUpdate();
    server_->fbUpdate(info);
  } catch (plat::Exception& e) {
    char buf[plat::Exception::kMsgSize];
    vlog.error("%s", plat::exceptionText(buf, e, "update failed"));
  }
}

bool UpdateScheduler::timerExpired(plat::Timer* timer) {
  if (timer == &batchTimer_) batchElapsed_ = true;
  tryUpdate();
  return false;
}

}  // namespace svr
