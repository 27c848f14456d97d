#pragma once

#include <cstdint>

#include "io/Dgram.h"
#include "io/DgramSwitch.h"
#include "plat/SharedPtr.h"

namespace io {

// One channel of a switch's socket, named by its local and remote port:
// sends carry the port header in front of the payload, and receives hand
// out the payload without it. It hears from the switch only while it has
// a handler.
class PortDgram : public DgramWrapper, private PacketAcceptor {
 public:
  PortDgram(const plat::SharedPtr<DgramSwitch>& sw, uint32_t localPort, uint32_t remotePort);
  ~PortDgram() override;
  PortDgram(const PortDgram&) = delete;
  PortDgram& operator=(const PortDgram&) = delete;

  void send(int count, const DgramBuf* bufs) override;
  // The payload being delivered, once per delivery.
  DgramBuf receive() override;
  void setHandler(DgramHandler* handler) override;
  int32_t safeDgramSize() override;
  int32_t maxDgramSize() override;
  void raiseMaxDgramSize(int32_t size, int option) override;
  uint64_t byteBudget() override;

  uint32_t localPort() const { return localPort_; }
  uint32_t remotePort() const { return remotePort_; }

  // Writes the four header bytes.
  static void writeHeader(uint8_t* out, uint32_t localPort, uint32_t remotePort);

 private:
  void acceptPacket(int32_t length, const uint8_t* data) override;
  void packetError(const plat::Exception& e) override;

  plat::SharedPtr<DgramSwitch> sw_;
  DgramHandler* handler_ = nullptr;
  uint32_t localPort_;
  uint32_t remotePort_;
  DgramBuf packet_;
  // The running delivery's flag, set when the channel is deleted under it.
  bool* deleted_ = nullptr;
};

}  // namespace io
