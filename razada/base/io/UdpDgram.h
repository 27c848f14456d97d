#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "io/FdDgram.h"
#include "io/IpInfo.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace rdr {
class PseudoRandomStream;
}

namespace io {

class PktInfo;

// The datagram is larger than the path carries; send smaller ones.
class DgramFragException : public plat::Exception {
 public:
  DgramFragException();
  ~DgramFragException() override;
};

// The system had no room for the datagram; back off.
class DgramDropException : public plat::Exception {
 public:
  DgramDropException();
  ~DgramDropException() override;
};

// A datagram endpoint over a UDP socket (IPv4 or IPv6), connected to one
// peer or sending to explicit addresses, optionally from the local address
// a datagram arrived on (packet information).
class UdpDgram : public FdDgram, private plat::Timer::Callback {
 public:
  // Takes over a UDP socket, bound and possibly connected.
  explicit UdpDgram(int fd);
  // A new socket bound to the wildcard address of the family and the port.
  UdpDgram(int family, int port);
  // A new socket bound to the address.
  explicit UdpDgram(const IpInfo& address);
  ~UdpDgram() override;

  // Connects to a checked address; hostName (or null) names it in the texts.
  void connect(const IpInfo& address, const char* hostName = nullptr);

  // To the connected peer.
  void send(int count, const DgramBuf* bufs) override;
  // To the address, from the local address the packet information names
  // (only used while the socket is bound to the wildcard address).
  void sendTo(int count, const DgramBuf* bufs, const IpInfo& address,
              const PktInfo* source = nullptr);
  // Connected sends in a batch go out in one multiple send, each run of
  // equal-sized datagrams as one segmented datagram where the system
  // offers it.
  void beginBatch() override;
  void endBatch() override;
  DgramBuf receive() override { return receive(nullptr, nullptr); }
  // Also fills in the sender's address and the packet information when asked.
  DgramBuf receive(IpInfo* fromOut, PktInfo* pktInfoOut);

  // Lets the system hand over a run of datagrams that a peer sent in one
  // segmented send in one read (receive still answers them one by one);
  // the receive buffer becomes 64 KiB. Answers whether the system can.
  bool receiveCoalesced();
  void enableBroadcast();
  void setAllowLowPorts(bool allow) { allowLowPorts_ = allow; }
  void setPktInfo(bool on);
  // Sets the don't-fragment flag (IP_MTU_DISCOVER, and its IPv6 twin on
  // IPv6 sockets): a datagram larger than the path then fails to send with
  // DgramFragException rather than leaving in fragments. Answers whether the
  // system took it.
  bool setNoFragmentation();
  bool noFragmentation() const { return noFragmentation_; }

  const char* peerEndpoint() override;
  const char* displayName() override;
  const char* resolvedPeerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;
  // The largest payload that fits the path to the peer.
  int32_t safeDgramSize() override;

  bool isConnected() const { return peer_ != nullptr; }
  const IpInfo* peer() const { return peer_.get(); }
  const IpInfo& ownAddress() const { return ownAddress_; }
  bool ipv6Socket() const { return ipv6Socket_; }
  bool pktInfoEnabled() const { return pktInfoEnabled_; }
  int32_t receiveBufferSize() const { return receiveBuffer_.size(); }

  // An IPv4 address outside 224..239, or an IPv6 one not starting with 255.
  static bool isValidDestination(int32_t length, const uint8_t* address);
  // The exception a failed send raises for the error number.
  [[noreturn]] static void throwSendError(int err, const char* op, const char* endpoint);

 private:
  void checkDestination(const IpInfo& address) const;
  bool dropByLoss();
  void sendMsg(int count, const DgramBuf* bufs, const IpInfo* to, const PktInfo* source);
  void setBufferSizes();
  // Tells the handler again about the rest of a coalesced read, which the
  // socket no longer shows as readable.
  bool timerExpired(plat::Timer* timer) override;
  void hold(int count, const DgramBuf* bufs, uint32_t length);
  void flushBatch();
  // Sends runs [from, to) of the batch; answers the error number, 0 when
  // sent or dropped.
  int sendRuns(size_t from, size_t to);

  IpInfo ownAddress_;
  std::unique_ptr<IpInfo> peer_;
  plat::String peerEndpointText_;
  plat::String displayText_;
  plat::MBuf receiveBuffer_;
  plat::MBuf controlBuffer_;
  bool allowAnyAddress_ = false;
  bool allowLowPorts_ = false;
  bool pktInfoEnabled_ = false;
  bool ipv6Socket_ = false;
  bool noFragmentation_ = false;
  int32_t lossRate_;
  int32_t mtuLimit_;
  std::unique_ptr<rdr::PseudoRandomStream> random_;

  // Sending in batches: the held bytes, cut into runs of datagrams of one
  // size (the last of a run may be shorter).
  struct Run {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t segment = 0;
    int count = 0;
    bool closed = false;
  };
  int batchDepth_ = 0;
  plat::MBuf batch_;
  uint32_t batchLength_ = 0;
  std::vector<Run> runs_;
  std::vector<struct mmsghdr> sendMsgs_;
  std::vector<struct iovec> sendIovs_;
  std::vector<uint8_t> sendControl_;
  int batchError_ = 0;
  bool segmentOffload_ = true;
  // Receiving coalesced datagrams: what is left of the last one read.
  uint32_t segmentSize_ = 0;
  uint32_t segmentAt_ = 0;
  uint32_t segmentEnd_ = 0;
  std::unique_ptr<IpInfo> segmentFrom_;
  alignas(8) uint8_t segmentControl_[128];
  plat::Timer segmentsLeft_{this};
  uint32_t segmentControlLength_ = 0;
};

}  // namespace io
