#pragma once

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/EngineLink.h"

namespace ztw {

// A callable channel bound to one window's engine; inert once the window is
// forgotten, or when made for a window the wrapper does not know.
class CallableChannelImpl : public CallableChannel {
 public:
  CallableChannelImpl(const plat::String& name, EngineLinkPtr engine);
  ~CallableChannelImpl() override;

  using CallableChannel::invoke;
  void invoke(const plat::String& methodName, const DataTypesVariant& args) override;

 private:
  EngineLinkPtr engine_;  // null for an unknown window
};

}  // namespace ztw
