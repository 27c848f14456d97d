#pragma once

#include <cstddef>
#include <cstdint>

#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/EngineLink.h"
#include "zitherWrapper/EngineSeam.h"

namespace ztw {

// A callback channel registered with one window's messenger for its name.
// Every call gets its reply before the delivery returns: the handler's
// result, the empty reply for an unknown method, or the engine's error reply
// for a message that does not decode or a handler that throws. Nothing
// thrown reaches the engine. The destructor removes the messenger's handler,
// so no later call reaches a deleted channel.
class CallbackChannelImpl : public CallbackChannel {
 public:
  CallbackChannelImpl(const plat::String& name, EngineLinkPtr engine);
  ~CallbackChannelImpl() override;

 private:
  void onMessage(const uint8_t* data, size_t size, const MessageReply& reply);

  EngineLinkPtr engine_;  // null for an unknown window
};

}  // namespace ztw
