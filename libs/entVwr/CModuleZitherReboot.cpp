#include "entVwr/CModuleZitherReboot.h"

#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {
using V = ztw::DataTypesVariant;
}  // namespace

CModuleZitherReboot::CModuleZitherReboot(vwr::CSession* session)
    : CModule(session), reboot_(session, this) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  rebootCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  rebootCbCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  rebootCbCh_->addHandler("reboot", [this](const V&) {
    reboot_.reboot();
    return V();
  });
  // Ends with the module, so it never reaches a module that went.
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener(
      [this](int64_t) { rebootStateChanged(); });
}

CModuleZitherReboot::~CModuleZitherReboot() {
  created_.cancel();
  rebootCbCh_.reset();
  rebootCh_.reset();
}

void CModuleZitherReboot::connectionChanged(vwr::CConn*, bool up) { reboot_.connectionChanged(up); }

void CModuleZitherReboot::sessionStarted() { rebootStateChanged(); }

void CModuleZitherReboot::rebootStateChanged() {
  rebootCh_->invoke("showEnabled", V(reboot_.isEnabled()));
}

}  // namespace entVwr
