/*
 * Checks how SecNums reads and writes its wire form: a 16-bit big-endian count followed by that
 * many 16-bit big-endian numbers. bytesOf captures what write produces, so the tests can compare
 * it byte for byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plat/Exception.h"
#include "qvutil/SecNums.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using qvutil::SecNums;

std::vector<uint8_t> bytesOf(const SecNums& list) {
  rdr::MemOutStream out;
  list.write(out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

TEST(SecNums, ReadsEntriesInWireOrderAndConsumesExactly) {
  const uint8_t wire[] = {0x00, 0x02, 0x00, 0x10, 0x00, 0x05, 0xAA};
  rdr::MemInStream in(wire, sizeof wire);
  SecNums list;
  list.read(in);
  EXPECT_EQ(list, (SecNums{16, 5}));
  EXPECT_TRUE(list.contains(5));
  EXPECT_FALSE(list.contains(6));
  // Two count bytes and two entries make six; the trailing 0xAA stays in the stream.
  EXPECT_EQ(in.pos(), 6);
}

TEST(SecNums, EmptyListIsTwoZeroBytesBothWays) {
  const uint8_t wire[] = {0x00, 0x00};
  rdr::MemInStream in(wire, sizeof wire);
  SecNums list{7};
  list.read(in);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.contains(0));
  EXPECT_EQ(bytesOf(SecNums()), (std::vector<uint8_t>{0, 0}));
}

TEST(SecNums, ReadReplacesRatherThanAppends) {
  const uint8_t wire[] = {0x00, 0x01, 0x00, 0x02};
  rdr::MemInStream in(wire, sizeof wire);
  SecNums list{1, 5, 9};
  list.read(in);
  EXPECT_EQ(list, (SecNums{2}));
}

TEST(SecNums, DuplicatesAreKeptAndRemovedTogether) {
  const uint8_t wire[] = {0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02};
  rdr::MemInStream in(wire, sizeof wire);
  SecNums list;
  list.read(in);
  EXPECT_EQ(list, (SecNums{2, 1, 2}));
  list.remove(2);
  EXPECT_EQ(list, (SecNums{1}));
}

TEST(SecNums, WritesLowSixteenBitsOfLargeValues) {
  // 65541 is 0x10005, so only 5 reaches the wire, while 0x0602 fits and shows the high byte going
  // first.
  EXPECT_EQ(bytesOf(SecNums{65541, 0x0602}), (std::vector<uint8_t>{0, 2, 0, 5, 6, 2}));
}

TEST(SecNums, TruncatedListRaisesTheStreamError) {
  const uint8_t wire[] = {0x00, 0x03, 0x00, 0x02, 0x00};
  rdr::MemInStream in(wire, sizeof wire);
  SecNums list;
  EXPECT_THROW(list.read(in), rdr::EndOfStream);
  // The count promises three entries, but one and a half arrive. The complete one stays in the
  // list after the exception.
  EXPECT_EQ(list, (SecNums{2}));
}

TEST(SecNums, LargestWritableListAndOneMore) {
  SecNums list;
  for (int i = 0; i < 65535; i++) list.push_back(1);
  std::vector<uint8_t> bytes = bytesOf(list);
  ASSERT_EQ(bytes.size(), 2u + 2u * 65535u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  list.push_back(1);
  // A 16-bit count ends at 65535, so one more entry fails the assertion whose text is matched
  // here.
  EXPECT_DEATH(bytesOf(list), "size\\(\\) < 65536");
}

}  // namespace
