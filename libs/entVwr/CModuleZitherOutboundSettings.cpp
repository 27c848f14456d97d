#include "entVwr/CModuleZitherOutboundSettings.h"

#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"
#include "vwr/Syncable.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CModuleZitherOutboundSettings");

}  // namespace

CModuleZitherOutboundSettings::CModuleZitherOutboundSettings(vwr::CSession* session)
    : vwr::CModule(session),
      channels_(std::make_unique<ztw::UiChannelHelper>(plat::String(kChannel),
                                                       plat::String(kCallbackChannel))) {
  channels_->addHandler("initConfig",
                        [this](const ztw::DataTypesVariant&) { return initConfig(); });
}

CModuleZitherOutboundSettings::~CModuleZitherOutboundSettings() {
  // The bridge first: its handlers point into it, the channels hold them.
  connSettings_.reset();
  channels_.reset();
}

ztw::DataTypesVariant CModuleZitherOutboundSettings::initConfig() {
  plat::SharedPtr<vwr::ServerRec> record = session_->serverRec();
  if (!record) {
    vlog.error("initConfig: the session has no server record");
    return ztw::DataTypesVariant();
  }
  // The new bridge replaces the handlers before the old one goes.
  auto fresh = std::make_unique<orrinSettings::OrrinConnSettings>(record, channels_.get(),
                                                                  session_->config(), this, true);
  connSettings_ = std::move(fresh);
  return ztw::DataTypesVariant();
}

void CModuleZitherOutboundSettings::saveSettings(plat::Configuration& config) {
  if (const plat::SharedPtr<vwr::ServerRec>& record = session_->serverRec())
    vwr::Syncable::updateFromConfiguration(*record, config,
                                           orrinSettings::OrrinConnSettings::kPriority);
  session_->config() = config;
  // The record is kept where it came from (the address book's copy).
  if (vwr::CSessionCallback* owner = session_->callback()) owner->serverRecChanged(session_);
  session_->settingsChanged();
}

}  // namespace entVwr
