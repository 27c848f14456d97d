#include "io/SctpStreams.h"

#include <algorithm>
#include <cstring>

#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace io {

// Receive side.

SctpInStream::SctpInStream(SctpIo& association) : assoc_(association), sackTimer_(this) {}

SctpInStream::~SctpInStream() { sackTimer_.cancel(); }

uint32_t SctpInStream::window() const { return unreleased_ >= kWindow ? 0 : kWindow - unreleased_; }

void SctpInStream::stopSack() {
  sackTimer_.cancel();
  packetsSinceSack_ = 0;
}

bool SctpInStream::handleDataChunk(const SctpChunkView& chunk, bool& immediate) {
  SctpTrace& trace = assoc_.trace();
  SctpDataInfo d;
  if (!parseDataChunk(chunk, d)) {
    SCTP_TRACE(trace, 1, "Ignoring invalid DATA chunk");
    return false;
  }
  SCTP_TRACE(trace, 3, "-> Received DATA: TSN=%u, SID=%u, SSN=%u, PPID=%u, IUBE=%d%d%d%d", d.tsn,
             d.streamId, d.ssn, d.ppid, (d.flags & sctp::kFlagI) != 0,
             (d.flags & sctp::kFlagU) != 0, (d.flags & sctp::kFlagB) != 0,
             (d.flags & sctp::kFlagE) != 0);
  if (tsnLess(d.tsn, nextTsn_)) {
    SCTP_TRACE(trace, 3, "<- (end of DATA, stale TSN)");
    return true;
  }
  bool taken = false;
  if (d.tsn != nextTsn_) {
    // Without a reassembly queue a chunk ahead of a gap waits for the
    // peer's retransmission; the SACK tells the peer at once.
    SCTP_TRACE(trace, 3, "Scheduling immediate SACK, gap in queue");
    immediate = true;
  } else if (d.streamId != 0) {
    SCTP_TRACE(trace, 3, "Ignoring chunk for SID=%u", d.streamId);
    taken = true;
  } else if (d.flags & sctp::kFlagU) {
    SCTP_TRACE(trace, 3, "Ignoring Unordered chunk");
    taken = true;
  } else if (d.payloadLen > window()) {
    SCTP_TRACE(trace, 3, "Scheduling immediate SACK, data exceeds rwnd");
    immediate = true;
  } else if (d.ssn != nextSsn_) {
    SCTP_TRACE(trace, 3, "Ignoring chunk with unexpected SSN");
    taken = true;
  } else {
    SCTP_TRACE(trace, 3, "Returning next chunk: TSN=%u SSN=%u", d.tsn, d.ssn);
    if (assoc_.state() == SctpIo::kEstablished) {
      writeBytes(d.payload, static_cast<int32_t>(d.payloadLen));
      unreleased_ += d.payloadLen;
      MemIoStream::flush();
      assoc_.markReadable();
    }
    nextSsn_ = static_cast<uint16_t>(d.ssn + ((d.flags & sctp::kFlagE) ? 1 : 0));
    ++nextTsn_;
    taken = true;
  }
  if (taken && (d.flags & sctp::kFlagI)) immediate = true;
  SCTP_TRACE(trace, 3, "<- (end of DATA)");
  return taken;
}

void SctpInStream::packetProcessed(int32_t nData, bool anyTaken, bool immediate) {
  if (nData == 0) return;
  const uint32_t k = packetsSinceSack_++;
  if (anyTaken && !immediate && k == 0) {
    if (!sackTimer_.isRunning()) sackTimer_.start(kSackDelayMs);
    return;
  }
  if (!sackTimer_.isRunning() || sackTimer_.intervalMs() != 0) sackTimer_.start(0);
}

bool SctpInStream::timerExpired(plat::Timer*) {
  SctpTrace& trace = assoc_.trace();
  SCTP_TRACE(trace, 3, "=> Handling SACK timer");
  if (packetsSinceSack_ == 0)
    SCTP_TRACE(trace, 3, "Already SACKed end of burst");
  else if (sendSack())
    packetsSinceSack_ = 0;
  SCTP_TRACE(trace, 3, "<= (end of SACK timer)");
  return false;
}

