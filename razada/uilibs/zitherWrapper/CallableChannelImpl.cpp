#include "zitherWrapper/CallableChannelImpl.h"

#include <string>

#include "plat/Assert.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/EngineSeam.h"

namespace ztw {

namespace {

void encodeCall(rdr::MemOutStream& out, const plat::String& name, const plat::String& methodName,
                const DataTypesVariant& args) {
  // Native callers pass fixed names; an empty one is a fault in our code.
  PLAT_ASSERTF(!methodName.isNull() && *methodName.get(), "empty method name on %s", name.c_str());
  writeMethodCall(out, methodName, args);
}

}  // namespace

CallableChannelImpl::CallableChannelImpl(const plat::String& name, EngineLinkPtr engine)
    : CallableChannel(name), engine_(std::move(engine)) {}

CallableChannelImpl::~CallableChannelImpl() {
  if (lasting_ && engine_ && engine_->messenger) engine_->messenger->forgetLasting(this);
}

void CallableChannelImpl::invoke(const plat::String& methodName, const DataTypesVariant& args) {
  rdr::MemOutStream out;
  encodeCall(out, name_, methodName, args);
  if (!engine_ || !engine_->messenger) return;
  engine_->messenger->send(name_.c_str(), out.data(), static_cast<size_t>(out.length()));
}

void CallableChannelImpl::invoke(const plat::String& methodName, const DataTypesVariant& args,
                                 ResultHandler onResult) {
  rdr::MemOutStream out;
  encodeCall(out, name_, methodName, args);
  if (!engine_ || !engine_->messenger) {
    if (onResult) onResult(CallResult{});
    return;
  }
  engine_->messenger->call(
      name_.c_str(), out.data(), static_cast<size_t>(out.length()),
      [onResult = std::move(onResult)](bool ok, const uint8_t* data, size_t size) {
        if (!onResult) return;
        onResult(ok ? readReply(data, size) : CallResult{});
      });
}

void CallableChannelImpl::invokeLasting(const plat::String& methodName,
                                        const DataTypesVariant& args) {
  rdr::MemOutStream out;
  encodeCall(out, name_, methodName, args);
  if (!engine_ || !engine_->messenger) return;
  lasting_ = true;
  // One lasting call per method of this channel: the latest holds.
  std::string key = std::string(name_.c_str()) + " " + methodName.c_str();
  engine_->messenger->sendLasting(this, key, name_.c_str(), out.data(),
                                  static_cast<size_t>(out.length()));
}

}  // namespace ztw
