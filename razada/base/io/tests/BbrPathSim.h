#pragma once

// A simulated path for the BBR model, header-only so that the benchmarks use
// it too: a sender that keeps its data as one-packet chunks and answers the
// model's callback as the SCTP send stream does, a bottleneck of given rate
// with a drop-tail queue, a fixed propagation delay, random loss after the
// bottleneck, and a receiver that acknowledges selectively, every second
// packet as SCTP's delayed acknowledgement does.
// Time is a simulated clock under a timer manager of its own, so the model's
// pacing timer runs on it.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/BbrModel.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace bbrsim {

class SimClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 0;
};

struct PathConfig {
  double rate = 1.25;            // bottleneck, bytes per tick (1.25 = 100 Mbit/s)
  int64_t rtprop = 400000;       // round-trip propagation, ticks
  int64_t queueBytes = 1 << 20;  // drop-tail queue at the bottleneck
  double loss = 0;               // random loss after the bottleneck
  uint64_t seed = 1;
  int32_t packetSize = 1472;
  // The application's supply: < 0 always has data waiting; otherwise it
  // writes `appChunk` bytes at this rate (bytes per tick).
  double appRate = -1;
  int32_t appChunk = 16384;
  // Misses of later packets before a packet counts as lost.
  int dupThresh = 3;
};

inline double mbitToRate(double mbit) { return mbit * 1e6 / 8 / plat::kTicksPerSecond; }

class PathSim : public io::BbrCallback {
 public:
  struct Stats {
    int64_t goodBytes = 0;  // first arrivals at the receiver inside the window
    int64_t queueDelaySum = 0;
    int64_t queueDelayMax = 0;
    int64_t queueSamples = 0;
    int64_t overflowDrops = 0;
    int64_t randomDrops = 0;
    int64_t rtos = 0;
  };

  explicit PathSim(const PathConfig& config)
      : config_(config), timers_(true, &clock_), rng_(config.seed) {}
  ~PathSim() override = default;

  io::BbrModel& model() { return model_; }
  const io::BbrFields& fields() const { return model_.fields(); }
  int64_t now() const { return clock_.now; }
  PathConfig& config() { return config_; }
  Stats& stats() { return stats_; }

  // Log lines at or below this level are kept in `lines`; printed too when
  // `print` is set.
  int logLevel = 0;
  bool print = false;
  std::vector<std::string> lines;
  // Called after each acknowledgement that reached the model.
  std::function<void()> afterAck;

  void start(int64_t initialRtt, int64_t maxSendRate = -1) {
    model_.startAt(clock_.now, initialRtt, maxSendRate);
    if (config_.appRate < 0) {
      unsent_ = INT64_MAX / 2;
      model_.onWrite(clock_.now);
    } else {
      nextAppWrite_ = clock_.now;
    }
  }

  // Counts goodput and queueing delay from now until `end`.
  void measureUntil(int64_t end) {
    measureStart_ = clock_.now;
    measureEnd_ = end;
    stats_ = Stats();
  }
  double goodputShare() const {
    return stats_.goodBytes / (config_.rate * static_cast<double>(measureEnd_ - measureStart_));
  }
  double meanQueueDelay() const {
    return stats_.queueSamples ? static_cast<double>(stats_.queueDelaySum) / stats_.queueSamples
                               : 0;
  }

  void runUntil(int64_t end) {
    for (;;) {
      int64_t tAck = acks_.empty() ? INT64_MAX : acks_.front().time;
      // A delayed acknowledgement that nothing else will carry.
      if (pending_.count && acks_.empty())
        tAck = pending_.time + config_.rtprop - config_.rtprop / 2;
      int64_t tTimer = INT64_MAX;
      const int32_t wait = timers_.nextWaitMs();
      if (wait >= 0) tTimer = clock_.now + int64_t{wait} * plat::kTicksPerMs;
      const int64_t tRto = rtoDue();
      const int64_t t = std::min({tAck, tTimer, tRto, nextAppWrite_});
      if (t > end) {
        clock_.now = std::max(clock_.now, end);
        countArrivals();
        return;
      }
      clock_.now = std::max(clock_.now, t);
      countArrivals();
      if (t == tTimer)
        timers_.processTimers();
      else if (t == tAck) {
        if (acks_.empty()) flushDelayedAck();
        handleAck();
      } else if (t == tRto)
        handleRto();
      else
        appWrite();
    }
  }

