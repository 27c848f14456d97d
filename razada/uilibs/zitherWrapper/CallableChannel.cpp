#include "zitherWrapper/CallableChannel.h"

namespace ztw {

CallableChannel::~CallableChannel() = default;

void CallableChannel::invoke(const plat::String& methodName, const DataTypesVariant& args,
                             ResultHandler onResult) {
  invoke(methodName, args);
  if (onResult) onResult(CallResult{});
}

}  // namespace ztw
