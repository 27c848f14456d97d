#pragma once

#include <cstdint>
#include <functional>

#include "io/MsgIpc.h"

namespace suiBridge {

// Hands each piece of a message's payload that has arrived to `take` and
// moves the reading position past it for good (a message reader's stream
// goes back only to there). True once the message has ended; false when
// the rest comes later.
bool takeArrived(rdr::InStream& in, const std::function<void(const uint8_t*, int32_t)>& take);

// Passes every message of one channel that no other reader takes to
// another channel, with its name and payload unchanged. The payload is
// copied as it arrives, so a large message never waits whole in memory; a
// message finds no destination connected is dropped.
class BridgeMessageProxy : private io::MsgIpc::Reader {
 public:
  BridgeMessageProxy(io::MsgIpc* source, io::MsgIpc* destination);
  ~BridgeMessageProxy() override;
  BridgeMessageProxy(const BridgeMessageProxy&) = delete;
  BridgeMessageProxy& operator=(const BridgeMessageProxy&) = delete;

  // The destination's connection ended or was replaced: the rest of a
  // message being copied goes nowhere (its start went to the old one).
  void destinationChanged();
  bool copying() const { return copying_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  // The source's connection changed: a message cut short there is ended
  // where it stands, so that the destination's framing stays whole.
  void connectionChanged(io::MsgIpc* channel) override;

  io::MsgIpc* destination_;
  bool copying_ = false;    // an outgoing message is open
  bool abandoned_ = false;  // the rest of the current message is dropped
};

}  // namespace suiBridge
