#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "io/BbrModel.h"
#include "io/Dgram.h"
#include "io/RtoEstimator.h"
#include "io/SctpPacket.h"
#include "io/SctpUtil.h"
#include "plat/Timer.h"
#include "rdr/MemIoStream.h"
#include "rdr/OutStream.h"

namespace io {

class SctpIo;

// The receive half of an association: DATA payloads in TSN order as the
// association's input stream. Chunks ahead of a gap wait in a reassembly
// queue whose memory is bounded by the receive window and by an allowance
// for the unused room of short chunks and placeholders. Acknowledgements are
// delayed 40 ms for in-order data and immediate otherwise; a pending SACK
// rides in outgoing DATA packets.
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
  uint32_t window() const { return window_; }
  uint32_t allowance() const { return allowance_; }
  uint32_t queuedSlots() const { return static_cast<uint32_t>(queue_.size()); }
  const TsnRangeSet& queuedTsns() const { return queuedTsns_; }

  // One DATA chunk of a received packet; immediate collects the packet's
  // request for an immediate acknowledgement. Answers whether it was taken.
  bool handleDataChunk(const SctpChunkView& chunk, bool& immediate);
  // At the end of each received packet's walk.
  void packetProcessed(int32_t nData, bool anyTaken, bool immediate);
  // Writes a pending SACK into a data packet when it fits whole.
  bool bundleSack(SctpPacketWriter& w, int32_t room);
  // The SHUTDOWN chunk with the cumulative ack.
  void writeShutdown(SctpPacketWriter& w);
  // Forgets a pending acknowledgement (closing, or a SHUTDOWN stands in).
  void stopSack();

  void setCheckpoint() override;
  // The stream's saved form, after the pipe's own. A form whose window,
  // allowance or slot count lies outside the stream's bounds is refused.
  void serialize(rdr::OutStream& out) override;
  void deserialize(rdr::InStream& in) override;

 private:
  struct Slot {
    SctpDataChunk data;
    uint8_t flags = 0;
    bool present = false;
  };

  bool timerExpired(plat::Timer* timer) override;
  bool sendSack();
  bool writeSackOrShutdown(SctpPacketWriter& w, bool bundling, int32_t room);
  void writeSack(SctpPacketWriter& w, uint32_t maxRanges);
  // 0 taken, 1 refused (immediate SACK asked), 2 refused quietly.
  int deliver(const SctpDataInfo& d, bool& immediate);
  bool queueChunk(const SctpDataInfo& d, bool& immediate);
  void drain();

  SctpIo& assoc_;
  plat::Timer sackTimer_;
  uint32_t window_ = kWindow;
  uint32_t allowance_ = kWindow;
  uint32_t nextTsn_ = 0;
  uint16_t nextSsn_ = 0;
  bool expectBegin_ = true;
  std::deque<Slot> queue_;
  TsnRangeSet queuedTsns_;
  uint32_t packetsSinceSack_ = 1;
  int32_t lastCheckpoint_ = 0;
};

// The send half: bytes written are cut into DATA chunks that fill packets,
// sent within the peer's window and the congestion window as the BBR model
// paces them, kept until acknowledged; losses are found by miss indications
// in SACKs (fast retransmission and recovery) and by the retransmission
// timer.
class SctpOutStream : public rdr::OutStream, private plat::Timer::Callback, private BbrCallback {
 public:
  static constexpr int32_t kBufferSize = 16384;
  // Unsent bytes beyond which writers are asked to wait.
  static constexpr uint32_t kMaxUnflushed = 1 << 20;
  // Chunks are never sent further than this above the cumulative ack.
  static constexpr uint32_t kMaxTsnSpan = 61438;
  enum ChunkState : uint32_t { kUnsent = 0, kInFlight = 1, kGapAcked = 2, kRtxable = 3 };

  explicit SctpOutStream(SctpIo& association);
  ~SctpOutStream() override;

  int32_t length() const override;
  void flush() override;
  int32_t unflushedBytes() override { return static_cast<int32_t>(bytes_[kUnsent]); }
  int32_t space() override;

  // Once, when the association becomes established.
  void setInitialParameters(uint32_t peerRwnd, uint32_t myInitialTsn, int64_t handshakeStart);
  void processSack(const SctpChunkView& chunk);
  void processShutdown(uint32_t cumTsnAck);
  void addRttSample(int64_t sendTime);
  // How long a shutdown waits for the queue to drain, in ms.
  int32_t shutdownGuardMs() const;
  // Drops what was never sent.
  void discardUntransmitted();
  // Stops the retransmission timer.
  void stop();
  // The RTO back to its initial value, for a path that changed.
  void resetRto();
  // The stream's saved form. restore refuses a form whose write window,
  // chunk states or counts lie outside the stream's bounds.
  void save(rdr::OutStream& out) const;
  void restore(rdr::InStream& in);
  // After restore: whether the TSNs were known (the handshake had ended).
  void setRestoredState(bool numbered);

