/*
 * Checks which source ui::colour() takes a colour from: the fake provider, which knows only
 * "contentText", the "#RRGGBB" notation or the fixed tables. Names that none of them knows give an
 * empty optional.
 */
#include <gtest/gtest.h>

#include <optional>

#include "FakeSysColors.h"
#include "ui/Colour.h"

namespace {

using Rgb = plat::Rgb;

TEST(Colour, ThemeNamesComeFromTheProviderAndTheRestFromTheTables) {
  struct Case {
    const char* name;
    bool dark;
    std::optional<Rgb> expected;
  } cases[] = {
      {"contentText", false, Rgb{1, 2, 3}},     {"contentText", true, Rgb{4, 5, 6}},
      {"#FF8000", false, Rgb{255, 128, 0}},     {"#ff8000", true, Rgb{255, 128, 0}},
      {"helpBg", false, Rgb{0xFF, 0xFF, 0xD3}}, {"helpBg", true, Rgb{0x44, 0x33, 0x22}},
      {"statusRed", true, Rgb{0xC9, 0, 0}},     {"ContentText", false, std::nullopt},
      {"#12345", false, std::nullopt},          {"#12345g", false, std::nullopt},
      {"nosuch", false, std::nullopt},          {nullptr, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << (c.dark ? " dark" : ""));
    // Lives for one round and puts the light appearance back at its end. Its constructor also
    // installs the fake provider on first use.
    uitest::Appearance appearance(c.dark);
    std::optional<Rgb> got = ui::colour(c.name);
    // Ends the test on a mismatch, since the values below can be compared only if both sides have
    // one.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) EXPECT_EQ(*got, *c.expected);
  }
}

TEST(Colour, AFallbackServesWhenTheNameGivesNone) {
  uitest::Appearance appearance(true);
  EXPECT_EQ(*ui::colour("nosuch", "contentText"), (Rgb{4, 5, 6}));
  // The first name already gives a colour, so the fallback is not used.
  EXPECT_EQ(*ui::colour("#000001", "contentText"), (Rgb{0, 0, 1}));
  EXPECT_FALSE(ui::colour("nosuch", "neither"));
  EXPECT_TRUE(plat::isDarkMode());
}

TEST(Colour, ThemeNamesAreComparedExactly) {
  // Only the name counts here: the fake provider has no colour for "contentBg".
  EXPECT_TRUE(ui::isThemeColourName("contentBg"));
  EXPECT_TRUE(ui::isThemeColourName("linkText"));
  EXPECT_FALSE(ui::isThemeColourName("contentbg"));
  EXPECT_FALSE(ui::isThemeColourName("helpBg"));
  EXPECT_FALSE(ui::isThemeColourName(nullptr));
}

}  // namespace
