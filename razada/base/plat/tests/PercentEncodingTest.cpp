#include <gtest/gtest.h>

#include "plat/Exception.h"
#include "plat/PercentEncoding.h"

TEST(PercentEncoding, EncodesEverythingButUnreservedBytes) {
  EXPECT_STREQ(plat::percentEncode("a b&c/d\xC3\xA9").get(), "a%20b%26c%2Fd%C3%A9");
  EXPECT_STREQ(plat::percentEncode("AZaz09*-._").get(), "AZaz09*-._");
  EXPECT_STREQ(plat::percentEncode("+~%\x01").get(), "%2B%7E%25%01");
  EXPECT_STREQ(plat::percentEncode("").get(), "");
  EXPECT_TRUE(plat::percentEncode(nullptr).isNull());
  EXPECT_STREQ(plat::percentEncode("\xC3\xA9 x", false).get(), "\xC3\xA9%20x");
}

TEST(PercentEncoding, DecodesEitherCaseAndPlusOnlyWhenAsked) {
  EXPECT_STREQ(plat::percentDecode("a+b%2fc%2F", false).get(), "a+b/c/");
  EXPECT_STREQ(plat::percentDecode("a+b", true).get(), "a b");
  EXPECT_STREQ(plat::percentDecode("%C3%a9", false).get(), "\xC3\xA9");
  EXPECT_TRUE(plat::percentDecode(nullptr, true).isNull());
  // A decoded zero byte ends the text.
  EXPECT_STREQ(plat::percentDecode("ab%00cd", false).get(), "ab");
}

TEST(PercentEncoding, MalformedEscapesThrow) {
  for (const char* bad : {"%4", "abc%", "%zz", "%g1", "%1g", "x%%41"}) {
    try {
      plat::percentDecode(bad, false);
      ADD_FAILURE() << bad;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Bad percent encoding");
    }
  }
}

TEST(PercentEncoding, RoundTripsEveryByte) {
  char all[256];
  for (int i = 1; i < 256; i++) all[i - 1] = static_cast<char>(i);
  all[255] = '\0';
  plat::String enc = plat::percentEncode(all);
  EXPECT_STREQ(plat::percentDecode(enc.get(), true).get(), all);
}
