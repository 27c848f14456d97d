#pragma once

#include <memory>

#include "plat/String.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace host {

// A callback channel of the host's own on a window's messenger; its handler
// is removed when it goes.
std::unique_ptr<ztw::CallbackChannelImpl> makeHostChannel(const char* name,
                                                          ztw::BinaryMessenger& messenger,
                                                          ztw::TextureRegistry* textures = nullptr);

// The value under a string key of a call's map; null when the arguments are
// no map or lack the key.
const ztw::DataTypesVariant* findArg(const ztw::DataTypesVariant& args, const char* key);
// The string under the key; throws plat::Exception when it is missing or no
// string, unless optional (then "" stands for missing or null).
plat::String stringArg(const ztw::DataTypesVariant& args, const char* key, bool optional = false);

}  // namespace host
