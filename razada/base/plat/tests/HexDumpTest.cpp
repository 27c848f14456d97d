/*
 * Pins the exact text plat::hexDump writes to stderr, caught by gtest's capture: sixteen bytes a
 * line in groups of four, then the characters, with a dot for unprintable ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/HexDump.h"

namespace {

std::string dump(const void* data, int32_t n, const char* first = nullptr,
                 const char* line = nullptr) {
  testing::internal::CaptureStderr();
  plat::hexDump(data, n, first, line);
  return testing::internal::GetCapturedStderr();
}

TEST(HexDumpTest, TwentyBytesMakeTwoAlignedLines) {
  const char* text = "0123456789abcdef\x01\x7f AZ";
  // The text has 21 characters, so Z lies past the count and must not appear.
  std::string out = dump(text, 20);
  EXPECT_EQ(
      "0000 30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66  0123456789abcdef\n"
      "0010 01 7f 20 41                                         .. A\n",
      out);
}

TEST(HexDumpTest, PrefixesReplaceOffsets) {
  uint8_t bytes[17] = {};
  // The 17th byte stands alone on the second line, where padding must keep the text column in
  // place.
  bytes[16] = 0xff;
  std::string out = dump(bytes, 17, " <-- ", "     ");
  std::string line1 = " <-- 00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  ................\n";
  std::string line2 = "     ff                                                  .\n";
  EXPECT_EQ(line1 + line2, out);
}

TEST(HexDumpTest, EmptyBufferWritesNothing) {
  plat::MBuf empty;
  testing::internal::CaptureStderr();
  plat::hexDump(empty);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
