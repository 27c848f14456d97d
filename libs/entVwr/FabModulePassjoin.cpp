#include "entVwr/FabModulePassjoin.h"

#include <cstring>
#include <string>

#include "entVwr/AbApp.h"
#include "entVwr/AbChildMgr.h"
#include "hostedremoteaccess/Passjoin.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "plat/StrUtil.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("FabModulePassjoin");

plat::BoolParameter gOutboundEnable("PassjoinOutboundEnable",
                                    plat::LocDesc("entVwr_passjoin_outbound_param"), true);

constexpr char kPrefix[] = "[passjoin:";

// The record's host for what the page sent: the landed "[passjoin:CODE]"
// form, or a bare code; anything else is refused.
plat::SecureString passjoinHost(const char* typed) {
  std::string host = std::strncmp(typed, kPrefix, sizeof kPrefix - 1) == 0
                         ? std::string(typed)
                         : std::string(kPrefix) + typed + "]";
  std::string code;
  const bool ok = hostedremoteaccess::CModulePassjoin::parsePassjoin(host.c_str(), code) &&
                  !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
  plat::SecureString out(plat::String(host.c_str()));
  plat::secureZero(host.data(), host.size());
  plat::secureZero(code.data(), code.size());
  if (!ok) throw plat::Exception("Not a Passjoin code");
  return out;
}

}  // namespace

plat::BoolParameter& FabModulePassjoin::outboundEnableParam() { return gOutboundEnable; }

FabModulePassjoin::FabModulePassjoin(AbApp* app) : AbModule(app) {
  ztw::ZitherWrapper& zw = ztw::ZitherWrapper::inst();
  channel_ = zw.makeCallableChannel(plat::String(kChannel), 0);
  callback_ = zw.makeCallbackChannel(plat::String(kCbChannel), 0);
  // The code is a credential: it leaves the channel's value for wiped memory.
  callback_->addSecretHandler("passjoin", [this](ztw::DataTypesVariant& args) {
    if (!gOutboundEnable.value())
      throw plat::Exception("Passjoin connections from this computer are turned off");
    plat::SecureString typed = args.takeSecret();
    plat::SecureString host = passjoinHost(typed.c_str());
    vlog.info("Connecting to server via code.");
    auto record = std::make_unique<vwr::ServerRec>();
    record->setHost(host.c_str());
    record->ensureUuid();
    record->setField("VerifyId", "0");
    // Never saved: the code is good for one connection.
    record->setField("NoPersist", "1");
    app_->childMgr().connect(vwr::ServerRecPtr(record.release()));
    return ztw::DataTypesVariant();
  });
  gOutboundEnable.addCallback(this);
  send();
}

FabModulePassjoin::~FabModulePassjoin() { gOutboundEnable.removeCallback(this); }

void FabModulePassjoin::send() {
  ztw::DataTypesVariant::List pair;
  pair.emplace_back(gOutboundEnable.value());
  pair.emplace_back(gOutboundEnable.hasValueAt(plat::kPriorityPolicy));
  channel_->invoke("outboundEnableChanged", ztw::DataTypesVariant(std::move(pair)));
}

}  // namespace entVwr
