#include "entVwr/CModuleZitherElevate.h"

#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {
using V = ztw::DataTypesVariant;
}  // namespace

CModuleZitherElevate::CModuleZitherElevate(vwr::CSession* session)
    : CModule(session), elevation_(session) {
  elevation_.addCallback(this);
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  elevateCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  elevateCbCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  elevateCbCh_->addHandler("elevate", [this](const V&) {
    // Handing the new request over ends an older one ("Aborted"), whose
    // requestDone drops it; what is left of it goes here.
    cmisc::ElevationRequest::Callback* self = this;
    auto request = std::make_unique<cmisc::ElevationRequest>(&elevation_, self, false);
    request_ = std::move(request);
    return V();
  });
  // Ends with the module, so it never reaches a module that went.
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener(
      [this](int64_t) { elevationStateChanged(); });
}

CModuleZitherElevate::~CModuleZitherElevate() {
  elevation_.removeCallback(this);
  created_.cancel();
  elevateCbCh_.reset();
  elevateCh_.reset();
  request_.reset();
}

void CModuleZitherElevate::connectionChanged(vwr::CConn*, bool up) {
  elevation_.connectionChanged(up);
}

void CModuleZitherElevate::sessionStarted() { elevation_.sessionStarted(); }

void CModuleZitherElevate::elevationStateChanged() {
  elevateCh_->invoke("enable", V(elevation_.isAvailable()));
}

void CModuleZitherElevate::requestDone(const char*) { request_.reset(); }

}  // namespace entVwr
