#include <gtest/gtest.h>

#include "plat/NumParse.h"
#include "plat/RectText.h"

TEST(RectText, ReadsBothForms) {
  rfb::Rect r;
  ASSERT_TRUE(plat::parseRect(r, "10x20 at 30,40"));
  EXPECT_EQ(r, rfb::Rect(30, 40, 40, 60));
  ASSERT_TRUE(plat::parseRect(r, "1,2 to 3,4"));
  EXPECT_EQ(r, rfb::Rect(1, 2, 3, 4));
  ASSERT_TRUE(plat::parseRect(r, "-5,-6 to -1,-2"));
  EXPECT_EQ(r, rfb::Rect(-5, -6, -1, -2));
  ASSERT_TRUE(plat::parseRect(r, "0x0 at -3,-4"));
  EXPECT_EQ(r, rfb::Rect(-3, -4, -3, -4));
}

TEST(RectText, RefusesOtherTextsAndLeavesTheRectangle) {
  const rfb::Rect before(7, 7, 8, 8);
  for (const char* bad :
       {"10x20", "10x20 at 30", "10x20 at", "10x20  at 30,40", "10x20 at 30,40 ", "10 x20 at 1,2",
        "1,2 to 3", "1,2  to 3,4", "1,2 to 3,4,5", "1,2 at 3,4", "10x20 to 1,2", "", "x",
        "1,2 to 3,4x", "2147483647x1 at 1,0", "1x1 at 2147483647,0", "1x-1 at 0,-2147483648"}) {
    rfb::Rect r = before;
    EXPECT_FALSE(plat::parseRect(r, bad)) << "'" << bad << "'";
    EXPECT_EQ(r, before) << bad;
  }
  rfb::Rect r = before;
  EXPECT_FALSE(plat::parseRect(r, nullptr));
}

TEST(RectText, CornersAtTheEdgesOfTheRange) {
  rfb::Rect r;
  ASSERT_TRUE(plat::parseRect(r, "2147483647x0 at 0,0"));
  EXPECT_EQ(r.br.x, 2147483647);
  ASSERT_TRUE(plat::parseRect(r, "-2147483648,0 to 2147483647,1"));
  EXPECT_EQ(r.tl.x, INT32_MIN);
}

TEST(RectText, Points) {
  plat::Point p;
  plat::parsePoint(p, "640x480");
  EXPECT_EQ(p, plat::Point(640, 480));
  plat::parsePoint(p, "-1,2");
  EXPECT_EQ(p, plat::Point(-1, 2));
  EXPECT_THROW(plat::parsePoint(p, "640"), plat::BadNum);
  EXPECT_THROW(plat::parsePoint(p, "640x"), plat::BadNum);
  EXPECT_THROW(plat::parsePoint(p, "640x480x2"), plat::BadNum);
  EXPECT_EQ(p, plat::Point(-1, 2));
  EXPECT_FALSE(plat::tryParsePoint(p, "a,b"));
  EXPECT_FALSE(plat::tryParsePoint(p, nullptr));
  EXPECT_TRUE(plat::tryParsePoint(p, "3,4"));
  EXPECT_EQ(p, plat::Point(3, 4));
}
