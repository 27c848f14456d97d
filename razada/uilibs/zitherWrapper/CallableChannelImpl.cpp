#include "zitherWrapper/CallableChannelImpl.h"

#include "plat/Assert.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/EngineSeam.h"

namespace ztw {

CallableChannelImpl::CallableChannelImpl(const plat::String& name, EngineLinkPtr engine)
    : CallableChannel(name), engine_(std::move(engine)) {}

CallableChannelImpl::~CallableChannelImpl() = default;

void CallableChannelImpl::invoke(const plat::String& methodName, const DataTypesVariant& args) {
  // Native callers pass fixed names; an empty one is a fault in our code.
  PLAT_ASSERTF(!methodName.isNull() && *methodName.get(), "empty method name on %s", name_.c_str());
  if (!engine_ || !engine_->messenger) return;
  rdr::MemOutStream out;
  writeMethodCall(out, methodName, args);
  engine_->messenger->send(name_.c_str(), out.data(), static_cast<size_t>(out.length()));
}

}  // namespace ztw
