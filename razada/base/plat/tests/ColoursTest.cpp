/*
 * Checks colour lookup by hex text and by name, first with the built-in values alone and then with
 * a system provider installed. The provider is asked first and the built-in tables fill in what it
 * does not know, with some names depending on its dark mode.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plat/Colours.h"

namespace {

using plat::Rgb;

// Splits 0xRRGGBB: 0xFFA500 gives 255, 165 and 0.
Rgb rgbOf(uint32_t v) { return Rgb{int32_t(v >> 16), int32_t((v >> 8) & 0xFF), int32_t(v & 0xFF)}; }

TEST(ColoursTest, HexForm) {
  Rgb c;
  EXPECT_TRUE(plat::parseHexColour("#00ff7F", c));
  EXPECT_EQ((Rgb{0, 255, 127}), c);
  EXPECT_FALSE(plat::parseHexColour("#00ff7", c));
  // A refused text sets the colour to black instead of leaving the earlier value.
  EXPECT_EQ((Rgb{0, 0, 0}), c);
  EXPECT_FALSE(plat::parseHexColour("#00ff7F0", c));
  EXPECT_FALSE(plat::parseHexColour("00ff7F", c));
  EXPECT_FALSE(plat::parseHexColour("#00fg7F", c));
  EXPECT_TRUE(plat::getBuiltinColour("#00ff7F", c));
  EXPECT_EQ((Rgb{0, 255, 127}), c);
  EXPECT_FALSE(plat::getBuiltinColour("#00ff7", c));
  EXPECT_FALSE(plat::getBuiltinColour(nullptr, c));
}

TEST(ColoursTest, BuiltinNamesAreExact) {
  Rgb c;
  EXPECT_TRUE(plat::getBuiltinColour("red", c));
  EXPECT_EQ(rgbOf(0xFF0000), c);
  EXPECT_FALSE(plat::getBuiltinColour("Red", c));
  EXPECT_FALSE(plat::getBuiltinColour(" red", c));
  EXPECT_TRUE(plat::getBuiltinColour("orange", c));
  EXPECT_EQ(rgbOf(0xFFA500), c);
  EXPECT_TRUE(plat::getBuiltinColour("statusGreen", c));
  EXPECT_EQ(rgbOf(0x048C00), c);
}

// Knows a single name and refuses others, so the tests see both the provider's answer and the
// fallback to the built-in values.
class FakeColors : public plat::SysColors {
 public:
  bool dark = false;
  bool getColour(const char* name, Rgb& out) override {
    if (std::strcmp(name, "disabledText") == 0) {
      out = Rgb{1, 2, 3};
      return true;
    }
    return false;
  }
  bool isDarkMode() override { return dark; }
};

// The provider stays for the process, so one test walks through the states.
TEST(ColoursTest, ProviderAndAppearance) {
  Rgb c;
  EXPECT_FALSE(plat::isDarkMode());
  EXPECT_TRUE(plat::getColour("contentBg", c));
  EXPECT_EQ(rgbOf(0xFFFFFF), c);
  EXPECT_EQ(rgbOf(0x808080), plat::getColourOr("disabledText", Rgb{}));
  EXPECT_EQ((Rgb{9, 9, 9}), plat::getColourOr("noSuchColour", Rgb{9, 9, 9}));
  EXPECT_EQ(rgbOf(0xFF0000), plat::getColourOrName("noSuchColour", "red"));
  // When neither name is known the result is black.
  EXPECT_EQ((Rgb{0, 0, 0}), plat::getColourOrName("noSuchColour", "norThis"));

  // Static, because the provider stays registered after this test has returned.
  static FakeColors provider;
  plat::setSysColors(&provider);
  EXPECT_EQ((Rgb{1, 2, 3}), plat::getColourOr("disabledText", Rgb{}));
  // The fallback name goes through the provider too; otherwise this would be the built-in grey.
  EXPECT_EQ((Rgb{1, 2, 3}), plat::getColourOrName("noSuchColour", "disabledText"));
  EXPECT_EQ(rgbOf(0xFFFFFF), plat::getColourOr("contentBg", Rgb{}));
  EXPECT_EQ(rgbOf(0xD1E8FF), plat::getColourOr("selectedBg", Rgb{}));

  // The mode is asked for at each lookup, so a change takes effect without registering again.
  provider.dark = true;
  EXPECT_TRUE(plat::isDarkMode());
  EXPECT_EQ(rgbOf(0x000000), plat::getColourOr("contentBg", Rgb{}));
  EXPECT_EQ(rgbOf(0x41648A), plat::getColourOr("selectedBg", Rgb{}));
  EXPECT_EQ(rgbOf(0xFFFFFF), plat::getColourOr("white", Rgb{}));

  provider.dark = false;
  EXPECT_EQ(rgbOf(0xFFFFFF), plat::getColourOr("contentBg", Rgb{}));

  FakeColors second;
  // The death test runs the call in a child process, so this process keeps its first provider.
  EXPECT_DEATH(plat::setSysColors(&second), "sysColorsImpl");
}

}  // namespace
