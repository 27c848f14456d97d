/*
 * Feeds hand-built packets to RtpPacketBuffer and compares the calls it makes on its sink with the
 * expected list. The buffer counts packets in windows of 500, and the amount of reordering in a
 * window decides whether it then passes packets straight through or holds them behind a gap. Time
 * comes from a fake clock, so a gap times out only when a test advances the clock and runs the
 * timers. Further tests cover the debug logger, for its level and for how it cuts long lines.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LogCapture.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Timer.h"
#include "plat/Utf8.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPacketBuffer.h"

namespace rtp {
namespace {

// Records the buffer's calls as "h10", "r11", "l11".
struct Recorder : RtpPacketBuffer::Callback {
  std::vector<std::string> calls;
  int throwAt = -1;  // a sink that fails on this packet
  void handlePacket(bool, uint8_t, uint16_t seq, uint32_t timestamp, const uint8_t* payload,
                    uint32_t length) override {
    // feed() derives the timestamp and the payload from the sequence number, so a packet delivered
    // with another one's data fails here. The length is asserted before the payload is read.
    EXPECT_EQ(timestamp, seq * 10u);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(payload[0], seq >> 8);
    EXPECT_EQ(payload[1], seq & 0xff);
    // Recorded before the throw, so a failed delivery still shows in the list.
    calls.push_back("h" + std::to_string(seq));
    if (seq == throwAt) throw std::runtime_error("sink failed");
  }
  void requestPacket(uint16_t seq) override { calls.push_back("r" + std::to_string(seq)); }
  void packetLost(uint16_t seq) override { calls.push_back("l" + std::to_string(seq)); }
  // Empties the list as well, so each check sees just the calls made since the last one.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

// The clock is declared before the timer manager that points to it, so it is destroyed after it.
struct BufferTest : ::testing::Test {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  RtpDebugLogger logger{0};
  Recorder rec;

  void feed(RtpPacketBuffer& b, uint16_t seq) {
    // A 12-byte header, version 2 with payload type 96, and then two bytes of payload. The rest of
    // the array starts as zero, and the SSRC is set to 1 below because a packet with SSRC 0 is not
    // valid.
    uint8_t d[14] = {0x80, 96};
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    uint32_t ts = seq * 10u;
    d[4] = static_cast<uint8_t>(ts >> 24);
    d[5] = static_cast<uint8_t>(ts >> 16);
    d[6] = static_cast<uint8_t>(ts >> 8);
    d[7] = static_cast<uint8_t>(ts);
    d[11] = 1;
    d[12] = static_cast<uint8_t>(seq >> 8);
    d[13] = static_cast<uint8_t>(seq);
    RtpPacket p(sizeof d, d);
    ASSERT_TRUE(p.valid);
    // The packet points into d, which is gone when this returns, so whatever the buffer holds for
    // later must be a copy.
    b.receive(p);
  }
  // Turns buffering on: a window of the given size with enough reordering.
  void switchOn(RtpPacketBuffer& b, uint16_t start) {
    // 495 packets in order and 5 late ones fill one window of 500, and 5 discards are enough to
    // switch buffering on. With start 1000 the late one is 999. The last reset moves the next
    // expected number to 10 and leaves buffering on, so tests begin with packet 10.
    b.reset(start);
    uint16_t s = start;
    for (int i = 0; i < 500 - 5; i++) feed(b, s++);
    for (int i = 0; i < 5; i++) feed(b, static_cast<uint16_t>(start - 1));  // late: discarded
    ASSERT_TRUE(b.bufferingEnabled());
    rec.take();
    b.reset(10);
  }
};

TEST_F(BufferTest, PassThroughGivesUpGapsAtOnce) {
  RtpPacketBuffer b(&rec, logger);
  b.reset(10);
  feed(b, 10);
  feed(b, 12);
  // 11 was given up when 12 arrived, so it is now late and counts as discarded.
  feed(b, 11);
  EXPECT_EQ(rec.take(), (Calls{"h10", "r11", "l11", "h12"}));
  EXPECT_EQ(b.windowCounts()[2], 1u);
  EXPECT_FALSE(b.timerRunning());
}

TEST_F(BufferTest, SequenceWrapIsInOrder) {
  RtpPacketBuffer b(&rec, logger);
  b.reset(65535);
  feed(b, 65535);
  feed(b, 0);
  EXPECT_EQ(rec.take(), (Calls{"h65535", "h0"}));
  b.reset(0);
  feed(b, 0);
  // Just before 0 on the ring, so this is a late packet and not a jump ahead of 65535.
  feed(b, 65535);
  EXPECT_EQ(rec.take(), Calls{"h0"});
  EXPECT_EQ(b.windowCounts()[2], 1u);
}

TEST_F(BufferTest, BufferingWaitsForTheMissingPacket) {
  RtpPacketBuffer b(&rec, logger);
  switchOn(b, 1000);
  feed(b, 10);
  feed(b, 12);
  EXPECT_EQ(rec.take(), (Calls{"h10", "r11"}));
  EXPECT_TRUE(b.timerRunning());
  // Within the 10 ms timeout, so 11 still fills the gap and releases 12. It raises count 3, while
  // count 1 stays 0.
  clock.advanceMs(5);
  timers.processTimers();
  feed(b, 11);
  EXPECT_EQ(rec.take(), (Calls{"h11", "h12"}));
  EXPECT_EQ(b.windowCounts()[3], 1u);
  EXPECT_EQ(b.windowCounts()[1], 0u);
  EXPECT_FALSE(b.timerRunning());
}

TEST_F(BufferTest, BufferingGivesUpAfterTheTimeout) {
  RtpPacketBuffer b(&rec, logger);
  switchOn(b, 1000);
  feed(b, 10);
  feed(b, 12);
  // 13 waits behind the same gap and causes no second request for 11.
  feed(b, 13);
  EXPECT_EQ(rec.take(), (Calls{"h10", "r11"}));
  clock.advanceMs(9);
  // At 9 ms nothing may happen; the tenth millisecond gives up 11 and delivers the held packets in
  // order.
  timers.processTimers();
  EXPECT_TRUE(rec.take().empty());
  clock.advanceMs(1);
  timers.processTimers();
  EXPECT_EQ(rec.take(), (Calls{"l11", "h12", "h13"}));
  EXPECT_EQ(b.held(), 0u);
}

TEST_F(BufferTest, FullBufferFlushesUpToThePacket) {
  RtpPacketBuffer b(&rec, logger);
  switchOn(b, 1000);
  feed(b, 10);
  feed(b, 12);
  rec.take();
  feed(b, 1010);  // 1000 slots from 11 on still fit
  // The new gap runs from 13 to 1009, which is 997 requests. held() counts slots and not packets:
  // 11 to 1010 makes 1000, the gaps included.
  EXPECT_EQ(rec.take().size(), 997u);
  EXPECT_EQ(b.held(), 1000u);
  b.reset(11);
  feed(b, 12);
  rec.take();
  feed(b, 1011);  // 1001 slots
  Calls calls = rec.take();
  // "l11" and "h12" come first, then a request and a loss for each of the 998 numbers from 13 to
  // 1010, then "h1011". 11 is not requested again, as that was done when 12 arrived.
  ASSERT_EQ(calls.size(), 2u + 2 * 998 + 1);
  EXPECT_EQ(calls[0], "l11");
  EXPECT_EQ(calls[1], "h12");
  EXPECT_EQ(calls[2], "r13");
  EXPECT_EQ(calls[3], "l13");
  EXPECT_EQ(calls[calls.size() - 2], "l1010");
  EXPECT_EQ(calls.back(), "h1011");
  EXPECT_EQ(b.nextSeq(), 1012);
  EXPECT_EQ(b.held(), 0u);
}

TEST_F(BufferTest, WindowSwitchesBothWays) {
  RtpPacketBuffer b(&rec, logger);
  b.reset(0);
  uint16_t s = 0;
  for (int i = 0; i < 500; i++) feed(b, s++);
  // A whole window without reordering leaves buffering off.
  EXPECT_FALSE(b.bufferingEnabled());
  // 3 discards and 2 out-of-order arrivals cannot both happen while passing
  // through; reordering shows there as discards, so 5 of them switch it on.
  for (int i = 0; i < 495; i++) feed(b, s++);
  for (int i = 0; i < 5; i++) feed(b, 0);
  EXPECT_TRUE(b.bufferingEnabled());
  rec.take();
  // A window with 4 of them turns it off again and flushes what is held.
  const uint16_t gap = s;
  for (int i = 1; i <= 2; i++) feed(b, static_cast<uint16_t>(gap + i));
  for (int i = 0; i < 4; i++) feed(b, 0);
  // 2 + 4 + 493 makes 499 packets, one short of a full window. The slots from gap to gap + 495 are
  // held, 496 of them, and the clock stands still so the gap cannot time out.
  for (int i = 3; i < 3 + 493; i++) feed(b, static_cast<uint16_t>(gap + i));
  EXPECT_TRUE(b.bufferingEnabled());
  EXPECT_EQ(b.held(), 496u);
  // The 500th packet ends the window and switches buffering off, which gives up the gap and
  // delivers 496 packets.
  feed(b, static_cast<uint16_t>(gap + 496));
  EXPECT_FALSE(b.bufferingEnabled());
  EXPECT_EQ(b.held(), 0u);
  Calls calls = rec.take();
  ASSERT_EQ(calls.size(), 2u + 496);
  EXPECT_EQ(calls[0], "r" + std::to_string(gap));
  EXPECT_EQ(calls[1], "l" + std::to_string(gap));
  EXPECT_EQ(calls.back(), "h" + std::to_string(gap + 496));
  EXPECT_FALSE(b.timerRunning());
}

TEST_F(BufferTest, ASinkThrowingWhileBufferingSwitchesOffLosesNothingElse) {
  RtpPacketBuffer b(&rec, logger);
  b.reset(0);
  uint16_t s = 0;
  for (int i = 0; i < 495; i++) feed(b, s++);
  for (int i = 0; i < 5; i++) feed(b, 0);
  ASSERT_TRUE(b.bufferingEnabled());
  // A window without reordering that holds three packets behind a gap when
  // its last packet arrives.
  for (int i = 0; i < 497; i++) feed(b, s++);
  const uint16_t gap = s;
  auto name = [&](char kind, int after) { return kind + std::to_string(gap + after); };
  for (int i = 1; i <= 2; i++) feed(b, static_cast<uint16_t>(gap + i));
  // Slots again: the gap itself and the two packets after it. The window stands at 497 + 2
  // packets, so the next one ends it.
  ASSERT_EQ(b.held(), 3u);
  rec.take();
  // Buffering switches off and the flush fails on the first held packet.
  rec.throwAt = gap + 1;
  EXPECT_THROW(feed(b, static_cast<uint16_t>(gap + 3)), std::runtime_error);
  // The failing packet was handed over once and must not come again. The buffer therefore has to
  // move past a packet before the sink's exception leaves it.
  EXPECT_EQ(rec.take(), (Calls{name('l', 0), name('h', 1)}));
  // The next packet goes on from there in order, and the mode changes then.
  rec.throwAt = -1;
  feed(b, static_cast<uint16_t>(gap + 4));
  EXPECT_EQ(rec.take(), (Calls{name('h', 2), name('h', 3), name('h', 4)}));
  EXPECT_FALSE(b.bufferingEnabled());
  EXPECT_EQ(b.held(), 0u);
  feed(b, static_cast<uint16_t>(gap + 5));
  EXPECT_EQ(rec.take(), Calls{name('h', 5)});
}

// Sets an expert parameter for one test and puts the default back after it.
struct ParamScope {
  // Both pointers are kept until the destructor runs, so they must point to text that lasts, such
  // as literals.
  const char* name;
  const char* restore;
  // def is what gets restored, not the value found here, so it must be the parameter's real
  // default.
  ParamScope(const char* n, const char* value, const char* def) : name(n), restore(def) {
    EXPECT_TRUE(plat::Configuration::global()->set(name, value, plat::kPriorityPreference));
  }
  ~ParamScope() { plat::Configuration::global()->set(name, restore, plat::kPriorityPreference); }
};

TEST_F(BufferTest, TimeoutZeroGivesUpAtOnceWhileBuffering) {
  ParamScope timeout("_RtpPacketBufferTimeout", "0", "10");
  RtpPacketBuffer b(&rec, logger);
  switchOn(b, 1000);
  feed(b, 10);
  feed(b, 12);
  // The same calls as when passing through, though buffering is on: with no time to wait, the gap
  // is given up at once.
  EXPECT_EQ(rec.take(), (Calls{"h10", "r11", "l11", "h12"}));
}

TEST_F(BufferTest, DisabledNeverBuffers) {
  ParamScope enable("_RtpPacketBufferEnable", "0", "1");
  RtpPacketBuffer b(&rec, logger);
  b.reset(100);
  // 0 comes before the expected 100, so each packet is discarded. Five of these in a window would
  // otherwise switch buffering on.
  for (int i = 0; i < 500; i++) feed(b, 0);  // all late
  EXPECT_FALSE(b.bufferingEnabled());
  EXPECT_EQ(b.totals()[2], 500u);
}

TEST(RtpDebugLogger, LevelIsFixedWhenMadeAndGatesLines) {
  plat::test::LogCapture capture("RtpDebug", 100);
  // Made before the parameter is raised, so it keeps level 0 and writes nothing later on.
  RtpDebugLogger before;
  ParamScope level("_RtpLogging", "1", "0");
  RtpDebugLogger events;
  events.log(1, "event %d", 1);
  events.log(2, "packet %d", 2);
  before.log(1, "not written");
  auto texts = capture.textsFrom("RtpDebug");
  ASSERT_EQ(texts.size(), 1u);
  char want[64];
  // Each line begins with the logger's address, which tells several loggers apart.
  snprintf(want, sizeof want, "[%p] event 1", static_cast<void*>(&events));
  EXPECT_EQ(texts[0], want);
}

TEST(RtpDebugLogger, LongLinesAreCutBeforeAPartialCharacter) {
  plat::test::LogCapture capture("RtpDebug", 100);
  RtpDebugLogger logger(2);
  // The line holds 255 bytes; "é" is two bytes, "€" three.
  const std::string cases[] = {std::string(254, 'a') + "\xc3\xa9",
                               std::string(253, 'a') + "\xe2\x82\xac",
                               std::string(252, 'a') + "\xc3\xa9\xc3\xa9", std::string(300, 'a')};
  // The first text has 256 bytes, and cutting at 255 would split the last character, so 254
  // remain. In the third the first "é" still fits whole and only the second is dropped.
  const size_t kept[] = {254, 253, 254, 255};
  for (size_t i = 0; i < 4; i++) logger.log(1, "%s", cases[i].c_str());
  auto texts = capture.textsFrom("RtpDebug");
  ASSERT_EQ(texts.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    // The prefix is removed before comparing, as the 255 bytes do not include it.
    std::string body = texts[i].substr(texts[i].find("] ") + 2);
    EXPECT_EQ(body, cases[i].substr(0, kept[i])) << i;
    EXPECT_TRUE(plat::isValidUtf8(body.c_str())) << i;
  }
}

TEST_F(BufferTest, DestroyingLogsTheTotals) {
  plat::test::LogCapture capture("RtpDebug", 100);
  {
    RtpPacketBuffer b(&rec, logger);
    b.reset(5);
    feed(b, 5);
    feed(b, 4);
  }
  // Read after the inner block, because the buffer writes its totals when destroyed. The fixture's
  // logger has level 0, so these four lines do not depend on the level.
  auto texts = capture.textsFrom("RtpDebug");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].ends_with("Packets received:         2"));
  EXPECT_TRUE(texts[2].ends_with("Packets discarded:        1"));
}

TEST_F(BufferTest, TotalsIncludeTheUnfinishedWindow) {
  RtpPacketBuffer b(&rec, logger);
  b.reset(5);
  feed(b, 5);
  feed(b, 4);
  const uint64_t* w = b.windowCounts();
  // The late packet counts as received and as discarded. Both counts can be read long before the
  // window is full.
  EXPECT_EQ(w[0], 2u);
  EXPECT_EQ(w[2], 1u);
}

}  // namespace
}  // namespace rtp