  // BbrCallback
  int32_t sendPackets(int64_t now, int32_t maxBytes) override { return send(now, maxBytes, true); }
  int32_t packetSize() override { return config_.packetSize; }
  int32_t bytesInFlight() override { return static_cast<int32_t>(inflight_); }
  int32_t bytesUnsent() override {
    return static_cast<int32_t>(std::min<int64_t>(unsent_, INT32_MAX));
  }
  int32_t bytesToRetransmit() override { return static_cast<int32_t>(toRetransmit_); }
  int32_t chunksInFlight() override { return static_cast<int32_t>(nextTsn_ - baseTsn_); }
  [[gnu::format(printf, 3, 4)]] void log(int level, const char* format, ...) override {
    if (level > logLevel) return;
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (print) std::printf("%10.3f ms  %s\n", clock_.now / 10000.0, buf);
    lines.emplace_back(buf);
  }

 private:
  enum ChunkState : uint8_t { kInFlight, kLost, kAcked };
  struct Chunk {
    io::BbrPacketState ps;
    int64_t sendTime = 0;
    uint64_t lastXseq = 0;
    int32_t size = 0;
    uint8_t transmits = 0;
    ChunkState state = kInFlight;
    bool received = false;
  };
  struct Xmit {
    uint64_t tsn;
    uint64_t xseq;
  };
  // One SACK: the packets it newly reports, at most two.
  struct AckEvent {
    int64_t time;
    int count;
    Xmit packets[2];
  };

  Chunk* chunk(uint64_t tsn) { return tsn >= baseTsn_ ? &chunks_[tsn - baseTsn_] : nullptr; }

