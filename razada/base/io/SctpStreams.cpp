/*
 * Carries the data of an SCTP association in both directions. On the receive side a DATA chunk
 * with the next TSN goes straight to the reader, and one ahead of it waits in a queue of
 * consecutive TSN slots until the gap closes; a timer and a packet counter decide when a SACK goes
 * out, alone or inside a data packet. On the send side flush cuts written bytes into numbered
 * chunks, which stay in a queue starting at lowestTsn_ until the peer's cumulative ack passes
 * them. A congestion model says when and how much to send, while SACKs and the retransmission
 * timer move chunks between unsent, in flight, gap acknowledged and marked for retransmission. The
 * byte totals per state must follow these moves, because window, pacing and timer decisions read
 * them.
 */
#include "io/SctpStreams.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace io {

// Receive side.

SctpInStream::SctpInStream(SctpIo& association) : assoc_(association), sackTimer_(this) {}

// The timer calls back into this object, so it must not outlive it.
SctpInStream::~SctpInStream() { sackTimer_.cancel(); }

void SctpInStream::stopSack() {
  sackTimer_.cancel();
  packetsSinceSack_ = 0;
}

bool SctpInStream::handleDataChunk(const SctpChunkView& chunk, bool& immediate) {
  SctpTrace& trace = assoc_.trace();
  SctpDataInfo d;
  // A slot holds at most 1500 bytes: a longer chunk is not one this
  // association's peer could have cut.
  if (!parseDataChunk(chunk, d) || d.payloadLen > SctpDataChunk::kMaxPayload) {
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
  bool taken;
  if (d.tsn == nextTsn_) {
    taken = deliver(d, immediate) == 0;
    if (taken) {
      // The chunk may have closed the gap before queued ones. They are delivered first, so that
      // the reader is notified once for the whole run.
      drain();
      MemIoStream::flush();
      assoc_.inputArrived();
    }
  } else {
    // Ahead of the next expected TSN: it is kept for later, or refused when window, allowance or
    // queue depth forbid it or it is there already.
    taken = queueChunk(d, immediate);
  }
  if (taken && (d.flags & sctp::kFlagI)) {
    SCTP_TRACE(trace, 3, "Scheduling immediate SACK, SACK-IMMEDIATELY requested");
    immediate = true;
  }
  SCTP_TRACE(trace, 3, "<- (end of DATA)");
  return taken;
}

// Answers 1 only when the payload exceeds the window, so that the caller counts the chunk as not
// taken and the peer sends it again. Only the path to the bottom moves nextTsn_.
int SctpInStream::deliver(const SctpDataInfo& d, bool& immediate) {
  SctpTrace& trace = assoc_.trace();
  if (d.streamId != 0) {
    SCTP_TRACE(trace, 3, "Ignoring chunk for SID=%u", d.streamId);
    return 0;
  }
  if (d.flags & sctp::kFlagU) {
    SCTP_TRACE(trace, 3, "Ignoring Unordered chunk");
    return 0;
  }
  if (d.payloadLen > window_) {
    SCTP_TRACE(trace, 3, "Scheduling immediate SACK, data exceeds rwnd");
    immediate = true;
    return 1;
  }
  const bool begin = (d.flags & sctp::kFlagB) != 0;
  // A first fragment may skip ahead in the stream sequence but not go back. A later fragment must
  // carry exactly the number of the message under way.
  if (begin ? ssnLess(d.ssn, nextSsn_) : d.ssn != nextSsn_) {
    SCTP_TRACE(trace, 3, "Ignoring chunk with unexpected SSN");
    return 0;
  }
  if (begin != expectBegin_) {
    SCTP_TRACE(trace, 3, "Ignoring chunk with unexpected Beginning bit");
    return 0;
  }
  SCTP_TRACE(trace, 3, "Returning next chunk: TSN=%u SSN=%u", d.tsn, d.ssn);
  // In other states the bytes are dropped, but the TSN still advances and the peer gets its
  // acknowledgment.
  if (assoc_.state() == SctpIo::kEstablished) {
    writeBytes(d.payload, static_cast<int32_t>(d.payloadLen));
    window_ -= d.payloadLen;
  }
  const bool end = (d.flags & sctp::kFlagE) != 0;
  // After an ending fragment the next chunk must begin a message. For message 7 in two fragments,
  // the first leaves nextSsn_ at 7 and expects no beginning; the second sets it to 8 and expects
  // one. The cast wraps 65535 to 0.
  expectBegin_ = end;
  nextSsn_ = static_cast<uint16_t>(d.ssn + (end ? 1 : 0));
  ++nextTsn_;
  return 0;
}

void SctpInStream::drain() {
  while (!queue_.empty()) {
    Slot& s = queue_.front();
    // Stops at the first slot beyond nextTsn_. With 12 and 15 present in slots 12 to 15, the
    // arrival of 11 delivers 12, drops the empty slot 13, whose chunk will come straight from its
    // packet, and stops at 14.
    if (tsnLess(nextTsn_, s.data.tsn)) break;
    // Gives back what the slot was charged for the part of its 1500 bytes that holds no payload.
    allowance_ += SctpDataChunk::kMaxPayload - s.data.length;
    if (s.present) {
      window_ += s.data.length;
      SctpDataInfo d;
      d.flags = s.flags;
      d.tsn = s.data.tsn;
      d.streamId = s.data.streamId;
      d.ssn = s.data.ssn;
      d.payload = s.data.payload;
      d.payloadLen = s.data.length;
      bool ignored = false;
      // The window it held comes back first, so it always fits.
      deliver(d, ignored);
      // The chunk leaves the gap reports whatever deliver made of it, because its slot goes away.
      queuedTsns_.erase(s.data.tsn);
    }
    queue_.pop_front();
  }
}

// Stores a chunk that came too early. Slots are of fixed size, so two budgets pay for them:
// window_ for the payload and allowance_ for the unused rest, which for an empty slot is the full
// 1500 bytes. A refusal returns before either budget or the queue is changed.
bool SctpInStream::queueChunk(const SctpDataInfo& d, bool& immediate) {
  SctpTrace& trace = assoc_.trace();
  const uint32_t len = d.payloadLen;
  const uint32_t wasted = SctpDataChunk::kMaxPayload - len;
  // One chunk's room stays free for the chunk that fills the first gap:
  // a window taken up by chunks ahead of it could otherwise never drain.
  if (len + SctpDataChunk::kMaxPayload > window_) {
    SCTP_TRACE(trace, 3, "Scheduling immediate SACK, data exceeds rwnd");
    // For example, a 600-byte chunk with 2000 bytes of window left is refused, since 2100 are
    // needed.
    immediate = true;
    return false;
  }
  Slot* slot = nullptr;
  if (queue_.empty()) {
    if (allowance_ < wasted) {
      SCTP_TRACE(trace, 3, "Scheduling immediate SACK, data exceeds wasted space allowance");
      immediate = true;
      return false;
    }
    queue_.emplace_back();
    slot = &queue_.back();
    allowance_ -= wasted;
  } else {
    // A slot's index is its TSN's distance from the front. The signed difference keeps this right
    // across the TSN wrap and is negative for a chunk before the front.
    const int32_t o = static_cast<int32_t>(d.tsn - queue_.front().data.tsn);
    const int32_t n = static_cast<int32_t>(queue_.size());
    if (o >= 0 && o < n) {
      slot = &queue_[static_cast<size_t>(o)];
      if (slot->present) {
        SCTP_TRACE(trace, 3, "Chunk already queued: TSN=%u", d.tsn);
        return false;
      }
      // The empty slot was charged 1500 to the allowance. Now that window_ pays for len bytes of
      // it, that share comes back.
      allowance_ += len;
    } else if (n < 65535 && o > -65536 && o < 65536) {
      // The number of empty slots between the queue and the new chunk. With slots 20 to 22, TSN 25
      // has o = 5 and g = 2 (23 and 24), and TSN 17 has o = -3 and g = 2 (18 and 19). The cost is
      // then 3000 plus the new slot's own waste.
      const uint32_t g = static_cast<uint32_t>(o < 0 ? -o - 1 : o - n);
      const uint64_t cost = uint64_t(SctpDataChunk::kMaxPayload) * g + wasted;
      if (allowance_ < cost) {
        SCTP_TRACE(trace, 3, "Scheduling immediate SACK, data exceeds wasted space allowance");
        immediate = true;
        return false;
      }
      if (o < 0) {
        const uint32_t first = queue_.front().data.tsn;
        // Goes down from the old front, so that the TSNs stay consecutive; the new chunk's own
        // slot is added last.
        for (uint32_t i = 1; i <= g; ++i) {
          queue_.emplace_front();
          queue_.front().data.tsn = first - i;
        }
        queue_.emplace_front();
        slot = &queue_.front();
      } else {
        const uint32_t last = queue_.back().data.tsn;
        for (uint32_t i = 1; i <= g; ++i) {
          queue_.emplace_back();
          queue_.back().data.tsn = last + i;
        }
        queue_.emplace_back();
        slot = &queue_.back();
      }
      // The cast loses nothing: cost was found to be no larger than the 32-bit allowance.
      allowance_ -= static_cast<uint32_t>(cost);
    } else {
      SCTP_TRACE(trace, 3, "Dropping packet due to excessive queue depth");
      return false;
    }
  }
  // Nothing refuses the chunk from here on, so the window, the slot and the set of queued TSNs
  // change together.
  window_ -= len;
  std::memcpy(slot->data.payload, d.payload, len);
  slot->data.length = len;
  slot->data.tsn = d.tsn;
  slot->data.ssn = d.ssn;
  slot->data.streamId = d.streamId;
  slot->flags = d.flags;
  slot->present = true;
  queuedTsns_.insert(d.tsn);
  SCTP_TRACE(trace, 3, "Queued chunk for reassembly: TSN=%u", d.tsn);
  return true;
}

// Called after a packet to choose between a delayed and a prompt SACK. The first packet in order
// starts the delay timer. A second one, a gap, a repeated chunk or an immediate request sets the
// timer to 0, so that packets of one turn share a SACK.
void SctpInStream::packetProcessed(int32_t nData, bool anyTaken, bool immediate) {
  if (nData == 0) return;
  SctpTrace& trace = assoc_.trace();
  // k is the number of packets since the last SACK without this one; the counter itself now
  // includes it.
  const uint32_t k = packetsSinceSack_++;
  const char* reason;
  if (assoc_.state() != SctpIo::kShutdownSent) {
    const bool inOrder = anyTaken && queue_.empty();
    if (inOrder && !immediate && k == 0) {
      if (!sackTimer_.isRunning()) {
        SCTP_TRACE(trace, 3, "Marking SACK pending, sending SACK in %dms", kSackDelayMs);
        sackTimer_.start(kSackDelayMs);
      } else {
        SCTP_TRACE(trace, 3, "Marking SACK pending, SACK already scheduled");
      }
      return;
    }
    if (inOrder)
      reason = k < 2 ? "immediate SACK requested for chunk" : "SACK already pending";
    else
      reason = queue_.empty() ? "all DATA chunks in packet already received" : "gap in queue";
  } else {
    reason = "SHUTDOWN-SENT";
  }
  SCTP_TRACE(trace, 3, "Scheduling immediate SACK, %s", reason);
  // Interval 0 means that a SACK is already due this turn. With three packets in order, the first
  // starts the delay, the second restarts the timer at 0, and the third brings the count to 3 and
  // sends at once. The count stays if that send is to be retried.
  if (sackTimer_.isRunning() && sackTimer_.intervalMs() == 0) {
    if (packetsSinceSack_ < 3) {
      SCTP_TRACE(trace, 3, "  (SACK timer already started, coalescing)");
    } else {
      SCTP_TRACE(trace, 3, "  (SACK timer already started, handling now)");
      if (sendSack()) packetsSinceSack_ = 0;
    }
    return;
  }
  sackTimer_.start(0);
}

bool SctpInStream::timerExpired(plat::Timer*) {
  SctpTrace& trace = assoc_.trace();
  SCTP_TRACE(trace, 3, "=> Handling SACK timer");
  // A zero count means that a SACK went out inside a data packet meanwhile: bundleSack clears the
  // count but leaves the timer running.
  if (packetsSinceSack_ == 0)
    SCTP_TRACE(trace, 3, "Already SACKed end of burst");
  else if (sendSack())
    packetsSinceSack_ = 0;
  SCTP_TRACE(trace, 3, "<= (end of SACK timer)");
  return false;
}

// Answers false only after a drop, when the timer has been set for another try. The caller then
// keeps its packet count, without which the expiry would find nothing to acknowledge.
bool SctpInStream::sendSack() {
  SctpTrace& trace = assoc_.trace();
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(assoc_.minMtu()));
    w.writeCommonHeader(assoc_.localPort(), assoc_.peerPort(), assoc_.peerTag());
    SCTP_TRACE(trace, 3, "-> Sending SACK packet -> %u", assoc_.peerTag());
    writeSackOrShutdown(w, false, w.room());
    SCTP_TRACE(trace, 3, "<- (end of SACK packet)");
    if (w.length() <= 12) return true;
    assoc_.sendPacket(w);
  } catch (DgramDropException&) {
    SCTP_TRACE(trace, 3, "SACK dropped, resending in %dms", kSackDelayMs);
    sackTimer_.start(kSackDelayMs);
    return false;
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace, 1, "Failed to send SACK: %s", e.msg());
    // A real transport failure goes to the association and is not retried here, so the answer is
    // true.
    assoc_.transportError(e);
  }
  return true;
}

