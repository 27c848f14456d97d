#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/Dgram.h"
#include "io/DgramSwitch.h"
#include "io/IpInfo.h"
#include "io/NetMask.h"
#include "native/StunMessage.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
class LogSrc;
class StringParameter;
}  // namespace plat

namespace hosted {

class TurnMux;

plat::IntParameter& turnRefreshIntervalOverrideParam();
plat::IntParameter& turnChannelRefreshIntervalParam();
plat::StringParameter& turnSkipSubnetsParam();

// The subnets of _TurnSkipSubnets, parsed again at each change.
const std::vector<io::NetMask>& turnSkipSubnets();

// The datagram endpoint of one TURN allocation: data travels to and from
// peers in one channel per peer (ChannelData), the allocation and its
// channels are kept alive by Refresh and ChannelBind, and a zero-lifetime
// Refresh releases the allocation when this goes. Received datagrams go to
// the acceptor with the peer's address.
class TurnDgram : public io::Dgram, private io::PacketAcceptor, private plat::Timer::Callback {
 public:
  static constexpr int32_t kChannelHeaderLen = 4;
  static constexpr int32_t kBufferLen = 1500;
  static constexpr uint16_t kFirstChannel = 0x4000;
  static constexpr int32_t kMaxChannels = 16383;

  TurnDgram(const plat::SharedPtr<TurnMux>& mux, int32_t tokenLength, const uint8_t* token,
            const char* keyId, uint32_t lifetimeSecs, int32_t keyLength, const uint8_t* key,
            const io::IpInfo& localAddress, const io::IpInfo& relayedAddress,
            const char* serverName, int64_t grantedBandwidth);
  ~TurnDgram() override;
  TurnDgram(const TurnDgram&) = delete;
  TurnDgram& operator=(const TurnDgram&) = delete;

  // To the connected peer, as one ChannelData message.
  void send(int count, const io::DgramBuf* bufs) override;
  // Not supported: datagrams go to the acceptor.
  io::DgramBuf receive() override;
  void setHandler(io::DgramHandler* handler) override;
  const char* peerEndpoint() override;
  const char* displayName() override;
  const char* peerAddress() override;
  const char* myEndpoint() override { return description_.c_str(); }
  int32_t maxDgramSize() override;
  int32_t safeDgramSize() override;
  void raiseMaxDgramSize(int32_t size, int option) override;
  int64_t roundTripTime() override;
  void setRoundTripTime(int64_t ticks) override;
  uint64_t byteBudget() override;

  void sendTo(int count, const io::DgramBuf* bufs, const io::IpInfo& peer);
  void createChannel(const io::IpInfo& peer);
  void connect(const io::IpInfo& peer);

  // Not owned; the relay sender sets and clears it.
  void setAcceptor(io::IpPacketAcceptor* acceptor) { acceptor_ = acceptor; }
  io::IpPacketAcceptor* acceptor() const { return acceptor_; }

  const io::IpInfo& relayedAddress() const { return relayedAddress_; }
  const io::IpInfo& localAddress() const { return localAddress_; }
  const plat::SharedPtr<TurnMux>& mux() const { return mux_; }
  const char* serverName() const { return serverName_.get(); }
  int64_t grantedBandwidth() const { return grantedBandwidth_; }
  int32_t accessTokenLength() const { return token_.size(); }
  const uint8_t* accessToken() const { return token_.data(); }

  // For tests and logs.
  bool allocated() const { return allocated_; }
  bool connected() const { return connected_ != nullptr; }
  int32_t channelSlots() const { return static_cast<int32_t>(channels_.size()); }
  // The number of the live channel of the peer, or 0.
  uint16_t channelOf(const io::IpInfo& peer) const;
  int32_t refreshTimerMs() const;

  static plat::LogSrc& logSrc();

  class Channel;

 private:
  friend class Channel;

  void acceptPacket(int32_t length, const uint8_t* data) override;
  void packetError(const plat::Exception& e) override;
  bool timerExpired(plat::Timer* timer) override;

  void startRefresh(bool release);
  void sendRefresh(bool release);
  void refreshAnswered(const StunMessage& m);
  void startRefreshTimer(uint32_t lifetimeSecs);
  void receivedStun(int32_t length, const uint8_t* data);
  void receivedData(const StunMessage& m);
  void sendChannelData(uint16_t number, int count, const io::DgramBuf* bufs);
  // Sends a request with USERNAME, ACCESS-TOKEN and MESSAGE-INTEGRITY added.
  void sendRequest(StunMessage& m);
  void newTransactionId(uint8_t* out);
  Channel* findChannel(const io::IpInfo& peer) const;
  void removeChannel(Channel* channel);

  plat::SharedPtr<TurnMux> mux_;
  plat::MBuf keyId_;
  plat::MBuf token_;
  plat::MBuf key_;
  io::IpInfo localAddress_;
  io::IpInfo relayedAddress_;
  plat::String serverName_;
  plat::String description_;
  plat::String connectedText_;
  plat::String connectedEndpoint_;
  plat::String connectedHost_;
  int64_t grantedBandwidth_;
  io::IpPacketAcceptor* acceptor_ = nullptr;
  bool allocated_ = true;
  uint8_t refreshId_[stun::kTransactionIdLen] = {};
  std::vector<std::unique_ptr<Channel>> channels_;
  Channel* connected_ = nullptr;
  StunIntegrityNotice integrityNotice_;
  StunRetransmit refreshRetransmit_;
  uint32_t refreshOverride_;
  plat::Timer refreshTimer_;
  plat::Timer retransmitTimer_;
};

}  // namespace hosted
