// The measuring and pacing half of the BBR model: per-packet send state,
// delivery-rate samples, app-limited marking, loss intervals, paced bursts
// and the snapshot.
#include <algorithm>

#include "io/BbrModel.h"
#include "io/BbrUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {

// A loss interval closes once more than this many bytes were delivered or lost.
constexpr int32_t kLossInterval = 150000;
// A late timer catches up at most this many packets at once.
constexpr int32_t kMaxBurstPackets = 384;

void writeDouble(rdr::OutStream& out, double v) { out.writeS64(bbr::trunc64(v * 1000000.0)); }
double readDouble(rdr::InStream& in) { return static_cast<double>(in.readS64()) / 1000000.0; }
void writeBool(rdr::OutStream& out, bool v) { out.writeU8(v ? 1 : 0); }
bool readBool(rdr::InStream& in) { return in.readU8() != 0; }

}  // namespace

void BbrModel::onPacketSent(BbrPacketState& state, int64_t now, int32_t bytes) {
  if (callback_.bytesInFlight() == 0) {
    f_.firstSentBytes = f_.sent;
    f_.deliveredTime = now;
    f_.firstSentTime = now;
  }
  state.sentBefore = f_.sent;
  state.sequence = f_.packetsSent;
  state.reserved = f_.reserved;
  state.sendTime = now;
  const int64_t interval = now - f_.firstSentTime;
  state.sendRate = interval > 0 ? static_cast<double>(f_.sent - f_.firstSentBytes) /
                                      static_cast<double>(interval)
                                : 0;
  state.delivered = f_.delivered;
  state.deliveredTime = f_.deliveredTime;
  state.appLimited = f_.appLimited > 0;
  f_.packetsSent++;
  f_.sent += bytes;
}

bool BbrModel::sampleDeliveryRate(const BbrAck& ack) {
  if (f_.appLimited > 0 && f_.delivered > f_.appLimited) {
    callback_.log(1, "BBR app limited: %d", 0);
    f_.appLimited = 0;
  }
  const BbrPacketState* p = ack.packet;
  // Only a packet sent no earlier than the last sampled one gives a sample.
  if (!p || p->delivered < f_.sampleDelivered) return false;
  f_.sampleDelivered = p->delivered;
  f_.sampleAppLimited = p->appLimited;
  const int64_t ackElapsed = f_.deliveredTime - p->deliveredTime;
  PLAT_ASSERT(ackElapsed >= 0);
  // Shorter than RTprop, the interval would measure ACK compression.
  if (ackElapsed < f_.rtprop || ackElapsed == 0) return false;
  const int64_t rsDelivered = f_.delivered - p->delivered;
  PLAT_ASSERT(rsDelivered >= 0);
  double rate = static_cast<double>(rsDelivered) / static_cast<double>(ackElapsed);
  callback_.log(2, "BBR delivery rate: %fKiB/s", bbr::kib(rate));
  if (p->sendRate > 0 && rate > p->sendRate) {
    callback_.log(1, "BBR capping delivery rate %fKiB/s to send rate %fKiB/s", bbr::kib(rate),
                  bbr::kib(p->sendRate));
    rate = p->sendRate;
  }
  f_.sampleRate = rate;
  return true;
}

void BbrModel::markAppLimited(int32_t inflight) {
  if (f_.appLimited <= 0) callback_.log(1, "BBR app limited: %d", 1);
  f_.appLimited = std::max<int64_t>(f_.delivered + inflight, 1);
}

void BbrModel::updateLoss(const BbrAck& ack) {
  f_.lossDelivered = bbr::addSat32(f_.lossDelivered, ack.deliveredBytes);
  f_.lossLost = bbr::addSat32(f_.lossLost, ack.lossBytes);
  const int64_t total = int64_t{f_.lossDelivered} + f_.lossLost;
  if (total <= kLossInterval) return;
  f_.lossCount++;
  const double loss = static_cast<double>(f_.lossLost) / static_cast<double>(total);
  const double min = minLossFilter_.update(f_.lossCount, loss);
  const double max = maxLossFilter_.update(ack.now, loss);
  callback_.log(2, "BBR loss: %f%% (%d/%d), min: %f%%, max: %f%%", loss * 100, f_.lossLost,
                static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), min * 100, max * 100);
  f_.lossDelivered = 0;
  f_.lossLost = 0;
}