// Beside data the SACK goes in whole or not at all, as a shortened one would hide gaps that a
// later SACK can report. In a packet of its own it is cut to the ranges that fit: 1488 bytes of
// room hold (1488 - 16) / 4 = 368.
bool SctpInStream::writeSackOrShutdown(SctpPacketWriter& w, bool bundling, int32_t room) {
  uint32_t m = queuedTsns_.size();
  if (assoc_.state() != SctpIo::kShutdownSent) {
    if (16 + 4 * int64_t(m) > room) {
      if (bundling) return false;
      m = room < 20 ? 0 : static_cast<uint32_t>((room - 16) / 4);
    }
    writeSack(w, m);
    return true;
  }
  if (bundling) return false;
  // 24 is the 8-byte SHUTDOWN plus the fixed 16 bytes of a SACK, since both go into this packet
  // while chunks are queued.
  if (m > 0 && 24 + 4 * int64_t(m) > room)
    m = room < 28 ? 0 : static_cast<uint32_t>((room - 24) / 4);
  writeShutdown(w);
  if (!queuedTsns_.empty()) writeSack(w, m);
  return true;
}

void SctpInStream::writeShutdown(SctpPacketWriter& w) {
  SCTP_TRACE(assoc_.trace(), 3, "Sending SHUTDOWN chunk, Cumulative TSN Ack=%u", nextTsn_ - 1);
  w.writeShutdownChunk(nextTsn_ - 1);
}

void SctpInStream::writeSack(SctpPacketWriter& w, uint32_t maxRanges) {
  SctpTrace& trace = assoc_.trace();
  // Less than one MTU of window is reported as 0, which keeps the peer from sending in small
  // pieces.
  const uint32_t rwnd = window_ < static_cast<uint32_t>(assoc_.minMtu()) ? 0 : window_;
  uint32_t m = std::min(maxRanges, queuedTsns_.size());
  // Gap block ends are 16-bit offsets from the cumulative ack.
  while (m > 0 && queuedTsns_[m - 1].end - nextTsn_ > 65535) --m;
  // The cumulative ack names the last TSN received in order, one before the expected one.
  const uint32_t ack = nextTsn_ - 1;
  SCTP_TRACE(trace, 3, "Sending SACK chunk, Cumulative TSN Ack=%u, Advertised Rwnd=%u", ack, rwnd);
  if (trace.on(3))
    for (uint32_t i = 0; i < m; ++i)
      trace.write(3, "    gap ACK [%u, %u]", queuedTsns_[i].start, queuedTsns_[i].end - 1);
  w.writeSackChunk(ack, rwnd, queuedTsns_, m);
}

