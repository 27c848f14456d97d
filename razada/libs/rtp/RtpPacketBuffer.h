#pragma once

#include <cstdint>

#include "plat/CircularVector.h"
#include "plat/Timer.h"

namespace rtp {

struct RtpPacket;
class RtpDebugLogger;

// Puts the packets of one received stream back in sequence order. It
// passes packets straight through while they arrive in order, and holds
// early ones back for a bounded time in the windows after one that saw
// reordering. Timers and the clock are those of the thread's timer manager.
class RtpPacketBuffer : public plat::Timer::Callback {
 public:
  class Callback {
   public:
    virtual void handlePacket(bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                              const uint8_t* payload, uint32_t length) = 0;
    virtual void requestPacket(uint16_t seq) = 0;
    virtual void packetLost(uint16_t seq) = 0;

   protected:
    ~Callback() = default;
  };

  RtpPacketBuffer(Callback* callback, RtpDebugLogger& logger);
  ~RtpPacketBuffer() override;
  RtpPacketBuffer(const RtpPacketBuffer&) = delete;
  RtpPacketBuffer& operator=(const RtpPacketBuffer&) = delete;

  void reset(uint16_t seq);
  void receive(const RtpPacket& packet);
  void flushUpTo(uint16_t seq);

  bool bufferingEnabled() const { return bufferingEnabled_; }
  uint16_t nextSeq() const { return nextSeq_; }
  uint32_t held() const { return pkts_.size(); }
  bool timerRunning() const { return timer_.isRunning(); }
  // received, lost, discarded, out-of-order
  const uint64_t* windowCounts() const { return window_; }
  const uint64_t* totals() const { return totals_; }

 private:
  struct Slot {
    uint8_t missing = 1;
    uint16_t seq = 0;
    int64_t deadline = 0;
    uint8_t marker = 0;
    uint8_t payloadType = 0;
    uint32_t timestamp = 0;
    uint32_t length = 0;
    uint8_t payload[1500];
  };
  enum { kReceived, kLost, kDiscarded, kOutOfOrder };
  // Removes the front slot when a delivery or loss ends, also when its
  // callback throws.
  struct PopFront {
    plat::CircularVector<Slot>& pkts;
    ~PopFront() {
      if (!pkts.empty()) pkts.popFront();
    }
  };

  bool timerExpired(plat::Timer* timer) override;
  void insert(const RtpPacket& p);
  void checkWindow();
  void deliver(bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
               const uint8_t* payload, uint32_t length);
  void deliverFront();
  void giveUp(uint16_t seq);
  bool store(const RtpPacket& p, int64_t now);
  void release(uint16_t bound, int64_t now);
  void armTimer(int64_t now);
  void loseUpTo(uint16_t seq);
  int64_t now() const;

  Callback* callback_;
  RtpDebugLogger& logger_;
  bool enable_;
  bool bufferingEnabled_ = false;
  int32_t timeout_;
  int32_t maxSize_;
  int32_t windowSize_;
  int32_t threshold_;
  uint16_t nextSeq_ = 0;
  plat::CircularVector<Slot> pkts_;
  plat::Timer timer_{this};
  uint64_t window_[4] = {};
  uint64_t totals_[4] = {};
};

}  // namespace rtp
