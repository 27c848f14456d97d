/*
 * Checks the hex text streams over in-memory streams: bytes written go down as two digits each,
 * and digits read come back up as bytes. The decode helper reads through a window smaller than its
 * longer inputs. The round trip joins both directions, so the writer must be flushed before its
 * digits are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "rdr/HexInStream.h"
#include "rdr/HexOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace rdr {
namespace {

std::string decode(const std::string& digits, int32_t n) {
  MemInStream under(digits.data(), static_cast<int32_t>(digits.size()));
  HexInStream in(under, 4);
  in.setRewindable(false);  // no checkpoints are set: consumed bytes may go
  std::string out;
  for (int32_t i = 0; i < n; i++) out.push_back(static_cast<char>(in.readU8()));
  return out;
}

TEST(HexInStream, DecodesEitherCase) {
  EXPECT_EQ(decode("0aFf", 2), "\x0a\xff");
  EXPECT_EQ(decode("48656C6c6f2c20776F726c6421", 13), "Hello, world!");
  try {
    decode("0g", 1);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid hex digit");
  }
  // Three digits make one byte and a half, so the second read meets the end of the input.
  EXPECT_THROW(decode("0a1", 2), EndOfStream);
}

TEST(HexOutStream, WritesLowerCaseDigits) {
  MemOutStream under;
  HexOutStream out(under);
  out.writeU8(0x0a);
  out.writeU8(0xff);
  // The digits stay in the hex stream until flush. Afterwards length() counts the 2 binary bytes,
  // not the 4 digits.
  EXPECT_EQ(under.length(), 0);
  out.flush();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(under.data()), under.length()), "0aff");
  EXPECT_EQ(out.length(), 2);
  EXPECT_EQ(out.bottomStream(), &under);
}

TEST(HexStreams, RoundTripThroughASmallWindow) {
  std::string data;
  // i * 7 alone repeats after 256 bytes. Adding i / 256 shifts each block, so swapped blocks show:
  // byte 0 is 0, byte 256 is 1.
  for (int i = 0; i < 70000; i++) data.push_back(static_cast<char>(i * 7 + i / 256));
  MemOutStream digits(16);
  HexOutStream out(digits, 64);
  out.writeBytes(data.data(), static_cast<int32_t>(data.size()));
  out.flush();
  ASSERT_EQ(digits.length(), 140000);
  MemInStream under(digits.data(), digits.length());
  HexInStream in(under, 100);
  in.setRewindable(false);
  std::string back(data.size(), '\0');
  in.copyBytes(back.data(), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, data);
}

TEST(HexOutStream, SpaceIsHalfTheUnderlyingSpace) {
  MemOutStream under(16, 100);
  HexOutStream out(under);
  EXPECT_EQ(out.space(), under.space() / 2);
}

}  // namespace
}  // namespace rdr
