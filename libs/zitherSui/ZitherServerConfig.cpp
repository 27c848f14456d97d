#include "zitherSui/ZitherServerConfig.h"

#include "io/MsgIpc.h"
#include "os/Accounts.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "score/Mode.h"
#include "zitherSui/PermissionValues.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerConfig");

using V = ztw::DataTypesVariant;

// Every method this object and its members register on the pair.
constexpr const char* kMethods[] = {
    "requestParams",          "setProxyParameters",    "setParamValue",
    "resetToDefault",         "setDuoParam",           "requestLogLocation",
    "openLogLocation",        "clearUpdates",          "requestUsersAndPermissions",
    "setPermission",          "setPermissionGroup",    "remove",
    "addSystemAuthPrincipal", "setTolmarAuthPassword", "hasPassword",
    "hasPasswords",           "removePasswords",
};

}  // namespace

ConfigHelper::ConfigHelper() : score::ConfigHelperClient("server") {
  // The Duo URL carries the secret key; the server's document leaves it
  // unmarked, so this copy marks it before its values are read and logged.
  addFlags(ZitherServerAuth::kDuoParam, plat::kUrlPasswordFlag);
  config_ = &dumpXML();
}

ZitherServerLogSettings::ZitherServerLogSettings(plat::Configuration* config,
                                                 ztw::UiChannelHelper* channels)
    : settings_(config, channels) {
  if (score::currentMode != score::kModeService) return;
  try {
    os::Passwd root;
    os::getPasswd(root, false, nullptr, 0);
    if (root.found) {
      settings_.extraVariables()[plat::String("USER")] = plat::String(root.pw.pw_name);
      settings_.extraVariables()[plat::String("HOME")] = plat::String(root.pw.pw_dir);
    }
  } catch (plat::Exception& e) {
    vlog.error("The superuser's account: %s", e.msg());
  }
}

ZitherServerConfig::Registrations::~Registrations() {
  for (const char* method : kMethods) channels_->removeHandler(method);
}

ZitherServerConfig::ZitherServerConfig(io::MsgIpc* channel, ztw::UiChannelHelper* channels,
                                       ZitherServerFeatures* features)
    : channel_(channel),
      helper_(std::make_unique<ConfigHelper>()),
      channels_(channels),
      registrations_(channels),
      settings_(&helper_->config(), channels, this, this, kPriority, false),
      auth_(features, channels, helper_.get()),
      log_(&helper_->config(), channels),
      users_(features, helper_.get(), channels) {
  // The settings pages list the features' permissions from now on.
  defineFeaturePermissions();
  channels_->addHandler("clearUpdates", [this](const V&) {
    writeMsg("clearUpdates");
    return V();
  });
}

ZitherServerConfig::~ZitherServerConfig() { channels_->invoke("settingsClosed", V()); }

void ZitherServerConfig::writeMsg(const char* name) {
  channel_->writeMsg(name);
  channel_->endMsg(true);
}

void ZitherServerConfig::saveSettings(plat::Configuration&) {
  // A failed save throws before "reload": the server keeps what it had.
  helper_->save();
  writeMsg("reload");
}

bool ZitherServerConfig::ignore(const plat::ConfigParameter* param) {
  // The authentication page edits it, and its secret key stays here.
  return std::string(param->getName()) == ZitherServerAuth::kDuoParam;
}

}  // namespace zitherSui