  bool queueEmpty() const { return queue_.empty() && ptr_ == buffer_; }
  bool inRtoRecovery() const { return inRtoRecovery_; }
  bool inFastRecovery() const { return inFastRecovery_; }
  RtoEstimator& rto() { return rto_; }
  const RtoEstimator& rto() const { return rto_; }
  BbrModel& bbr() { return bbr_; }
  uint32_t bytesIn(ChunkState s) const { return bytes_[s]; }
  uint32_t queuedChunks() const { return static_cast<uint32_t>(queue_.size()); }
  uint32_t cumTsnAck() const { return cumTsnAck_; }
  uint32_t nextTsnToSend() const { return nextTsnToSend_; }
  int32_t peerRwnd() const { return peerRwnd_; }
  uint64_t ackedChunks() const { return ackedChunks_; }
  uint64_t retransmittedChunks() const { return retransmittedChunks_; }

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  struct Chunk {
    SctpDataChunk data;
    BbrPacketState packetState;
    uint32_t state = kUnsent;
    uint32_t transmitCount = 0;
    int64_t firstSendTime = 0;
    uint32_t sentBeforeTsn = 0;
    uint32_t missIndications = 0;
    bool rttMeasurable = true;
  };
  struct TsnOrder {
    bool operator()(uint32_t a, uint32_t b) const { return tsnLess(a, b); }
  };
  struct SendState;
  struct SackSummary;

  bool timerExpired(plat::Timer* timer) override;

  // BbrCallback.
  int32_t sendPackets(int64_t now, int32_t maxBytes) override;
  int32_t packetSize() override;
  int32_t bytesInFlight() override { return static_cast<int32_t>(bytes_[kInFlight]); }
  int32_t bytesUnsent() override { return static_cast<int32_t>(bytes_[kUnsent]); }
  int32_t bytesToRetransmit() override { return static_cast<int32_t>(bytes_[kRtxable]); }
  int32_t chunksInFlight() override { return static_cast<int32_t>(nextTsnToSend_ - lowestTsn_); }
  void log(int level, const char* format, ...) override PLAT_PRINTF(3, 4);

  // Packets sent in one turn of the loop go to the system together, when
  // the turn ends (or a batch fills).
  void holdSends();
  void releaseSends();
  bool fullChunk(const Chunk& c);
  void queueWritten();
  int32_t sendChunks(int64_t now, int32_t budget, int32_t cap, bool newData);
  bool sendOne(SendState& st, Chunk& c);
  bool finishPacket(SendState& st);
  void markSent(SendState& st, Chunk& c);
  void setState(Chunk& c, uint32_t state);
  Chunk* chunkAt(uint32_t tsn);

  void recoveryBookkeeping(SackSummary& s);
  void cumulativeAck(SackSummary& s);
  void chunkStep(SackSummary& s, uint32_t tsn, bool newlyAcked);
  void fastRetransmit(SackSummary& s);

  SctpIo& assoc_;
  uint32_t nextTsn_ = 0;
  uint32_t cumTsnAck_ = 0xffffffff;
  uint32_t fastRecoveryExit_ = 0xffffffff;
  uint32_t fastRecoveryRttTsn_ = 0;
  uint16_t nextSsn_ = 0;
  TsnRangeSet lastGapAcks_;
  TsnRangeSet newGapAcks_;
  int32_t peerRwnd_ = 0;
  bool inRtoRecovery_ = false;
  bool inFastRecovery_ = false;
  bool ready_ = false;
  BbrModel bbr_;
  RtoEstimator rto_;
  uint32_t lowestTsn_ = 0;
  uint32_t nextTsnToSend_ = 0;
  std::set<uint32_t, TsnOrder> rtxableTsns_;
  RecyclingDeque<Chunk> queue_;
  uint64_t ackedChunks_ = 0;
  uint64_t retransmittedChunks_ = 0;
  uint8_t buffer_[kBufferSize];
  uint32_t totalQueued_ = 0;
  uint32_t bytes_[4] = {0, 0, 0, 0};
  plat::Timer rtxTimer_;
  std::unique_ptr<DgramBatch> batch_;
  bool holdTail_ = false;
  bool tailHeld_ = false;
  plat::Timer batchEnd_{this};
};

}  // namespace io
