#include "zitherSui/ZitherServerConfig.h"

#include "score/ConfigHelperClient.h"
#include "zitherSui/PermissionValues.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

ZitherServerConfig::ZitherServerConfig(io::MsgIpc* channel, ztw::UiChannelHelper* channels)
    : helper_(std::make_unique<score::ConfigHelperClient>("server")), channels_(channels) {
  // The settings pages list the features' permissions from now on.
  defineFeaturePermissions();
  helper_->dumpXML();
}

ZitherServerConfig::~ZitherServerConfig() {
  helper_.reset();
  channels_->invoke("settingsClosed", ztw::DataTypesVariant());
}

}  // namespace zitherSui
