/*
 * Checks the growable memory stream from both ends: bytes go in through the typed writers and are
 * compared either raw, through contents(), or by reading them back with a MemInStream. The later
 * tests cover how the block grows, how a maximum size refuses an item, and how the block leaves
 * the stream through release, releaseString and releaseInto. After a hand-over the same stream is
 * used again, so those tests depend on the order of their calls. The secure test looks at the
 * memory flags of the pages themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MappedPages.h"
#include "plat/SecureHeap.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace rdr {
namespace {

// Copies by length and not up to a NUL, so binary output with zero bytes in it can be compared
// whole.
std::string contents(const MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

TEST(MemOutStreamTest, TypedWritesAreBigEndianAndRoundTrip) {
  MemOutStream out(0);
  out.writeU8(0x81);
  out.writeU16(0x0203);
  out.writeU32(0x04050607);
  out.writeU64(0x08090a0b0c0d0e0fULL);
  out.writeS32(-2);
  out.writeString("abc");
  out.writeString("abcdef", 2);
  out.writeString8("xy");
  // The explicit length is needed because the literal holds NULs. It adds up as 1+2+4+8 = 15 bytes
  // of unsigned values, 4 for -2, 4+3 for "abc" with its 32-bit length, 4+2 for the cut "ab", and
  // 1+2 for the string with an 8-bit length.
  EXPECT_EQ(std::string("\x81\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                        "\xff\xff\xff\xfe"
                        "\0\0\0\x03"
                        "abc"
                        "\0\0\0\x02"
                        "ab"
                        "\x02xy",
                        15 + 4 + 7 + 6 + 3),
            contents(out));
  MemInStream in(out.data(), out.length());
  EXPECT_EQ(0x81, in.readU8());
  EXPECT_EQ(0x0203, in.readU16());
  EXPECT_EQ(0x04050607u, in.readU32());
  EXPECT_EQ(0x08090a0b0c0d0e0fULL, in.readU64());
  EXPECT_EQ(-2, in.readS32());
  EXPECT_STREQ("abc", in.readString(10).c_str());
  EXPECT_STREQ("ab", in.readString(10).c_str());
  EXPECT_STREQ("xy", in.readString8().c_str());
}

TEST(MemOutStreamTest, WriteString8CutsAt255) {
  MemOutStream out;
  std::string text(300, 't');
  out.writeString8(text.c_str());
  // One length byte plus the 255 characters that it can describe; the other 45 of the 300 are
  // dropped.
  EXPECT_EQ(256, out.length());
  EXPECT_EQ(255, out.data()[0]);
}

TEST(MemOutStreamTest, GrowsByAtLeastDoubling) {
  MemOutStream out(4);
  std::string data(1000, 'd');
  for (char c : data) out.writeU8(static_cast<uint8_t>(c));
  EXPECT_EQ(data, contents(out));
  out.writeBytes(data.data(), 1000);
  EXPECT_EQ(2000, out.length());
  // With no maximum passed to the constructor, space() reports the largest int32_t and not what is
  // left in the present block.
  EXPECT_EQ(INT32_MAX, out.space());
}

TEST(MemOutStreamTest, MaximumRefusesTheWholeItem) {
  MemOutStream out(4, 10);
  out.writeBytes("0123456789", 10);
  // The tenth byte still fits: the maximum is inclusive, and the stream refuses from the eleventh
  // on.
  EXPECT_EQ(0, out.space());
  try {
    out.writeU8('x');
    FAIL();
  } catch (const OutStreamFull& e) {
    EXPECT_STREQ("OutStream full", e.msg());
    EXPECT_STREQ("OutStreamFull", e.type());
  }
  MemOutStream other(4, 10);
  other.writeBytes("01234567", 8);
  // Two bytes are still free here, but 8 + 4 = 12 exceeds 10, so the item is refused as a whole
  // and not split.
  EXPECT_THROW(other.writeU32(1), OutStreamFull);
  EXPECT_EQ(8, other.length());  // nothing of the item was written
  EXPECT_THROW(other.writeBytes("abc", 3), OutStreamFull);
  EXPECT_EQ(8, other.length());
}

TEST(MemOutStreamTest, TerminateGoesPastTheMaximumOnce) {
  MemOutStream out(4, 10);
  out.writeBytes("0123456789", 10);
  // The NUL becomes byte 11 and is counted in length(), while maxSize() stays 10 and ordinary
  // writes go on failing.
  out.terminate();
  EXPECT_EQ(11, out.length());
  EXPECT_EQ(0, out.data()[10]);
  out.terminate();  // already ends with a NUL
  EXPECT_EQ(11, out.length());
  EXPECT_EQ(10, out.maxSize());
  EXPECT_THROW(out.writeU8(1), OutStreamFull);
}

TEST(MemOutStreamTest, ReleaseHandsOverTheBlock) {
  MemOutStream out;
  out.writeBytes("hello", 5);
  plat::String text;
  // The target holds a value beforehand, so the test also covers replacing an old string.
  text = plat::String("old");
  out.releaseString(text);
  EXPECT_STREQ("hello", text.c_str());
  EXPECT_EQ(0, out.length());
  out.writeBytes("again", 5);  // a released stream starts over
  uint8_t* block = out.release();
  EXPECT_EQ(0, std::memcmp(block, "again", 5));
  delete[] block;
  // Nothing was written since the last release, so there is no block to hand over and nothing to
  // delete.
  EXPECT_EQ(nullptr, out.release());
}

TEST(MemOutStreamTest, ReleaseIntoWipesASecureBuffer) {
  plat::MBuf buf;
  buf.setSecure(true);
  buf.assign(6, reinterpret_cast<const uint8_t*>("secret"));
  MemOutStream out;
  out.writeBytes("data", 4);
  EXPECT_EQ(4, out.releaseInto(buf));
  EXPECT_EQ(4, buf.size());
  EXPECT_EQ(0, std::memcmp(buf.data(), "data", 4));
  EXPECT_EQ(0, out.length());
}

// A stream made secure keeps its block out of core files: what it held moves
// there, and so does every block it grows into and hands on.
TEST(MemOutStreamTest, ASecureStreamKeepsItsBlockInTheSecureHeap) {
  MemOutStream out(16);
  out.writeBytes("key:", 4);
  EXPECT_FALSE(plat::test::hasVmFlag(out.data(), "dd"));
  out.setSecure(true);
  EXPECT_TRUE(plat::test::hasVmFlag(out.data(), "dd")) << plat::test::vmFlagsOf(out.data());
  std::string want = "key:";
  // The pieces come to 23890 bytes, 23894 with "key:", so the 16-byte block has to be replaced on
  // the way. Checking the flag at the first and the last byte covers both ends of a block that
  // spans several pages.
  for (int i = 0; i < 5000; i++) {
    const std::string piece = std::to_string(i) + ",";
    out.writeBytes(piece.data(), static_cast<int32_t>(piece.size()));
    want += piece;
  }
  EXPECT_TRUE(plat::test::hasVmFlag(out.data(), "dd"));
  EXPECT_TRUE(plat::test::hasVmFlag(out.data() + out.length() - 1, "dd"));
  ASSERT_EQ(static_cast<int32_t>(want.size()), out.length());
  EXPECT_EQ(0, std::memcmp(out.data(), want.data(), want.size()));

  // This buffer is not made secure beforehand; it takes that property over together with the
  // block.
  plat::MBuf buf;
  EXPECT_EQ(out.length(), out.releaseInto(buf));
  EXPECT_TRUE(buf.secure());
  EXPECT_TRUE(plat::test::hasVmFlag(buf.data(), "dd"));
  EXPECT_EQ(0, std::memcmp(buf.data(), want.data(), want.size()));

  // The plain hand-overs get a copy of their own to delete.
  out.writeBytes("text", 4);
  EXPECT_TRUE(plat::test::hasVmFlag(out.data(), "dd"));
  plat::String text;
  out.releaseString(text);
  EXPECT_STREQ("text", text.c_str());
  EXPECT_FALSE(plat::secureHeap::holds(text.c_str()));
  out.writeBytes("raw", 3);
  uint8_t* block = out.release();
  EXPECT_FALSE(plat::secureHeap::holds(block));
  EXPECT_EQ(0, std::memcmp(block, "raw", 3));
  delete[] block;
}

TEST(MemOutStreamTest, ReserveBytesAndPatch) {
  MemOutStream out(2);
  out.writeU8(1);
  // An offset is kept and not a pointer, because the writes that follow outgrow the initial 2
  // bytes and may move the block. The base pointer is fetched after the last write for the same
  // reason.
  int32_t mark = out.length();
  out.reserveBytes(4);
  out.writeU8(9);
  // Fill in the reserved length after the fact.
  uint8_t* base = const_cast<uint8_t*>(out.data());
  base[mark] = 0;
  base[mark + 1] = 0;
  base[mark + 2] = 0;
  base[mark + 3] = 1;
  EXPECT_EQ(std::string("\x01\0\0\0\x01\x09", 6), contents(out));
}

}  // namespace
}  // namespace rdr
