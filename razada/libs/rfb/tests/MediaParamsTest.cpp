#include <gtest/gtest.h>

#include "rfb/MediaParams.h"
#include "rfb/PixelFormat.h"

namespace rfb {
namespace {

TEST(MediaParamsTest, IntListsParseWholeSignedNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<int32_t> numbers;
  } cases[] = {
      {"", true, {}},
      {"16,21", true, {16, 21}},
      {"-315,0,2147483647,-2147483648", true, {-315, 0, INT32_MAX, INT32_MIN}},
      {"16,x", false, {}},
      {"16,", false, {}},
      {",16", false, {}},
      {"16 ,21", false, {}},
      {"+16", false, {}},
      {"2147483648", false, {}},
      {"-2147483649", false, {}},
      {"1,,2", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out = {99};
    EXPECT_EQ(parseIntList(c.text, out), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(out, c.numbers) << c.text;
  }
}

TEST(MediaParamsTest, IntListTextRoundTrips) {
  const int32_t n[] = {16, -315, 0, INT32_MIN};
  EXPECT_EQ(intListText(4, n), "16,-315,0,-2147483648");
  EXPECT_EQ(intListText(0, nullptr), "");
  std::vector<int32_t> back;
  ASSERT_TRUE(parseIntList(intListText(4, n), back));
  EXPECT_EQ(back, std::vector<int32_t>(n, n + 4));
}

TEST(MediaParamsTest, SizesAreTwoUnsignedNumbersBelow2To31) {
  struct Case {
    const char* text;
    bool ok;
    int32_t w, h;
  } cases[] = {
      {"1920,1080", true, 1920, 1080},
      {"0,0", true, 0, 0},
      {"2147483647,1", true, INT32_MAX, 1},
      {"2147483648,1", false, 0, 0},
      {"1920,1080,1", false, 0, 0},
      {"-1,5", false, 0, 0},
      {"+1,5", false, 0, 0},
      {"1920", false, 0, 0},
      {"1920,", false, 0, 0},
      {",1080", false, 0, 0},
      {"19x20,1080", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    plat::Point size(-7, -7);
    EXPECT_EQ(parseSize(c.text, size), c.ok) << c.text;
    EXPECT_EQ(size, c.ok ? plat::Point(c.w, c.h) : plat::Point(-7, -7)) << c.text;
  }
}

TEST(MediaParamsTest, PixelFormatTextsParse) {
  PixelFormat pf;
  ASSERT_TRUE(parsePixelFormatText("24/32,le,255,16,255,8,255,0", pf));
  EXPECT_TRUE(pf.equal(PixelFormat::rgb888()));

  ASSERT_TRUE(parsePixelFormatText("16/16,be,31,11,63,5,31,0", pf));
  EXPECT_EQ(pf.bpp, 16);
  EXPECT_EQ(pf.depth, 16);
  EXPECT_TRUE(pf.bigEndian);
  EXPECT_TRUE(pf.trueColour);
  EXPECT_EQ(pf.redMax, 31);
  EXPECT_EQ(pf.redShift, 11);
  EXPECT_EQ(pf.greenMax, 63);
  EXPECT_EQ(pf.greenShift, 5);
  EXPECT_EQ(pf.blueMax, 31);
  EXPECT_EQ(pf.blueShift, 0);
  EXPECT_EQ(pf.alphaMax, 0);

  ASSERT_TRUE(parsePixelFormatText("8/8,le,pal", pf));
  EXPECT_FALSE(pf.trueColour);
  EXPECT_EQ(pf.bpp, 8);
  EXPECT_EQ(pf.redMax, 0);

  ASSERT_TRUE(parsePixelFormatText("32/32,le,255,16,255,8,255,0,255,24", pf));
  EXPECT_EQ(pf.alphaMax, 255);
  EXPECT_EQ(pf.alphaShift, 24);

  // The depth is not checked against the maxima.
  ASSERT_TRUE(parsePixelFormatText("3/8,le,255,0,255,0,255,0", pf));
  EXPECT_EQ(pf.depth, 3);
}

TEST(MediaParamsTest, BadPixelFormatTextsAreRefusedAndLeaveTheFormat) {
  const char* bad[] = {
      "24/32,le,255,16,255,8,255,0,0",  // a single trailing field
      "24/32,le,255,16,255,8,255",
      "24/32,xe,255,16,255,8,255,0",
      "24/32,LE,255,16,255,8,255,0",
      "24/32,le",
      "24/32",
      "24,32,le,255,16,255,8,255,0",
      "256/32,le,255,16,255,8,255,0",
      "24/256,le,255,16,255,8,255,0",
      "24/32,le,65536,16,255,8,255,0",
      "24/32,le,255,256,255,8,255,0",
      "24/32,le,-1,16,255,8,255,0",
      "+24/32,le,255,16,255,8,255,0",
      "8/8,le,pal,1",
      "8/8,le,pa",
      "24/32,le,255,16,255,8,255,0,255,24,1",
      "24/32,le,255,16,255,8,255,0,",
      "",
  };
  for (const char* text : bad) {
    PixelFormat pf = PixelFormat::rgb565();
    EXPECT_FALSE(parsePixelFormatText(text, pf)) << text;
    EXPECT_TRUE(pf.equal(PixelFormat::rgb565())) << text;
  }
}

TEST(MediaParamsTest, PixelFormatTextsAreWrittenAndReadBack) {
  EXPECT_EQ(pixelFormatText(PixelFormat::rgb888()), "24/32,le,255,16,255,8,255,0");
  PixelFormat pal = PixelFormat::pal8();
  EXPECT_EQ(pixelFormatText(pal), "8/8,le,pal");
  pal.redMax = 7;  // a colour map's maxima are not written
  EXPECT_EQ(pixelFormatText(pal), "8/8,le,pal");
  PixelFormat big = PixelFormat::rgb565();
  big.bigEndian = true;
  EXPECT_EQ(pixelFormatText(big), "16/16,be,31,11,63,5,31,0");

  for (const PixelFormat* f : {&PixelFormat::rgb888(), &PixelFormat::rgb565(),
                               &PixelFormat::argb8888(), &PixelFormat::rgb111()}) {
    std::string text = pixelFormatText(*f);
    EXPECT_LE(text.size(), 127u);
    PixelFormat back;
    ASSERT_TRUE(parsePixelFormatText(text, back)) << text;
    EXPECT_TRUE(back.equal(*f)) << text;
  }
}

}  // namespace
}  // namespace rfb
