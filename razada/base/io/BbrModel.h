#pragma once

#include <cstdint>

#include "io/BbrFilter.h"
#include "plat/Compiler.h"
#include "plat/Timer.h"
#include "rdr/PseudoRandomStream.h"

namespace plat {
class IntParameter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace io {

// Times are 100 ns ticks of the monotonic clock, rates bytes per tick.

// What the model noted about one packet when it was sent; the send stream
// keeps it with the chunk and hands it back with the acknowledgement.
struct BbrPacketState {
  int64_t delivered = 0;
  int64_t deliveredTime = 0;
  int64_t sendTime = 0;
  int64_t sentBefore = 0;
  int64_t sequence = 0;
  int64_t reserved = 0;
  double sendRate = 0;
  bool appLimited = false;
};

// One acknowledgement as the send stream saw it.
struct BbrAck {
  int64_t now = 0;
  // The newly acknowledged packet with the largest `delivered`.
  const BbrPacketState* packet = nullptr;
  // Newly declared lost: cuts cwnd and ends a probing phase.
  int32_t lostBytes = 0;
  int32_t deliveredBytes = 0;
  // Newly marked for retransmission: feeds the loss measurement.
  int32_t lossBytes = 0;
  int32_t priorInflight = 0;
  int64_t rtt = INT64_MAX;
};

// The model's owner: sends on request and reports its byte counts.
class BbrCallback {
 public:
  // Sends queued data (retransmissions first) worth up to about maxBytes,
  // in whole packets; answers the bytes sent.
  virtual int32_t sendPackets(int64_t now, int32_t maxBytes) = 0;
  // The largest packet, asked afresh each time: MTU probing changes it.
  virtual int32_t packetSize() = 0;
  virtual int32_t bytesInFlight() = 0;
  virtual int32_t bytesUnsent() = 0;
  virtual int32_t bytesToRetransmit() = 0;
  virtual int32_t chunksInFlight() = 0;
  // Written only when the owner's trace level reaches `level` (1 for state
  // changes and estimates, 2 for per-acknowledgement detail).
  virtual void log(int level, const char* format, ...) PLAT_PRINTF(3, 4) = 0;
  virtual ~BbrCallback();
};

// Everything of the model that its snapshot carries, in snapshot order.
struct BbrFields {
  int32_t cwnd = 0;
  int32_t priorCwnd = 0;
  uint32_t state = 0;
  uint32_t recovery = 0;
  double pacingRate = 0;
  int32_t sendQuantum = 0;
  double btlBw = 1e-7;
  int64_t rtprop = 0;
  int64_t probeRttStamp = 0;
  uint32_t probeRttCount = 0;
  bool shallowProbe = false;
  int32_t shallowTargetBytes = 0;
  int64_t shallowTargetRtt = 0;
  double pacingGain = 0;
  double cwndGain = 0;
  int32_t targetCwnd = 0;
  bool filledPipe = false;
  uint32_t roundCount = 0;
  bool roundStart = false;
  int64_t nextRoundDelivered = 0;
  bool packetConservation = false;
  int64_t probeRttDoneStamp = 0;
  bool probeRttRoundDone = false;
  bool idleRestart = false;
  int32_t cycleIndex = 0;
  int64_t cycleStamp = 0;
  double fullBw = 0;
  int32_t fullBwCount = 0;
  int64_t delivered = 0;
  int64_t deliveredTime = 0;
  int64_t sent = 0;
  int64_t packetsSent = 0;
  int64_t reserved = 0;
  int64_t firstSentBytes = 0;
  int64_t firstSentTime = 0;
  int64_t appLimited = 0;
  double sampleRate = 0;
  bool sampleAppLimited = false;
  int64_t sampleDelivered = -1;
  int64_t nextSendTime = 0;
  int32_t lossDelivered = 0;
  int32_t lossLost = 0;
  uint32_t lossCount = 0;
  double maxSendRate = -1;
  int32_t burstOver = 0;

  // The snapshot's byte form (251 bytes); doubles travel as value x 1e6.
  void write(rdr::OutStream& out) const;
  void read(rdr::InStream& in);
};

// BBR (version 1) congestion control and pacing of one send stream.
class BbrModel : private plat::Timer::Callback {
 public:
  enum State : uint32_t { kStartup = 0, kDrain = 1, kProbeBw = 2, kProbeRtt = 3 };
  enum Recovery : uint32_t { kNoRecovery = 0, kFastRecovery = 1, kRtoRecovery = 2 };

