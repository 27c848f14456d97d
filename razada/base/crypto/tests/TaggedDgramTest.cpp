/*
 * Tests datagram wrappers that put a 4-byte sequence number before each payload and a tag after
 * it, and the replay window that refuses repeated numbers. The window is first tested alone with
 * tables of steps. The Tagged suite then runs the same tests for each HMAC and AES-GCM kind: a
 * sender writes to one in-memory wire, and the test moves datagrams by hand to the receiver's
 * inbox, where it can repeat, damage or cut them. Fixed byte strings at the end pin the wire
 * format.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "MemDgram.h"
#include "crypto/AesGcmDgram.h"
#include "crypto/HmacShaDgram.h"
#include "crypto/TaggedDgram.h"

namespace {

using cryptotest::fromHex;
using cryptotest::toHex;

// Steps through a fresh window: each field, whether it is taken, and (when
// taken) the full number it stands for.
struct Step {
  uint32_t field;
  bool taken;
  uint64_t seq;
};

// Both ends are included. The signed 64-bit counter lets a downward run stop at 0, and the end is
// tested after the push, so last must be reachable from first in steps of dir or the loop does not
// end.
std::vector<Step> upTo(uint32_t first, uint32_t last, bool taken, int dir = 1) {
  std::vector<Step> out;
  for (int64_t f = first;; f += dir) {
    out.push_back({uint32_t(f), taken, uint64_t(f)});
    if (uint32_t(f) == last) break;
  }
  return out;
}

TEST(ReplayWindow, TakesEachNumberOnceWithinItsWindow) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t base;
  };
  // 299 lies in word 9 (299 / 32), and a window of eight words then starts at word 2, which is 64.
  // So 299 down to 64 are taken and 63 down to 0 are too old.
  std::vector<Step> reverse = upTo(299, 64, true, -1);
  for (Step s : upTo(63, 0, false, -1)) reverse.push_back(s);
  const Case cases[] = {
      {"in order", {{0, true, 0}, {1, true, 1}, {2, true, 2}, {3, true, 3}}, 0},
      {"duplicate", {{0, true, 0}, {1, true, 1}, {1, false, 0}, {0, false, 0}}, 0},
      {"late but new", {{5, true, 5}, {2, true, 2}, {5, false, 0}, {6, true, 6}}, 0},
      {"last bit of the window", {{255, true, 255}, {0, true, 0}, {255, false, 0}}, 0},
      // 256 slides the window by one word: 31 falls out, 32 is the new base.
      {"just inside", {{256, true, 256}, {31, false, 0}, {32, true, 32}, {255, true, 255}}, 32},
      // Reverse order: 299 puts the base at 64 and its bit in the last word.
      {"reverse", reverse, 64},
      {"far ahead",
       {{0, true, 0}, {1000000, true, 1000000}, {0, false, 0}, {999999, true, 999999}},
       (1000000 / 32 - 7) * 32},
      {"halfway ahead", {{0x7fffffff, true, 0x7fffffff}}, (0x7fffffffull / 32 - 7) * 32},
      // From 0, a step of -2^31 would fall below zero.
      {"below zero", {{0x80000000, false, 0}, {0xffffffff, false, 0}}, 0},
      {"wrap",
       {{0x40000000, true, 0x40000000},
        {0x80000000, true, 0x80000000},
        {0xc0000000, true, 0xc0000000},
        {0xffffffff, true, 0xffffffff},
        {0, true, 0x100000000},
        {5, true, 0x100000005},
        {0xfffffffe, true, 0xfffffffe}},
       (0x100000005ull / 32 - 7) * 32},
  };
  // The 32-bit field is widened to the full number nearest the last accepted one. After
  // 0xffffffff, field 0 stands for 0x100000000; after 0x100000005, field 0xfffffffe is seven steps
  // back and stays below 2^32.
  for (const Case& c : cases) {
    crypto::ReplayWindow w;
    for (const Step& s : c.steps) {
      uint64_t seq = 0;
      // isFresh may look at seq only once rebuild has succeeded, which the short circuit ensures.
      const bool taken = w.rebuild(s.field, &seq) && w.isFresh(seq);
      ASSERT_EQ(taken, s.taken) << c.name << " field " << s.field;
      if (!taken) continue;
      EXPECT_EQ(seq, s.seq) << c.name;
      // Accepting is a separate step, so a refused number leaves the window as it was.
      w.accept(seq);
      // last() is the number accepted most recently, not the highest: after 5 and then a late 2 it
      // is 2.
      EXPECT_EQ(w.last(), seq);
    }
    EXPECT_EQ(w.base(), c.base) << c.name;
  }
}

// One kind of protected channel: HMAC-SHA of some size, or AES-GCM.
struct Kind {
  const char* name;
  uint32_t tagLen;
  int hmacBits;   // 0 for AES-GCM
  size_t keyLen;  // the HMAC block or the AES key
};

// Values wrap at 256, so a 128-byte key with any seed is well defined.
std::vector<uint8_t> pattern(size_t n, uint8_t start) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(start + i);
  return v;
}

// The casts are unchecked: d must have been built by make() from a Kind with the same choice of
// hmacBits. The second value is 16 bytes for HMAC and 12 for AES-GCM, and seed + 1 makes it differ
// from the key.
void setKey(crypto::TaggedDgram& d, const Kind& k, uint8_t seed,
            crypto::TaggedDgram::Direction dir) {
  if (k.hmacBits)
    static_cast<crypto::HmacShaDgram&>(d).setKey(pattern(k.keyLen, seed), pattern(16, seed + 1),
                                                 dir);
  else
    static_cast<crypto::AesGcmDgram&>(d).setKey(pattern(k.keyLen, seed), pattern(12, seed + 1),
                                                dir);
}

std::unique_ptr<crypto::TaggedDgram> make(io::Dgram* inner, const Kind& k,
                                          crypto::TaggedDgram::Direction dir) {
  std::unique_ptr<crypto::TaggedDgram> d;
  if (k.hmacBits)
    d = std::make_unique<crypto::HmacShaDgram>(inner, k.hmacBits);
  else
    d = std::make_unique<crypto::AesGcmDgram>(inner);
  setKey(*d, k, 0, dir);
  return d;
}

// HMAC keys are one hash block long: 64 bytes up to SHA-256 and 128 above it. Tags are half the
// digest for SHA-256 and larger, but 16 of 20 bytes for SHA-1.
const Kind kKinds[] = {
    {"HmacSha1", 16, 160, 64},    {"HmacSha256", 16, 256, 64}, {"HmacSha384", 24, 384, 128},
    {"HmacSha512", 32, 512, 128}, {"AesGcm128", 16, 0, 16},    {"AesGcm256", 16, 0, 32},
};

class Tagged : public ::testing::TestWithParam<Kind> {
 protected:
  // Both ends get the same key through seed 0, but each is keyed for its own direction.
  Tagged() {
    sender = make(&wire, GetParam(), crypto::TaggedDgram::DIR_OUT);
    receiver = make(&inbox, GetParam(), crypto::TaggedDgram::DIR_IN);
  }
  void send(const std::string& payload) {
    sender->sendBytes(payload.data(), uint32_t(payload.size()));
  }
  // What the sender put on the wire last.
  std::string lastWire() const { return wire.sent.back(); }
  // Everything the receiver hands out for the queued datagrams.
  std::vector<std::string> receiveAll() {
    std::vector<std::string> out;
    // Null data marks the end of the queue, while an empty payload has non-null data and length 0.
    // Rejected datagrams are passed over inside receive(), so they do not end the loop.
    for (io::DgramBuf b = receiver->receive(); b.data; b = receiver->receive())
      out.emplace_back(reinterpret_cast<const char*>(b.data), b.length);
    return out;
  }

  // Declared before the wrappers, which hold pointers to them, so the wrappers are destroyed
  // first.
  iotest::MemDgram wire, inbox;
  std::unique_ptr<crypto::TaggedDgram> sender, receiver;
};

INSTANTIATE_TEST_SUITE_P(Kinds, Tagged, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Tagged, GatheredPayloadsArriveInOrderWithTheirTag) {
  const std::string parts[] = {"a", "", "bcdefghijklmnopq", "rstuvwxyz0123456789!"};
  io::DgramBuf bufs[4];
  std::string whole;
  for (int i = 0; i < 4; i++) {
    bufs[i] =
        io::DgramBuf{uint32_t(parts[i].size()), reinterpret_cast<const uint8_t*>(parts[i].data())};
    whole += parts[i];
  }
  sender->send(4, bufs);
  send("second");
  ASSERT_EQ(wire.sent.size(), 2u);
  EXPECT_EQ(wire.sent[0].size(), 4 + whole.size() + GetParam().tagLen);
  EXPECT_EQ(wire.sent[0].substr(0, 4), std::string(4, '\0'));
  // The sequence field is big-endian, so the second datagram carries 0, 0, 0, 1.
  EXPECT_EQ(wire.sent[1].substr(0, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(sender->sendCounter(), 2u);
  for (const std::string& d : wire.sent) inbox.queue(d);
  EXPECT_EQ(receiveAll(), (std::vector<std::string>{whole, "second"}));
}

TEST_P(Tagged, ReplayedDatagramsAreDropped) {
  send("zero");
  const std::string first = lastWire();
  send("one");
  const std::string second = lastWire();
  inbox.queue(first);
  inbox.queue(first);
  inbox.queue(second);
  inbox.queue(first);
  inbox.queue(second);
  EXPECT_EQ(receiveAll(), (std::vector<std::string>{"zero", "one"}));
}

TEST_P(Tagged, TamperedDatagramsAreDroppedAtEveryByte) {
  send("payload of a datagram");
  const std::string good = lastWire();
  // Covers the sequence field, the payload and the tag in turn. Changing the first byte turns
  // number 0 into 0x01000000, which the window would take, so the tag has to reject it before the
  // window moves.
  for (size_t i = 0; i < good.size(); i++) {
    std::string bad = good;
    bad[i] ^= 0x01;
    inbox.queue(bad);
  }
  EXPECT_TRUE(receiveAll().empty());
  // Rejected datagrams leave no mark: the genuine one still gets through.
  inbox.queue(good);
  EXPECT_EQ(receiveAll(), std::vector<std::string>{"payload of a datagram"});
}

TEST_P(Tagged, TruncatedAndOversizeDatagramsAreDropped) {
  send("0123456789");
  const std::string good = lastWire();
  // Every proper prefix, from the empty datagram to one byte short; line by line this covers those
  // too short to hold a sequence number and a tag.
  for (size_t n = 0; n < good.size(); n++) inbox.queue(good.substr(0, n));
  // Padded to exactly 65536 bytes in total.
  inbox.queue(good + std::string(65536 - good.size(), 'x'));
  EXPECT_TRUE(receiveAll().empty());
}

TEST_P(Tagged, EmptyPayloadIsAccepted) {
  send("");
  EXPECT_EQ(lastWire().size(), 4 + GetParam().tagLen);
  inbox.queue(lastWire());
  EXPECT_EQ(receiveAll(), std::vector<std::string>{""});
}

TEST_P(Tagged, OutgoingKeySetMidStreamContinuesInStep) {
  for (int i = 0; i < 5; i++) send("early");
  // Re-keyed now, the next datagram is number 5 under the new counter, as
  // the receiver computes from the sequence field.
  setKey(*sender, GetParam(), 0x33, crypto::TaggedDgram::DIR_OUT);
  // The receiver has seen none of the five early datagrams, so it must work out number 5 from the
  // field alone.
  setKey(*receiver, GetParam(), 0x33, crypto::TaggedDgram::DIR_IN);
  send("late");
  EXPECT_EQ(lastWire().substr(0, 4), std::string("\0\0\0\5", 4));
  inbox.queue(lastWire());
  EXPECT_EQ(receiveAll(), std::vector<std::string>{"late"});
}

TEST_P(Tagged, SizesAndBudgetLeaveRoomForSequenceAndTag) {
  // With a 16-byte tag the overhead is 20, so a safe size of 1200 becomes 1180, and raising the
  // maximum to 1000 asks the inner channel for 1020.
  const int32_t overhead = 4 + int32_t(GetParam().tagLen);
  wire.safeSize = 1200;
  wire.maxSize = 1500;
  wire.budget = 12000;
  EXPECT_EQ(sender->safeDgramSize(), 1200 - overhead);
  EXPECT_EQ(sender->maxDgramSize(), 1500 - overhead);
  EXPECT_EQ(sender->byteBudget(), io::reduceByFraction(12000, 1200 - overhead, overhead));
  sender->raiseMaxDgramSize(1000, 0);
  EXPECT_EQ(wire.raisedTo, 1000 + overhead);
  wire.safeSize = 10;
  // 10 is less than the overhead, and the result stops at 0 instead of going negative.
  EXPECT_EQ(sender->safeDgramSize(), 0);
  wire.budget = io::Dgram::kNoBudgetLimit;
  // The no-limit value is passed through as it is, not scaled like a real budget.
  EXPECT_EQ(sender->byteBudget(), io::Dgram::kNoBudgetLimit);
}

TEST_P(Tagged, HandlerHearsThroughTheWrapper) {
  iotest::CollectingHandler h;
  receiver->setHandler(&h);
  EXPECT_NE(inbox.handler(), nullptr);
  send("ping");
  inbox.queue(lastWire());
  // Seven bytes cannot hold a sequence number and a tag, so the handler hears just the genuine
  // datagram.
  inbox.queue("garbage");
  inbox.notify();
  EXPECT_EQ(h.got, std::vector<std::string>{"ping"});
  receiver->setHandler(nullptr);
  EXPECT_EQ(inbox.handler(), nullptr);
}

// Sealed with Python's hmac and the cryptography package's AESGCM.
TEST(TaggedDgram, KnownAnswers) {
  iotest::MemDgram wire;
  crypto::HmacShaDgram h(&wire, 256);
  std::vector<uint8_t> counter(16, 0);
  counter[0] = counter[1] = 0xff;  // the second datagram carries into byte 2
  h.setKey(pattern(64, 0), counter, crypto::TaggedDgram::DIR_OUT);
  h.sendBytes("hello", 5);
  h.sendBytes("world!", 6);

  crypto::AesGcmDgram g(&wire);
  std::vector<uint8_t> iv(12, 0);
  iv[0] = iv[1] = 0xff;
  iv[11] = 0x80;
  g.setKey(pattern(16, 0), iv, crypto::TaggedDgram::DIR_OUT);
  g.sendBytes("hello", 5);
  g.sendBytes("world!", 6);

  // The first eight digits are the sequence number, which starts at 0 again for the second
  // wrapper. HMAC leaves the payload readable (68656c6c6f is "hello") before its 16-byte tag,
  // while AES-GCM encrypts it.
  const char* want[] = {
      "0000000068656c6c6fbd9c3207a5caa22e4888dde7827bd746",
      "00000001776f726c6421863c475406897f5fde3b97da6250b8dd",
      "00000000b0ee003a0b63c5d2a485d389a747f72095cfc1754e",
      "000000013c84b47bbfb0d87f13e7eda0310800608cecde07dc80",
  };
  ASSERT_EQ(wire.sent.size(), 4u);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(wire.sent[i].data()), wire.sent[i].size()),
              want[i]);
}

TEST(TaggedDgram, GcmGivesTheSameBytesHoweverThePayloadIsSplit) {
  const std::vector<uint8_t> payload = pattern(100, 7);
  // Each split adds up to 100 bytes. The cuts fall just before, on and after the 16-byte AES block
  // boundary, and include empty pieces.
  const std::vector<std::vector<uint32_t>> splits = {
      {100},       {1, 99},           {15, 85}, {16, 84}, {17, 83}, {3, 5, 7, 11, 13, 17, 19, 25},
      {0, 100, 0}, {31, 1, 1, 1, 66}, {48, 52},
  };
  std::string reference;
  for (const auto& split : splits) {
    iotest::MemDgram wire;
    // A new wrapper for each split starts again at number 0 with the same key and IV, without
    // which the outputs could not be equal.
    crypto::AesGcmDgram g(&wire);
    g.setKey(pattern(16, 0), pattern(12, 0), crypto::TaggedDgram::DIR_OUT);
    std::vector<io::DgramBuf> bufs;
    uint32_t at = 0;
    for (uint32_t n : split) {
      bufs.push_back(io::DgramBuf{n, payload.data() + at});
      at += n;
    }
    g.send(int(bufs.size()), bufs.data());
    if (reference.empty()) reference = wire.sent[0];
    EXPECT_EQ(wire.sent[0], reference) << split.size();
  }
}

TEST(TaggedDgramDeathTest, UnkeyedDirectionIsAFailedCheck) {
  iotest::MemDgram wire;
  crypto::AesGcmDgram g(&wire);
  EXPECT_DEATH(g.sendBytes("x", 1), "keySet");
  crypto::HmacShaDgram h(&wire, 256);
  // 32 bytes is the SHA-256 digest length, but the key must fill the 64-byte block.
  EXPECT_DEATH(h.setKey(pattern(32, 0), pattern(16, 0), crypto::TaggedDgram::DIR_OUT),
               "correctKeyLen");
}

}  // namespace
