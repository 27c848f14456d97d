#pragma once

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/EngineLink.h"

namespace ztw {

// A callable channel bound to one window's engine; inert once the window is
// forgotten, or when made for a window the wrapper does not know.
class CallableChannelImpl : public CallableChannel {
 public:
  CallableChannelImpl(const plat::String& name, EngineLinkPtr engine);
  // Forgets the channel's lasting calls: a later page no longer gets them.
  ~CallableChannelImpl() override;

  using CallableChannel::invoke;
  using CallableChannel::invokeLasting;
  void invoke(const plat::String& methodName, const DataTypesVariant& args) override;
  void invoke(const plat::String& methodName, const DataTypesVariant& args,
              ResultHandler onResult) override;
  void invokeLasting(const plat::String& methodName, const DataTypesVariant& args) override;

 private:
  EngineLinkPtr engine_;  // null for an unknown window
  bool lasting_ = false;  // it sent lasting calls
};

}  // namespace ztw
