// The big coloured button on the headless peers: its faces are built once
// per change of state, in named colours, at the display scale.
#include <gtest/gtest.h>

#include <memory>

#include "mui/MuButton.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/BigButton.h"
#include "muimisc/MuimiscFactories.h"
#include "rfb/PixelBuffer.h"
#include "ui/DisplayScale.h"

using namespace muimisc;

TEST(BigButton, FacesAreBuiltOncePerStateAtTheDisplayScaleAndNeverEmpty) {
  installHeadlessFactories();
  std::unique_ptr<mui::MuLayout> root(
      mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  int scaleBefore = ui::displayScale();
  ui::setDisplayScale(2);
  plat::Markup::Style style(0, 140, plat::Markup::Style::kBold);
  BigButton big(root.get(), "signInBtn", "Sign in", {200, 40}, style);
  const rfb::PixelBuffer* face = big.button()->imageSource(mui::MuButton::kImageNormal);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->width(), 400);
  EXPECT_EQ(face->height(), 80);
  EXPECT_EQ(big.button()->style().weight, plat::Markup::Style::kBold);
  EXPECT_STREQ(big.button()->style().colour.get(), "customBigBtnText");
  struct Step {
    bool enabled;
    int faces;
    const char* text;
  } steps[] = {{true, 1, "customBigBtnText"},
               {false, 2, "disabledText"},
               {false, 2, "disabledText"},
               {true, 3, "customBigBtnText"}};
  for (const Step& s : steps) {
    big.setEnabled(s.enabled);
    EXPECT_EQ(big.facesBuilt(), s.faces) << s.enabled;
    EXPECT_EQ(big.button()->isEnabled(), s.enabled);
    EXPECT_STREQ(big.button()->style().colour.get(), s.text);
  }
  // A caller's size below a point still makes a face of a point.
  BigButton tiny(root.get(), "tiny", "x", {0, -5}, style);
  face = tiny.button()->imageSource(mui::MuButton::kImageNormal);
  EXPECT_EQ(face->width(), 2);
  EXPECT_EQ(face->height(), 2);
  ui::setDisplayScale(scaleBefore);
}