bool SctpInStream::sendSack() {
  SctpTrace& trace = assoc_.trace();
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(assoc_.minMtu()));
    w.writeCommonHeader(assoc_.localPort(), assoc_.peerPort(), assoc_.peerTag());
    const uint32_t w32 = window();
    const uint32_t rwnd = w32 < static_cast<uint32_t>(assoc_.minMtu()) ? 0 : w32;
    SCTP_TRACE(trace, 3, "Sending SACK chunk, Cumulative TSN Ack=%u, Advertised Rwnd=%u",
               nextTsn_ - 1, rwnd);
    w.writeSackChunk(nextTsn_ - 1, rwnd, TsnRangeSet(), 0);
    assoc_.sendPacket(w);
  } catch (DgramDropException&) {
    SCTP_TRACE(trace, 3, "SACK dropped, resending in %dms", kSackDelayMs);
    sackTimer_.start(kSackDelayMs);
    return false;
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace, 1, "Failed to send SACK: %s", e.msg());
    assoc_.transportError(e);
  }
  return true;
}

void SctpInStream::setCheckpoint() {
  const int32_t before = pos();
  MemIoStream::setCheckpoint();
  const uint32_t released = static_cast<uint32_t>(before - lastCheckpoint_);
  lastCheckpoint_ = before;
  const bool wasLow = window() < 4 * static_cast<uint32_t>(assoc_.minMtu());
  unreleased_ -= std::min(unreleased_, released);
  if (wasLow && released > 0 && assoc_.state() != SctpIo::kClosed) {
    // The peer may be waiting for room: tell it on the next turn.
    if (packetsSinceSack_ < 1) packetsSinceSack_ = 1;
    sackTimer_.start(0);
  }
}

// Send side.

SctpOutStream::SctpOutStream(SctpIo& association) : assoc_(association), rtxTimer_(this) {
  rto_.init(3000, 1000, 60000, 4);
  ptr_ = buffer_;
  end_ = buffer_ + kBufferSize;
}

SctpOutStream::~SctpOutStream() { rtxTimer_.cancel(); }

int32_t SctpOutStream::length() const {
  return static_cast<int32_t>(totalQueued_ + static_cast<uint32_t>(ptr_ - buffer_));
}

int32_t SctpOutStream::unflushedBytes() {
  uint32_t unsent = 0;
  for (const auto& c : queue_)
    if (!c->sent) unsent += c->data.length;
  return static_cast<int32_t>(unsent);
}

int32_t SctpOutStream::space() {
  return queuedBytes_ >= kMaxQueued ? 0 : static_cast<int32_t>(kMaxQueued - queuedBytes_);
}

int32_t SctpOutStream::overrun(int32_t itemSize, int32_t nItems) {
  flush();
  const int32_t room = static_cast<int32_t>(end_ - ptr_);
  if (room < itemSize) throw rdr::OutStreamFull();
  return std::min(nItems, room / itemSize);
}

void SctpOutStream::flush() {
  assoc_.throwIfFailed();
  queueWritten();
  if (canSend()) sendPackets();
}

void SctpOutStream::queueWritten() {
  const int32_t maxPayload = std::max(1, assoc_.minMtu() - 28);
  const uint8_t* p = buffer_;
  while (p < ptr_) {
    auto c = std::make_unique<Chunk>();
    const uint32_t n =
        static_cast<uint32_t>(std::min<ptrdiff_t>(ptr_ - p, std::min<int32_t>(maxPayload, 1500)));
    std::memcpy(c->data.payload, p, n);
    c->data.length = n;
    c->data.tsn = nextTsn_++;
    c->data.ssn = nextSsn_++;
    queuedBytes_ += n;
    totalQueued_ += n;
    p += n;
    queue_.push_back(std::move(c));
  }
  ptr_ = buffer_;
}

bool SctpOutStream::canSend() const {
  const uint32_t s = assoc_.state();
  return ready_ && (s == SctpIo::kEstablished || s == SctpIo::kShutdownPending ||
                    s == SctpIo::kShutdownReceived);
}

void SctpOutStream::setInitialParameters(uint32_t peerRwnd, uint32_t myInitialTsn,
                                         int64_t handshakeStart) {
  peerRwnd_ = peerRwnd;
  // Chunks made before the TSNs were known are numbered now.
  nextTsn_ = myInitialTsn;
  for (auto& c : queue_) c->data.tsn = nextTsn_++;
  cumTsnAck_ = myInitialTsn - 1;
  ready_ = true;
  const int64_t now = assoc_.now();
  if (handshakeStart > 0 && handshakeStart <= now) rto_.update(now, now - handshakeStart);
}