void BbrModel::sendBurst(int64_t now, int64_t elapsed) {
  const int32_t quantum = f_.sendQuantum;
  int32_t allowance = quantum;
  if (elapsed > 0) {
    // Catch up what the pacing rate would have sent while the timer was late.
    allowance = quantum + bbr::trunc32(bbr::clamp(static_cast<double>(elapsed) * f_.pacingRate, 0,
                                                  2147483647.0 - quantum));
    const int32_t cap = kMaxBurstPackets * packet();
    if (allowance > cap) {
      callback_.log(1, "BBR burst of %d bytes capped to %d", allowance, cap);
      allowance = cap;
    }
  }
  callback_.log(2, "-> BBR burst start (%dB req, %dB max, %dB over)", allowance - f_.burstOver,
                allowance, f_.burstOver);
  const int32_t request = allowance - f_.burstOver;
  if (request <= 0) {
    f_.burstOver = -request;
    callback_.log(2, "<- BBR burst end (%dB sent, %dB over)", 0, f_.burstOver);
  } else {
    const int32_t sentNow = callback_.sendPackets(now, request);
    // Whole packets overshoot; the next burst pays for it.
    f_.burstOver = std::max(sentNow - request, 0);
    if (sentNow > 0 && callback_.bytesUnsent() == 0 && callback_.bytesToRetransmit() == 0) {
      const int32_t inflight = callback_.bytesInFlight();
      if (inflight < f_.cwnd) markAppLimited(inflight);
    }
    callback_.log(2, "<- BBR burst end (%dB sent, %dB over)", sentNow, f_.burstOver);
    if (sentNow <= 0) return;
  }
  const int64_t interval =
      bbr::trunc64(bbr::clamp(quantum / f_.pacingRate, 0, static_cast<double>(INT64_MAX - now)));
  const int64_t delayMs = interval / plat::kTicksPerMs + (interval % plat::kTicksPerMs != 0);
  pacingTimer_.start(static_cast<int32_t>(std::min<int64_t>(delayMs, INT32_MAX)));
  f_.nextSendTime = now + interval;
}

bool BbrModel::timerExpired(plat::Timer* timer) {
  if (timer == &pacingTimer_) {
    const int64_t now = bbr::clockNow();
    sendBurst(now, now - f_.nextSendTime);
  }
  return false;
}

void BbrModel::pump(int64_t now) {
  if (!pacingTimer_.isRunning()) sendBurst(now, 0);
}

void BbrModel::onWrite(int64_t now) {
  if (callback_.bytesInFlight() == 0 && f_.appLimited > 0) {
    callback_.log(2, "BBR idle restart");
    f_.idleRestart = true;
    f_.burstOver = 0;
    // Restart at the estimated bandwidth, not at a probing or draining rate.
    if (f_.state == kProbeBw) setPacingRate(1.0);
  }
  pump(now);
}

void BbrModel::runIfOverdue(int64_t now) {
  if (!pacingTimer_.isRunning()) return;
  const int64_t due = bbr::clockNow() + pacingTimer_.remaining();
  if (due >= now) return;
  pacingTimer_.cancel();
  sendBurst(now, now - f_.nextSendTime);
}

bool BbrModel::maxLoss(int64_t now, double& out) const { return maxLossFilter_.current(now, out); }

bool BbrModel::minLoss(double& out) const { return minLossFilter_.current(f_.lossCount, out); }

void BbrModel::logState() {
  callback_.log(1, "BBR pacing rate: %fKiB/s", bbr::kib(f_.pacingRate));
  callback_.log(1, "BBR delivered: %lldB (%lld)", static_cast<long long>(f_.delivered),
                static_cast<long long>(f_.deliveredTime));
  if (minLossFilter_.hasValue())
    callback_.log(1, "BBR min loss: %f%%", minLossFilter_.best() * 100);
  if (maxLossFilter_.hasValue())
    callback_.log(1, "BBR max loss: %f%%", maxLossFilter_.best() * 100);
  callback_.log(1, "BBR send quantum: %dB", f_.sendQuantum);
  callback_.log(1, "BBR cwnd: %dB (Ack)", f_.cwnd);
  callback_.log(1, "BBR target cwnd: %dB", f_.targetCwnd);
}