  static constexpr double kStartupGain = 2.8854;
  static constexpr double kDrainGain = 0.34657239897414566;
  static constexpr double kProbeBwCwndGain = 1.25;
  static constexpr double kGainTable[8] = {1.25, 0.75, 1, 1, 1, 1, 1, 1};
  static constexpr int64_t kProbeRttDuration = 2000000;
  static constexpr int32_t kMaxBdp = 33554432;

  explicit BbrModel(BbrCallback& callback);
  ~BbrModel() override;
  BbrModel(const BbrModel&) = delete;
  BbrModel& operator=(const BbrModel&) = delete;

  // initialRtt: 0 = none; maxSendRate: bytes per second, -1 = none.
  void start(int64_t initialRtt, int64_t maxSendRate);
  void startAt(int64_t now, int64_t initialRtt, int64_t maxSendRate);

  void onPacketSent(BbrPacketState& state, int64_t now, int32_t bytes);
  void onAck(const BbrAck& ack);

  int32_t fastRecoveryRttChunks();
  void onEnterFastRecovery(int32_t deliveredBytes);
  void onFastRecoveryRtt();
  void onExitRecovery();
  void onRto(int32_t lostBytes);

  // After each SACK.
  void pump(int64_t now);
  // New data while nothing else waited to be sent.
  void onWrite(int64_t now);
  // New data while earlier data still waits.
  void runIfOverdue(int64_t now);

  int32_t cwnd() const { return f_.cwnd; }
  double btlBw() const { return f_.btlBw; }
  const BbrFields& fields() const { return f_; }
  bool pacing() const { return pacingTimer_.isRunning(); }

  bool maxLoss(int64_t now, double& out) const;
  bool minLoss(double& out) const;
  void logState();

  void writeState(rdr::OutStream& out) const;
  // Resumes pacing on the next turn of the loop.
  void readState(rdr::InStream& in);
  static void writePacketState(const BbrPacketState& state, rdr::OutStream& out);
  static void readPacketState(BbrPacketState& state, rdr::InStream& in);

  // max(min(10 packets, 14600), 2 packets).
  static int32_t initialCwnd(int32_t packetSize);
  // The bytes in flight wanted at a gain.
  int32_t inflight(double gain);

  static plat::IntParameter& quantaInCwndParam();
  static plat::IntParameter& cwndMinRtpropParam();
  static plat::IntParameter& cwndMaxBurstAllowanceParam();
  static plat::IntParameter& rtpropFilterLenParam();

 private:
  friend class BbrModelProbe;  // tests set up exact states through it

  bool timerExpired(plat::Timer* timer) override;

  int32_t packet() { return callback_.packetSize(); }
  int32_t initialCwnd() { return initialCwnd(packet()); }

  void enterStartup();
  void enterDrain();
  void enterProbeBw(int64_t now);
  void enterProbeRtt();
  void handleProbeRtt(const BbrAck& ack);
  void exitProbeRtt(int64_t now, bool full);
  void logGains();

  void updateBandwidth(const BbrAck& ack);
  bool sampleDeliveryRate(const BbrAck& ack);
  void updateLoss(const BbrAck& ack);
  void updateCycle(const BbrAck& ack);
  void checkFullPipe();
  void checkDrain(int64_t now);
  int64_t rttSample(const BbrAck& ack) const;
  void updateRtprop(const BbrAck& ack);
  void checkProbeRtt(const BbrAck& ack);

  void setPacingRate(double gain);
  void setSendQuantum();
  void setCwnd(const BbrAck& ack);
  void saveCwnd(bool keepLarger);
  void markAppLimited(int32_t inflight);

  void sendBurst(int64_t now, int64_t elapsed);

  BbrCallback& callback_;
  BbrFields f_;
  WindowedFilter<uint32_t, double, true> btlBwFilter_{10};
  WindowedFilter<int64_t, int64_t, false> rtpropFilter_;
  WindowedFilter<uint32_t, double, false> minLossFilter_{4};
  WindowedFilter<int64_t, double, true> maxLossFilter_{100000000};
  plat::Timer pacingTimer_{this};
  rdr::PseudoRandomStream random_{42, true};
};

}  // namespace io