// A running timer is the sign that a SACK is owed. The caller has already taken its DATA chunk off
// the room, so the SACK cannot push the data out of the packet.
bool SctpInStream::bundleSack(SctpPacketWriter& w, int32_t room) {
  if (!sackTimer_.isRunning()) return false;
  if (!writeSackOrShutdown(w, true, room)) return false;
  packetsSinceSack_ = 0;
  return true;
}

void SctpInStream::setCheckpoint() {
  const int32_t before = pos();
  MemIoStream::setCheckpoint();
  // The bytes the reader has moved past since the previous checkpoint: from position 1000 to 1400
  // gives 400. Only this returns the window that deliver took.
  const uint32_t released = static_cast<uint32_t>(before - lastCheckpoint_);
  lastCheckpoint_ = before;
  // Looks at the window as it was before this release, because that is what the peer may have been
  // held back by.
  if (window_ < 4 * static_cast<uint32_t>(assoc_.minMtu()) && released > 0 &&
      assoc_.state() != SctpIo::kClosed) {
    // The peer may be waiting for room: tell it on the next turn.
    SCTP_TRACE(assoc_.trace(), 2, "Scheduling immediate SACK, space released from receive buffers");
    // With a count of 0 the timer would take the SACK as already sent and do nothing.
    if (packetsSinceSack_ < 1) packetsSinceSack_ = 1;
    sackTimer_.start(0);
  }
  // The sum is made in 64 bits and capped, so the window can neither wrap nor exceed its full
  // size.
  window_ = std::min<uint64_t>(kWindow, uint64_t(window_) + released);
}

// deserialize reads the same fields in the same order and widths; a change here needs the same
// change there.
void SctpInStream::serialize(rdr::OutStream& out) {
  MemIoStream::serialize(out);
  out.writeU32(window_);
  out.writeU32(allowance_);
  out.writeU32(nextTsn_);
  out.writeU16(nextSsn_);
  out.writeU8(expectBegin_ ? 1 : 0);
  out.writeU32(static_cast<uint32_t>(queue_.size()));
  for (const Slot& slot : queue_) {
    slot.data.write(out);
    out.writeU8(slot.flags);
    out.writeU8(slot.present ? 1 : 0);
  }
  queuedTsns_.write(out);
  out.writeU32(packetsSinceSack_);
}

void SctpInStream::deserialize(rdr::InStream& in) {
  MemIoStream::deserialize(in);
  window_ = in.readU32();
  allowance_ = in.readU32();
  nextTsn_ = in.readU32();
  nextSsn_ = in.readU16();
  expectBegin_ = in.readU8() != 0;
  const uint32_t n = in.readU32();
  // The bounds the stream keeps while it runs hold for a stored one too.
  if (window_ > kWindow || allowance_ > kWindow || n > 65535)
    throw plat::ProtocolError("SctpInStream state out of bounds");
  queue_.clear();
  for (uint32_t i = 0; i < n; ++i) {
    queue_.emplace_back();
    Slot& slot = queue_.back();
    slot.data.read(in);
    slot.flags = in.readU8();
    slot.present = in.readU8() != 0;
  }
  TsnRangeSet stored;
  stored.read(in, false);
  queuedTsns_.clear();
  for (const TsnRange& r : stored.ranges()) queuedTsns_.insert(r.start, r.end);
  packetsSinceSack_ = in.readU32();
  // The checkpoint is not part of the stored state. Counting restarts at the current position, so
  // that bytes read earlier are not released again.
  lastCheckpoint_ = pos();
}

// Send side.

struct SctpOutStream::SendState {
  // The state of one sendChunks run. One buffer serves its packets in turn: finishPacket sends the
  // contents and rewinds to the common header.
  explicit SendState(int32_t m) : w(buf, SctpPacketWriter::capacityFor(m)), mtu(m) {}
  int64_t now = 0;
  uint8_t buf[sctp::kMaxPacket];
  SctpPacketWriter w;
  int32_t mtu = 0;
  int32_t cap = 0;
  int32_t budget = 0;
  // The chunks in the packet being filled. They change state only once that packet has been sent.
  std::vector<Chunk*> chunks;
  // Counts DATA payload only, whereas packetChunks also counts a bundled SACK or heartbeat. Zero
  // therefore means that no DATA is in the packet yet.
  int32_t packetBytes = 0;
  int32_t packetChunks = 0;
  int32_t sentBytes = 0;
  bool restartTimer = false;
  bool failed = false;
  plat::SharedPtr<plat::Exception> error;
};

// What one SACK or SHUTDOWN has shown, gathered while the queue is walked and handed to the timers
// and the congestion model afterwards.
struct SctpOutStream::SackSummary {
  int64_t now = 0;
  uint32_t cum = 0;
  uint32_t highestAckedTsn = 0;
  uint32_t htna = 0;
  uint32_t firstMarkedTsn = 0;
  // -1 means that no chunk fit for timing was acknowledged.
  int64_t rttSendTime = -1;
  uint32_t ackedBytes = 0;
  uint32_t markedBytes = 0;
  int32_t priorInflight = 0;
  bool fastRetransmit = false;
  bool restartTimer = false;
  bool advanced = false;
  bool haveNewest = false;
  BbrPacketState newest;
};

SctpOutStream::SctpOutStream(SctpIo& association)
    : assoc_(association), bbr_(*this), rtxTimer_(this) {
  rto_.init(3000, 1000, 60000, 4);
  ptr_ = buffer_;
  end_ = buffer_ + kBufferSize;
}

SctpOutStream::~SctpOutStream() {
  rtxTimer_.cancel();
  batchEnd_.cancel();
}

// Counts the bytes queued so far plus those still in the write buffer, so flushing does not change
// it.
int32_t SctpOutStream::length() const {
  return static_cast<int32_t>(totalQueued_ + static_cast<uint32_t>(ptr_ - buffer_));
}

int32_t SctpOutStream::space() {
  // Only unsent bytes count against the limit; data in flight does not.
  return bytes_[kUnsent] >= kMaxUnflushed ? 0
                                          : static_cast<int32_t>(kMaxUnflushed - bytes_[kUnsent]);
}

// The payload of one full packet: the MTU less 12 bytes of common header and 16 of DATA header, so
// 1472 for 1500. The minimum of 1 keeps queueWritten advancing.
int32_t SctpOutStream::packetSize() { return std::max(1, assoc_.minMtu() - 28); }

void SctpOutStream::log(int level, const char* format, ...) {
  SctpTrace& trace = assoc_.trace();
  if (!trace.on(level)) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  trace.write(level, "%s", line);
}

int32_t SctpOutStream::overrun(int32_t itemSize, int32_t nItems) {
  // Flushing empties the write buffer. The answer is how many whole items fit then: 12 items of 8
  // bytes into 100 free bytes. An item larger than the whole buffer throws.
  flush();
  const int32_t room = static_cast<int32_t>(end_ - ptr_);
  if (room < itemSize) throw rdr::OutStreamFull();
  return std::min(nItems, room / itemSize);
}

