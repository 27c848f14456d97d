#pragma once

#include <cstdint>

#include "io/Dgram.h"
#include "plat/SharedPtr.h"

namespace plat {
class Exception;
}

namespace io {

// Receives the datagrams of one port pair from a switch.
class PacketAcceptor {
 public:
  // One datagram for this acceptor, port header included.
  virtual void acceptPacket(int32_t length, const uint8_t* data) = 0;
  // Reading the socket or delivering to an acceptor failed.
  virtual void packetError(const plat::Exception& e) = 0;
  virtual ~PacketAcceptor();
};

class IpInfo;

// Receives datagrams together with the address they came from.
class IpPacketAcceptor {
 public:
  virtual void acceptPacket(int32_t length, const uint8_t* data, const IpInfo& from) = 0;
  // Reading the socket or delivering to the acceptor failed.
  virtual void packetError(const plat::Exception& e) = 0;
  virtual ~IpPacketAcceptor();
};

// One datagram socket shared by several channels, each named by a pair of
// 16-bit ports carried in the first four bytes of every datagram:
// source port, then destination port, both big-endian.
class DgramSwitch {
 public:
  static constexpr int32_t kHeaderLen = 4;

  virtual ~DgramSwitch();
  // Registers (add) or removes the acceptor of a port pair; remote port 0
  // takes datagrams from any remote port.
  virtual void setAcceptor(PacketAcceptor* acceptor, uint32_t localPort, uint32_t remotePort,
                           bool add) = 0;
  // The shared socket.
  virtual const plat::SharedPtr<Dgram>& dgram() = 0;
};

}  // namespace io
