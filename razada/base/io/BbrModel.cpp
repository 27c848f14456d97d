/*
 * Models a network path from acknowledgements and derives a pacing rate, send quantum and
 * congestion window from it. onAck drives the model: it updates the bandwidth and round-trip
 * estimates, moves between the STARTUP, DRAIN, PROBE_BW and PROBE_RTT states, and then recomputes
 * the three outputs. The recovery calls change the window between acknowledgements and save the
 * old one for later. State lives in f_, with times in ticks and rates in bytes per tick,
 * 10,000,000 ticks to the second. start or startAt has to run before the first onAck.
 */
#include "io/BbrModel.h"

#include <algorithm>
#include <cmath>

#include "io/BbrUtil.h"
#include "plat/ConfigParameter.h"

namespace io {

namespace {

plat::IntParameter gQuantaInCwnd("_QuantaInCwnd", "", 3, true, nullptr, 0, 100);
plat::IntParameter gCwndMinRtprop("_CwndMinRtprop", "", 40000, true, nullptr, 0, 1000000);
plat::IntParameter gCwndMaxBurstAllowance("_CwndMaxBurstAllowance", "", 187500, true, nullptr, 0,
                                          2147483647);
// In seconds. The constructor sizes the filter with it, and checkProbeRtt probes after one second
// less, so by default a probe falls due after 10 s, before an 11 s old minimum expires.
plat::IntParameter gRtpropFilterLen("_RtpropFilterLen", "", 11, true, nullptr, 2, 2147483647);

const char* stateName(uint32_t state) {
  switch (state) {
    case BbrModel::kStartup:
      return "STARTUP";
    case BbrModel::kDrain:
      return "DRAIN";
    case BbrModel::kProbeBw:
      return "PROBE_BW";
    default:
      return "PROBE_RTT";
  }
}

}  // namespace

plat::IntParameter& BbrModel::quantaInCwndParam() { return gQuantaInCwnd; }
plat::IntParameter& BbrModel::cwndMinRtpropParam() { return gCwndMinRtprop; }
plat::IntParameter& BbrModel::cwndMaxBurstAllowanceParam() { return gCwndMaxBurstAllowance; }
plat::IntParameter& BbrModel::rtpropFilterLenParam() { return gRtpropFilterLen; }

BbrCallback::~BbrCallback() = default;

BbrModel::BbrModel(BbrCallback& callback)
    : callback_(callback),
      rtpropFilter_(int64_t{gRtpropFilterLen.getInt()} * plat::kTicksPerSecond) {}

BbrModel::~BbrModel() { pacingTimer_.cancel(); }

// Ten packets capped at 14600 bytes, but never under two packets: 1200 gives 12000, 1460 gives
// 14600, and 9000 gives 18000.
int32_t BbrModel::initialCwnd(int32_t packetSize) {
  return std::max(std::min(10 * packetSize, 14600), 2 * packetSize);
}

void BbrModel::start(int64_t initialRtt, int64_t maxSendRate) {
  startAt(bbr::clockNow(), initialRtt, maxSendRate);
}

// maxSendRate is in bytes per second, and -1 sets no cap. enterStartup has to come before the
// first pacing rate, which uses the gain it sets, and setSendQuantum after that rate.
void BbrModel::startAt(int64_t now, int64_t initialRtt, int64_t maxSendRate) {
  if (maxSendRate != -1) {
    f_.maxSendRate = static_cast<double>(maxSendRate) / 10000000.0;
    callback_.log(1, "BBR max send rate: %.2f KiB/s (%lldB/s)", bbr::kib(f_.maxSendRate),
                  static_cast<long long>(maxSendRate));
  }
  const int32_t init = initialCwnd();
  f_.cwnd = init;
  callback_.log(1, "BBR cwnd: %dB (Init)", f_.cwnd);
  if (initialRtt > 0) {
    f_.rtprop = rtpropFilter_.update(now, initialRtt);
    callback_.log(1, "BBR rtprop: %fms (%lld)", bbr::ms(f_.rtprop),
                  static_cast<long long>(f_.rtprop));
  } else {
    f_.rtprop = INT64_MAX;
    callback_.log(1, "BBR rtprop: no initial value");
  }
  f_.probeRttStamp = now;
  f_.probeRttDoneStamp = 0;
  f_.priorCwnd = 0;
  f_.burstOver = 0;
  f_.nextRoundDelivered = 0;
  f_.roundCount = 0;
  f_.fullBw = 0;
  f_.fullBwCount = 0;
  f_.probeRttRoundDone = false;
  f_.idleRestart = false;
  f_.packetConservation = false;
  f_.roundStart = false;
  f_.filledPipe = false;
  enterStartup();
  // Spreads the first window over one round trip, or over 10000 ticks (1 ms) when none is known:
  // 12000 bytes then give 1.2 bytes per tick before the gain.
  double rate = init / static_cast<double>(initialRtt != 0 ? initialRtt : 10000) * f_.pacingGain;
  if (f_.maxSendRate >= 0) rate = std::min(rate, f_.maxSendRate);
  f_.pacingRate = rate;
  callback_.log(2, "BBR pacing rate: %fKiB/s", bbr::kib(f_.pacingRate));
  setSendQuantum();
  callback_.log(1, "BBR bandwidth: %fKiB/s", bbr::kib(f_.btlBw));
}

void BbrModel::logGains() {
  callback_.log(1, "BBR pacing gain: %f", f_.pacingGain);
  callback_.log(1, "BBR cwnd gain: %f", f_.cwndGain);
}

void BbrModel::enterStartup() {
  f_.state = kStartup;
  f_.pacingGain = f_.cwndGain = kStartupGain;
  callback_.log(1, "BBR state: %s", stateName(f_.state));
  logGains();
}

void BbrModel::enterDrain() {
  f_.state = kDrain;
  f_.pacingGain = kDrainGain;
  f_.cwndGain = kStartupGain;
  callback_.log(1, "BBR state: %s", stateName(f_.state));
  logGains();
}

void BbrModel::enterProbeBw(int64_t now) {
  f_.state = kProbeBw;
  f_.pacingGain = 1.0;
  f_.cwndGain = kProbeBwCwndGain;
  callback_.log(1, "BBR pacing gain: %f", f_.pacingGain);
  // Any phase but the draining one: draining first would only lose ground.
  const uint32_t r = random_.readUniformU32(7);
  f_.cycleStamp = now;
  // With r from 0 to 6 this yields 2 to 7 and then 0, so index 1 is the phase left out.
  f_.cycleIndex = static_cast<int32_t>((r + 2) % 8);
  f_.pacingGain = kGainTable[f_.cycleIndex];
  callback_.log(1, "BBR state: PROBE_BW (gain %f)", f_.pacingGain);
  logGains();
}

void BbrModel::enterProbeRtt() {
  f_.state = kProbeRtt;
  f_.pacingGain = f_.cwndGain = 1.0;
  f_.probeRttDoneStamp = 0;
  // Ten shallow probes in a row (count 0 to 9) are followed by a deep one, which resets the count.
  f_.shallowProbe = f_.probeRttCount < 10;
  f_.probeRttCount = f_.shallowProbe ? f_.probeRttCount + 1 : 0;
  callback_.log(1, "BBR state: %s PROBE_RTT", f_.shallowProbe ? "shallow" : "deep");
  logGains();
  if (f_.shallowProbe) {
    const double rtprop = static_cast<double>(f_.rtprop);
    // A shallow probe aims at 75% of the estimated pipe and 1.2 times the round trip. At 1 byte
    // per tick and 200000 ticks that is 150000 bytes, before the cap, and 24 ms.
    f_.shallowTargetBytes =
        std::max(bbr::trunc32(bbr::clamp(0.75 * f_.btlBw * rtprop, 0, kMaxBdp)), 4 * packet());
    f_.shallowTargetRtt = bbr::trunc64(1.2 * rtprop);
    callback_.log(1, "BBR shallow probe target: %d bytes, %fms", f_.shallowTargetBytes,
                  bbr::ms(f_.shallowTargetRtt));
  }
}

void BbrModel::exitProbeRtt(int64_t now, bool full) {
  f_.probeRttStamp = now;
  f_.cwnd = std::max(f_.cwnd, f_.priorCwnd);
  if (full) f_.probeRttCount = 0;
  callback_.log(1, "BBR exiting PROBE_RTT");
  if (f_.filledPipe)
    enterProbeBw(now);
  else
    enterStartup();
}

// The order matters. delivered is raised first because a new round is marked from it, and
// updateBandwidth sets roundStart and btlBw before checkFullPipe reads them. The outputs come
// last, each feeding the next: the quantum is taken from the pacing rate, and the window target
// includes the quantum.
void BbrModel::onAck(const BbrAck& ack) {
  const BbrPacketState* p = ack.packet;
  callback_.log(2, "BBR ACK (%lld, %lld)", static_cast<long long>(p ? p->delivered : 0),
                static_cast<long long>(p ? p->deliveredTime : 0));
  f_.delivered += ack.deliveredBytes;
  f_.deliveredTime = ack.now;
  callback_.log(2, "BBR delivered: %lld (%lld)", static_cast<long long>(f_.delivered),
                static_cast<long long>(ack.now));
  if (p) {
    f_.firstSentBytes = p->sentBefore;
    f_.firstSentTime = p->sendTime;
  }
  updateBandwidth(ack);
  updateLoss(ack);
  updateCycle(ack);
  checkFullPipe();
  checkDrain(ack.now);
  updateRtprop(ack);
  checkProbeRtt(ack);

  setPacingRate(f_.pacingGain);
  setSendQuantum();
  setCwnd(ack);

  // Nothing in flight: the next burst need not wait for its slot.
  if (pacingTimer_.isRunning() && pacingTimer_.intervalMs() != 0 && callback_.bytesInFlight() == 0)
    pacingTimer_.start(0);
}

void BbrModel::updateBandwidth(const BbrAck& ack) {
  if (ack.packet) {
    // A packet remembers how much had been delivered when it was sent. Once one sent after the
    // last mark is acknowledged, a round trip has passed: with the mark at 50000, a packet
    // carrying 49000 does not start a round and one carrying 50000 does.
    if (ack.packet->delivered >= f_.nextRoundDelivered) {
      f_.nextRoundDelivered = f_.delivered;
      f_.roundCount++;
      f_.roundStart = true;
    } else {
      f_.roundStart = false;
    }
  }
  if (!sampleDeliveryRate(ack)) return;
  if (f_.sampleRate < f_.btlBw && f_.sampleAppLimited) {
    // Under heavy loss an app-limited sample is the better guess: the path
    // may really have slowed down.
    double loss;
    if (!minLossFilter_.current(f_.lossCount, loss) || !(loss > 0.1)) return;
    callback_.log(1, "BBR bandwidth sampling due to %f%% loss", loss * 100);
  }
  const double old = f_.btlBw;
  f_.btlBw = btlBwFilter_.update(f_.roundCount, bbr::clamp(f_.sampleRate, 1e-7, 12500));
  if (f_.btlBw != old) callback_.log(1, "BBR bandwidth: %fKiB/s", bbr::kib(f_.btlBw));
}

void BbrModel::updateCycle(const BbrAck& ack) {
  if (f_.state != kProbeBw) return;
  const int64_t elapsed = ack.now - f_.cycleStamp;
  const bool rtpropPassed = elapsed > f_.rtprop;
  bool advance;
  if (f_.pacingGain == 1.0)
    advance = rtpropPassed;
  else if (f_.pacingGain > 1.0)
    advance = rtpropPassed && (ack.lostBytes > 0 || ack.priorInflight >= inflight(f_.pacingGain));
  else
    advance = rtpropPassed || ack.priorInflight <= inflight(1.0);
  if (!advance) return;
  f_.cycleStamp = ack.now;
  f_.cycleIndex = (f_.cycleIndex + 1) % 8;
  f_.pacingGain = kGainTable[f_.cycleIndex];
  callback_.log(1, "BBR pacing gain: %f", f_.pacingGain);
  callback_.log(1, "BBR advanced PROBE_BW gain to %f", f_.pacingGain);
}

// Bandwidth must rise by a quarter to count as growth. From 1.0, an estimate of 1.3 resets the
// count and moves the bar to 1.625; three counted rounds below it end STARTUP. Loss of 2% ends it
// at once.
void BbrModel::checkFullPipe() {
  if (f_.filledPipe || !f_.roundStart || f_.sampleAppLimited) return;
  double loss;
  if (minLossFilter_.current(f_.lossCount, loss) && loss >= 0.02) {
    callback_.log(1, "BBR leaving STARTUP due to %f%% loss", loss * 100);
    f_.filledPipe = true;
  } else if (f_.btlBw >= f_.fullBw * 1.25) {
    f_.fullBw = f_.btlBw;
    f_.fullBwCount = 0;
  } else if (++f_.fullBwCount >= 3) {
    callback_.log(1, "BBR leaving STARTUP due to stagnant bandwidth");
    f_.filledPipe = true;
  }
}

// Two separate checks, so a connection with little in flight can pass from STARTUP through DRAIN
// to PROBE_BW on one acknowledgement.
void BbrModel::checkDrain(int64_t now) {
  if (f_.state == kStartup && f_.filledPipe) enterDrain();
  if (f_.state == kDrain && callback_.bytesInFlight() <= inflight(1.0)) enterProbeBw(now);
}

int64_t BbrModel::rttSample(const BbrAck& ack) const {
  return ack.packet ? std::min(ack.rtt, ack.now - ack.packet->sendTime) : ack.rtt;
}

void BbrModel::updateRtprop(const BbrAck& ack) {
  const int64_t sample = rttSample(ack);
  if (sample < 0) return;
  const int64_t old = f_.rtprop;
  f_.rtprop = rtpropFilter_.update(ack.now, sample);
  if (f_.rtprop != old)
    callback_.log(1, "BBR rtprop: %fms (%lld)", bbr::ms(f_.rtprop),
                  static_cast<long long>(f_.rtprop));
}

// keepLarger is for a window that has already been cut: with 80000 saved and 4800 in use during a
// probe, 80000 is kept for the later restore.
void BbrModel::saveCwnd(bool keepLarger) {
  f_.priorCwnd = keepLarger ? std::max(f_.cwnd, f_.priorCwnd) : f_.cwnd;
}

void BbrModel::checkProbeRtt(const BbrAck& ack) {
  if (f_.state != kProbeRtt && callback_.bytesInFlight() <= 4 * packet()) {
    // An in-flight level this low drains the queue as a probe would.
    callback_.log(1, "BBR postponing PROBE_RTT, bytes in flight is less than min cwnd");
    f_.probeRttStamp = ack.now;
  }
  if (f_.state == kProbeRtt) {
    handleProbeRtt(ack);
  } else if (ack.now > f_.probeRttStamp +
                           int64_t{gRtpropFilterLen.getInt() - 1} * plat::kTicksPerSecond &&
             !f_.idleRestart) {
    saveCwnd(f_.recovery != kNoRecovery);
    callback_.log(1, "BBR setting priorCwnd to: %d for probeRTT", f_.priorCwnd);
    enterProbeRtt();
    handleProbeRtt(ack);
  }
  f_.idleRestart = false;
}

// A shallow probe may leave as soon as both targets are met. Otherwise the probe waits until no
// more than four packets are in flight, then stays for kProbeRttDuration and at least one round.
// probeRttDoneStamp is 0 until that stay begins.
void BbrModel::handleProbeRtt(const BbrAck& ack) {
  const int32_t inflight = callback_.bytesInFlight();
  markAppLimited(inflight);
  const int64_t sample = rttSample(ack);
  if (f_.shallowProbe && inflight <= f_.shallowTargetBytes && sample >= 0 &&
      sample <= f_.shallowTargetRtt) {
    exitProbeRtt(ack.now, false);
  } else if (f_.probeRttDoneStamp == 0) {
    if (inflight <= 4 * packet()) {
      f_.probeRttDoneStamp = ack.now + kProbeRttDuration;
      f_.probeRttRoundDone = false;
      f_.nextRoundDelivered = f_.delivered;
    }
  } else {
    if (f_.roundStart) f_.probeRttRoundDone = true;
    if (f_.probeRttRoundDone && ack.now > f_.probeRttDoneStamp) exitProbeRtt(ack.now, true);
  }
}

void BbrModel::setPacingRate(double gain) {
  const double rate = gain * f_.btlBw;
  // Before the pipe is full the rate may rise but not fall, so an early low sample cannot slow
  // STARTUP.
  if (!f_.filledPipe && !(rate > f_.pacingRate)) return;
  f_.pacingRate = f_.maxSendRate >= 0 ? std::min(rate, f_.maxSendRate) : rate;
  callback_.log(2, "BBR pacing rate: %fKiB/s", bbr::kib(f_.pacingRate));
}

void BbrModel::setSendQuantum() {
  const int32_t p = packet();
  // The limits are 150 kB/s and 3 MB/s. Above them the quantum is 1 ms of data: 1 byte per tick
  // gives 10000 bytes, and from about 6.55 on it stays at 65536.
  if (f_.pacingRate < 0.015)
    f_.sendQuantum = p;
  else if (f_.pacingRate < 0.30000000000000004)
    f_.sendQuantum = 2 * p;
  else
    f_.sendQuantum =
        std::min(bbr::trunc32(bbr::clamp(f_.pacingRate * 10000, 0, 2147483647)), 65536);
  callback_.log(2, "BBR send quantum: %dB", f_.sendQuantum);
}

// Bandwidth-delay product plus some send quanta. With gain 1, 1 byte per tick, a round trip of
// 10000 ticks and a quantum of 10000, the defaults give 10000 + 3 * 10000 = 40000; the short round
// trip adds 30000, and 70000 stays under the allowance of 187500. An estimate already above the
// allowance gets no addition but is not cut.
int32_t BbrModel::inflight(double gain) {
  const int32_t init = initialCwnd();
  if (f_.rtprop == INT64_MAX) return init;
  const double bw = gain * f_.btlBw;
  int64_t estimate = bbr::trunc32(bbr::clamp(static_cast<double>(f_.rtprop) * bw, 0, kMaxBdp)) +
                     int64_t{f_.sendQuantum} * gQuantaInCwnd.getInt();
  const int64_t minRtprop = gCwndMinRtprop.getInt();
  if (f_.rtprop < minRtprop) {
    // Timer and scheduling jitter dwarf a tiny RTprop: size the window as if
    // it were larger, within a burst allowance.
    const int64_t extra =
        bbr::trunc32(bbr::clamp(static_cast<double>(minRtprop - f_.rtprop) * bw, 0, kMaxBdp));
    estimate =
        std::min(estimate + extra, std::max<int64_t>(estimate, gCwndMaxBurstAllowance.getInt()));
  }
  return static_cast<int32_t>(std::max<int64_t>(estimate, init));
}

void BbrModel::setCwnd(const BbrAck& ack) {
  const int32_t p = packet();
  f_.targetCwnd = inflight(f_.cwndGain);
  callback_.log(2, "BBR target cwnd: %dB", f_.targetCwnd);
  int64_t cwnd = f_.cwnd;
  if (ack.lostBytes > 0) cwnd = std::max<int64_t>(cwnd - ack.lostBytes, p);
  if (f_.packetConservation) {
    cwnd = std::max<int64_t>(cwnd, int64_t{callback_.bytesInFlight()} + ack.deliveredBytes);
  } else {
    // With a full pipe the window is also pulled down to the target at once; before that it grows
    // by the delivered bytes and may pass the target.
    if (f_.filledPipe)
      cwnd = std::min<int64_t>(cwnd + ack.deliveredBytes, f_.targetCwnd);
    else if (cwnd < f_.targetCwnd || f_.delivered < initialCwnd())
      cwnd += ack.deliveredBytes;
    cwnd = std::max<int64_t>(cwnd, 4 * p);
  }
  if (f_.state == kProbeRtt) cwnd = std::min<int64_t>(cwnd, 4 * p);
  f_.cwnd = static_cast<int32_t>(std::min<int64_t>(cwnd, INT32_MAX));
  callback_.log(2, "BBR cwnd: %dB (Ack)", f_.cwnd);
}

void BbrModel::onEnterFastRecovery(int32_t deliveredBytes) {
  if (f_.recovery != kNoRecovery) return;
  saveCwnd(f_.state == kProbeRtt);
  f_.cwnd = callback_.bytesInFlight() + std::max(deliveredBytes, packet());
  f_.packetConservation = true;
  f_.recovery = kFastRecovery;
  callback_.log(1, "BBR cwnd: %dB (Fast Recovery)", f_.cwnd);
}

void BbrModel::onFastRecoveryRtt() {
  if (f_.recovery != kFastRecovery) return;
  f_.packetConservation = false;
  callback_.log(1, "BBR cwnd growth restored on Fast Recovery RTT");
}

void BbrModel::onExitRecovery() {
  if (f_.recovery == kNoRecovery) return;
  f_.packetConservation = false;
  f_.cwnd = std::max(f_.cwnd, f_.priorCwnd);
  f_.recovery = kNoRecovery;
  callback_.log(1, "BBR cwnd: %dB (Recovery)", f_.cwnd);
}

// A timeout counts its losses each time but cuts the window once. Coming from fast recovery it
// saves nothing, because the window is already cut and the old one is in priorCwnd.
void BbrModel::onRto(int32_t lostBytes) {
  f_.lossLost = bbr::addSat32(f_.lossLost, lostBytes);
  if (f_.recovery == kRtoRecovery) return;
  if (f_.recovery == kNoRecovery) saveCwnd(f_.state == kProbeRtt);
  f_.cwnd = packet();
  f_.packetConservation = false;
  f_.recovery = kRtoRecovery;
  callback_.log(1, "BBR cwnd: %dB (RTO)", f_.cwnd);
}

// Share of the chunks in flight that makes up 75% of the estimated pipe. With 40 chunks and 48000
// bytes in flight and a pipe of 40000, 30000 * 40 / 48000 gives 25. The result is 1 when nothing
// is in flight.
int32_t BbrModel::fastRecoveryRttChunks() {
  const int64_t n = callback_.chunksInFlight();
  const int64_t f = callback_.bytesInFlight();
  const double bdp =
      f_.rtprop == INT64_MAX ? initialCwnd() : static_cast<double>(f_.rtprop) * f_.btlBw;
  const int64_t k =
      f == 0 ? 0 : bbr::trunc64(bbr::clamp(0.75 * bdp, 0, static_cast<double>(f))) * n / f;
  return static_cast<int32_t>(std::max<int64_t>(std::min(k, n), 1));
}

}  // namespace io
