#include <gtest/gtest.h>

#include "TestFonts.h"
#include "TestTree.h"
#include "mui/LabelledLayout.h"
#include "mui/MuCommonHeadless.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

using namespace mui;

TEST(MuCommonHeadlessTest, InsetsGrowTheFrameButNotTheElementsRectangle) {
  muitest::ListContainer parent(nullptr, "p");
  MuElement e(&parent, "e", nullptr);
  MuCommonHeadless peer(&e, Rect{2, 3, 4, 5});
  peer.setSize({100, 20});
  peer.setPosition({10, 30});
  EXPECT_EQ(peer.size(), (Size{100, 20}));
  EXPECT_EQ(peer.frame(), (Rect{8, 27, 8 + 106, 27 + 28}));
  EXPECT_EQ(peer.position(), (Point{10, 30}));
  // Moving keeps the size; sizing keeps the origin.
  peer.setPosition({0, 0});
  peer.setSize({50, 10});
  EXPECT_EQ(peer.frame(), (Rect{-2, -3, 54, 15}));
  // What it is told is what it answers.
  peer.setShown(false);
  peer.setEnabled(false);
  peer.setToolTip("tip");
  peer.setFocus();
  EXPECT_FALSE(peer.isShown());
  EXPECT_FALSE(peer.enabled());
  EXPECT_STREQ(peer.toolTip(), "tip");
  EXPECT_TRUE(peer.hasFocus());
  peer.setToolTip(nullptr);
  EXPECT_STREQ(peer.toolTip(), "");
}

TEST(MuCommonHeadlessTest, MeasuresASpaceInTheElementsStyle) {
  uitest::useTestFonts();
  ui::setDefaultFont("DejaVu Sans", 13);
  muitest::ListContainer parent(nullptr, "p");
  MuElement e(&parent, "e", nullptr);
  auto peer = std::make_unique<MuCommonHeadless>(&e);
  MuCommonHeadless* p = peer.get();
  e.setPeer(std::move(peer));
  ui::TextMeasure m;
  ui::AttrString space(" ", plat::Markup::Style(), nullptr);
  EXPECT_EQ(e.textHeight(100), m.heightForWidth(space, 100, 0));
  EXPECT_EQ(e.textWidth(20), m.widthForHeight(space, 20, 0));
  EXPECT_GT(e.textHeight(100), 0);
  // A bigger font in the parent's style makes a taller space.
  int32_t before = p->textHeight(100);
  parent.setFontSize(400);
  EXPECT_GT(p->textHeight(100), before);
}

namespace {

struct Wrap {
  int32_t natural;
  int32_t lineHeight;
};

int32_t wrapped(const void* c, int32_t width) {
  auto* w = static_cast<const Wrap*>(c);
  int32_t lines = width > 0 ? (w->natural + width - 1) / width : w->natural;
  return lines * w->lineHeight;
}

}  // namespace

TEST(LabelledLayoutTest, LabelAndControlShareTheWidthBySetting) {
  Wrap label{90, 15};
  struct Case {
    const char* name;
    int32_t w, labelSetting, controlSetting;
    bool hasLabel;
    LabelledRects want;
  } cases[] = {
      // natural label 90 + gap 6; the control's fitted 80 less its insets 2 + 2.
      {"natural and fitted", 300, 0, 0, true, {{0, 3, 90, 18}, {94, 0, 96 + 76 + 2, 21}}},
      {"the control takes the rest", 300, 0, -1, true, {{0, 3, 90, 18}, {94, 0, 96 + 204 + 2, 21}}},
      {"both weights share the free width",
       101,
       -1,
       -1,
       true,
       {{0, -12, 44, 33}, {48, 0, 50 + 50 + 2, 21}}},
      {"a fixed label", 300, 40, -1, true, {{0, -12, 34, 33}, {38, 0, 40 + 260 + 2, 21}}},
      // 96 + 76 > 120: the label gives way to 44 and wraps into three lines.
      {"too narrow: the label wraps",
       120,
       0,
       0,
       true,
       {{0, -12, 38, 33}, {42, 0, 44 + 76 + 2, 21}}},
      {"without a label the control fills", 120, 0, 0, false, {{0, 0, 0, 0}, {0, 0, 124, 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelledInput in;
    in.area = {c.w, 15};
    in.insets = {2, 3, 2, 3};
    in.hasLabel = c.hasLabel;
    in.labelSetting = c.labelSetting;
    in.controlSetting = c.controlSetting;
    in.gap = 6;
    in.labelNatural = label.natural;
    in.labelLineHeight = label.lineHeight;
    in.controlFitted = 80;
    in.wrappedHeight = wrapped;
    in.context = &label;
    LabelledRects got = layoutLabelled(in);
    EXPECT_EQ(got.label, c.want.label);
    EXPECT_EQ(got.control, c.want.control);
  }
}
