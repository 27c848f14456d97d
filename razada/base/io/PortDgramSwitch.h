#pragma once

#include <cstdint>
#include <map>

#include "io/Dgram.h"
#include "io/DgramSwitch.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace io {

// Hands each datagram of a shared socket, by the ports in its header, to
// the acceptor registered for them. Its creator makes it the socket's
// handler with listen().
class PortDgramSwitch : public DgramSwitch, private DgramHandler, private plat::Timer::Callback {
 public:
  // owner (optional, not owned) hears, through its data-ready call with the
  // socket, when no channel with a remote port is left.
  explicit PortDgramSwitch(const plat::SharedPtr<Dgram>& dgram, DgramHandler* owner = nullptr);
  ~PortDgramSwitch() override;
  PortDgramSwitch(const PortDgramSwitch&) = delete;
  PortDgramSwitch& operator=(const PortDgramSwitch&) = delete;

  void setAcceptor(PacketAcceptor* acceptor, uint32_t localPort, uint32_t remotePort,
                   bool add) override;
  const plat::SharedPtr<Dgram>& dgram() override { return dgram_; }

  // Becomes the socket's handler; the switch takes itself off again when it goes.
  void listen();

  static uint32_t key(uint32_t localPort, uint32_t remotePort) {
    return ((remotePort & 0xffff) << 16) | (localPort & 0xffff);
  }

 private:
  void dgramReadable(Dgram* dgram) override;
  bool timerExpired(plat::Timer* timer) override;
  PacketAcceptor* acceptorFor(const uint8_t* header) const;
  // Tells every acceptor, in key order, unless the switch goes meanwhile.
  void reportError(const plat::Exception& e, const bool& deleted);

  plat::SharedPtr<Dgram> dgram_;
  DgramHandler* owner_;
  std::map<uint32_t, PacketAcceptor*> acceptors_;
  plat::Timer checkTimer_;
  // The running delivery's flag, set when the switch is deleted under it.
  bool* deleted_ = nullptr;
  bool listening_ = false;
};

}  // namespace io
