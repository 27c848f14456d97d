/*
 * Pins down the generator and the stream built on it by fixed values, so a change in seeding, byte
 * order or the way the two generators are interleaved shows up. Streams with a fixed seed must
 * agree byte for byte, and streams without one must differ. The last test covers the limit on the
 * size of a single read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rdr/PseudoRandomStream.h"

namespace rdr {
namespace {

// The reference generator's published demonstration: seed 42, sequence 54.
TEST(Pcg32, MatchesTheReferenceOutputs) {
  Pcg32 g;
  // The second argument is the increment, which must be odd for this kind of generator; sequence
  // 54 gives 109.
  g.seed(42, (54 << 1) | 1);
  const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                               0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (uint32_t e : expected) EXPECT_EQ(g.next(), e);
}

std::vector<uint8_t> take(PseudoRandomStream& s, int n) {
  std::vector<uint8_t> out;
  for (int i = 0; i < n; i++) out.push_back(s.readU8());
  return out;
}

TEST(PseudoRandomStream, DeterministicStreamsAgree) {
  PseudoRandomStream a(42, true);
  PseudoRandomStream b(42, true);
  std::vector<uint8_t> first = take(a, 64);
  EXPECT_EQ(first, take(b, 64));
  // Generator A's first output, then B's, each little-endian.
  const std::vector<uint8_t> head = {0xee, 0x56, 0xb7, 0x21, 0xf9, 0xcc, 0xf1, 0x4d};
  // Read as little-endian words these are 0x21b756ee and 0x4df1ccf9.
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 8), head);
  PseudoRandomStream other(43, true);
  EXPECT_NE(take(other, 64), first);
  EXPECT_EQ(a.pos(), 64);
  EXPECT_FALSE(a.rewindable());
}

TEST(PseudoRandomStream, UniformValuesRepeatForAFixedSeed) {
  PseudoRandomStream s(42, true);
  std::vector<uint32_t> dice;
  for (int i = 0; i < 8; i++) dice.push_back(s.readUniformU32(6));
  EXPECT_EQ(dice, (std::vector<uint32_t>{3, 3, 5, 1, 3, 4, 5, 5}));
  std::vector<uint32_t> wide;
  // Continues the same stream, so these values depend on the eight draws before them.
  for (int i = 0; i < 4; i++) wide.push_back(s.readUniformU32(1000));
  EXPECT_EQ(wide, (std::vector<uint32_t>{592, 311, 354, 370}));
}

TEST(PseudoRandomStream, UnseededStreamsDiffer) {
  PseudoRandomStream a;
  PseudoRandomStream b;
  EXPECT_NE(take(a, 32), take(b, 32));
}

TEST(PseudoRandomStream, ItemsAboveEightBytesMustBeSplit) {
  PseudoRandomStream s(1, true);
  uint8_t buf[16];
  s.readBytes(buf, 8);
  try {
    s.readBytes(buf, 9);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "InStream overrun: buffer size exceeded");
  }
  // A straddling item drops the rest of the block and takes a fresh one.
  PseudoRandomStream t(1, true);
  t.readU8();
  t.readU64();
  // One byte plus eight: the bytes dropped in between are not counted in pos().
  EXPECT_EQ(t.pos(), 9);
}

}  // namespace
}  // namespace rdr