void SctpOutStream::sendPackets() {
  SctpTrace& trace = assoc_.trace();
  bool sentAny = false;
  try {
    auto it = queue_.begin();
    while (it != queue_.end()) {
      while (it != queue_.end() && (*it)->sent) ++it;
      if (it == queue_.end()) break;
      uint8_t buf[sctp::kMaxPacket];
      SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(assoc_.minMtu()));
      w.writeCommonHeader(assoc_.localPort(), assoc_.peerPort(), assoc_.peerTag());
      int32_t chunks = 0;
      // At least one chunk may go when nothing is in flight, so that a
      // closed window is probed.
      while (it != queue_.end()) {
        Chunk& c = **it;
        const int32_t need = static_cast<int32_t>((16 + c.data.length + 3) & ~3u);
        if (need > w.room()) break;
        if (static_cast<int64_t>(c.data.length) > peerRwnd_ - inFlight_ &&
            !(inFlight_ == 0 && chunks == 0))
          break;
        w.writeDataChunk(false, c.data.tsn, 0, c.data.ssn, c.data.payload, c.data.length);
        c.sent = true;
        if (c.transmitCount++ == 0) c.sendTime = assoc_.now();
        inFlight_ += c.data.length;
        ++chunks;
        ++it;
      }
      if (chunks == 0) break;
      SCTP_TRACE(trace, 3, "Sending DATA packet -> %u: %d chunks", assoc_.peerTag(), chunks);
      assoc_.sendPacket(w);
      sentAny = true;
      if (it != queue_.end() && !(*it)->sent &&
          static_cast<int64_t>((*it)->data.length) > peerRwnd_ - inFlight_)
        break;
    }
  } catch (DgramDropException&) {
    // The retransmission timer sends it again.
    sentAny = true;
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace, 1, "Failed to send DATA: %s", e.msg());
    assoc_.transportError(e);
    return;
  }
  if (sentAny && !rtxTimer_.isRunning()) rtxTimer_.start(rto_.rto());
}

void SctpOutStream::processSack(const SctpChunkView& chunk) {
  SctpTrace& trace = assoc_.trace();
  uint32_t cum = 0, rwnd = 0;
  TsnRangeSet gaps;
  if (!parseSackChunk(chunk, cum, rwnd, gaps)) {
    SCTP_TRACE(trace, 1, "Ignoring invalid SACK");
    return;
  }
  SCTP_TRACE(trace, 3, "-> Received SACK: Cumulative TSN Ack=%u, a_rwnd=%u, %u gap blocks", cum,
             rwnd, gaps.size());
  assoc_.setErrorCount(0);
  // Only chunks that went out can be acknowledged.
  bool advanced = false;
  const int64_t now = assoc_.now();
  while (!queue_.empty() && queue_.front()->sent && !tsnLess(cum, queue_.front()->data.tsn)) {
    Chunk& c = *queue_.front();
    // Karn: only chunks sent once give a round-trip sample.
    if (c.transmitCount == 1 && !advanced) rto_.update(now, now - c.sendTime);
    inFlight_ -= std::min(inFlight_, c.data.length);
    queuedBytes_ -= std::min(queuedBytes_, c.data.length);
    cumTsnAck_ = c.data.tsn;
    queue_.pop_front();
    advanced = true;
  }
  peerRwnd_ = static_cast<int64_t>(rwnd) - inFlight_;
  if (advanced) inRtoRecovery_ = false;
  if (inFlight_ == 0)
    rtxTimer_.cancel();
  else if (advanced)
    rtxTimer_.start(rto_.rto());
  if (canSend()) sendPackets();
  if (advanced) assoc_.markWritable();
  SCTP_TRACE(trace, 3, "<- (end of SACK: %u bytes in flight, %u chunks queued)", inFlight_,
             static_cast<uint32_t>(queue_.size()));
}

void SctpOutStream::discardUntransmitted() {
  ptr_ = buffer_;
  while (!queue_.empty() && !queue_.back()->sent) {
    queuedBytes_ -= std::min(queuedBytes_, queue_.back()->data.length);
    queue_.pop_back();
    --nextTsn_;
    --nextSsn_;
  }
}

void SctpOutStream::stop() { rtxTimer_.cancel(); }

bool SctpOutStream::timerExpired(plat::Timer*) {
  SctpTrace& trace = assoc_.trace();
  SCTP_TRACE(trace, 2, "=> Handling T3-rtx timer");
  if (assoc_.raiseErrorCount() >= 10) {
    SCTP_TRACE(trace, 1, "Timing out the connection");
    assoc_.timeOut();
    SCTP_TRACE(trace, 2, "<= (end of T3-rtx timer)");
    return false;
  }
  rto_.backoff();
  inRtoRecovery_ = true;
  // Everything unacknowledged goes again, from the first chunk.
  for (auto& c : queue_) c->sent = false;
  inFlight_ = 0;
  if (canSend()) sendPackets();
  if (!queue_.empty() && !rtxTimer_.isRunning()) rtxTimer_.start(rto_.rto());
  SCTP_TRACE(trace, 2, "<= (end of T3-rtx timer)");
  return false;
}

}  // namespace io