void SctpOutStream::flush() {
  assoc_.throwIfFailed();
  const uint32_t s = assoc_.state();
  if (s == SctpIo::kShutdownPending || s == SctpIo::kShutdownSent)
    throw plat::Exception("Connection shutdown");
  // Closed before the handshake is normal and lets data be queued; closed after it means that the
  // association ended.
  if (s == SctpIo::kClosed && ready_) throw plat::Exception("Connection aborted by peer");
  if (s == SctpIo::kShutdownReceived || s == SctpIo::kShutdownAckSent)
    throw plat::Exception("Connection shutdown by peer");
  const uint32_t n = static_cast<uint32_t>(ptr_ - buffer_);
  if (n == 0) return;
  // The buffer is queued whole or not at all: after this throw the bytes are still in it and a
  // later flush can take them.
  if (static_cast<uint32_t>(space()) < n) throw rdr::OutStreamFull();
  SCTP_TRACE(assoc_.trace(), 2, "=> Write %d bytes of new data", static_cast<int>(n));
  // Read before queueWritten adds to it, to tell whether older data was already waiting for the
  // congestion model.
  const uint32_t waiting = bytes_[kUnsent];
  queueWritten();
  // Until the handshake ends the chunks only wait.
  if (ready_ && !inRtoRecovery_ && s == SctpIo::kEstablished) {
    const int64_t now = assoc_.now();
    // A short last chunk waits for the turn's end: the next write may fill it.
    holdTail_ = true;
    try {
      if (waiting > 0)
        bbr_.runIfOverdue(now);
      else
        bbr_.onWrite(now);
    } catch (...) {
      // The hold must not survive an exception, or later runs would go on keeping back short
      // chunks.
      holdTail_ = false;
      throw;
    }
    holdTail_ = false;
  }
  SCTP_TRACE(assoc_.trace(), 2, "<= (end write of new data)");
  // A failure while sending is recorded in the association instead of thrown, so it is looked up
  // here for the writer to see.
  assoc_.throwIfFailed();
  if (bytes_[kUnsent] < kMaxUnflushed) assoc_.markWritable();
}

void SctpOutStream::queueWritten() {
  const uint32_t p = static_cast<uint32_t>(packetSize());
  const uint32_t n = static_cast<uint32_t>(ptr_ - buffer_);
  const uint8_t* src = buffer_;
  uint32_t left = n;
  bool first = true;
  while (left > 0) {
    uint32_t part = std::min(p, left);
    if (first && !queue_.empty() && queue_.back().state == kUnsent) {
      // Any room is filled, however small: packets of one size go to the
      // system together in one segmented send.
      const int64_t room = int64_t(p) - queue_.back().data.length - 16;
      // Sizes the first new chunk to share a packet with the last unsent one. With p = 1472 and
      // 400 bytes waiting, 1472 - 400 - 16 = 1056 bytes are taken, and 12 + 416 + 1072 fills the
      // 1500.
      if (room > 0) part = static_cast<uint32_t>(std::min<int64_t>(room, left));
    }
    first = false;
    part = std::min(part, SctpDataChunk::kMaxPayload);
    queue_.emplace_back();
    Chunk& c = queue_.back();
    std::memcpy(c.data.payload, src, part);
    c.data.length = part;
    // Each chunk is a message of its own, so TSN and SSN advance together. Before the handshake
    // the TSNs are provisional.
    c.data.tsn = nextTsn_++;
    c.data.ssn = nextSsn_++;
    c.sentBeforeTsn = c.data.tsn;
    src += part;
    left -= part;
  }
  totalQueued_ += n;
  bytes_[kUnsent] += n;
  ptr_ = buffer_;
}

void SctpOutStream::setInitialParameters(uint32_t peerRwnd, uint32_t myInitialTsn,
                                         int64_t handshakeStart) {
  const int64_t now = assoc_.now();
  int64_t sample = 0;
  // A start of 0 or one in the future gives no timing; the sample then stays 0 and the
  // retransmission timeout keeps its value.
  if (handshakeStart > 0 && handshakeStart <= now) {
    sample = now - handshakeStart;
    rto_.update(now, sample);
    SCTP_TRACE(assoc_.trace(), 3, "Timing update from %.1f ms RT: RTO <- %d ms",
               static_cast<double>(sample) / plat::kTicksPerMs, rto_.rto());
  }
  bbr_.startAt(now, sample, -1);
  peerRwnd_ = static_cast<int32_t>(std::min<uint32_t>(peerRwnd, SctpInStream::kWindow));
  // The TSN before the first counts as acknowledged, so the ordinary comparisons work from the
  // start.
  fastRecoveryExit_ = cumTsnAck_ = myInitialTsn - 1;
  nextTsnToSend_ = lowestTsn_ = myInitialTsn;
  // Chunks made before the TSNs were known are numbered now.
  nextTsn_ = myInitialTsn;
  for (size_t i = 0; i < queue_.size(); ++i)
    queue_[i].sentBeforeTsn = queue_[i].data.tsn = nextTsn_++;
  // Set last: until then sendChunks and processSack return without doing anything, because the
  // numbers they use are not valid yet.
  ready_ = true;
  SCTP_TRACE(assoc_.trace(), 2, "Setting initial parameters: peerRwnd <- %d", peerRwnd_);
}

SctpOutStream::Chunk* SctpOutStream::chunkAt(uint32_t tsn) {
  // A TSN before the front wraps to a huge index and so gives null as well: 98 with a front of 100
  // becomes 4294967294.
  const uint32_t i = tsn - lowestTsn_;
  return i < queue_.size() ? &queue_[i] : nullptr;
}

void SctpOutStream::setState(Chunk& c, uint32_t state) {
  // The totals move together with the state. The min keeps an unsigned total from wrapping below
  // zero should it disagree with the chunks.
  bytes_[c.state] -= std::min(bytes_[c.state], c.data.length);
  bytes_[state] += c.data.length;
  c.state = state;
}

int32_t SctpOutStream::sendPackets(int64_t now, int32_t maxBytes) {
  SCTP_TRACE(assoc_.trace(), 2, "=> Sending packets, up to %d bytes", maxBytes);
  const int32_t n = sendChunks(now, maxBytes, bbr_.cwnd(), true);
  SCTP_TRACE(assoc_.trace(), 2, "<= Done sending packets");
  return n;
}

// Sends marked chunks first and then, with newData, unsent ones, until budget, cap, peer window or
// a failure ends the run. Returns the payload bytes that went out.
int32_t SctpOutStream::sendChunks(int64_t now, int32_t budget, int32_t cap, bool newData) {
  SctpTrace& trace = assoc_.trace();
  const uint32_t s = assoc_.state();
  if (!ready_ || !(s == SctpIo::kEstablished || s == SctpIo::kShutdownPending ||
                   s == SctpIo::kShutdownReceived))
    return 0;
  const uint32_t waiting = bytes_[kUnsent];
  holdSends();
  SendState st(assoc_.minMtu());
  st.now = now;
  st.cap = cap;
  st.budget = budget;
  st.w.writeCommonHeader(assoc_.localPort(), assoc_.peerPort(), assoc_.peerTag());
  bool go = true;
  // Retransmissions first; a packet finished in between may change the
  // set, so the walk restarts from the first TSN not yet taken.
  uint32_t from = 0;
  bool haveFrom = false;
  while (go) {
    // Chunks in the open packet are still marked until it is sent. Going on above the last TSN
    // taken keeps them from being put in twice.
    auto it = haveFrom ? rtxableTsns_.upper_bound(from) : rtxableTsns_.begin();
    if (it == rtxableTsns_.end()) break;
    from = *it;
    haveFrom = true;
    Chunk* c = chunkAt(from);
    if (!c || c->state != kRtxable) {
      // An entry without a marked chunk is stale. Its removal makes the set smaller, so starting
      // over from the beginning comes to an end.
      rtxableTsns_.erase(it);
      haveFrom = false;
      continue;
    }
    go = sendOne(st, *c);
  }
  if (go && newData) {
    for (Chunk* c = chunkAt(nextTsnToSend_); c && c->state == kUnsent;) {
      // Stepping by TSN: finishing a packet advances nextTsnToSend_.
      const uint32_t tsn = c->data.tsn;
      // A short last chunk is left for releaseSends while more may be written this turn. This
      // needs an open batch, since its end is what sends the chunk later.
      if (holdTail_ && batch_ && c == &queue_.back() && !fullChunk(*c)) {
        tailHeld_ = true;
        break;
      }
      if (!sendOne(st, *c)) break;
      c = chunkAt(tsn + 1);
    }
  }
  if (st.packetChunks > 0) {
    SCTP_TRACE(trace, 3, "Last packet, %d bytes", st.w.length());
    finishPacket(st);
  }
  // A running timer is left alone unless the oldest chunk was sent again, so that steady sending
  // does not keep pushing the timeout back.
  if (st.sentBytes > 0 && (!rtxTimer_.isRunning() || st.restartTimer)) {
    SCTP_TRACE(trace, 3, "Retransmitting packets in %dms", rto_.rto());
    rtxTimer_.start(rto_.rto());
  }
  // Reported only after the timer and the chunks are settled, as the association may stop this
  // stream in response.
  if (st.failed) {
    SCTP_TRACE(trace, 1, "Failed to send data: %s", st.error->msg());
    assoc_.transportError(*st.error);
  } else if (assoc_.state() == SctpIo::kEstablished && waiting >= kMaxUnflushed &&
             bytes_[kUnsent] < kMaxUnflushed) {
    assoc_.markWritable();
  }
  return st.sentBytes;
}

