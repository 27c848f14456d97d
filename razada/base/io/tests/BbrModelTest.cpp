/*
 * Drives the congestion-control model in two ways: most tests put it in an exact state and feed it
 * single calls, and the last ones run it over a simulated path and check what it converges to. In
 * the first kind a probe writes the model's fields directly, a recording callback plays the send
 * stream, and hand-made packet states go in through acknowledgements. The model asks the callback
 * for the bytes in flight during a call, so a test sets those counts before calling. Time is an
 * argument of the calls, except where a fake clock fires the pacing timer. Table-driven tests that
 * need a fresh history build a new callback and model for each case.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "BbrPathSim.h"
#include "FakeClock.h"
#include "io/BbrModel.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace io {

// Reaches the model's internals so that a test can start from an exact state.
class BbrModelProbe {
 public:
  // Hands out the live fields by reference, so a value written here is what the next call works
  // with. Nothing derived from it is recomputed: after changing pacingRate, for example,
  // sendQuantum keeps its old value until setSendQuantum or an acknowledgement updates it.
  static BbrFields& f(BbrModel& m) { return m.f_; }
  static void sendBurst(BbrModel& m, int64_t now, int64_t elapsed) { m.sendBurst(now, elapsed); }
  static void setSendQuantum(BbrModel& m) { m.setSendQuantum(); }
  static plat::Timer& timer(BbrModel& m) { return m.pacingTimer_; }
};

}  // namespace io

namespace {

using io::BbrModel;
using io::BbrModelProbe;

constexpr int32_t P = 1472;
// Times are in ticks, 10000 to the millisecond, and rates are in bytes per tick. A rate of 1.0 is
// therefore 10000 bytes per millisecond, or 10 million bytes per second.
constexpr int64_t kSec = plat::kTicksPerSecond;
constexpr int64_t kMs = plat::kTicksPerMs;

// The send stream as the model sees it: counts set by the test, sends recorded.
struct Owner : io::BbrCallback {
  int32_t packet = P;
  int32_t inflight = 0;
  int32_t unsent = 0;
  int32_t rtx = 0;
  int32_t chunks = 0;
  // Any value from 0 up is returned in place of the requested size. 0 plays a stream with nothing
  // to send, and a value above the request plays a burst that overshot because it ended on a whole
  // packet.
  int32_t sendResult = -1;  // -1: exactly what was asked
  std::vector<int32_t> requests;
  std::vector<std::string> lines;

  // The request is recorded before the result is chosen, so a call that sends nothing still shows
  // up in requests. The in-flight and unsent counts don't move with what is sent; a test that
  // needs them to change must set them itself.
  int32_t sendPackets(int64_t, int32_t maxBytes) override {
    requests.push_back(maxBytes);
    return sendResult < 0 ? maxBytes : sendResult;
  }
  int32_t packetSize() override { return packet; }
  int32_t bytesInFlight() override { return inflight; }
  int32_t bytesUnsent() override { return unsent; }
  int32_t bytesToRetransmit() override { return rtx; }
  int32_t chunksInFlight() override { return chunks; }
  // The format attribute counts the hidden this pointer as argument 1, which makes format number 3
  // and the variable arguments start at 4. Messages above level 1 are dropped, so logged() can't
  // find them, and longer lines are cut to 255 characters.
  [[gnu::format(printf, 3, 4)]] void log(int level, const char* format, ...) override {
    if (level > 1) return;
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    lines.emplace_back(buf);
  }
  bool logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// Members are built in the order written and destroyed in reverse. The clock must come before the
// timer manager that keeps its address, and the owner before the model that is given a reference
// to it.
struct BbrModelTest : ::testing::Test {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  Owner owner;
  BbrModel model{owner};

  io::BbrFields& f() { return BbrModelProbe::f(model); }

  // An acknowledgement of `bytes` for a packet sent with the given state.
  void ack(int64_t now, const io::BbrPacketState& p, int32_t bytes, int32_t lossBytes = 0,
           int32_t lostBytes = 0, int32_t priorInflight = 0) {
    io::BbrAck a;
    a.now = now;
    a.packet = &p;
    a.deliveredBytes = bytes;
    // The two loss counts go to different places. lossBytes adds to the loss interval behind
    // minLoss and maxLoss, while lostBytes is what lets the probing phase of PROBE_BW end early.
    a.lossBytes = lossBytes;
    a.lostBytes = lostBytes;
    a.priorInflight = priorInflight;
    model.onAck(a);
  }

  // A packet whose acknowledgement at `now` gives no rate sample (no time
  // passed since its delivery mark) and the RTT sample `rtt`.
  io::BbrPacketState quiet(int64_t now, int64_t rtt, int64_t delivered) {
    // With deliveredTime equal to the time of the acknowledgement the rate interval is zero, so
    // btlBw stays as the test set it. Passing the current RTprop as rtt leaves that estimate alone
    // too. The delivered mark decides whether the acknowledgement starts a new round.
    io::BbrPacketState p;
    p.delivered = delivered;
    p.deliveredTime = now;
    p.sendTime = now - rtt;
    return p;
  }

  // A packet whose acknowledgement at `now` measures `rate` over `interval`
  // when it delivers rate x interval bytes.
  io::BbrPacketState measuring(int64_t now, int64_t interval, bool appLimited) {
    io::BbrPacketState p;
    // The mark is taken from the model as it is now, so the packet must be acknowledged before
    // anything else is delivered; otherwise those bytes count as well and the rate comes out too
    // high. Since the mark equals the current delivered count, the acknowledgement also starts a
    // round.
    p.delivered = f().delivered;
    p.deliveredTime = now - interval;
    p.sendTime = now - interval;
    p.appLimited = appLimited;
    return p;
  }
};

TEST(BbrWindowedFilter, KeepsTheBestOfItsWindow) {
  struct Case {
    bool max;
    uint32_t window;
    std::vector<std::pair<uint32_t, double>> samples;
    std::vector<double> results;
  };
  // In the first case 3.0 at round 2 comes only one round after the best, less than a quarter of
  // the window, and is not kept as a runner-up. The same value at round 4 is kept, and takes over
  // at round 12, when 5.0 is 11 rounds old. In the wrapping case round 3 is five rounds after
  // 0xFFFFFFFE, so 5.0 still stands, and at round 20 both older samples have expired.
  const Case cases[] = {
      {true, 10, {{1, 5.0}, {2, 3.0}, {4, 3.0}, {12, 2.0}}, {5.0, 5.0, 5.0, 3.0}},
      // The sample of round 2 never entered: at round 12 only the new one is left.
      {true, 10, {{1, 5.0}, {2, 3.0}, {12, 2.0}}, {5.0, 5.0, 2.0}},
      {false, 4, {{1, 0.05}, {2, 0.01}, {3, 0.03}, {7, 0.04}}, {0.05, 0.01, 0.01, 0.04}},
      // Round counts wrap around.
      {true, 10, {{0xFFFFFFFE, 5.0}, {3, 1.0}, {20, 0.5}}, {5.0, 5.0, 0.5}},
  };
  for (const Case& c : cases) {
    // The direction is a template argument and can't be picked at run time, so both filters exist
    // and only the one the case names is updated.
    io::WindowedFilter<uint32_t, double, true> mx(c.window);
    io::WindowedFilter<uint32_t, double, false> mn(c.window);
    for (size_t i = 0; i < c.samples.size(); i++) {
      const auto [t, v] = c.samples[i];
      EXPECT_EQ(c.max ? mx.update(t, v) : mn.update(t, v), c.results[i]) << "sample " << i;
    }
  }
}

TEST(BbrWindowedFilter, CurrentValueSkipsSamplesOutsideTheWindow) {
  io::WindowedFilter<int64_t, double, true> f(100);
  double v = 0;
  EXPECT_FALSE(f.current(0, v));
  f.update(0, 0.5);
  f.update(30, 0.2);  // second and third after a quarter window
  f.update(60, 0.1);  // third after half a window
  // A sample exactly one window old still counts: the one from time 0 is valid at 100 and gone at
  // 101. Then the runner-up from time 30 answers, and at 160 the last one from time 60, until 161
  // leaves nothing. The queries must not drop samples themselves, or the later ones would find too
  // little.
  ASSERT_TRUE(f.current(100, v));
  EXPECT_EQ(v, 0.5);
  ASSERT_TRUE(f.current(101, v));
  EXPECT_EQ(v, 0.2);
  ASSERT_TRUE(f.current(160, v));
  EXPECT_EQ(v, 0.1);
  EXPECT_FALSE(f.current(161, v));
}

TEST(BbrModelStatic, InitialCwndDependsOnPacketSize) {
  // The window is ten packets but at most 14600 bytes, unless two packets are larger than that.
  // 1472 would give 14720 and is cut to 14600, 472 gives 4720 in full, and 8000 gets two packets,
  // 16000.
  const std::pair<int32_t, int32_t> cases[] = {
      {1472, 14600}, {472, 4720}, {1172, 11720}, {8000, 16000}};
  for (auto [packet, cwnd] : cases) EXPECT_EQ(BbrModel::initialCwnd(packet), cwnd) << packet;
}

TEST_F(BbrModelTest, StartWithoutRttPacesTheInitialWindowOverOneMillisecond) {
  // An RTT of 0 means that none is known, and -1 means no limit on the send rate. RTprop then
  // stays at INT64_MAX, which inflight() must recognise and answer with the initial window rather
  // than multiply by it.
  model.startAt(0, 0, -1);
  EXPECT_EQ(f().rtprop, INT64_MAX);
  EXPECT_TRUE(owner.logged("BBR rtprop: no initial value"));
  // 14600 bytes over 10000 ticks, times the STARTUP gain of 2.8854, is 4.212684 bytes per tick.
  // One millisecond of that is 42126.84 bytes, cut to a quantum of 42126.
  EXPECT_DOUBLE_EQ(f().pacingRate, 4.212684);
  EXPECT_EQ(f().sendQuantum, 42126);
  EXPECT_EQ(f().cwnd, 14600);
  EXPECT_EQ(f().state, BbrModel::kStartup);
  EXPECT_EQ(model.inflight(2.0), 14600);
}

TEST_F(BbrModelTest, StartWithRttPacesTheInitialWindowOverIt) {
  model.startAt(0, 500000, -1);
  EXPECT_EQ(f().rtprop, 500000);
  // The same 14600 x 2.8854, now spread over 500000 ticks. A millisecond at this rate is only 842
  // bytes, so the quantum is raised to two packets.
  EXPECT_DOUBLE_EQ(f().pacingRate, 0.08425368);
  EXPECT_EQ(f().sendQuantum, 2 * P);
}

TEST_F(BbrModelTest, MaxSendRateCapsEveryPacingRate) {
  // The limit is given in bytes per second: 10000000 is 1.0 byte per tick. It must hold for the
  // initial rate and again after an acknowledgement recomputes the rate, here from an estimate
  // five times as high.
  model.startAt(0, 0, 10000000);
  EXPECT_EQ(f().pacingRate, 1.0);
  f().btlBw = 5.0;
  f().filledPipe = true;
  ack(100, quiet(100, 50, 0), 1000);
  EXPECT_EQ(f().pacingRate, 1.0);
}

TEST_F(BbrModelTest, SendQuantumFollowsThePacingRate) {
  model.startAt(0, 0, -1);
  // Below 0.015 the quantum is one packet, and from there up it is one millisecond of data, but at
  // least two packets and at most 65536. Rate 0.3 still gives 2 x 1472 = 2944 and not 3000; 0.31
  // is the first value here that follows the rate. At 10.0 a millisecond would be 100000 bytes and
  // is capped.
  const std::pair<double, int32_t> cases[] = {
      {0.0149, P}, {0.015, 2 * P}, {0.3, 2 * P}, {0.31, 3100}, {10.0, 65536}};
  for (auto [rate, quantum] : cases) {
    f().pacingRate = rate;
    BbrModelProbe::setSendQuantum(model);
    EXPECT_EQ(f().sendQuantum, quantum) << rate;
  }
}

TEST_F(BbrModelTest, InflightTargetHasAnAllowanceForSmallRtprop) {
  model.startAt(0, 0, -1);
  EXPECT_EQ(model.inflight(1.25), 14600) << "no RTprop estimate";
  struct Case {
    int32_t quantum;
    int64_t rtprop;
    double btlBw;
    double gain;
    int32_t expected;
  };
  // The plain estimate is gain x btlBw x RTprop plus three send quanta. With RTprop 500000 that is
  // 625000 + 37500 = 662500. With RTprop 10000 it is 12500 + 37500 = 50000, and the allowance
  // lifts it to 87500. The allowance can't lift the result above 187500, but it doesn't lower a
  // plain estimate that is already larger: 12500 + 3 x 65536 = 209108 stays.
  const Case cases[] = {
      {12500, 10000, 1.0, 1.25, 87500},
      {28854, 10000, 1.0, 2.8854, 187500},  // the allowance cap
      {65536, 2000, 5.0, 1.25, 209108},     // the plain estimate is above the cap
      {12500, 500000, 1.0, 1.25, 662500},
      {1472, 10000, 0.01, 1.25, 14600},  // the initial window is the floor
  };
  for (const Case& c : cases) {
    f().sendQuantum = c.quantum;
    f().rtprop = c.rtprop;
    f().btlBw = c.btlBw;
    EXPECT_EQ(model.inflight(c.gain), c.expected) << c.quantum << " " << c.rtprop;
  }
}

TEST_F(BbrModelTest, ParametersActOnTheNextUse) {
  model.startAt(0, 0, -1);
  f().sendQuantum = 12500;
  f().rtprop = 10000;
  f().btlBw = 1.0;
  // The parameters belong to the class and not to one model, so an override left in place would
  // change the results of later tests. The checks between setting and unsetting are EXPECT and not
  // ASSERT for that reason: a failed ASSERT would return before the overrides are removed.
  auto& quanta = BbrModel::quantaInCwndParam();
  auto& minRtprop = BbrModel::cwndMinRtpropParam();
  quanta.setInt(0, plat::kPriorityPreference);
  minRtprop.setInt(0, plat::kPriorityPreference);
  // Without quanta and without the allowance only 1.25 x 1.0 x 10000 = 12500 is left, which the
  // initial window of 14600 replaces as the floor.
  EXPECT_EQ(model.inflight(1.25), 14600);
  quanta.unset(plat::kPriorityPreference);
  minRtprop.unset(plat::kPriorityPreference);
  EXPECT_EQ(model.inflight(1.25), 87500);
  // Values out of range are refused with false and must leave the parameter as it was.
  EXPECT_FALSE(quanta.setInt(101, plat::kPriorityPreference));
  EXPECT_FALSE(BbrModel::rtpropFilterLenParam().setInt(1, plat::kPriorityPreference));
}

TEST_F(BbrModelTest, PacketSendStateStartsAFlightAndMeasuresTheSendRate) {
  model.startAt(0, 10000, -1);
  io::BbrPacketState a, b, c;
  model.onPacketSent(a, 500, 1000);
  EXPECT_EQ(f().firstSentTime, 500);
  EXPECT_EQ(f().deliveredTime, 500);
  // The send rate covers the bytes sent before this packet since the start of the interval. The
  // first packet of a flight has no such bytes and no elapsed time, so its rate is 0, which later
  // means that there is no send rate to compare with.
  EXPECT_EQ(a.sendRate, 0);
  EXPECT_EQ(a.sendTime, 500);
  owner.inflight = 1000;
  model.onPacketSent(b, 500, 1000);  // same tick as the start of the interval
  EXPECT_EQ(b.sendRate, 0);
  EXPECT_EQ(b.sentBefore, 1000);
  EXPECT_EQ(b.sequence, 1);
  owner.inflight = 2000;
  model.onPacketSent(c, 1500, 1000);
  // 2000 bytes went out before this packet, over the 1000 ticks from 500 to 1500, which makes 2.0.
  // The packet's own 1000 bytes are not counted.
  EXPECT_EQ(c.sendRate, 2.0);
  EXPECT_EQ(f().sent, 3000);
  EXPECT_EQ(f().packetsSent, 3);
  // The acknowledgement moves the interval's start to the acknowledged packet.
  ack(20000, b, 1000);
  EXPECT_EQ(f().firstSentBytes, 1000);
  EXPECT_EQ(f().firstSentTime, 500);
  // Nothing in flight: the next packet starts a new flight.
  owner.inflight = 0;
  io::BbrPacketState d;
  model.onPacketSent(d, 30000, 1000);
  EXPECT_EQ(d.sendRate, 0);
  EXPECT_EQ(f().firstSentBytes, 3000);
  EXPECT_EQ(d.deliveredTime, 30000);
}

TEST_F(BbrModelTest, DeliveryRateSamples) {
  struct Case {
    const char* what;
    int64_t packetDelivered;
    int64_t interval;
    double sendRate;
    double rate;  // the sample, or the sentinel when none is taken
    int64_t sampleDelivered;
    bool sampleAppLimited;
  };
  constexpr double kNone = 123.0;
  // The model has delivered 100000 bytes; each ack adds 1000; RTprop 100000.
  const Case cases[] = {
      {"sent before the last sample", 5000, 200000, 0, kNone, 6000, false},
      {"interval 1 tick under RTprop", 6000, 99999, 0, kNone, 6000, true},
      {"interval of exactly RTprop", 6000, 100000, 0, 0.95, 6000, true},
      {"twice the send rate", 6000, 100000, 0.475, 0.475, 6000, true},
      {"below the send rate", 6000, 100000, 2.0, 0.95, 6000, true},
  };
  for (const Case& c : cases) {
    Owner o;
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrFields& mf = BbrModelProbe::f(m);
    mf.delivered = 100000;
    mf.sampleDelivered = 6000;
    mf.sampleRate = kNone;
    io::BbrPacketState p;
    p.delivered = c.packetDelivered;
    p.deliveredTime = 1000000;
    p.sendTime = 1000000;
    p.sendRate = c.sendRate;
    p.appLimited = true;
    io::BbrAck a;
    // The packet's RTT is the same as the interval, so in the case of 99999 the acknowledgement
    // also carries a new lowest RTT. The interval has to be compared with the old RTprop of
    // 100000; against the new one it would pass and a sample would be taken.
    a.now = 1000000 + c.interval;
    a.packet = &p;
    a.deliveredBytes = 1000;
    m.onAck(a);
    EXPECT_DOUBLE_EQ(mf.sampleRate, c.rate) << c.what;
    EXPECT_EQ(mf.sampleDelivered, c.sampleDelivered) << c.what;
    EXPECT_EQ(mf.sampleAppLimited, c.sampleAppLimited) << c.what;
  }
}

TEST_F(BbrModelTest, LossIntervalsCloseAfter150000Bytes) {
  struct Case {
    int32_t delivered;
    int32_t lost;
    bool closes;
    double loss;
  };
  // Delivered and lost bytes together must exceed 150000 to close an interval. 140000 + 10001 =
  // 150001 closes it with a loss of 10001 / 150001, while exactly 150000 keeps collecting. Until
  // the first interval has closed, minLoss returns false, and closing one clears the byte counts
  // for the next.
  const Case cases[] = {
      {150000, 0, false, 0},
      {150001, 0, true, 0},
      {140000, 10001, true, 10001.0 / 150001.0},
  };
  for (const Case& c : cases) {
    Owner o;
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrPacketState p;
    io::BbrAck a;
    a.now = 10;
    a.packet = &p;
    a.deliveredBytes = c.delivered;
    a.lossBytes = c.lost;
    m.onAck(a);
    double loss = -1;
    EXPECT_EQ(m.minLoss(loss), c.closes) << c.delivered;
    EXPECT_EQ(BbrModelProbe::f(m).lossCount, c.closes ? 1u : 0u);
    if (c.closes) {
      EXPECT_DOUBLE_EQ(loss, c.loss);
      ASSERT_TRUE(m.maxLoss(10, loss));
      EXPECT_DOUBLE_EQ(loss, c.loss);
      EXPECT_EQ(BbrModelProbe::f(m).lossLost, 0);
    } else {
      EXPECT_EQ(BbrModelProbe::f(m).lossDelivered, c.delivered);
    }
  }
}

TEST_F(BbrModelTest, RetransmissionTimeoutLossesCountInTheNextInterval) {
  model.startAt(0, 100000, -1);
  model.onRto(10000);
  model.onRto(5000);
  // The second timeout comes while the first is still being recovered from. It doesn't cut the
  // window again, but its bytes must be counted: 15000 lost and 140000 delivered make 155000,
  // enough to close the interval.
  EXPECT_EQ(f().lossLost, 15000);
  io::BbrPacketState p;
  ack(10, p, 140000);
  double loss = 0;
  ASSERT_TRUE(model.minLoss(loss));
  EXPECT_DOUBLE_EQ(loss, 15000.0 / 155000.0);
  // The maximum is reported for ten seconds.
  EXPECT_TRUE(model.maxLoss(10 + 100000000, loss));
  EXPECT_FALSE(model.maxLoss(11 + 100000000, loss));
}

// An app-limited sample below the estimate lowers it only under heavy loss.
TEST_F(BbrModelTest, AppLimitedSamplesCountOnlyUnderHeavyLoss) {
  struct Case {
    int32_t lost;  // of 200000 bytes in the previous interval; -1: no interval yet
    bool appLimited;
    double btlBw;
  };
  // Heavy means strictly more than 10 %: 20000 of 200000 is not enough and 20020 is. Samples that
  // are not app-limited count whatever the loss is.
  const Case cases[] = {
      {-1, true, 2.0},    {20000, true, 2.0},  // exactly 10 %
      {20020, true, 1.0},                      // 10.01 %
      {-1, false, 1.0},   {0, false, 1.0},
  };
  for (const Case& c : cases) {
    Owner o;
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrFields& mf = BbrModelProbe::f(m);
    // The estimate is written straight into the field, so no earlier sample stands behind it. The
    // first sample that counts therefore replaces 2.0 although it is lower.
    mf.btlBw = 2.0;
    mf.delivered = 200000;
    if (c.lost >= 0) {
      io::BbrPacketState prime;
      // The delivery mark has the same time as the acknowledgement, so this step closes a loss
      // interval without giving a rate sample, as the two checks after it confirm.
      prime.deliveredTime = 50;
      io::BbrAck a;
      a.now = 50;
      a.packet = &prime;
      a.deliveredBytes = 200000 - c.lost;
      a.lossBytes = c.lost;
      m.onAck(a);
      ASSERT_EQ(mf.btlBw, 2.0);
      ASSERT_EQ(mf.lossCount, 1u);
    }
    io::BbrPacketState p;
    // The mark lies 99000 bytes back and the acknowledgement adds 1000, which makes 100000 bytes
    // over 100000 ticks, a sample of 1.0 in each case.
    p.delivered = mf.delivered - 99000;
    p.deliveredTime = 100;
    p.sendTime = 100;
    p.appLimited = c.appLimited;
    io::BbrAck a;
    a.now = 100100;
    a.packet = &p;
    a.deliveredBytes = 1000;
    m.onAck(a);
    EXPECT_DOUBLE_EQ(mf.sampleRate, 1.0);
    EXPECT_EQ(mf.btlBw, c.btlBw) << c.lost << " " << c.appLimited;
    EXPECT_EQ(o.logged("BBR bandwidth sampling due to"), c.btlBw == 1.0 && c.appLimited);
  }
}

TEST_F(BbrModelTest, StartupEndsAtTwoPercentMinimumLoss) {
  // Exactly 2 % is enough: 4000 of 200000 ends STARTUP and 3980, or 1.99 %, does not. Only one
  // interval has closed, so its loss is also the minimum.
  const std::pair<int32_t, bool> cases[] = {{4000, true}, {3980, false}};
  for (auto [lost, ends] : cases) {
    Owner o;
    // One acknowledgement can carry the model through several states. With nothing in flight it
    // would go from STARTUP through DRAIN to PROBE_BW within the same call, and DRAIN would not be
    // seen.
    o.inflight = 100000;  // stays in DRAIN once there
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrPacketState p;
    io::BbrAck a;
    a.now = 10;
    a.packet = &p;
    a.deliveredBytes = 200000 - lost;
    a.lossBytes = lost;
    m.onAck(a);
    EXPECT_EQ(BbrModelProbe::f(m).filledPipe, ends) << lost;
    EXPECT_EQ(BbrModelProbe::f(m).state, ends ? BbrModel::kDrain : BbrModel::kStartup);
    EXPECT_EQ(o.logged("BBR leaving STARTUP due to 2.000000% loss"), ends);
  }
}

TEST_F(BbrModelTest, StartupEndsAfterThreeRoundsWithoutGrowth) {
  model.startAt(0, 10000, -1);
  owner.inflight = 200000;
  struct Event {
    double rate;
    bool appLimited;
    int32_t fullBwCount;
    bool filled;
  };
  // Growth is measured against the last rate that counted as growth, not against the previous
  // round. 1.25 becomes the new base, the next level would be 1.5625, and so 1.3 twice still
  // counts as standing still. Growth resets the count; an app-limited round leaves it unchanged.
  const Event events[] = {
      {1.0, false, 0, false},  {1.25, false, 0, false},  // exactly 25 % is growth
      {1.25, false, 1, false}, {1.25, true, 1, false},   // app-limited: not counted
      {1.3, false, 2, false},  {1.3, false, 3, true},
  };
  int64_t now = 1000000;
  for (size_t i = 0; i < std::size(events); i++) {
    const Event& e = events[i];
    now += 100000;
    const io::BbrPacketState p = measuring(now, 100000, e.appLimited);
    ack(now, p, static_cast<int32_t>(e.rate * 100000));
    EXPECT_TRUE(f().roundStart) << i;
    EXPECT_EQ(f().fullBwCount, e.fullBwCount) << i;
    EXPECT_EQ(f().filledPipe, e.filled) << i;
  }
  EXPECT_TRUE(owner.logged("BBR leaving STARTUP due to stagnant bandwidth"));
  EXPECT_EQ(f().state, BbrModel::kDrain);
  // DRAIN ends once the in-flight level is down to one BDP.
  owner.inflight = model.inflight(1.0);
  now += 1000;
  ack(now, quiet(now, 10000, f().delivered), 1000);
  EXPECT_EQ(f().state, BbrModel::kProbeBw);
}

TEST_F(BbrModelTest, ProbeBwNeverStartsDrainingAndDrawsTheSameSequence) {
  auto draw = [&](Owner& o, BbrModel& m) {
    m.startAt(0, 10000, -1);
    io::BbrFields& mf = BbrModelProbe::f(m);
    std::vector<int32_t> phases;
    for (int i = 0; i < 60; i++) {
      // Forces a fresh entry into PROBE_BW on each turn. With filledPipe set and nothing in
      // flight, the acknowledgement passes through DRAIN and draws a new starting phase.
      mf.state = BbrModel::kStartup;
      mf.filledPipe = true;
      io::BbrPacketState p;
      io::BbrAck a;
      a.now = 100 + i;
      a.packet = &p;
      a.deliveredBytes = 100;
      m.onAck(a);
      EXPECT_EQ(mf.state, BbrModel::kProbeBw);
      EXPECT_EQ(mf.pacingGain, BbrModel::kGainTable[mf.cycleIndex]);
      EXPECT_EQ(mf.cwndGain, 1.25);
      phases.push_back(mf.cycleIndex);
    }
    return phases;
  };
  Owner o2;
  BbrModel other(o2);
  const auto a = draw(owner, model);
  const auto b = draw(o2, other);
  // The models draw one after the other and still agree, so each must have its own generator with
  // the same starting point. A shared one would go on where the first model stopped.
  EXPECT_EQ(a, b);
  const std::set<int32_t> seen(a.begin(), a.end());
  // Phase 1 is missing because it is the draining phase, which must follow a probing one. Since
  // the sequence repeats from run to run, 60 draws cover the other seven phases on each run or on
  // none.
  EXPECT_EQ(seen, (std::set<int32_t>{0, 2, 3, 4, 5, 6, 7}));
}

TEST_F(BbrModelTest, ProbeBwPhaseAdvances) {
  // RTprop 100000, btlBw 1.0, quantum 10000: inflight(1.0) = 130000 and
  // inflight(1.25) = 155000.
  struct Case {
    int32_t index;
    int64_t elapsed;
    int32_t lostBytes;
    int32_t priorInflight;
    bool advances;
  };
  // A phase has to last longer than RTprop, so 100000 ticks are not enough and 100001 are. Phase 0
  // must in addition have seen a loss or 155000 bytes in flight before the acknowledgement. Phase
  // 1 may end sooner, as soon as no more than 130000 bytes are in flight, and otherwise ends with
  // the time. Phase 7 is followed by phase 0.
  const Case cases[] = {
      {2, 100000, 0, 0, false},     {2, 100001, 0, 0, true},   {0, 100001, 0, 154999, false},
      {0, 100001, 0, 155000, true}, {0, 100001, 1, 0, true},   {0, 100000, 1, 999999, false},
      {1, 10, 0, 130000, true},     {1, 10, 0, 130001, false}, {1, 100001, 0, 999999, true},
      {7, 100001, 0, 0, true},
  };
  for (const Case& c : cases) {
    Owner o;
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrFields& mf = BbrModelProbe::f(m);
    mf.state = BbrModel::kProbeBw;
    mf.filledPipe = true;
    mf.btlBw = 1.0;
    mf.sendQuantum = 10000;
    mf.cycleIndex = c.index;
    mf.pacingGain = BbrModel::kGainTable[c.index];
    mf.cycleStamp = 1000000;
    const int64_t now = 1000000 + c.elapsed;
    const io::BbrPacketState p = quiet(now, 100000, 0);
    io::BbrAck a;
    a.now = now;
    a.packet = &p;
    a.deliveredBytes = 100;
    a.lostBytes = c.lostBytes;
    a.priorInflight = c.priorInflight;
    m.onAck(a);
    EXPECT_EQ(mf.cycleIndex, c.advances ? (c.index + 1) % 8 : c.index)
        << c.index << " " << c.elapsed << " " << c.lostBytes << " " << c.priorInflight;
    EXPECT_EQ(mf.cycleStamp, c.advances ? now : 1000000);
  }
}

// The state of PROBE_RTT after each acknowledgement of a scripted sequence.
TEST_F(BbrModelTest, ProbeRttEntersAndExits) {
  struct Event {
    int64_t at;  // ticks after 10 s
    int32_t inflight;
    int64_t rtt;
    bool roundStart;
    uint32_t state;
    bool shallow;
    uint32_t probeCount;
  };
  struct Script {
    const char* what;
    uint32_t probeCountBefore;
    std::vector<Event> events;
  };
  const uint32_t bw = BbrModel::kProbeBw, rtt = BbrModel::kProbeRtt;
  // A probe is due strictly more than 10 s after the last stamp, so offset 0 is too early and 1 is
  // not. An early end needs both limits at once: 75000 in flight is 0.75 of the BDP of 100000, and
  // an RTT of 120000 is 1.2 RTprop, where 120001 fails. A count of 10 makes the probe deep and
  // starts again at 0. A shallow probe that runs the full length also sets the count to 0.
  const Script scripts[] = {
      {"not yet due, then due",
       0,
       {{0, 100000, 100000, false, bw, false, 0}, {1, 100000, 100000, false, rtt, true, 1}}},
      {"shallow probe ends early within 1.2 RTprop at 0.75 BDP",
       0,
       {{1, 100000, 100000, false, rtt, true, 1},
        {2, 75000, 120001, false, rtt, true, 1},
        {3, 75000, 120000, false, bw, true, 1}}},
      {"deep probe: four packets, 200 ms and a round",
       10,
       {{1, 100000, 100000, false, rtt, false, 0},
        {2, 75000, 100000, false, rtt, false, 0},
        {3, 4 * P, 100000, false, rtt, false, 0},
        {2000003, 4 * P, 100000, false, rtt, false, 0},
        {2000004, 4 * P, 100000, true, bw, false, 0}}},
      {"shallow probe without an early sample goes on like a deep one",
       3,
       {{1, 100000, 100000, false, rtt, true, 4},
        {2, 4 * P, 130000, false, rtt, true, 4},
        {2000003, 4 * P, 130000, true, bw, true, 0}}},
  };
  for (const Script& s : scripts) {
    Owner o;
    BbrModel m(o);
    m.startAt(0, 100000, -1);
    io::BbrFields& mf = BbrModelProbe::f(m);
    mf.state = BbrModel::kProbeBw;
    mf.cycleIndex = 2;
    mf.pacingGain = 1.0;
    mf.cwndGain = 1.25;
    mf.filledPipe = true;
    mf.btlBw = 1.0;
    mf.cwnd = 100000;
    mf.probeRttCount = s.probeCountBefore;
    // Starts the current phase at the time of the script, so that the phase doesn't advance on the
    // first acknowledgement.
    mf.cycleStamp = 10 * kSec;
    int32_t saved = 0;
    for (size_t i = 0; i < s.events.size(); i++) {
      const Event& e = s.events[i];
      o.inflight = e.inflight;
      const uint32_t stateBefore = mf.state;
      const int32_t cwndBefore = mf.cwnd;
      const int64_t now = 10 * kSec + e.at;
      // A round starts when the acknowledged packet was sent at or after the mark in
      // nextRoundDelivered. One byte less keeps the round going, which is how the scripts hold
      // back the last condition of a deep probe.
      io::BbrPacketState p =
          quiet(now, e.rtt, e.roundStart ? mf.delivered : mf.nextRoundDelivered - 1);
      io::BbrAck a;
      a.now = now;
      a.packet = &p;
      a.deliveredBytes = 100;
      m.onAck(a);
      EXPECT_EQ(mf.state, e.state) << s.what << " #" << i;
      EXPECT_EQ(mf.shallowProbe, e.shallow) << s.what << " #" << i;
      EXPECT_EQ(mf.probeRttCount, e.probeCount) << s.what << " #" << i;
      if (mf.state == BbrModel::kProbeRtt) {
        if (stateBefore != BbrModel::kProbeRtt) {
          // The window has to be saved before this acknowledgement shrinks it, since the saved
          // value is what the end of the probe restores.
          EXPECT_EQ(mf.priorCwnd, cwndBefore) << s.what;
          saved = mf.priorCwnd;
        }
        EXPECT_LE(mf.cwnd, 4 * P) << s.what << " #" << i;
        // While the window is held down, packets must be marked app-limited. Their low rates would
        // otherwise be taken for the path's and pull btlBw down.
        EXPECT_GT(mf.appLimited, 0) << s.what << " #" << i;
      } else if (stateBefore == BbrModel::kProbeRtt) {
        EXPECT_GE(mf.cwnd, saved) << s.what << " #" << i;
        EXPECT_EQ(mf.probeRttStamp, now) << s.what;
      }
    }
  }
}

TEST_F(BbrModelTest, ProbeRttIsDeepAfterTenShallowProbesThatEndedEarly) {
  model.startAt(0, 100000, -1);
  f().state = BbrModel::kProbeBw;
  f().filledPipe = true;
  f().btlBw = 1.0;
  int64_t now = 0;
  for (int i = 0; i <= 10; i++) {
    // Eleven seconds are more than the ten after which a probe is due, counted from the end of the
    // previous one.
    now += 11 * kSec;
    owner.inflight = 100000;
    ack(now, quiet(now, 100000, 0), 100);
    ASSERT_EQ(f().state, BbrModel::kProbeRtt);
    EXPECT_EQ(f().shallowProbe, i < 10) << i;
    // 1000 bytes in flight with an RTT equal to RTprop meets both conditions for an early end. The
    // ten shallow probes leave one tick after they began; the eleventh is deep, ignores the
    // conditions and stays.
    owner.inflight = 1000;
    ack(now + 1, quiet(now + 1, 100000, 0), 100);
    EXPECT_EQ(f().state, i < 10 ? BbrModel::kProbeBw : BbrModel::kProbeRtt) << i;
    f().state = BbrModel::kProbeBw;
  }
}

TEST_F(BbrModelTest, ProbeRttIsPostponedByLowInflightAndIdleRestart) {
  model.startAt(0, 100000, -1);
  f().state = BbrModel::kProbeBw;
  f().filledPipe = true;
  // Four packets in flight are already as few as a probe would allow, so the acknowledgement
  // counts as a probe and moves the stamp to 5 s. One byte more no longer does. At 15 s exactly
  // ten seconds have passed, which is not yet enough.
  owner.inflight = 4 * P;
  ack(5 * kSec, quiet(5 * kSec, 100000, 0), 100);
  EXPECT_EQ(f().probeRttStamp, 5 * kSec);
  EXPECT_TRUE(owner.logged("BBR postponing PROBE_RTT"));
  owner.inflight = 4 * P + 1;
  ack(15 * kSec, quiet(15 * kSec, 100000, 0), 100);
  EXPECT_EQ(f().state, BbrModel::kProbeBw);
  // The probe is due on the next acknowledgement, but the flag holds it back. That acknowledgement
  // clears the flag, so the delay is a single one and the probe starts one tick later.
  f().idleRestart = true;
  ack(15 * kSec + 1, quiet(15 * kSec + 1, 100000, 0), 100);
  EXPECT_EQ(f().state, BbrModel::kProbeBw);
  EXPECT_FALSE(f().idleRestart);
  ack(15 * kSec + 2, quiet(15 * kSec + 2, 100000, 0), 100);
  EXPECT_EQ(f().state, BbrModel::kProbeRtt);
}

TEST_F(BbrModelTest, ProbeRttWithoutFilledPipeReturnsToStartup) {
  model.startAt(0, 100000, -1);
  owner.inflight = 100000;
  ack(11 * kSec, quiet(11 * kSec, 100000, 0), 100);
  ASSERT_EQ(f().state, BbrModel::kProbeRtt);
  owner.inflight = 1000;
  ack(11 * kSec + 1, quiet(11 * kSec + 1, 100000, 0), 100);
  // A probe can begin before the pipe has been found full. It must then go back to STARTUP with
  // its gain, because PROBE_BW would grow too slowly from an estimate that is still too low.
  EXPECT_EQ(f().state, BbrModel::kStartup);
  EXPECT_EQ(f().pacingGain, BbrModel::kStartupGain);
}

TEST_F(BbrModelTest, RecoveryMovesTheWindow) {
  model.startAt(0, 100000, -1);
  f().cwnd = 100000;
  owner.inflight = 60000;
  model.onEnterFastRecovery(500);
  // The window becomes what is in flight plus the bytes passed in, but at least one packet: 500 is
  // less than 1472, so a whole packet is added.
  EXPECT_EQ(f().cwnd, 60000 + P);
  EXPECT_EQ(f().priorCwnd, 100000);
  EXPECT_TRUE(f().packetConservation);
  EXPECT_EQ(f().recovery, BbrModel::kFastRecovery);
  // Packet conservation: the window follows what is in flight.
  owner.inflight = 70000;
  ack(10, quiet(10, 100000, 0), 3000);
  // 70000 in flight and 3000 just delivered allow 73000. This lasts until onFastRecoveryRtt, which
  // ends the conservation but not the recovery; the saved 100000 returns only with onExitRecovery.
  EXPECT_EQ(f().cwnd, 73000);
  model.onFastRecoveryRtt();
  EXPECT_FALSE(f().packetConservation);
  model.onExitRecovery();
  EXPECT_EQ(f().recovery, BbrModel::kNoRecovery);
  EXPECT_EQ(f().cwnd, 100000);

  // A timeout during fast recovery keeps the window saved on entering it.
  f().cwnd = 90000;
  model.onEnterFastRecovery(5000);
  model.onRto(3000);
  EXPECT_EQ(f().cwnd, P);
  // The timeout finds the window already cut by fast recovery. Saving it again would lose the
  // 90000 from before the first loss.
  EXPECT_EQ(f().priorCwnd, 90000);
  EXPECT_EQ(f().recovery, BbrModel::kRtoRecovery);
  // Changed by hand so that a second cut to one packet would be noticed.
  f().cwnd = 2 * P;
  model.onRto(4000);  // only counts its loss
  EXPECT_EQ(f().cwnd, 2 * P);
  // 3000 + 4000 from the two timeouts. The bytes given to onEnterFastRecovery are not losses and
  // don't appear here.
  EXPECT_EQ(f().lossLost, 7000);
  model.onEnterFastRecovery(5000);  // ignored during timeout recovery
  EXPECT_EQ(f().recovery, BbrModel::kRtoRecovery);
  EXPECT_FALSE(f().packetConservation);
  model.onFastRecoveryRtt();
  model.onExitRecovery();
  EXPECT_EQ(f().cwnd, 90000);
  // Leaving recovery when there is none must change nothing.
  model.onExitRecovery();
  EXPECT_EQ(f().cwnd, 90000);
}

TEST_F(BbrModelTest, FastRecoveryRttCoversThreeQuartersOfTheBdp) {
  model.startAt(0, 100000, -1);
  f().btlBw = 1.0;  // BDP 100000
  struct Case {
    int32_t inflight;
    int32_t chunks;
    int32_t expected;
  };
  // Three quarters of the BDP is 75000 bytes. Of 150000 in flight that is half, so 50 of 100
  // chunks; at or below 75000 it is all of them. With nothing in flight the answer is 1, not 0.
  const Case cases[] = {{0, 0, 1}, {150000, 100, 50}, {75000, 60, 60}, {1000, 3, 3}};
  for (const Case& c : cases) {
    owner.inflight = c.inflight;
    owner.chunks = c.chunks;
    EXPECT_EQ(model.fastRecoveryRttChunks(), c.expected) << c.inflight;
  }
}

TEST_F(BbrModelTest, BurstAllowanceCatchesUpALateTimer) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 1.0;
  struct Case {
    int64_t elapsed;
    int32_t request;
  };
  // The request is the quantum plus what the rate would have sent while the timer was late: 10000
  // + 30000 x 1.0 = 40000. An early timer, with a negative value, takes nothing away. Being one
  // second late would ask for 10010000 bytes, which the cap of 384 packets cuts to 565248.
  const Case cases[] = {{0, 10000}, {-5000, 10000}, {30000, 40000}, {10000000, 384 * P}};
  for (const Case& c : cases) {
    f().sendQuantum = 10000;
    f().burstOver = 0;
    owner.requests.clear();
    BbrModelProbe::sendBurst(model, 1000, c.elapsed);
    ASSERT_EQ(owner.requests.size(), 1u);
    EXPECT_EQ(owner.requests[0], c.request) << c.elapsed;
    // The next burst is due one quantum after now, 1000 + 10000, however late this one was,
    // because the delay has already been made up in the size of the request.
    EXPECT_EQ(f().nextSendTime, 11000);
  }
  EXPECT_TRUE(owner.logged("BBR burst of 10010000 bytes capped to 565248"));
}

TEST_F(BbrModelTest, BurstOvershootIsChargedToTheNextBurst) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 1.0;
  f().sendQuantum = 10000;
  // Eight whole packets, 8 x 1472 = 11776, against a request of 10000. The extra 1776 bytes come
  // off the next request, which leaves 8224.
  owner.sendResult = 11776;
  BbrModelProbe::sendBurst(model, 0, 0);
  EXPECT_EQ(f().burstOver, 1776);
  owner.sendResult = -1;
  owner.requests.clear();
  BbrModelProbe::sendBurst(model, 10000, 0);
  EXPECT_EQ(owner.requests, std::vector<int32_t>{8224});
  EXPECT_EQ(f().burstOver, 0);
  // An overshoot larger than the allowance skips the burst but keeps the timer.
  f().sendQuantum = 3000;
  // The debt exceeds the quantum, so this turn only pays off 3000 of the 5000. The timer must
  // start all the same: a skipped burst has no send to continue the chain, and the connection
  // would stand still with data waiting.
  f().burstOver = 5000;
  owner.requests.clear();
  // Stops the timer left from the bursts before, so that pacing() below can only be true if the
  // skipped burst started it again.
  BbrModelProbe::timer(model).cancel();
  BbrModelProbe::sendBurst(model, 20000, 0);
  EXPECT_TRUE(owner.requests.empty());
  EXPECT_EQ(f().burstOver, 2000);
  EXPECT_TRUE(model.pacing());
  EXPECT_EQ(f().nextSendTime, 23000);
}

TEST_F(BbrModelTest, PacingTimerDelayIsTheQuantumTimeRoundedUp) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 1.0;
  // At 1.0 byte per tick the quantum is also its time in ticks, and a started millisecond counts
  // in full: 10001 ticks take 2 ms. Rounding down would send faster than the pacing rate.
  const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {10000, 1}, {10001, 2}, {0, 0}};
  for (auto [quantum, ms] : cases) {
    f().sendQuantum = quantum;
    f().burstOver = 0;
    BbrModelProbe::sendBurst(model, 0, 0);
    EXPECT_TRUE(model.pacing());
    EXPECT_EQ(BbrModelProbe::timer(model).intervalMs(), ms) << quantum;
  }
}

TEST_F(BbrModelTest, PacingChainStopsWhenNothingIsSentAndRestartsFromPumpOrWrite) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 1.0;
  f().sendQuantum = 10000;
  owner.unsent = 1000000;
  model.pump(0);
  ASSERT_EQ(owner.requests.size(), 1u);
  EXPECT_TRUE(model.pacing());
  model.pump(0);  // the timer sends the next burst
  EXPECT_EQ(owner.requests.size(), 1u);
  // The burst was due after 10000 ticks and the timer runs at 15000, so the 5000 ticks of delay
  // are added to the quantum.
  clock.advanceTicks(15000);
  timers.processTimers();
  ASSERT_EQ(owner.requests.size(), 2u);
  EXPECT_EQ(owner.requests[1], 15000) << "caught up 5000 ticks late";
  // Nothing left to send: the chain stops.
  owner.sendResult = 0;
  clock.advanceTicks(10000);
  timers.processTimers();
  EXPECT_FALSE(model.pacing());
  // With the timer stopped nothing is overdue, however far ahead the time is. Only pump or onWrite
  // may start the chain again.
  model.runIfOverdue(clock.monotonicNow() + 100000);
  EXPECT_EQ(owner.requests.size(), 3u);
  owner.sendResult = -1;
  model.onWrite(clock.monotonicNow());
  EXPECT_EQ(owner.requests.size(), 4u);
  EXPECT_TRUE(model.pacing());
  // New data while the timer is overdue goes out at once.
  model.runIfOverdue(clock.monotonicNow() + 5000);
  EXPECT_EQ(owner.requests.size(), 4u) << "not yet due";
  // One tick past the due time is enough, and that tick adds one byte to the request.
  model.runIfOverdue(clock.monotonicNow() + 10001);
  ASSERT_EQ(owner.requests.size(), 5u);
  EXPECT_EQ(owner.requests[4], 10001);
}

TEST_F(BbrModelTest, AppLimitedMarkAndIdleRestart) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 1.0;
  f().sendQuantum = 10000;
  f().delivered = 50000;
  owner.unsent = 0;
  owner.inflight = 8000;
  model.pump(0);
  // 50000 delivered plus 8000 in flight. The mark is a position in the delivered count and goes
  // away once the count has passed it, here with 58001.
  EXPECT_EQ(f().appLimited, 58000);
  EXPECT_TRUE(owner.logged("BBR app limited: 1"));
  // Packets sent now carry the mark...
  io::BbrPacketState p;
  model.onPacketSent(p, 10, 1000);
  EXPECT_TRUE(p.appLimited);
  // ...until the data in flight then is delivered.
  owner.lines.clear();
  ack(100, quiet(100, 100000, 0), 8001);
  EXPECT_EQ(f().appLimited, 0);
  EXPECT_TRUE(owner.logged("BBR app limited: 0"));

  // Restarting after an idle, app-limited spell paces at the estimate.
  f().appLimited = 1;
  f().state = BbrModel::kProbeBw;
  f().filledPipe = true;
  f().btlBw = 0.5;
  f().pacingRate = 0.625;
  f().burstOver = 700;
  owner.inflight = 0;
  // A running timer would leave the sending to itself; the restart is handled only when onWrite
  // finds the chain stopped.
  BbrModelProbe::timer(model).cancel();
  model.onWrite(200);
  EXPECT_TRUE(f().idleRestart);
  // The rate of 0.625 came from a gain of 1.25. After an idle spell the first burst goes out at
  // the plain estimate, so that it doesn't build a queue.
  EXPECT_EQ(f().pacingRate, 0.5);
  EXPECT_EQ(f().burstOver, 0);
}

TEST_F(BbrModelTest, AckWithNothingInFlightHurriesThePacingTimer) {
  model.startAt(0, 100000, -1);
  f().pacingRate = 0.1;
  f().sendQuantum = 10000;
  owner.unsent = 100000;
  model.pump(0);
  // 10000 bytes at 0.1 per tick take 100000 ticks, or 10 ms. With nothing in flight no further
  // acknowledgement will come, so waiting that long would leave the path empty; the
  // acknowledgement sets the delay to 0.
  ASSERT_EQ(BbrModelProbe::timer(model).intervalMs(), 10);
  owner.inflight = 0;
  ack(10, quiet(10, 100000, 0), 100);
  EXPECT_TRUE(model.pacing());
  EXPECT_EQ(BbrModelProbe::timer(model).intervalMs(), 0);
}

TEST_F(BbrModelTest, SnapshotRoundTrip) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(20);
  config.rtprop = 20 * kMs;
  config.loss = 0.01;
  bbrsim::PathSim sim(config);
  sim.start(config.rtprop);
  sim.runUntil(1 * kSec);
  sim.model().onRto(3000);  // a recovery state and a loss count in the snapshot

  rdr::MemOutStream out;
  sim.model().writeState(out);
  ASSERT_EQ(out.length(), 251);
  // Both field sets are bound by reference, so neither the simulation nor the restored model may
  // go on before the comparisons are done.
  const io::BbrFields& a = sim.fields();

  BbrModel restored(owner);
  rdr::MemInStream in(out.data(), out.length());
  restored.readState(in);
  EXPECT_EQ(in.nUnread(), 0);
  EXPECT_TRUE(restored.pacing());
  // A restored model starts its timer with no delay, so sending resumes on the next timer run
  // without a write or an acknowledgement.
  EXPECT_EQ(BbrModelProbe::timer(restored).intervalMs(), 0);
  const io::BbrFields& b = restored.fields();
  // Fractions are stored with six decimals and cut, not rounded. A restored double therefore
  // equals the cut value and in general not the original one.
  auto six = [](double v) { return static_cast<double>(static_cast<int64_t>(v * 1e6)) / 1e6; };
  EXPECT_EQ(b.cwnd, a.cwnd);
  EXPECT_EQ(b.priorCwnd, a.priorCwnd);
  EXPECT_EQ(b.state, a.state);
  EXPECT_EQ(b.recovery, a.recovery);
  EXPECT_EQ(b.pacingRate, six(a.pacingRate));
  EXPECT_EQ(b.sendQuantum, a.sendQuantum);
  EXPECT_EQ(b.btlBw, six(a.btlBw));
  EXPECT_EQ(b.rtprop, a.rtprop);
  EXPECT_EQ(b.probeRttStamp, a.probeRttStamp);
  EXPECT_EQ(b.probeRttCount, a.probeRttCount);
  EXPECT_EQ(b.shallowProbe, a.shallowProbe);
  EXPECT_EQ(b.shallowTargetBytes, a.shallowTargetBytes);
  EXPECT_EQ(b.shallowTargetRtt, a.shallowTargetRtt);
  EXPECT_EQ(b.pacingGain, six(a.pacingGain));
  EXPECT_EQ(b.cwndGain, six(a.cwndGain));
  EXPECT_EQ(b.targetCwnd, a.targetCwnd);
  EXPECT_EQ(b.filledPipe, a.filledPipe);
  EXPECT_EQ(b.roundCount, a.roundCount);
  EXPECT_EQ(b.roundStart, a.roundStart);
  EXPECT_EQ(b.nextRoundDelivered, a.nextRoundDelivered);
  EXPECT_EQ(b.packetConservation, a.packetConservation);
  EXPECT_EQ(b.probeRttDoneStamp, a.probeRttDoneStamp);
  EXPECT_EQ(b.probeRttRoundDone, a.probeRttRoundDone);
  EXPECT_EQ(b.idleRestart, a.idleRestart);
  EXPECT_EQ(b.cycleIndex, a.cycleIndex);
  EXPECT_EQ(b.cycleStamp, a.cycleStamp);
  EXPECT_EQ(b.fullBw, six(a.fullBw));
  EXPECT_EQ(b.fullBwCount, a.fullBwCount);
  EXPECT_EQ(b.delivered, a.delivered);
  EXPECT_EQ(b.deliveredTime, a.deliveredTime);
  EXPECT_EQ(b.sent, a.sent);
  EXPECT_EQ(b.packetsSent, a.packetsSent);
  EXPECT_EQ(b.reserved, a.reserved);
  EXPECT_EQ(b.firstSentBytes, a.firstSentBytes);
  EXPECT_EQ(b.firstSentTime, a.firstSentTime);
  EXPECT_EQ(b.appLimited, a.appLimited);
  EXPECT_EQ(b.sampleRate, six(a.sampleRate));
  EXPECT_EQ(b.sampleAppLimited, a.sampleAppLimited);
  EXPECT_EQ(b.sampleDelivered, a.sampleDelivered);
  EXPECT_EQ(b.nextSendTime, a.nextSendTime);
  EXPECT_EQ(b.lossDelivered, a.lossDelivered);
  EXPECT_EQ(b.lossLost, a.lossLost);
  EXPECT_EQ(b.lossCount, a.lossCount);
  EXPECT_EQ(b.maxSendRate, -1);
  EXPECT_EQ(b.burstOver, a.burstOver);
  EXPECT_EQ(a.recovery, BbrModel::kRtoRecovery);
  // The recovery and loss checks make sure that the snapshot held more than starting values;
  // otherwise the comparisons above would prove little.
  EXPECT_GT(a.lossCount, 0u);

  // Written again, the restored model gives the same bytes.
  rdr::MemOutStream again;
  restored.writeState(again);
  ASSERT_EQ(again.length(), out.length());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.length()),
            std::string(reinterpret_cast<const char*>(out.data()), out.length()));
}

TEST_F(BbrModelTest, SnapshotReadingFailsOnShortOrInvalidInput) {
  model.startAt(0, 100000, -1);
  rdr::MemOutStream out;
  model.writeState(out);
  // One byte short must be reported as the end of the stream, and not be taken as a complete
  // snapshot with a missing last field.
  rdr::MemInStream shortIn(out.data(), out.length() - 1);
  BbrModel a(owner);
  EXPECT_THROW(a.readState(shortIn), rdr::EndOfStream);

  std::string bytes(reinterpret_cast<const char*>(out.data()), out.length());
  // Eight bytes come before the state, and its lowest byte is the last of its four. Setting it to
  // 4 gives a value that is no state, which readState must refuse.
  bytes[8 + 3] = 4;  // state
  rdr::MemInStream badIn(bytes.data(), static_cast<int32_t>(bytes.size()));
  BbrModel b(owner);
  EXPECT_THROW(b.readState(badIn), plat::Exception);
}

TEST(BbrPacketStateSnapshot, RoundTrip) {
  io::BbrPacketState s;
  s.delivered = 123456789012;
  // A time may be negative and must keep its sign.
  s.deliveredTime = -5;
  s.sendTime = 987654321;
  s.sentBefore = 42;
  s.sequence = 7;
  s.sendRate = 1.23456789;
  s.appLimited = true;
  rdr::MemOutStream out;
  BbrModel::writePacketState(s, out);
  // 57 bytes are seven numbers of eight bytes, the reserved one among them, and one byte for the
  // flag. The length is part of the snapshot format, so a change here would make stored data
  // unreadable.
  ASSERT_EQ(out.length(), 57);
  io::BbrPacketState r;
  rdr::MemInStream in(out.data(), out.length());
  BbrModel::readPacketState(r, in);
  EXPECT_EQ(r.delivered, s.delivered);
  EXPECT_EQ(r.deliveredTime, s.deliveredTime);
  EXPECT_EQ(r.sendTime, s.sendTime);
  EXPECT_EQ(r.sentBefore, s.sentBefore);
  EXPECT_EQ(r.sequence, s.sequence);
  EXPECT_EQ(r.reserved, 0);
  EXPECT_EQ(r.sendRate, 1.234567);
  EXPECT_TRUE(r.appLimited);
}

// On the simulated path.

TEST(BbrOnPath, CleanPathStartsUpDrainsAndFindsThePath) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(100);
  config.rtprop = 40 * kMs;
  // The path holds 1.25 bytes per tick x 400000 ticks = 500000 bytes. A queue of twice that takes
  // up the overshoot of STARTUP, so that it ends through stagnant bandwidth and not through loss.
  config.queueBytes = 1000000;
  bbrsim::PathSim sim(config);
  std::vector<uint32_t> states{BbrModel::kStartup};
  uint32_t pipeRound = 0;
  double pipeBw = 0;
  int64_t pipeRtprop = 0;
  sim.afterAck = [&] {
    if (sim.fields().state != states.back()) states.push_back(sim.fields().state);
    // Round 0 stands for not yet seen, so the estimates are taken once, at the first
    // acknowledgement that finds the pipe full. Later values would hide a wrong one at that
    // moment.
    if (!pipeRound && sim.fields().filledPipe) {
      pipeRound = sim.fields().roundCount;
      pipeBw = sim.fields().btlBw;
      pipeRtprop = sim.fields().rtprop;
    }
  };
  sim.logLevel = 1;
  sim.start(config.rtprop);
  sim.runUntil(3 * kSec);
  EXPECT_EQ(states,
            (std::vector<uint32_t>{BbrModel::kStartup, BbrModel::kDrain, BbrModel::kProbeBw}));
  // Doubling from ten packets reaches 500 kB within a handful of rounds,
  // then three rounds without growth.
  EXPECT_GT(pipeRound, 0u);
  EXPECT_LE(pipeRound, 12u);
  // By then both estimates are the path's.
  EXPECT_NEAR(pipeBw, config.rate, 0.05 * config.rate);
  EXPECT_GE(pipeRtprop, config.rtprop);
  EXPECT_LE(pipeRtprop, config.rtprop + 2 * kMs);
  EXPECT_NEAR(sim.fields().btlBw, config.rate, 0.03 * config.rate);
  EXPECT_GE(sim.fields().rtprop, config.rtprop);
  EXPECT_LE(sim.fields().rtprop, config.rtprop + 2 * kMs);
  EXPECT_EQ(sim.stats().rtos, 0);
  bool stagnant = false;
  for (const auto& l : sim.lines) stagnant |= l == "BBR leaving STARTUP due to stagnant bandwidth";
  EXPECT_TRUE(stagnant);

  // Called at 3 s, before the simulation goes on, so the goodput and queue delay leave out STARTUP
  // and its queue.
  sim.measureUntil(5 * kSec);
  sim.runUntil(5 * kSec);
  EXPECT_GT(sim.goodputShare(), 0.95);
  EXPECT_LT(sim.meanQueueDelay(), 0.5 * config.rtprop);
}

TEST(BbrOnPath, ProbeRttComesTenSecondsAfterTheLastLowInflight) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(10);
  config.rtprop = 20 * kMs;
  config.queueBytes = 200000;
  bbrsim::PathSim sim(config);
  std::vector<int64_t> times;
  std::vector<uint32_t> states{BbrModel::kStartup};
  int64_t lastLow = 0;
  sim.afterAck = [&] {
    if (sim.fields().state != states.back()) {
      states.push_back(sim.fields().state);
      times.push_back(sim.now());
    }
    // Stops at the first PROBE_RTT, the fourth state in the list, because the probe lowers the
    // in-flight level itself and would move the reference point.
    if (states.size() < 4 && sim.bytesInFlight() <= 4 * P) lastLow = sim.now();
  };
  sim.start(config.rtprop);
  sim.runUntil(12 * kSec);
  ASSERT_GE(states.size(), 5u);
  EXPECT_EQ(states[3], BbrModel::kProbeRtt);
  EXPECT_EQ(states[4], BbrModel::kProbeBw);
  EXPECT_LT(lastLow, 2 * kSec);
  // The list of states begins with STARTUP, which has no time of its own, so times[2] is the entry
  // into states[3], the probe, and times[3] is its end. The upper bound leaves two round trips
  // because a probe can only start with an acknowledgement.
  EXPECT_GT(times[2], lastLow + 10 * kSec);
  EXPECT_LT(times[2], lastLow + 10 * kSec + 2 * config.rtprop);
  // The first probes are shallow and end within a few round trips.
  EXPECT_TRUE(sim.fields().probeRttCount == 1u);
  // A deep probe would hold for at least 200 ms, so ending sooner shows that this was the early
  // end of a shallow one.
  EXPECT_LT(times[3] - times[2], 200 * kMs);
  EXPECT_NEAR(sim.fields().btlBw, config.rate, 0.03 * config.rate);
}

TEST(BbrOnPath, AppLimitedFlowKeepsTheQueueEmpty) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(100);
  config.rtprop = 20 * kMs;
  config.appRate = bbrsim::mbitToRate(20);
  bbrsim::PathSim sim(config);
  sim.logLevel = 1;
  sim.start(config.rtprop);
  sim.runUntil(1 * kSec);
  sim.measureUntil(3 * kSec);
  sim.runUntil(3 * kSec);
  // The application offers 20 of 100 Mbit, so a share of 0.2 means that all its data got through.
  EXPECT_NEAR(sim.goodputShare(), 0.2, 0.01);
  EXPECT_LT(sim.meanQueueDelay(), 1 * kMs);
  EXPECT_GT(sim.fields().appLimited, 0);
  // App-limited samples neither end STARTUP nor lower the estimate.
  EXPECT_EQ(sim.fields().state, BbrModel::kStartup);
  // An app-limited sample above the estimate still raises it, so btlBw reaches about the
  // application's rate, although the path could carry five times as much.
  EXPECT_GE(sim.fields().btlBw, 0.9 * config.appRate);
}

TEST(BbrOnPath, HeavyLossEndsStartup) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(100);
  config.rtprop = 40 * kMs;
  // A loss of 10 % is far above the 2 % that ends STARTUP, so the first closed loss intervals are
  // expected to end it.
  config.loss = 0.1;
  bbrsim::PathSim sim(config);
  sim.logLevel = 1;
  sim.start(config.rtprop);
  sim.runUntil(2 * kSec);
  bool byLoss = false;
  // The percentage in the message depends on the losses of the run, so only the text before and
  // after it is compared.
  for (const auto& l : sim.lines)
    byLoss |=
        l.rfind("BBR leaving STARTUP due to", 0) == 0 && l.find("% loss") != std::string::npos;
  EXPECT_TRUE(byLoss);
  EXPECT_TRUE(sim.fields().filledPipe);
}

}  // namespace
