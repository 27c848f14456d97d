#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "io/RtoEstimator.h"
#include "io/SctpPacket.h"
#include "plat/Timer.h"
#include "rdr/MemIoStream.h"
#include "rdr/OutStream.h"

namespace io {

class SctpIo;

// The receive half of an association: DATA payloads in TSN order as the
// association's input stream. This form takes chunks only in order (a chunk
// ahead of a gap is left to the peer's retransmission) and acknowledges
// every DATA-carrying packet on the next loop turn.
class SctpInStream : public rdr::MemIoStream, private plat::Timer::Callback {
 public:
  static constexpr uint32_t kWindow = 0x800000;
  static constexpr int32_t kSackDelayMs = 40;

  explicit SctpInStream(SctpIo& association);
  ~SctpInStream() override;

  // The peer's initial TSN, once known.
  void setNextTsn(uint32_t tsn) { nextTsn_ = tsn; }
  uint32_t nextTsn() const { return nextTsn_; }
  // The window advertised to the peer.
  uint32_t window() const;

  // One DATA chunk of a received packet; immediate collects the packet's
  // request for an immediate acknowledgement. Answers whether it was taken.
  bool handleDataChunk(const SctpChunkView& chunk, bool& immediate);
  // At the end of each received packet's walk.
  void packetProcessed(int32_t nData, bool anyTaken, bool immediate);
  // Forgets a pending acknowledgement (closing, or a SHUTDOWN stands in).
  void stopSack();

  void setCheckpoint() override;

 private:
  bool timerExpired(plat::Timer* timer) override;
  bool sendSack();

  SctpIo& assoc_;
  plat::Timer sackTimer_;
  uint32_t nextTsn_ = 0;
  uint16_t nextSsn_ = 0;
  uint32_t unreleased_ = 0;  // bytes in the pipe the reader has not released
  int32_t lastCheckpoint_ = 0;
  uint32_t packetsSinceSack_ = 1;
};

// The send half: bytes written are cut into DATA chunks of whole messages,
// sent within the peer's window, kept until acknowledged and sent again
// from the first unacknowledged one when the retransmission timer expires.
class SctpOutStream : public rdr::OutStream, private plat::Timer::Callback {
 public:
  static constexpr int32_t kBufferSize = 16384;
  // Bytes queued beyond which writers are asked to wait.
  static constexpr uint32_t kMaxQueued = 1 << 20;

  explicit SctpOutStream(SctpIo& association);
  ~SctpOutStream() override;

  int32_t length() const override;
  void flush() override;
  int32_t unflushedBytes() override;
  int32_t space() override;

  // Once, when the association becomes established.
  void setInitialParameters(uint32_t peerRwnd, uint32_t myInitialTsn, int64_t handshakeStart);
  void processSack(const SctpChunkView& chunk);
  // Drops what was never sent.
  void discardUntransmitted();
  // Stops the retransmission timer.
  void stop();

  bool queueEmpty() const { return queue_.empty() && ptr_ == buffer_; }
  bool inRtoRecovery() const { return inRtoRecovery_; }
  RtoEstimator& rto() { return rto_; }
  const RtoEstimator& rto() const { return rto_; }

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  struct Chunk {
    SctpDataChunk data;
    bool sent = false;
    uint32_t transmitCount = 0;
    int64_t sendTime = 0;
  };

  bool timerExpired(plat::Timer* timer) override;
  // Moves the written bytes into chunks.
  void queueWritten();
  // Sends unsent chunks within the peer's window.
  void sendPackets();
  bool canSend() const;

  SctpIo& assoc_;
  plat::Timer rtxTimer_;
  RtoEstimator rto_;
  std::deque<std::unique_ptr<Chunk>> queue_;
  uint8_t buffer_[kBufferSize];
  uint32_t totalQueued_ = 0;
  uint32_t queuedBytes_ = 0;
  uint32_t inFlight_ = 0;
  uint32_t nextTsn_ = 0;
  uint32_t cumTsnAck_ = 0xffffffff;
  uint16_t nextSsn_ = 0;
  int64_t peerRwnd_ = 0;
  bool ready_ = false;
  bool inRtoRecovery_ = false;
};

}  // namespace io