// Puts one chunk into the open packet, sending that packet first if it is full. False ends the
// whole run.
bool SctpOutStream::sendOne(SendState& st, Chunk& c) {
  SctpTrace& trace = assoc_.trace();
  if (c.data.tsn - cumTsnAck_ > kMaxTsnSpan) return false;
  // Chunks in the open packet are not in flight yet, so the cap is held against finished packets
  // only.
  if (static_cast<int32_t>(bytes_[kInFlight]) >= st.cap) {
    SCTP_TRACE(trace, 3, "Send capped by cwnd (cwnd=%d)", st.cap);
    return false;
  }
  // The peer's window holds back new data only: a retransmission fills a
  // gap the peer keeps room for, and holding it back could stall both ends.
  if (c.state == kUnsent && peerRwnd_ < static_cast<int32_t>(c.data.length)) {
    // With nothing in flight no SACK would come to report a reopened window, so data goes out
    // anyway to draw one.
    if (bytes_[kInFlight] > 0) {
      SCTP_TRACE(trace, 3, "Send capped by Peer Rwnd");
      return false;
    }
    SCTP_TRACE(trace, 3, "Sending zero window probe");
  }
  const int32_t need = static_cast<int32_t>((16 + c.data.length + 3) & ~3u);
  if (need > st.w.room() && st.packetChunks > 0) {
    SCTP_TRACE(trace, 3, "Packet full, %d bytes", st.w.length());
    if (!finishPacket(st)) return false;
  }
  // The packet holds nothing but its header here, so the chunk cannot be sent at this MTU at all,
  // for instance when the MTU has shrunk since the chunk was cut.
  if (need > st.w.room()) {
    st.failed = true;
    st.error = plat::SharedPtr<plat::Exception>(new plat::Exception("Packet exceeds MTU"));
    return false;
  }
  // Before a packet's first DATA chunk, a due SACK and heartbeat may ride along. The chunk's own
  // size is taken off the room they get, so it still fits behind them.
  if (st.packetBytes == 0) {
    if (assoc_.inStream().bundleSack(st.w, st.w.room() - need)) ++st.packetChunks;
    if (assoc_.bundleHeartbeat(st.w, st.w.room() - need)) ++st.packetChunks;
  }
  SCTP_TRACE(trace, 3, "Sending %d-byte DATA chunk: TSN=%u, SSN=%u",
             static_cast<int>(c.data.length), c.data.tsn, c.data.ssn);
  // While shutdown is pending the peer is asked to acknowledge at once, which shortens the wait
  // for the last data.
  st.w.writeDataChunk(assoc_.state() == SctpIo::kShutdownPending, c.data.tsn, 0, c.data.ssn,
                      c.data.payload, c.data.length);
  ++st.packetChunks;
  st.packetBytes += static_cast<int32_t>(c.data.length);
  st.chunks.push_back(&c);
  return true;
}

bool SctpOutStream::finishPacket(SendState& st) {
  // Decided before this packet is counted: another may follow only if the budget left so far is
  // more than an MTU. A budget of 4 * 1472 = 5888 with an MTU of 1500 gives four packets, and one
  // of 1472 gives a single packet.
  const bool more = st.budget - st.sentBytes > st.mtu;
  const int32_t bytes = st.packetBytes;
  st.packetBytes = 0;
  st.packetChunks = 0;
  bool sent = false;
  try {
    assoc_.sendPacket(st.w);
    sent = true;
  } catch (DgramDropException& e) {
    // The chunks keep their state after a drop and are taken up again by a later run; this one
    // ends.
    SCTP_TRACE(assoc_.trace(), 1, "%s", e.msg());
  } catch (plat::Exception& e) {
    st.failed = true;
    st.error = plat::SharedPtr<plat::Exception>(new plat::Exception(e));
  }
  if (sent) {
    st.sentBytes += bytes;
    for (Chunk* c : st.chunks) markSent(st, *c);
  }
  st.chunks.clear();
  st.w.rewindTo(12);
  return sent && more;
}

void SctpOutStream::markSent(SendState& st, Chunk& c) {
  // Must look at the old state, before setState changes it: anything but unsent means that the
  // chunk goes out again.
  if (c.state != kUnsent && c.data.tsn == lowestTsn_) st.restartTimer = true;
  bbr_.onPacketSent(c.packetState, st.now, static_cast<int32_t>(c.data.length));
  if (c.state == kRtxable) rtxableTsns_.erase(c.data.tsn);
  setState(c, kInFlight);
  peerRwnd_ -= static_cast<int32_t>(c.data.length);
  if (c.transmitCount < 0xffffffffu) {
    if (c.transmitCount == 0) c.firstSendTime = st.now;
    ++c.transmitCount;
  }
  // Remembers which new TSN was next at this moment. If 50 is sent again while 80 is next, only a
  // SACK that reaches 80 reports something sent later and can show this copy lost.
  c.sentBeforeTsn = nextTsnToSend_;
  if (c.data.tsn == nextTsnToSend_) nextTsnToSend_ = c.data.tsn + 1;
}

void SctpOutStream::recoveryBookkeeping(SackSummary& s) {
  if (inFastRecovery_) {
    // Recovery lasts until everything sent before it began is acknowledged cumulatively.
    if (!tsnLess(s.cum, fastRecoveryExit_)) {
      SCTP_TRACE(assoc_.trace(), 3, "Exiting Fast Recovery, exit point reached");
      inFastRecovery_ = false;
      bbr_.onExitRecovery();
    } else if (fastRecoveryRttTsn_ != 0 && !tsnLess(s.highestAckedTsn, fastRecoveryRttTsn_)) {
      fastRecoveryRttTsn_ = 0;
      bbr_.onFastRecoveryRtt();
    }
  }
  if (inRtoRecovery_) {
    inRtoRecovery_ = false;
    bbr_.onExitRecovery();
  }
  // An acceptable acknowledgment shows the peer alive, so the count of timeouts in a row starts
  // again.
  assoc_.setErrorCount(0);
}

void SctpOutStream::cumulativeAck(SackSummary& s) {
  if (!queue_.empty() && !tsnLess(s.cum, lowestTsn_)) s.restartTimer = true;
  while (!queue_.empty() && !tsnLess(s.cum, lowestTsn_)) {
    Chunk& c = queue_.front();
    ++ackedChunks_;
    if (c.transmitCount >= 2) ++retransmittedChunks_;
    // Bytes acknowledged earlier through a gap report were counted then and must not count twice.
    if (c.state != kGapAcked) {
      s.ackedBytes += c.data.length;
      if (c.rttMeasurable) s.rttSendTime = c.firstSendTime;
    }
    // The model's sample comes from the chunk with the highest delivered count, that is, the one
    // sent last by that measure.
    if (!s.haveNewest || c.packetState.delivered > s.newest.delivered) {
      s.newest = c.packetState;
      s.haveNewest = true;
    }
    SCTP_TRACE(assoc_.trace(), 3, "Clearing chunk from queue: TSN=%u%s", c.data.tsn,
               c.state == kGapAcked ? " (already acknowledged via gap Ack)" : "");
    if (c.state == kRtxable) rtxableTsns_.erase(c.data.tsn);
    bytes_[c.state] -= std::min(bytes_[c.state], c.data.length);
    queue_.pop_front();
    ++lowestTsn_;
    s.advanced = true;
  }
}

