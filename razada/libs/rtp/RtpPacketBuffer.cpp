#include "rtp/RtpPacketBuffer.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Time.h"
#include "rtp/MediaClock.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/RtpPacket.h"

namespace rtp {

namespace {

plat::BoolParameter gEnable("_RtpPacketBufferEnable", "Reorder RTP packets when the path does",
                            true);
plat::IntParameter gTimeout("_RtpPacketBufferTimeout",
                            "Milliseconds to wait for a missing RTP packet", 10, false, nullptr, 0,
                            2147483647);
plat::IntParameter gMaxSize("_RtpPacketBufferMaxSize", "Most RTP packets held for reordering", 1000,
                            false, nullptr, 0, 2147483647);
plat::IntParameter gWindowSize("_RtpPacketBufferWindowSize",
                               "RTP packets per reordering statistics window", 500, false, nullptr,
                               0, 2147483647);
plat::IntParameter gThreshold("_RtpPacketBufferThreshold",
                              "Late or reordered RTP packets in a window that switch buffering on",
                              5, false, nullptr, 0, 2147483647);

constexpr int64_t kForever = INT64_MAX;

}  // namespace

RtpPacketBuffer::RtpPacketBuffer(Callback* callback, RtpDebugLogger& logger)
    : callback_(callback),
      logger_(logger),
      enable_(gEnable),
      timeout_(gTimeout),
      maxSize_(gMaxSize),
      windowSize_(gWindowSize),
      threshold_(gThreshold) {}

RtpPacketBuffer::~RtpPacketBuffer() {
  for (int i = 0; i < 4; i++) totals_[i] += window_[i];
  logger_.log(0, "Packets received:         %llu", (unsigned long long)totals_[kReceived]);
  logger_.log(0, "Packets lost:             %llu", (unsigned long long)totals_[kLost]);
  logger_.log(0, "Packets discarded:        %llu", (unsigned long long)totals_[kDiscarded]);
  logger_.log(0, "Packets out-of-order:     %llu", (unsigned long long)totals_[kOutOfOrder]);
  timer_.cancel();
}

int64_t RtpPacketBuffer::now() const { return mediaNow(); }

void RtpPacketBuffer::reset(uint16_t seq) {
  nextSeq_ = seq;
  pkts_.clear();
  timer_.cancel();
}

void RtpPacketBuffer::receive(const RtpPacket& packet) {
  insert(packet);
  checkWindow();
}

void RtpPacketBuffer::deliver(bool marker, uint8_t pt, uint16_t seq, uint32_t ts,
                              const uint8_t* payload, uint32_t length) {
  PLAT_ASSERT(nextSeq_ == seq);
  PLAT_ASSERT(pkts_.empty() || pkts_.front().seq == seq);
  logger_.log(2, "Processing packet %hu", seq);
  nextSeq_ = static_cast<uint16_t>(seq + 1);
  PopFront pop{pkts_};
  callback_->handlePacket(marker, pt, seq, ts, payload, length);
}

void RtpPacketBuffer::deliverFront() {
  // The payload stays in its slot until the callback returns.
  const Slot& s = pkts_.front();
  PLAT_ASSERT(s.seq == nextSeq_);
  deliver(s.marker, s.payloadType, s.seq, s.timestamp, s.payload, s.length);
}

void RtpPacketBuffer::giveUp(uint16_t seq) {
  PLAT_ASSERT(nextSeq_ == seq);
  logger_.log(2, "Timed out waiting for packet %hu", seq);
  window_[kLost]++;
  nextSeq_ = static_cast<uint16_t>(seq + 1);
  PopFront pop{pkts_};
  callback_->packetLost(seq);
}

void RtpPacketBuffer::insert(const RtpPacket& p) {
  uint16_t s = p.sequenceNumber;
  window_[kReceived]++;
  if (seqBefore(s, nextSeq_)) {
    logger_.log(1, "Discarding packet (%hu < %hu)", s, nextSeq_);
    window_[kDiscarded]++;
    return;
  }
  if (!pkts_.empty() && seqBefore(s, pkts_[pkts_.size() - 1].seq)) window_[kOutOfOrder]++;
  if (!bufferingEnabled_) {
    PLAT_ASSERT(pkts_.empty());
    loseUpTo(s);
    deliver(p.marker, p.payloadType, s, p.timestamp, p.payload, p.payloadLength);
    return;
  }
  int64_t t = now();
  if (s == nextSeq_) {
    // A held copy of the same number is handed on from the datagram instead.
    deliver(p.marker, p.payloadType, s, p.timestamp, p.payload, p.payloadLength);
    release(static_cast<uint16_t>(nextSeq_ - 1), t);
    return;
  }
  logger_.log(1, "Buffering packet (%hu > %hu)", s, nextSeq_);
  if (store(p, t)) {
    release(static_cast<uint16_t>(nextSeq_ - 1), t);
  } else {
    logger_.log(1, "Buffer full, flushing up to %hu", s);
    flushUpTo(s);
    deliver(p.marker, p.payloadType, s, p.timestamp, p.payload, p.payloadLength);
  }
}

bool RtpPacketBuffer::store(const RtpPacket& p, int64_t t) {
  uint32_t needed = static_cast<uint16_t>(p.sequenceNumber - nextSeq_ + 1);
  if (needed == 0) needed = 65536;
  if (needed > static_cast<uint32_t>(maxSize_)) return false;
  while (pkts_.size() < needed) {
    Slot slot;
    slot.seq = static_cast<uint16_t>(nextSeq_ + pkts_.size());
    bool gap = pkts_.size() + 1 < needed;
    if (gap) slot.deadline = t + int64_t(timeout_) * plat::kTicksPerMs;
    pkts_.pushBack(slot);
    if (gap) callback_->requestPacket(slot.seq);
  }
  Slot& slot = pkts_[needed - 1];
  slot.missing = 0;
  slot.marker = p.marker;
  slot.payloadType = p.payloadType;
  slot.seq = p.sequenceNumber;
  slot.timestamp = p.timestamp;
  slot.length = p.payloadLength;
  memcpy(slot.payload, p.payload, p.payloadLength);
  return true;
}

void RtpPacketBuffer::release(uint16_t bound, int64_t t) {
  while (!pkts_.empty()) {
    const Slot& front = pkts_.front();
    if (front.seq == bound) break;
    if (front.missing) {
      if (front.deadline > t) break;
      giveUp(front.seq);
    } else {
      deliverFront();
    }
  }
  armTimer(t);
}

void RtpPacketBuffer::armTimer(int64_t t) {
  if (pkts_.empty()) {
    timer_.cancel();
    return;
  }
  const Slot& front = pkts_.front();
  if (!front.missing) {
    timer_.start(0);
    return;
  }
  int64_t ms = (front.deadline - t + plat::kTicksPerMs - 1) / plat::kTicksPerMs;
  if (ms > INT32_MAX) ms = INT32_MAX;
  if (ms < 0) ms = 0;
  timer_.start(static_cast<int32_t>(ms));
}

bool RtpPacketBuffer::timerExpired(plat::Timer*) {
  logger_.log(1, "Buffer timer expired");
  release(static_cast<uint16_t>(nextSeq_ - 1), now());
  return false;
}

void RtpPacketBuffer::flushUpTo(uint16_t seq) {
  release(seq, kForever);
  if (nextSeq_ != seq) loseUpTo(seq);
}

void RtpPacketBuffer::loseUpTo(uint16_t seq) {
  while (seqBefore(nextSeq_, seq)) {
    callback_->requestPacket(nextSeq_);
    giveUp(nextSeq_);
  }
}

void RtpPacketBuffer::checkWindow() {
  if (window_[kReceived] < static_cast<uint64_t>(windowSize_)) return;
  uint32_t late = static_cast<uint32_t>(window_[kDiscarded] + window_[kOutOfOrder]);
  const bool on = enable_ && late >= static_cast<uint32_t>(threshold_);
  logger_.log(2, "Window stats: %llu, %llu, %llu, %llu, %d", (unsigned long long)window_[kReceived],
              (unsigned long long)window_[kLost], (unsigned long long)window_[kDiscarded],
              (unsigned long long)window_[kOutOfOrder], on ? 1 : 0);
  // The mode changes only once the ring is empty: a callback that throws
  // mid-flush leaves the buffer holding the rest, and the next packet ends
  // the window again.
  if (!on) release(static_cast<uint16_t>(nextSeq_ - 1), kForever);
  bufferingEnabled_ = on;
  for (int i = 0; i < 4; i++) {
    totals_[i] += window_[i];
    window_[i] = 0;
  }
}

}  // namespace rtp