void BbrFields::write(rdr::OutStream& out) const {
  out.writeS32(cwnd);
  out.writeS32(priorCwnd);
  out.writeU32(state);
  out.writeU32(recovery);
  writeDouble(out, pacingRate);
  out.writeS32(sendQuantum);
  writeDouble(out, btlBw);
  out.writeS64(rtprop);
  out.writeS64(probeRttStamp);
  out.writeU32(probeRttCount);
  writeBool(out, shallowProbe);
  out.writeS32(shallowTargetBytes);
  out.writeS64(shallowTargetRtt);
  writeDouble(out, pacingGain);
  writeDouble(out, cwndGain);
  out.writeS32(targetCwnd);
  writeBool(out, filledPipe);
  out.writeU32(roundCount);
  writeBool(out, roundStart);
  out.writeS64(nextRoundDelivered);
  writeBool(out, packetConservation);
  out.writeS64(probeRttDoneStamp);
  writeBool(out, probeRttRoundDone);
  writeBool(out, idleRestart);
  out.writeS32(cycleIndex);
  out.writeS64(cycleStamp);
  writeDouble(out, fullBw);
  out.writeS32(fullBwCount);
  out.writeS64(delivered);
  out.writeS64(deliveredTime);
  out.writeS64(sent);
  out.writeS64(packetsSent);
  out.writeS64(reserved);
  out.writeS64(firstSentBytes);
  out.writeS64(firstSentTime);
  out.writeS64(appLimited);
  writeDouble(out, sampleRate);
  writeBool(out, sampleAppLimited);
  out.writeS64(sampleDelivered);
  out.writeS64(nextSendTime);
  out.writeS32(lossDelivered);
  out.writeS32(lossLost);
  out.writeU32(lossCount);
  writeDouble(out, maxSendRate);
  out.writeS32(burstOver);
}

void BbrFields::read(rdr::InStream& in) {
  cwnd = in.readS32();
  priorCwnd = in.readS32();
  state = in.readU32();
  recovery = in.readU32();
  pacingRate = readDouble(in);
  sendQuantum = in.readS32();
  btlBw = readDouble(in);
  rtprop = in.readS64();
  probeRttStamp = in.readS64();
  probeRttCount = in.readU32();
  shallowProbe = readBool(in);
  shallowTargetBytes = in.readS32();
  shallowTargetRtt = in.readS64();
  pacingGain = readDouble(in);
  cwndGain = readDouble(in);
  targetCwnd = in.readS32();
  filledPipe = readBool(in);
  roundCount = in.readU32();
  roundStart = readBool(in);
  nextRoundDelivered = in.readS64();
  packetConservation = readBool(in);
  probeRttDoneStamp = in.readS64();
  probeRttRoundDone = readBool(in);
  idleRestart = readBool(in);
  cycleIndex = in.readS32();
  cycleStamp = in.readS64();
  fullBw = readDouble(in);
  fullBwCount = in.readS32();
  delivered = in.readS64();
  deliveredTime = in.readS64();
  sent = in.readS64();
  packetsSent = in.readS64();
  reserved = in.readS64();
  firstSentBytes = in.readS64();
  firstSentTime = in.readS64();
  appLimited = in.readS64();
  sampleRate = readDouble(in);
  sampleAppLimited = readBool(in);
  sampleDelivered = in.readS64();
  nextSendTime = in.readS64();
  lossDelivered = in.readS32();
  lossLost = in.readS32();
  lossCount = in.readU32();
  maxSendRate = readDouble(in);
  burstOver = in.readS32();
  // A state that indexes a table must not come back out of range.
  if (state > BbrModel::kProbeRtt || recovery > BbrModel::kRtoRecovery || cycleIndex < 0 ||
      cycleIndex > 7)
    throw plat::Exception("Invalid BBR state");
}

void BbrModel::writeState(rdr::OutStream& out) const { f_.write(out); }

void BbrModel::readState(rdr::InStream& in) {
  f_.read(in);
  pacingTimer_.start(0);
}

void BbrModel::writePacketState(const BbrPacketState& state, rdr::OutStream& out) {
  out.writeS64(state.delivered);
  out.writeS64(state.deliveredTime);
  out.writeS64(state.sendTime);
  out.writeS64(state.sentBefore);
  out.writeS64(state.sequence);
  out.writeS64(state.reserved);
  writeDouble(out, state.sendRate);
  writeBool(out, state.appLimited);
}

void BbrModel::readPacketState(BbrPacketState& state, rdr::InStream& in) {
  state.delivered = in.readS64();
  state.deliveredTime = in.readS64();
  state.sendTime = in.readS64();
  state.sentBefore = in.readS64();
  state.sequence = in.readS64();
  state.reserved = in.readS64();
  state.sendRate = readDouble(in);
  state.appLimited = readBool(in);
}

}  // namespace io
