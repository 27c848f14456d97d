// The progress bar on the headless peers: the filled width, redraws only
// when it changes, the described percentage and the drawn pixels.
#include <gtest/gtest.h>

#include <memory>

#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/ProgressBar.h"

using namespace muimisc;

TEST(ProgressBar, FillsInProportionRedrawsOnlyWhenTheFillChangesAndDescribesAPercentage) {
  installHeadlessFactories();
  std::unique_ptr<mui::MuLayout> root(
      mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  auto* bar = static_cast<ProgressBarHeadless*>(ProgressBar::create(root.get(), "progress"));
  EXPECT_STREQ(bar->typeName(), "progressBar");
  EXPECT_EQ(bar->textHeight(0), 4);  // 8 units
  bar->setSize({200, 10});
  struct Step {
    uint16_t value;
    uint32_t filled;
    int redraws;
    const char* described;
  } steps[] = {
      {32767, 99, 1, "49%"},                            // 99.998 and 49.9992, truncated
      {32800, 100, 2, "50%"},  {32850, 100, 2, "50%"},  // the same width: no redraw
      {65535, 200, 3, "100%"}, {0, 0, 4, "0%"},
  };
  for (const Step& s : steps) {
    bar->setValue(s.value);
    EXPECT_EQ(bar->filled(), s.filled) << s.value;
    EXPECT_EQ(bar->redraws(), s.redraws) << s.value;
    EXPECT_STREQ(bar->describeItems().get(), s.described) << s.value;
  }
  // A resize keeps the value and fills anew.
  bar->setValue(32767);
  bar->setSize({400, 10});
  EXPECT_EQ(bar->value(), 32767);
  EXPECT_EQ(bar->filled(), 199u);
  ControlImage img = bar->render();
  EXPECT_EQ(img.pixel(198, 5), 0xff288cf4u);
  EXPECT_EQ(img.pixel(199, 5), 0xffd0d0d0u);
  // No size: nothing filled, an image of one pixel.
  bar->setSize({0, 0});
  EXPECT_EQ(bar->filled(), 0u);
  EXPECT_EQ(bar->render().width(), 1);
}