// Judges one TSN above the cumulative ack: it is newly acknowledged, taken back by the peer, or
// still missing and perhaps lost.
void SctpOutStream::chunkStep(SackSummary& s, uint32_t tsn, bool newlyAcked) {
  SctpTrace& trace = assoc_.trace();
  Chunk* cp = chunkAt(tsn);
  // The walk ends below nextTsnToSend_ and starts above the cumulative
  // ack, so every TSN it yields is a chunk that went out.
  if (!cp || cp->state == kUnsent) return;
  Chunk& c = *cp;
  if (newlyAcked) {
    if (c.state == kGapAcked) return;
    SCTP_TRACE(trace, 3, "Acknowledged chunk via gap Ack: TSN=%u%s", tsn,
               c.state == kRtxable ? " (was marked for retransmission)" : "");
    if (c.state == kRtxable) rtxableTsns_.erase(tsn);
    setState(c, kGapAcked);
    s.ackedBytes += c.data.length;
    if (c.rttMeasurable) s.rttSendTime = c.firstSendTime;
    if (!s.haveNewest || c.packetState.delivered > s.newest.delivered) {
      s.newest = c.packetState;
      s.haveNewest = true;
    }
    return;
  }
  bool revoked = false;
  if (c.state == kGapAcked) {
    // Only the cumulative ack is final; a peer may drop a chunk it had reported in a gap. The
    // chunk then counts as in flight again.
    setState(c, kInFlight);
    revoked = true;
  }
  // No cap on the times a chunk is sent: the sentBeforeTsn rule already
  // shows a retransmission lost, and leaving a chunk sent four times to the timer
  // (at least 1 s) stalled paths whose queue overflowed in start-up.
  const bool eligible = !tsnLess(s.highestAckedTsn, c.sentBeforeTsn) && c.state != kRtxable;
  // A miss counts only with a reason. If the highest newly acknowledged TSN is 105, a missing 103
  // has been overtaken and gets one.
  const char* reason = nullptr;
  if (revoked)
    reason = "Revoked acknowledgment";
  else if (tsnLess(tsn, s.htna))
    reason = "TSN less than HTNA";
  else if (tsnLess(tsn, s.highestAckedTsn) && tsnLess(cumTsnAck_, s.cum))
    reason = "Cumulative TSN Ack advanced during Fast Recovery";
  if (!reason) {
    SCTP_TRACE(trace, 3, "Chunk not acknowledged, no miss indication: TSN=%u", tsn);
  } else if (eligible) {
    SCTP_TRACE(trace, 3, "Counting miss indication for chunk: TSN=%u (%s)", tsn, reason);
    // With no unsent data left, few further SACKs can be expected to bring the count to three, so
    // a single one suffices.
    c.missIndications += bytes_[kUnsent] == 0 ? 3 : 1;
  } else {
    SCTP_TRACE(trace, 3, "Chunk not acknowledged, not eligible for retransmission: TSN=%u (%s)",
               tsn,
               c.state == kRtxable ? "already marked for retransmission" : "SACK not late enough");
  }
  if (c.missIndications >= 3 && eligible) {
    SCTP_TRACE(trace, 3, "  Marking TSN=%u for retransmission", tsn);
    // The walk goes upwards, so the first chunk marked is the lowest one.
    if (!s.fastRetransmit) s.firstMarkedTsn = tsn;
    s.fastRetransmit = true;
    c.missIndications = 0;
    rtxableTsns_.insert(tsn);
    setState(c, kRtxable);
    s.markedBytes += c.data.length;
    // The lost bytes do not fill the peer's buffer; markSent takes them off again when the chunk
    // goes out.
    peerRwnd_ += static_cast<int32_t>(c.data.length);
  }
}

void SctpOutStream::processSack(const SctpChunkView& chunk) {
  SctpTrace& trace = assoc_.trace();
  uint32_t c = 0, rwnd = 0;
  if (!parseSackChunk(chunk, c, rwnd, newGapAcks_)) {
    SCTP_TRACE(trace, 1, "Ignoring invalid SACK");
    newGapAcks_.clear();
    return;
  }
  if (!ready_) return;
  // An older cumulative ack comes from a SACK overtaken on the way and would bring back outdated
  // gaps. An equal one is accepted, since its gaps may be new.
  if (tsnLess(c, cumTsnAck_)) {
    SCTP_TRACE(trace, 3, "Ignoring out-of-order SACK: TSN=%u", c);
    newGapAcks_.clear();
    return;
  }
  if (!tsnLess(c, nextTsnToSend_)) {
    // It acknowledges what never went out: a peer that does this is not
    // to be believed about anything else in the chunk either.
    SCTP_TRACE(trace, 1, "Ignoring SACK beyond what was sent: TSN=%u", c);
    newGapAcks_.clear();
    return;
  }
  // Gap reports only count for TSNs that were sent: a forged range beyond
  // them is cut off, so it frees nothing and is not kept.
  {
    TsnRangeSet clipped;
    for (const TsnRange& r : newGapAcks_.ranges()) {
      if (!tsnLess(r.start, nextTsnToSend_)) break;
      // Cuts the range that crosses the limit: with 110 next to send, [105, 120) becomes [105,
      // 110).
      clipped.append(r.start, tsnLess(nextTsnToSend_, r.end) ? nextTsnToSend_ : r.end);
    }
    newGapAcks_ = clipped;
  }
  SCTP_TRACE(trace, 3, "-> Received SACK:");
  SCTP_TRACE(trace, 3, "    Cumulative TSN Ack=%u, Advertised Rwnd=%u", c, rwnd);
  if (trace.on(3))
    for (const TsnRange& r : newGapAcks_.ranges())
      trace.write(3, "        gap Ack [%u,%u]", r.start, r.end - 1);
  SackSummary s;
  s.now = assoc_.now();
  s.cum = c;
  s.highestAckedTsn = newGapAcks_.empty() ? c : newGapAcks_.ranges().back().end - 1;
  s.htna = s.firstMarkedTsn = c;
  // Taken before any chunk changes state, because the model wants the amount in flight as the SACK
  // found it.
  s.priorInflight = static_cast<int32_t>(bytes_[kInFlight]);
  recoveryBookkeeping(s);
  // A first pass only to find the highest newly acknowledged TSN; chunkStep compares each missing
  // chunk with it in the second pass.
  for (TsnWalker w(lastGapAcks_, newGapAcks_, c + 1, nextTsnToSend_, s.highestAckedTsn); !w.done();
       w.next())
    if (w.onlyInB()) s.htna = w.tsn();
  cumulativeAck(s);
  for (TsnWalker w(lastGapAcks_, newGapAcks_, c + 1, nextTsnToSend_, s.highestAckedTsn); !w.done();
       w.next())
    chunkStep(s, w.tsn(), w.onlyInB());
  if (s.rttSendTime >= 0 && s.rttSendTime <= s.now) {
    const int64_t sample = s.now - s.rttSendTime;
    rto_.update(s.now, sample);
    SCTP_TRACE(trace, 3, "Timing update from %.1f ms RT: RTO <- %d ms",
               static_cast<double>(sample) / plat::kTicksPerMs, rto_.rto());
  }
  if (s.haveNewest) {
    BbrAck ack;
    ack.now = s.now;
    ack.packet = &s.newest;
    ack.deliveredBytes = static_cast<int32_t>(s.ackedBytes);
    ack.lossBytes = static_cast<int32_t>(s.markedBytes);
    ack.priorInflight = s.priorInflight;
    bbr_.onAck(ack);
  }
  // Moved only now, because chunkStep compares the old value with s.cum to see whether the ack
  // advanced.
  cumTsnAck_ = c;
  std::swap(lastGapAcks_, newGapAcks_);
  newGapAcks_.clear();
  if (s.fastRetransmit) fastRetransmit(s);
  if (bytes_[kInFlight] + bytes_[kRtxable] == 0) {
    rtxTimer_.cancel();
  } else if (s.restartTimer) {
    SCTP_TRACE(trace, 3, "Retransmitting packets in %dms", rto_.rto());
    rtxTimer_.start(rto_.rto());
  }
  // The peer's advertised room can be no more than a full window less the gap-acknowledged bytes
  // it still holds.
  const int64_t room = std::min<int64_t>(rwnd, int64_t(SctpInStream::kWindow) - bytes_[kGapAcked]);
  int64_t pw = room - bytes_[kInFlight];
  // A remainder under one MTU counts as none: a room of 10000 with 9000 in flight leaves 1000,
  // which becomes 0 for an MTU of 1500. Negative values stay, and timerExpired looks at the sign.
  if (pw > 0 && pw < assoc_.minMtu()) pw = 0;
  peerRwnd_ = static_cast<int32_t>(std::max<int64_t>(pw, INT32_MIN));
  // Comes after window, gaps and timer are up to date, since the model may send at once.
  bbr_.pump(s.now);
  if (trace.on(2)) {
    trace.write(2, "Stats: association loss %.1f%% (%llu/%llu)",
                ackedChunks_ ? 100.0 * double(retransmittedChunks_) / double(ackedChunks_) : 0.0,
                static_cast<unsigned long long>(retransmittedChunks_),
                static_cast<unsigned long long>(ackedChunks_));
    trace.write(2, "Stats: %.2f KiB unflushed, %.2f KiB in flight", bytes_[kUnsent] / 1000.0,
                bytes_[kInFlight] / 1000.0);
  }
  SCTP_TRACE(trace, 3, "<- (end of SACK)");
  if (s.advanced) assoc_.markWritable();
}

