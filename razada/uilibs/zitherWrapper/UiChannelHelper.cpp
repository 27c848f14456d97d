#include "zitherWrapper/UiChannelHelper.h"

#include "zitherWrapper/ZitherWrapper.h"

namespace ztw {

UiChannelHelper::UiChannelHelper(const plat::String& callableName, const plat::String& callbackName)
    : callable_(ZitherWrapper::inst().makeCallableChannel(callableName, 0)),
      callback_(ZitherWrapper::inst().makeCallbackChannel(callbackName, 0)) {}

UiChannelHelper::~UiChannelHelper() = default;

}  // namespace ztw
