#pragma once

#include <cstdint>

#include "io/DgramSwitch.h"
#include "io/IpInfo.h"
#include "native/IceDgram.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace io {
class UdpDgram;
}

namespace hosted {

class TurnDgram;
class TurnMux;

// A peer's address, with the texts of its relayed route when it has one.
// Senders reuse one as the source of every received datagram while nobody
// else holds it.
class IpIceRemote : public IceRemote {
 public:
  IpIceRemote() = default;
  // to and via may be null; -1 is no bandwidth limit.
  IpIceRemote(const io::IpInfo& address, const char* toText, const char* viaText,
              int64_t bandwidth);

  const char* text() override { return address_.toString(); }
  int family() override { return address_.family(); }
  const char* relayText() override { return via_.get(); }
  const char* altText() override { return to_.get(); }
  int64_t rateLimit() override { return bandwidth_; }
  bool sameAs(IceRemote& other) override;

  const io::IpInfo& address() const { return address_; }
  io::IpInfo& address() { return address_; }

 private:
  io::IpInfo address_;
  plat::String to_;
  plat::String via_;
  int64_t bandwidth_ = -1;
};

// The smaller of two limits where -1 is none.
int64_t minRateLimit(int64_t a, int64_t b);

// A UDP socket of its own: a host or STUN candidate's path.
class UdpIceSender : public IceSender, public io::DgramHandler {
 public:
  // Sets the socket's don't-fragment flag, which the transport above relies
  // on to find the path's size.
  explicit UdpIceSender(const plat::SharedPtr<io::UdpDgram>& socket);
  ~UdpIceSender() override;
  UdpIceSender(const UdpIceSender&) = delete;
  UdpIceSender& operator=(const UdpIceSender&) = delete;

  void setHandler(Handler* handler) override;
  void send(int count, const io::DgramBuf* bufs, IceRemote& remote) override;
  bool activate(IceRemote& remote) override;
  void prepare(IceRemote&) override {}
  int32_t maxPayload() override;
  int64_t sendRateLimit(IceRemote& remote) override;
  const char* localText() override;
  int family() override;
  const char* relayServerText() override { return nullptr; }
  const char* relayedAddressText() override { return nullptr; }
  const plat::MBuf& relaySessionId() override { return none_; }
  bool sameAs(IceSender& other) override;
  bool noFragmentation() override;
  int32_t linkPayload() override;
  void beginBatch() override;
  void endBatch() override;

  const plat::SharedPtr<io::UdpDgram>& socket() const { return socket_; }

 private:
  void dgramReadable(io::Dgram* dgram) override;

  plat::SharedPtr<io::UdpDgram> socket_;
  plat::SharedPtr<IpIceRemote> source_;
  Handler* handler_ = nullptr;
  bool* destroyed_ = nullptr;
  plat::MBuf none_;
};

// The direct side of a TURN allocation's shared socket (its
// server-reflexive candidate).
class TurnMuxIceSender : public IceSender, public io::IpPacketAcceptor {
 public:
  explicit TurnMuxIceSender(const plat::SharedPtr<TurnMux>& mux);
  ~TurnMuxIceSender() override;
  TurnMuxIceSender(const TurnMuxIceSender&) = delete;
  TurnMuxIceSender& operator=(const TurnMuxIceSender&) = delete;

  void setHandler(Handler* handler) override;
  void send(int count, const io::DgramBuf* bufs, IceRemote& remote) override;
  bool activate(IceRemote& remote) override;
  void prepare(IceRemote&) override {}
  int32_t maxPayload() override;
  int64_t sendRateLimit(IceRemote& remote) override;
  const char* localText() override;
  int family() override;
  const char* relayServerText() override { return nullptr; }
  const char* relayedAddressText() override { return nullptr; }
  const plat::MBuf& relaySessionId() override { return none_; }
  bool sameAs(IceSender& other) override;
  bool noFragmentation() override;
  int32_t linkPayload() override;

  const plat::SharedPtr<TurnMux>& mux() const { return mux_; }

 private:
  void acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) override;
  void packetError(const plat::Exception& e) override;

  plat::SharedPtr<TurnMux> mux_;
  plat::SharedPtr<IpIceRemote> source_;
  Handler* handler_ = nullptr;
  plat::MBuf none_;
};

// The TURN relay: the relayed candidate's path.
class TurnIceSender : public IceSender, public io::IpPacketAcceptor {
 public:
  explicit TurnIceSender(const plat::SharedPtr<TurnDgram>& relay);
  ~TurnIceSender() override;
  TurnIceSender(const TurnIceSender&) = delete;
  TurnIceSender& operator=(const TurnIceSender&) = delete;

  void setHandler(Handler* handler) override;
  void send(int count, const io::DgramBuf* bufs, IceRemote& remote) override;
  bool activate(IceRemote& remote) override;
  void prepare(IceRemote& remote) override;
  int32_t maxPayload() override;
  int64_t sendRateLimit(IceRemote& remote) override;
  const char* localText() override;
  int family() override;
  const char* relayServerText() override;
  const char* relayedAddressText() override;
  const plat::MBuf& relaySessionId() override { return token_; }
  bool sameAs(IceSender& other) override;
  bool noFragmentation() override { return false; }

  const plat::SharedPtr<TurnDgram>& relay() const { return relay_; }

 private:
  void acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) override;
  void packetError(const plat::Exception& e) override;

  plat::SharedPtr<TurnDgram> relay_;
  plat::SharedPtr<IpIceRemote> source_;
  Handler* handler_ = nullptr;
  plat::MBuf token_;
};

}  // namespace hosted