void SctpOutStream::fastRetransmit(SackSummary& s) {
  SctpTrace& trace = assoc_.trace();
  if (!inFastRecovery_) {
    inFastRecovery_ = true;
    // The last TSN sent so far. Further losses before it is acknowledged belong to the same
    // recovery and do not tell the model again.
    fastRecoveryExit_ = nextTsnToSend_ - 1;
    const uint32_t k = static_cast<uint32_t>(bbr_.fastRecoveryRttChunks());
    const uint32_t a = s.cum + k;
    fastRecoveryRttTsn_ = tsnLess(a, s.firstMarkedTsn) ? a : s.firstMarkedTsn;
    // The TSN may really be 0 after a wrap, but 0 means "none" in this field, so the next one is
    // used.
    if (fastRecoveryRttTsn_ == 0) fastRecoveryRttTsn_ = 1;
    SCTP_TRACE(trace, 2, "Entering Fast Recovery (exit point=%u)", fastRecoveryExit_);
    bbr_.onEnterFastRecovery(static_cast<int32_t>(s.ackedBytes));
  }
  // An acknowledgment for these may have been held up by the loss or belong to either copy, so it
  // would give a false round-trip time.
  for (uint32_t t = s.firstMarkedTsn; tsnLess(t, nextTsnToSend_); ++t)
    if (Chunk* c = chunkAt(t)) c->rttMeasurable = false;
  SCTP_TRACE(trace, 3, "=> Sending Fast Retransmissions");
  // The cap is out of reach on purpose: up to four packets of marked chunks go out regardless of
  // the congestion window, and no new data.
  sendChunks(s.now, 4 * packetSize(), 0x7fffffff, false);
  SCTP_TRACE(trace, 3, "<= (end of sending Fast Retransmissions)");
}

void SctpOutStream::processShutdown(uint32_t c) {
  SctpTrace& trace = assoc_.trace();
  if (!ready_) return;
  if (tsnLess(c, cumTsnAck_)) {
    SCTP_TRACE(trace, 3, "Ignoring out-of-order SHUTDOWN: TSN=%u", c);
    return;
  }
  if (!tsnLess(c, nextTsnToSend_)) {
    SCTP_TRACE(trace, 1, "Ignoring SHUTDOWN beyond what was sent: TSN=%u", c);
    return;
  }
  SackSummary s;
  s.now = assoc_.now();
  // A SHUTDOWN reports no gaps, so all marks start at its cumulative ack and nothing is judged
  // lost.
  s.cum = s.highestAckedTsn = s.htna = s.firstMarkedTsn = c;
  recoveryBookkeeping(s);
  cumulativeAck(s);
  cumTsnAck_ = c;
  if (bytes_[kInFlight] + bytes_[kRtxable] == 0) {
    rtxTimer_.cancel();
  } else if (s.restartTimer) {
    SCTP_TRACE(trace, 3, "Retransmitting packets in %dms", rto_.rto());
    rtxTimer_.start(rto_.rto());
  }
  if (s.advanced) assoc_.markWritable();
}

void SctpOutStream::addRttSample(int64_t sendTime) {
  const int64_t now = assoc_.now();
  if (sendTime > now) return;
  rto_.update(now, now - sendTime);
  SCTP_TRACE(assoc_.trace(), 3, "Timing update from %.1f ms RT: RTO <- %d ms",
             static_cast<double>(now - sendTime) / plat::kTicksPerMs, rto_.rto());
}

void SctpOutStream::discardUntransmitted() {
  while (!queue_.empty() && queue_.back().state == kUnsent) {
    SCTP_TRACE(assoc_.trace(), 3, "Discarding untransmitted data: TSN=%u", queue_.back().data.tsn);
    queue_.pop_back();
  }
  // The TSN behind the last chunk kept: a front of 100 and five chunks give 105. Both counters
  // return to it, so that the numbers of the discarded chunks leave no hole.
  const uint32_t e = lowestTsn_ + static_cast<uint32_t>(queue_.size());
  if (tsnLess(e, nextTsnToSend_)) nextTsnToSend_ = e;
  if (tsnLess(e, nextTsn_)) nextTsn_ = e;
  bytes_[kUnsent] = 0;
}

void SctpOutStream::stop() {
  rtxTimer_.cancel();
  // What is held still goes out (an ABORT, a SHUTDOWN COMPLETE), quietly.
  batchEnd_.cancel();
  batch_.reset();
}

// restore reads the fields in this very order. ready_ is not among them and is set through
// setRestoredState.
void SctpOutStream::save(rdr::OutStream& out) const {
  out.writeU32(nextTsn_);
  out.writeU32(cumTsnAck_);
  out.writeU32(fastRecoveryExit_);
  out.writeU32(fastRecoveryRttTsn_);
  out.writeU16(nextSsn_);
  lastGapAcks_.write(out);
  newGapAcks_.write(out);
  out.writeU32(static_cast<uint32_t>(peerRwnd_));
  out.writeU8(inRtoRecovery_ ? 1 : 0);
  out.writeU8(inFastRecovery_ ? 1 : 0);
  bbr_.writeState(out);
  rto_.write(out);
  out.writeU32(lowestTsn_);
  out.writeU32(nextTsnToSend_);
  TsnRangeSet rtx;
  for (uint32_t t : rtxableTsns_) rtx.insert(t);
  rtx.write(out);
  out.writeU32(static_cast<uint32_t>(queue_.size()));
  for (size_t i = 0; i < queue_.size(); ++i) {
    const Chunk& c = queue_[i];
    c.data.write(out);
    BbrModel::writePacketState(c.packetState, out);
    out.writeU32(c.state);
    out.writeU32(c.transmitCount);
    out.writeU64(static_cast<uint64_t>(c.firstSendTime));
    out.writeU32(c.sentBeforeTsn);
    out.writeU32(c.missIndications);
    out.writeU8(c.rttMeasurable ? 1 : 0);
  }
  out.writeU64(ackedChunks_);
  out.writeU64(retransmittedChunks_);
  out.writeU32(totalQueued_);
  for (uint32_t b : bytes_) out.writeU32(b);
  out.writeU32(static_cast<uint32_t>(ptr_ - buffer_));
  out.writeU32(kBufferSize);
  out.writeBytes(buffer_, kBufferSize);
}

