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
                                  "Allow this computer's local server to be turned on and "
                                  "reached from the application",
                                  true);

std::unique_ptr<ztw::CallableChannel> sendOnce(const char* name, bool value) {
  auto channel = ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(name), 0);
  channel->invoke("paramChanged", ztw::DataTypesVariant(value));
  return channel;
}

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

FabModuleObConns::FabModuleObConns(AbApp* app)
    : AbModule(app), channel_(sendOnce(kChannel, CSessionMgrBe::outboundAllowed())) {}

FabModuleObConns::~FabModuleObConns() = default;

FabModuleIbConns::FabModuleIbConns(AbApp* app)
    : AbModule(app), channel_(sendOnce(kChannel, gAllowInbound.value())) {}

FabModuleIbConns::~FabModuleIbConns() = default;

}  // namespace entVwr
