/*
 * Checks the conversions between bytes and hex digits in both directions. The tests also fix what
 * a refused input leaves behind: hexToBin keeps the old contents of its output, while hexToBytes
 * keeps the pairs it stored before the bad one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/Assert.h"
#include "plat/BinToHex.h"
#include "plat/HexToBin.h"

namespace {

using plat::MBuf;

TEST(HexTest, BinToHexIsLowerCase) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_STREQ("00abff", plat::binToHex(3, bytes).c_str());
  EXPECT_STREQ("", plat::binToHex(0, bytes).c_str());
}

TEST(HexTest, HexDigitRange) {
  EXPECT_EQ('0', plat::hexDigit(0));
  EXPECT_EQ('9', plat::hexDigit(9));
  EXPECT_EQ('a', plat::hexDigit(10));
  EXPECT_EQ('f', plat::hexDigit(15));
  // The nearest values outside each end of the range.
  for (int bad : {-1, 16}) {
    try {
      plat::hexDigit(bad);
      FAIL() << bad;
    } catch (const plat::AssertionFail& e) {
      EXPECT_STREQ("i >= 0 && i <= 15", e.expr());
      EXPECT_NE(nullptr, std::strstr(e.file(), "razada/base/plat/BinToHex"));
    }
  }
}

TEST(HexTest, AddHexDigit) {
  // Starting from 1 shows that each digit shifts the old value up by four bits: 0x1, 0x1a, 0x1af,
  // 0x1af0. A refused character must leave it alone.
  uint32_t acc = 1;
  EXPECT_TRUE(plat::addHexDigit('a', acc));
  EXPECT_TRUE(plat::addHexDigit('F', acc));
  EXPECT_TRUE(plat::addHexDigit('0', acc));
  EXPECT_EQ(0x1AF0u, acc);
  EXPECT_FALSE(plat::addHexDigit('g', acc));
  EXPECT_FALSE(plat::addHexDigit(' ', acc));
  EXPECT_EQ(0x1AF0u, acc);
}

TEST(HexTest, HexToBinCases) {
  struct {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"0aFF", true, std::string("\x0a\xff", 2)},
      {"", true, ""},
      {"0aF", false, ""},
      {"zz", false, ""},
      {"0a0g", false, ""},
      {"00", true, std::string(1, '\0')},
      // differential: python3 binascii.hexlify(b"Hello\x80")
      {"48656c6c6f80", true, "Hello\x80"},
  };
  for (auto& c : cases) {
    MBuf out;
    // The old contents tell the outcomes apart: a refused text must leave ab, while an accepted
    // one replaces it, even the empty text with its zero bytes.
    out.assign(2, reinterpret_cast<const uint8_t*>("ab"));
    EXPECT_EQ(c.ok, plat::hexToBin(c.text, out)) << c.text;
    std::string got(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_EQ(c.ok ? c.bytes : std::string("ab"), got) << c.text;
  }
}

TEST(HexTest, HexToBinKeepsSecureFlag) {
  MBuf out;
  out.setSecure(true);
  ASSERT_TRUE(plat::hexToBin("0102", out));
  EXPECT_TRUE(out.secure());
  EXPECT_EQ(2, out.size());
}

TEST(HexTest, HexToBytesStopsAtBadPair) {
  // The filler shows which bytes were written: 01 is stored, then zz stops the work before the
  // second byte.
  uint8_t bytes[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(plat::hexToBytes("01zz03", 3, bytes));
  EXPECT_EQ(0x01, bytes[0]);
  EXPECT_EQ(0xEE, bytes[1]);
  EXPECT_TRUE(plat::hexToBytes("0102", 0, bytes));
  EXPECT_TRUE(plat::hexToBytes("a0B1ccdd", 3, bytes));  // only the first six digits count
  EXPECT_EQ(0xcc, bytes[2]);
  EXPECT_FALSE(plat::hexToBytes("0102", 3, bytes));  // text ends first
}

TEST(HexTest, HexToBinOrThrow) {
  MBuf b = plat::hexToBinOrThrow("cafe");
  EXPECT_EQ(2, b.size());
  EXPECT_EQ(0xfe, b[1]);
  try {
    // Three digits leave half a byte over.
    plat::hexToBinOrThrow("caf");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Bad hex string", e.msg());
  }
}

}  // namespace