  int32_t send(int64_t now, int32_t budget, bool newData) {
    int32_t sent = 0;
    while (sent < budget && inflight_ < model_.cwnd()) {
      uint64_t tsn;
      if (!rtxQueue_.empty()) {
        tsn = rtxQueue_.front();
        rtxQueue_.pop_front();
        Chunk* c = chunk(tsn);
        if (!c || c->state != kLost) continue;
        toRetransmit_ -= c->size;
      } else if (newData && unsent_ > 0) {
        tsn = nextTsn_++;
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(unsent_, config_.packetSize));
        unsent_ -= size;
        chunks_.emplace_back();
        chunks_.back().size = size;
      } else {
        break;
      }
      Chunk& c = *chunk(tsn);
      model_.onPacketSent(c.ps, now, c.size);
      c.state = kInFlight;
      c.sendTime = now;
      c.lastXseq = ++xseq_;
      c.transmits++;
      inflight_ += c.size;
      xmits_.push_back({tsn, c.lastXseq});
      transmit(now, tsn, c);
      sent += c.size;
      if (rtoDue_ == INT64_MAX) rtoDue_ = now + rto();
    }
    return sent;
  }

  void transmit(int64_t now, uint64_t tsn, Chunk& c) {
    const double serial = c.size / config_.rate;
    const double start = std::max(static_cast<double>(now), linkFreeAt_);
    if ((start - now) * config_.rate + c.size > static_cast<double>(config_.queueBytes)) {
      stats_.overflowDrops++;
      return;
    }
    linkFreeAt_ = start + serial;
    const int64_t depart = static_cast<int64_t>(linkFreeAt_);
    if (now >= measureStart_ && now < measureEnd_) {
      const int64_t q = static_cast<int64_t>(start - now);
      stats_.queueDelaySum += q;
      stats_.queueDelayMax = std::max(stats_.queueDelayMax, q);
      stats_.queueSamples++;
    }
    if (config_.loss > 0 && uniform() < config_.loss) {
      stats_.randomDrops++;
      return;
    }
    const int64_t arrive = depart + config_.rtprop / 2;
    if (!c.received) {
      c.received = true;
      arrivals_.push_back({arrive, c.size});
    }
    receive(arrive, tsn, c.lastXseq);
  }

  // The receiver acknowledges every second packet, at once when one came
  // out of order, and otherwise after at most 200 ms.
  void receive(int64_t arrive, uint64_t tsn, uint64_t xseq) {
    const bool inOrder = tsn == expectedTsn_;
    expectedTsn_ = std::max(expectedTsn_, tsn + 1);
    if (pending_.count && arrive > pending_.time) flushDelayedAck();
    AckEvent& a = pending_;
    a.packets[a.count++] = {tsn, xseq};
    if (a.count == 1) a.time = arrive + kDelayedAck;
    if (a.count == 2 || !inOrder) {
      a.time = arrive;
      flushDelayedAck();
    }
  }

  void flushDelayedAck() {
    pending_.time += config_.rtprop - config_.rtprop / 2;
    acks_.push_back(pending_);
    pending_.count = 0;
  }

  // First arrivals at the receiver up to now count when inside the window.
  void countArrivals() {
    while (!arrivals_.empty() && arrivals_.front().first <= clock_.now) {
      const auto [at, bytes] = arrivals_.front();
      arrivals_.pop_front();
      if (at >= measureStart_ && at < measureEnd_) stats_.goodBytes += bytes;
    }
  }

  double uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  void handleAck() {
    const AckEvent ev = acks_.front();
    acks_.pop_front();
    const int64_t now = clock_.now;
    const int32_t priorInflight = static_cast<int32_t>(inflight_);
    int32_t acked = 0;
    io::BbrPacketState newest;
    bool haveNewest = false;
    uint64_t ackedXseq = 0;
    for (int i = 0; i < ev.count; i++) {
      const Xmit x = ev.packets[i];
      ackedXseq = std::max(ackedXseq, x.xseq);
      highestAcked_ = std::max(highestAcked_, x.tsn);
      Chunk* c = chunk(x.tsn);
      if (!c || c->state == kAcked) continue;
      if (c->state == kInFlight)
        inflight_ -= c->size;
      else
        toRetransmit_ -= c->size;
      c->state = kAcked;
      acked += c->size;
      if (!haveNewest || c->ps.delivered > newest.delivered) newest = c->ps;
      haveNewest = true;
      if (c->transmits == 1) rttSample(now - c->sendTime);
    }
    while (!chunks_.empty() && chunks_.front().state == kAcked) {
      chunks_.pop_front();
      baseTsn_++;
    }
    const uint64_t cum = baseTsn_ - 1;
    const bool cumAdvanced = cum > lastCum_;
    lastCum_ = cum;
    backoff_ = 1;

    if (inFastRecovery_) {
      if (cum >= fastRecoveryExit_) {
        inFastRecovery_ = false;
        model_.onExitRecovery();
      } else if (fastRecoveryRttTsn_ != 0 && highestAcked_ >= fastRecoveryRttTsn_) {
        fastRecoveryRttTsn_ = 0;
        model_.onFastRecoveryRtt();
      }
    }
    if (inRtoRecovery_) {
      inRtoRecovery_ = false;
      model_.onExitRecovery();
    }

    // Missing for dupThresh later transmissions: lost (the path keeps order).
    int32_t marked = 0;
    uint64_t firstMarked = 0;
    while (!xmits_.empty()) {
      const Xmit x = xmits_.front();
      Chunk* m = chunk(x.tsn);
      if (!m || m->state != kInFlight || m->lastXseq != x.xseq) {
        xmits_.pop_front();
        continue;
      }
      if (x.xseq + config_.dupThresh > ackedXseq) break;
      xmits_.pop_front();
      m->state = kLost;
      inflight_ -= m->size;
      toRetransmit_ += m->size;
      rtxQueue_.push_back(x.tsn);
      marked += m->size;
      if (!firstMarked) firstMarked = x.tsn;
    }

    if (haveNewest) {
      io::BbrAck ack;
      ack.now = now;
      ack.packet = &newest;
      ack.deliveredBytes = acked;
      ack.lossBytes = marked;
      ack.priorInflight = priorInflight;
      model_.onAck(ack);
      if (afterAck) afterAck();
    }
    if (marked > 0 && !inFastRecovery_) {
      inFastRecovery_ = true;
      fastRecoveryExit_ = nextTsn_ - 1;
      const int32_t k = model_.fastRecoveryRttChunks();
      fastRecoveryRttTsn_ = std::min<uint64_t>(cum + k, firstMarked);
      if (!fastRecoveryRttTsn_) fastRecoveryRttTsn_ = 1;
      model_.onEnterFastRecovery(acked);
    }
    if (inflight_ + toRetransmit_ == 0)
      rtoDue_ = INT64_MAX;
    else if (cumAdvanced)
      rtoDue_ = now + rto();
    model_.pump(now);
  }

  void rttSample(int64_t r) {
    if (srtt_ == 0) {
      srtt_ = r;
      rttvar_ = r / 2;
    } else {
      const int64_t d = r > srtt_ ? r - srtt_ : srtt_ - r;
      rttvar_ = (3 * rttvar_ + d) / 4;
      srtt_ = (7 * srtt_ + r) / 8;
    }
  }

  // The SCTP estimator's limits: 3 s before any sample, 1 s to 60 s after.
  int64_t rto() const {
    const int64_t base = srtt_ ? srtt_ + 4 * rttvar_ : 3 * plat::kTicksPerSecond;
    return std::min<int64_t>(
        std::clamp<int64_t>(base, plat::kTicksPerSecond, 60 * plat::kTicksPerSecond) * backoff_,
        60 * plat::kTicksPerSecond);
  }

  // As SCTP's T3 timer: started with the first data in flight, restarted
  // when the cumulative acknowledgement moves, stopped when all is acknowledged.
  int64_t rtoDue() const { return rtoDue_; }

  void handleRto() {
    stats_.rtos++;
    int32_t marked = 0;
    for (uint64_t tsn = baseTsn_; tsn < nextTsn_; tsn++) {
      Chunk& m = *chunk(tsn);
      if (m.state != kInFlight) continue;
      m.state = kLost;
      inflight_ -= m.size;
      toRetransmit_ += m.size;
      marked += m.size;
    }
    // Retransmit in TSN order: the earliest hole first.
    rtxQueue_.clear();
    for (uint64_t tsn = baseTsn_; tsn < nextTsn_; tsn++)
      if (chunk(tsn)->state == kLost) rtxQueue_.push_back(tsn);
    xmits_.clear();
    inFastRecovery_ = false;
    inRtoRecovery_ = true;
    backoff_ = std::min(backoff_ * 2, 64);
    rtoDue_ = clock_.now + rto();
    model_.onRto(marked);
    send(clock_.now, config_.packetSize, false);
  }

  void appWrite() {
    const bool waiting = unsent_ > 0 || toRetransmit_ > 0;
    unsent_ += config_.appChunk;
    nextAppWrite_ =
        clock_.now + std::max<int64_t>(1, static_cast<int64_t>(config_.appChunk / config_.appRate));
    if (inRtoRecovery_) return;
    if (waiting)
      model_.runIfOverdue(clock_.now);
    else
      model_.onWrite(clock_.now);
  }

  PathConfig config_;
  SimClock clock_;
  plat::TimerManager timers_;
  std::mt19937_64 rng_;
  Stats stats_;

  std::deque<Chunk> chunks_;
  uint64_t baseTsn_ = 1;
  uint64_t nextTsn_ = 1;
  uint64_t highestAcked_ = 0;
  uint64_t xseq_ = 0;
  std::deque<Xmit> xmits_;
  std::deque<uint64_t> rtxQueue_;
  std::deque<AckEvent> acks_;
  static constexpr int64_t kDelayedAck = 200 * plat::kTicksPerMs;
  AckEvent pending_{0, 0, {}};
  uint64_t expectedTsn_ = 1;
  std::deque<std::pair<int64_t, int32_t>> arrivals_;
  int64_t inflight_ = 0;
  int64_t toRetransmit_ = 0;
  int64_t unsent_ = 0;
  int64_t nextAppWrite_ = INT64_MAX;
  double linkFreeAt_ = 0;
  int64_t measureStart_ = INT64_MAX;
  int64_t measureEnd_ = INT64_MAX;

  bool inFastRecovery_ = false;
  bool inRtoRecovery_ = false;
  uint64_t fastRecoveryExit_ = 0;
  uint64_t fastRecoveryRttTsn_ = 0;
  int64_t srtt_ = 0;
  int64_t rttvar_ = 0;
  int backoff_ = 1;
  int64_t rtoDue_ = INT64_MAX;
  uint64_t lastCum_ = 0;

  // Last: its pacing timer must go before the timer manager does.
  io::BbrModel model_{*this};
};

}  // namespace bbrsim
