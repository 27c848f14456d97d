#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/EngineLink.h"
#include "zitherWrapper/EngineSeam.h"

namespace ztw {

// The answer to one call, given after its handler has returned.
class DeferredReply {
 public:
  DeferredReply(MessageReply reply, plat::String channel, plat::String method);

  void success(const DataTypesVariant& result) const;
  void error(const char* message) const;
  bool answered() const { return reply_.answered(); }

 private:
  MessageReply reply_;
  plat::String channel_, method_;
};

// A callback channel registered with one window's messenger for its name.
// Every call gets its reply: the handler's result, the empty reply for an
// unknown method, or the engine's error reply for a message that does not
// decode or a handler that throws. Nothing thrown reaches the engine. The
// destructor removes the messenger's handler, so no later call reaches a
// deleted channel.
class CallbackChannelImpl : public CallbackChannel {
 public:
  // Takes the call's reply to answer later (a panel's response); a reply
  // let go unanswered gives the empty one.
  using DeferredHandler = std::function<void(const DataTypesVariant& args, DeferredReply reply)>;

  CallbackChannelImpl(const plat::String& name, EngineLinkPtr engine);
  ~CallbackChannelImpl() override;

  // Sets the method's handler in place of any it had; a deferred handler is
  // found before a plain one of the same name.
  void addDeferredHandler(const char* methodName, DeferredHandler handler);

 private:
  // Tells the messenger, which records such calls without their arguments.
  void secretMethodChanged(const plat::String& methodName, bool secret) override;
  void onMessage(const uint8_t* data, size_t size, const MessageReply& reply);

  EngineLinkPtr engine_;  // null for an unknown window
  std::map<plat::String, DeferredHandler> deferred_;
};

}  // namespace ztw
