#include "zither/CModuleZitherbumpScrollSpeed.h"

#include "plat/ConfigParameter.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

CModuleZitherbumpScrollSpeed::CModuleZitherbumpScrollSpeed(vwr::CSession* session)
    : CModule(session) {
  channel_ = ztw::ZitherWrapper::inst().makeMultiWindowCallableChannel(plat::String(kChannel));
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t id) {
    channel_->invokeOnWindow(id, "updateParam", ztw::DataTypesVariant(speed()));
  });
  settingsChanged();
}

CModuleZitherbumpScrollSpeed::~CModuleZitherbumpScrollSpeed() = default;

int32_t CModuleZitherbumpScrollSpeed::speed() const {
  plat::IntParameter* p = session_->config().getIntParam("BumpScrollSpeed");
  return p ? static_cast<int32_t>(p->getInt()) : 10;
}

void CModuleZitherbumpScrollSpeed::settingsChanged() {
  channel_->invoke("updateParam", ztw::DataTypesVariant(speed()));
}
