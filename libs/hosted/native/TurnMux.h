#pragma once

#include <cstdint>

#include "io/Dgram.h"
#include "io/IpInfo.h"
#include "plat/SharedPtr.h"

namespace io {
class IpPacketAcceptor;
class PacketAcceptor;
class UdpDgram;
}  // namespace io

namespace plat {
class LogSrc;
}

namespace hosted {

// The UDP socket of a TURN allocation, shared by the TURN client traffic and
// direct traffic with peers that reach the server-reflexive address. Each
// datagram goes to one side by its source address alone; once the socket is
// connected (to the server or to one peer) everything goes to that side.
class TurnMux : private io::DgramHandler {
 public:
  enum Connection { Unconnected = 0, ToServer = 1, ToPeer = 2 };

  TurnMux(const plat::SharedPtr<io::UdpDgram>& socket, const io::IpInfo& serverAddress);
  ~TurnMux() override;
  TurnMux(const TurnMux&) = delete;
  TurnMux& operator=(const TurnMux&) = delete;

  const io::IpInfo& serverAddress() const { return serverAddress_; }
  const char* serverAddressText() const { return serverAddress_.toString(); }

  // Errors of the socket are thrown.
  void sendToServer(int count, const io::DgramBuf* bufs);
  void sendToServer(uint32_t length, const uint8_t* data);

  void connectToTurnServer();
  void connect(const io::IpInfo& peer);
  Connection connection() const { return connection_; }

  // Neither is owned; each side sets and clears its own.
  void setDirectAcceptor(io::IpPacketAcceptor* acceptor) { direct_ = acceptor; }
  void setTurnAcceptor(io::PacketAcceptor* acceptor) { turn_ = acceptor; }
  io::PacketAcceptor* turnAcceptor() const { return turn_; }

  // For direct sends, its address and its sizes.
  const plat::SharedPtr<io::UdpDgram>& socket() const { return socket_; }

  static plat::LogSrc& logSrc();

 private:
  void dgramReadable(io::Dgram* dgram) override;

  plat::SharedPtr<io::UdpDgram> socket_;
  io::IpInfo serverAddress_;
  io::IpPacketAcceptor* direct_ = nullptr;
  io::PacketAcceptor* turn_ = nullptr;
  Connection connection_ = Unconnected;
  // Raised when an acceptor destroys this while the receive loop runs.
  bool* destroyed_ = nullptr;
};

}  // namespace hosted
