#include "zither/CModuleZitherSendCad.h"

#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace cmisc {

namespace {
plat::LogSrc vlog("CModuleZitherSendCad");
}  // namespace

CModuleZitherSendCad::CModuleZitherSendCad(vwr::CSession* session) : CModule(session) {
  channel_ = ztw::ZitherWrapper::inst().makeMultiWindowCallbackChannel(plat::String(kChannel));
  channel_->addHandler("sendKeyCombo", [this](const ztw::DataTypesVariant&) {
    vlog.info("sendKeyComboCAD");
    // Dropped by the session while it has no established connection.
    session_->sendCtrlAltDel();
    return ztw::DataTypesVariant();
  });
}

CModuleZitherSendCad::~CModuleZitherSendCad() = default;

}  // namespace cmisc
