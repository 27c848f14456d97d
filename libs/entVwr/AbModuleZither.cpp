#include "entVwr/AbModuleZither.h"

#include "entVwr/AbApp.h"
#include "entVwr/CSessionMgrBe.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbModuleZither");

plat::BoolParameter gAllowInbound("AllowInboundConnections",
                                  plat::LocDesc("entVwr_inbound_connections_param"), true, false,
                                  nullptr, "advPolicy");

}  // namespace

AbModuleZither::AbModuleZither(AbApp* app) : AbModule(app) {
  channel_ = ztw::ZitherWrapper::inst().makeCallbackChannel(plat::String(kChannel), 0);
  // The channel goes with `this`, and its handlers with it.
  channel_->addHandler("focusChanged", [this](const ztw::DataTypesVariant& args) {
    app_->focusChanged(args.getBool());
    return ztw::DataTypesVariant();
  });
  channel_->addHandler("windowClosed", [this](const ztw::DataTypesVariant&) {
    vlog.info("The main window was closed");
    app_->quit(0);
    return ztw::DataTypesVariant();
  });
}

AbModuleZither::~AbModuleZither() = default;

FabModuleConnsSwitch::FabModuleConnsSwitch(AbApp* app, plat::BoolParameter& param,
                                           const char* channel)
    : AbModule(app),
      param_(param),
      channel_(ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(channel), 0)) {
  // A command line or a preference cannot turn it off; a policy can.
  if (!param_.hasValueAt(plat::kPriorityPolicy)) {
    param_.setParam("1", plat::kPriorityPolicy);
    setByUs_ = true;
  }
  param_.addCallback(this);
  send();
}

FabModuleConnsSwitch::~FabModuleConnsSwitch() {
  param_.removeCallback(this);
  if (setByUs_) param_.unset(plat::kPriorityPolicy);
}

void FabModuleConnsSwitch::send() {
  channel_->invoke("paramChanged", ztw::DataTypesVariant(param_.value()));
}

FabModuleObConns::FabModuleObConns(AbApp* app)
    : FabModuleConnsSwitch(app, CSessionMgrBe::allowOutboundParam(), kChannel) {}

FabModuleIbConns::FabModuleIbConns(AbApp* app)
    : FabModuleConnsSwitch(app, gAllowInbound, kChannel) {}

plat::BoolParameter& FabModuleIbConns::allowInboundParam() { return gAllowInbound; }

}  // namespace entVwr
