#include "zitherWrapper/CallbackChannelImpl.h"

#include <exception>

#include "plat/LogSrc.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"

namespace ztw {

static plat::LogSrc vlog("CallbackChannelImpl");

namespace {

void replyError(const MessageReply& reply, const char* message) {
  rdr::MemOutStream out;
  writeErrorReply(out, "error", message);
  reply(out.data(), static_cast<size_t>(out.length()));
}

}  // namespace

DeferredReply::DeferredReply(MessageReply reply, plat::String channel, plat::String method)
    : reply_(std::move(reply)), channel_(std::move(channel)), method_(std::move(method)) {}

void DeferredReply::success(const DataTypesVariant& result) const {
  rdr::MemOutStream out;
  writeSuccessReply(out, result);
  reply_(out.data(), static_cast<size_t>(out.length()));
}

void DeferredReply::error(const char* message) const {
  vlog.error("%s on %s failed: %s", method_.c_str(), channel_.c_str(), message);
  replyError(reply_, message);
}

CallbackChannelImpl::CallbackChannelImpl(const plat::String& name, EngineLinkPtr engine)
    : CallbackChannel(name), engine_(std::move(engine)) {
  if (engine_ && engine_->messenger)
    // The destructor removes the handler, so `this` outlives every call to it.
    engine_->messenger->setMessageHandler(
        name_.c_str(), [this](const uint8_t* data, size_t size, const MessageReply& reply) {
          onMessage(data, size, reply);
        });
}

CallbackChannelImpl::~CallbackChannelImpl() {
  if (engine_ && engine_->messenger) engine_->messenger->setMessageHandler(name_.c_str(), {});
}

void CallbackChannelImpl::secretMethodChanged(const plat::String& methodName, bool secret) {
  if (engine_ && engine_->messenger)
    engine_->messenger->secretMethod(name_.c_str(), methodName.c_str(), secret);
}

void CallbackChannelImpl::addDeferredHandler(const char* methodName, DeferredHandler handler) {
  deferred_[plat::String(methodName)] = std::move(handler);
}

void CallbackChannelImpl::onMessage(const uint8_t* data, size_t size, const MessageReply& reply) {
  MethodCall call;
  try {
    call = readMethodCall(data, size);
  } catch (const plat::Exception& e) {
    vlog.error("Bad call on %s: %s", name_.c_str(), e.msg());
    replyError(reply, e.msg());
    return;
  } catch (const std::exception& e) {
    vlog.error("Bad call on %s: %s", name_.c_str(), e.what());
    replyError(reply, e.what());
    return;
  }

  auto deferred = deferred_.find(call.method);
  if (deferred != deferred_.end()) {
    // As below, from a copy; a throw before the handler answered or kept
    // its reply is answered here.
    DeferredHandler handler = deferred->second;
    DeferredReply later(reply, name_, call.method);
    try {
      handler(call.args, later);
    } catch (const plat::Exception& e) {
      if (!later.answered()) later.error(e.msg());
    } catch (const std::exception& e) {
      if (!later.answered()) later.error(e.what());
    } catch (...) {
      if (!later.answered()) later.error("Unknown error");
    }
    return;
  }
  // A handler may delete its own channel or replace itself: it runs from a
  // copy, and nothing of the channel is touched once it has been called.
  Handler handler;
  SecretHandler secretHandler;
  if (const SecretHandler* secret = findSecretHandler(call.method)) {
    secretHandler = *secret;
  } else if (const Handler* found = findHandler(call.method)) {
    handler = *found;
  } else {
    vlog.debug("No handler for method %s", call.method.c_str());
    reply(nullptr, 0);
    return;
  }
  // What a secret's handler left in the arguments goes wiped, however it ends.
  struct WipeArgs {
    DataTypesVariant* args;
    ~WipeArgs() {
      if (args) args->wipe();
    }
  } wipeArgs{secretHandler ? &call.args : nullptr};
  plat::String channel = name_;
  DataTypesVariant result;
  try {
    result = secretHandler ? secretHandler(call.args) : handler(call.args);
  } catch (const plat::Exception& e) {
    vlog.error("%s on %s failed: %s", call.method.c_str(), channel.c_str(), e.msg());
    replyError(reply, e.msg());
    return;
  } catch (const std::exception& e) {
    vlog.error("%s on %s failed: %s", call.method.c_str(), channel.c_str(), e.what());
    replyError(reply, e.what());
    return;
  } catch (...) {
    vlog.error("%s on %s failed", call.method.c_str(), channel.c_str());
    replyError(reply, "Unknown error");
    return;
  }
  rdr::MemOutStream out;
  writeSuccessReply(out, result);
  reply(out.data(), static_cast<size_t>(out.length()));
}

}  // namespace ztw
