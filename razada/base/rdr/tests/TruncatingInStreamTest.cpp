/*
 * Checks a stream that shows a limited number of bytes of another one and reports the end of the
 * message there, although the stream below has more. One test reads over a source that blocks
 * before its refills, to show that a rewind loses and repeats nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "TrickleInStream.h"
#include "rdr/MemInStream.h"
#include "rdr/TruncatingInStream.h"

namespace rdr {
namespace {

TEST(TruncatingInStreamTest, ShowsOnlyTheAnnouncedBytes) {
  std::string data = "abcdefgh";
  MemInStream under(data.data(), int32_t(data.size()));
  TruncatingInStream t;
  t.arm(&under, 5);
  EXPECT_EQ(t.readU8(), 'a');
  EXPECT_EQ(t.readU32(), 0x62636465u);
  EXPECT_EQ(t.pos(), 5);
  EXPECT_TRUE(t.atEnd());
  EXPECT_THROW(t.readU8(), EndOfMsg);
  t.setCheckpoint();
  // The underlying stream goes on right after the announced bytes.
  EXPECT_EQ(under.readU8(), 'f');
}

TEST(TruncatingInStreamTest, ItemStraddlingTheEndIsEndOfMessage) {
  std::string data = "abcdefgh";
  MemInStream under(data.data(), int32_t(data.size()));
  TruncatingInStream t;
  t.arm(&under, 3);
  t.readU8();
  // Two of the three bytes are left and four are asked for.
  EXPECT_THROW(t.readU32(), EndOfMsg);
}

TEST(TruncatingInStreamTest, RewindReturnsToTheCheckpointAcrossRefills) {
  std::string data = "0123456789";
  TrickleOptions opt;
  opt.chunk = 1;
  opt.blockBeforeRefill = true;
  TrickleInStream under(data, opt);
  TruncatingInStream t;
  t.arm(&under, 8);
  std::string got;
  // Reads in pairs; a would-block goes back to the last pair.
  while (got.size() < 8) {
    try {
      // A block between the two reads leaves one byte consumed, so each try first returns to the
      // checkpoint. The pair is added to the text after both reads succeed, which keeps a retry
      // from adding a byte twice.
      t.resync();
      char a = char(t.readU8());
      char b = char(t.readU8());
      got += a;
      got += b;
      t.setCheckpoint();
    } catch (const BlockException&) {
    }
  }
  EXPECT_EQ(got, "01234567");
  EXPECT_EQ(t.pos(), 8);
  EXPECT_EQ(t.remaining(), 0u);
  EXPECT_EQ(under.pos(), 8);
}

}  // namespace
}  // namespace rdr