void SctpOutStream::restore(rdr::InStream& in) {
  auto refuse = [] { throw plat::ProtocolError("SctpOutStream state out of bounds"); };
  nextTsn_ = in.readU32();
  cumTsnAck_ = in.readU32();
  fastRecoveryExit_ = in.readU32();
  fastRecoveryRttTsn_ = in.readU32();
  nextSsn_ = in.readU16();
  lastGapAcks_.clear();
  newGapAcks_.clear();
  lastGapAcks_.read(in, false);
  newGapAcks_.read(in, false);
  peerRwnd_ = static_cast<int32_t>(in.readU32());
  inRtoRecovery_ = in.readU8() != 0;
  inFastRecovery_ = in.readU8() != 0;
  bbr_.readState(in);
  rto_.read(in);
  lowestTsn_ = in.readU32();
  nextTsnToSend_ = in.readU32();
  TsnRangeSet rtx;
  rtx.read(in, false);
  rtxableTsns_.clear();
  // Marked chunks are sent ones: within the TSN span, all ranges together.
  uint64_t marked = 0;
  for (const TsnRange& r : rtx.ranges()) {
    marked += r.end - r.start;
    // Tested before the range is inserted, so that a huge stored range cannot make the loop below
    // run on.
    if (marked > kMaxTsnSpan) refuse();
    for (uint32_t t = r.start; t != r.end; ++t) rtxableTsns_.insert(t);
  }
  const uint32_t n = in.readU32();
  // In flight within the TSN span, and at most one chunk per unsent byte.
  if (n > kMaxTsnSpan + kMaxUnflushed) refuse();
  while (!queue_.empty()) queue_.pop_back();
  for (uint32_t i = 0; i < n; ++i) {
    queue_.emplace_back();
    Chunk& c = queue_.back();
    c.data.read(in);
    BbrModel::readPacketState(c.packetState, in);
    c.state = in.readU32();
    // The state is used as an index into bytes_, so a larger value would reach outside it.
    if (c.state > kRtxable) refuse();
    c.transmitCount = in.readU32();
    c.firstSendTime = static_cast<int64_t>(in.readU64());
    c.sentBeforeTsn = in.readU32();
    c.missIndications = in.readU32();
    c.rttMeasurable = in.readU8() != 0;
  }
  ackedChunks_ = in.readU64();
  retransmittedChunks_ = in.readU64();
  totalQueued_ = in.readU32();
  for (uint32_t& b : bytes_) b = in.readU32();
  const uint32_t used = in.readU32();
  const uint32_t windowLength = in.readU32();
  // The buffer is stored whole, so its size must be the same here, and used must lie inside it for
  // ptr_ to stay in the buffer.
  if (windowLength != static_cast<uint32_t>(kBufferSize) || used > windowLength) refuse();
  in.copyBytes(buffer_, kBufferSize);
  ptr_ = buffer_ + used;
  end_ = buffer_ + kBufferSize;
}

void SctpOutStream::setRestoredState(bool numbered) { ready_ = numbered; }

void SctpOutStream::resetRto() {
  SCTP_TRACE(assoc_.trace(), 2, "Resetting RTO for new transport");
  rto_.reset();
}

int32_t SctpOutStream::shutdownGuardMs() const {
  int64_t t = static_cast<int64_t>(rto_.rto() * 2.5);
  const double bw = bbr_.btlBw();
  if (bytes_[kUnsent] > 0 && bw > 0) {
    // Two and a half times the time the unsent bytes take at the measured bandwidth. The clamp
    // comes before the cast, as a tiny bandwidth could give a number no integer holds.
    const double d = bytes_[kUnsent] * 2.5 / bw / plat::kTicksPerMs;
    t = std::max<int64_t>(t, static_cast<int64_t>(std::clamp(d, 0.0, 2147483647.0)));
  }
  // A timeout of 1000 ms gives 2500, and one of 3000 gives 7500, which is cut to 3000. The result
  // is at least 1.
  t = std::min<int64_t>(t, 3000);
  return t < 2 ? 1 : static_cast<int32_t>(t);
}

void SctpOutStream::holdSends() {
  // Without a timer manager nothing would end the batch, so packets are then sent one by one. An
  // open batch simply goes on collecting.
  if (batch_ || !plat::TimerManager::currentOrNull()) return;
  const plat::SharedPtr<DgramSwitch> sw = assoc_.dgramSwitch();
  if (!sw) return;
  batch_ = std::make_unique<DgramBatch>(sw->dgram());
  // A timer of 0 ends the batch on a coming turn through releaseSends.
  batchEnd_.start(0);
}

// With an MTU of 1500 a chunk is full from 1456 bytes on.
bool SctpOutStream::fullChunk(const Chunk& c) {
  // Whether queueWritten would put more bytes beside it in its packet.
  return int64_t(packetSize()) - c.data.length - 16 <= 0;
}

void SctpOutStream::releaseSends() {
  batchEnd_.cancel();
  if (!batch_) return;
  if (tailHeld_) {
    // The held chunk goes now, in the batch still open.
    tailHeld_ = false;
    sendChunks(assoc_.now(), packetSize(), bbr_.cwnd(), true);
    // Sending may have failed and stopped the stream, which drops the batch.
    if (!batch_) return;
  }
  // Moved out first, so that batch_ is empty while the batch ends: a stop caused by an error then
  // finds nothing to drop, and new sends open a batch of their own.
  const std::unique_ptr<DgramBatch> batch = std::move(batch_);
  // A packet the system had no room for, or one too large for the path (a
  // probe), is lost as on the path: recovery or the probe's timer follows.
  try {
    batch->end();
  } catch (DgramDropException&) {
  } catch (DgramFragException& e) {
    SCTP_TRACE(assoc_.trace(), 2, "Held packet not sent: %s", e.msg());
  } catch (plat::Exception& e) {
    SCTP_TRACE(assoc_.trace(), 1, "Failed to send data: %s", e.msg());
    assoc_.transportError(e);
  }
}

bool SctpOutStream::timerExpired(plat::Timer* timer) {
  if (timer == &batchEnd_) {
    releaseSends();
    return false;
  }
  SctpTrace& trace = assoc_.trace();
  // An expiry while the window is below zero does not raise the count, so a peer with a full
  // buffer is not timed out for it.
  if (peerRwnd_ >= 0 && assoc_.raiseErrorCount() >= 10) {
    SCTP_TRACE(trace, 1, "Handling retransmission timer: timing out the connection");
    assoc_.timeOut();
    return false;
  }
  // Lengthened before sendChunks starts the timer again with it.
  rto_.backoff();
  SCTP_TRACE(trace, 2,
             "=> Handling retransmission timer: rto <- %d, error count <- %u, peer rwnd = %d",
             rto_.rto(), assoc_.errorCount(), peerRwnd_);
  uint32_t marked = 0;
  for (uint32_t t = lowestTsn_; tsnLess(t, nextTsnToSend_); ++t) {
    Chunk* c = chunkAt(t);
    if (!c) break;
    if (c->state == kInFlight) {
      SCTP_TRACE(trace, 3, "Marking chunk for retransmission: TSN=%u", t);
      // Everything still in flight counts as lost, so its bytes return to the peer's window;
      // gap-acknowledged chunks stay as they are.
      peerRwnd_ += static_cast<int32_t>(c->data.length);
      marked += c->data.length;
      rtxableTsns_.insert(t);
      setState(*c, kRtxable);
      c->missIndications = 0;
    }
    // From the first marked chunk on, an acknowledgment can no longer be matched to one sending,
    // so these chunks give no round-trip time.
    if (marked > 0) c->rttMeasurable = false;
  }
  if (!inRtoRecovery_) {
    inRtoRecovery_ = true;
    // A timeout takes the place of fast recovery; the next acceptable SACK ends it in
    // recoveryBookkeeping.
    inFastRecovery_ = false;
  }
  bbr_.onRto(static_cast<int32_t>(marked));
  SCTP_TRACE(trace, 3, "=> Resending data on expiry");
  // The model has heard of the timeout already, so cwnd is its new value. The budget allows one
  // packet, without new data.
  sendChunks(assoc_.now(), packetSize(), bbr_.cwnd(), false);
  SCTP_TRACE(trace, 3, "<= (end of resending data)");
  SCTP_TRACE(trace, 2, "<= (end of retransmission timer)");
  return false;
}

}  // namespace io
