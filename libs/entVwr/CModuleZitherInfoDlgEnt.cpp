#include "entVwr/CModuleZitherInfoDlgEnt.h"

#include "cmisc/CSessionInfo.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

using V = ztw::DataTypesVariant;

CModuleZitherInfoDlgEnt::CModuleZitherInfoDlgEnt(vwr::CSession* session) : CModule(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  // Both directions share the one channel name.
  infoCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  infoCb_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  infoCb_->addHandler("sessionInfo", [this](const V&) {
    V::List labels, values;
    for (const cmisc::SessionInfoRow& row : cmisc::sessionInfo(*session_)) {
      // A row without a value is hidden: the dialog shows what it is given.
      if (!row.value) continue;
      labels.emplace_back(row.label.c_str());
      values.emplace_back(row.value->c_str());
    }
    infoCh_->invoke("sessionInfoLabels", V(std::move(labels)));
    infoCh_->invoke("sessionInfoValues", V(std::move(values)));
    return V();
  });
}

CModuleZitherInfoDlgEnt::~CModuleZitherInfoDlgEnt() = default;

}  // namespace entVwr
