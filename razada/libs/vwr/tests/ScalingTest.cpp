#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "plat/Configuration.h"
#include "vwr/ConnParams.h"
#include "vwr/ScalingOptions.h"
#include "vwr/ScalingParams.h"

namespace vwr {
namespace {

constexpr const char* kInvalid = "Scaling options invalid - scaling set to 100%";

TEST(ScalingOptions, TextForms) {
  struct Case {
    const char* text;
    int desktopW, desktopH;
    ScalingOptions::Kind kind;
    int x, y;
    const char* canonical;
    bool logged;
  };
  using K = ScalingOptions::Kind;
  const Case cases[] = {
      {"FitAuto", 1, 1, K::kFitAuto, 100, 100, "FitAuto", false},
      {"fitautoaspect", 1, 1, K::kFitAutoAspect, 100, 100, "FitAutoAspect", false},
      {"FIT", 1, 1, K::kFit, 100, 100, "Fit", false},
      {"AspectFit", 1, 1, K::kAspectFit, 100, 100, "AspectFit", false},
      {"FitWidth", 1, 1, K::kFitWidth, 100, 100, "FitWidth", false},
      {"fitheight", 1, 1, K::kFitHeight, 100, 100, "FitHeight", false},
      {"50%", 1920, 1080, K::kPercent, 50, 50, "50%", false},
      {"100%", 1920, 1080, K::kPercent, 100, 100, "100%", false},
      {"100x50%", 1920, 1080, K::kPercent, 100, 50, "100x50%", false},
      {"80X80%", 1920, 1080, K::kPercent, 80, 80, "80%", false},
      {"800x600", 1920, 1080, K::kSize, 800, 600, "800x600", false},
      {"800x0", 1920, 1080, K::kSize, 800, 0, "800x0", false},
      {"abc%", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"0%", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"0x0", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"-5%", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"50", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"50%%", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"9999999999%", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"32768x600", 1, 1, K::kPercent, 100, 100, "100%", true},
      {"32767x600", 1, 1, K::kSize, 32767, 600, "32767x600", false},
      {"1000%", 3277, 100, K::kPercent, 100, 100, "100%", true},  // 32770 pixels wide
      {"1000%", 3276, 100, K::kPercent, 1000, 1000, "1000%", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.text << "\" on " << c.desktopW << "x" << c.desktopH);
    plat::test::LogCapture capture("ScalingOptions");
    ScalingOptions o;
    o.desktopWidth = c.desktopW;
    o.desktopHeight = c.desktopH;
    o.parse(c.text);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
    EXPECT_STREQ(o.toString().get(), c.canonical);
    auto texts = capture.textsFrom("ScalingOptions");
    EXPECT_EQ(texts.size(), c.logged ? 1u : 0u);
    if (!texts.empty()) {
      EXPECT_EQ(texts[0], kInvalid);
    }
  }
}

TEST(ScalingOptions, ALargerDesktopRechecksTheValue) {
  ScalingOptions o("400%");
  EXPECT_EQ(o.x, 400);
  o.setDesktopSize(8192, 1000);  // 32768 pixels wide
  EXPECT_STREQ(o.toString().get(), "100%");
}

TEST(ScalingOptions, ShownSizeInAClientArea) {
  struct Case {
    const char* text;
    int32_t dw, dh, cw, ch;
    plat::Point want;
  } cases[] = {
      {"FitAuto", 800, 600, 1280, 720, {800, 600}},
      {"FitAuto", 1920, 1080, 1280, 1200, {1280, 1080}},
      {"FitAutoAspect", 800, 600, 1280, 720, {800, 600}},
      {"FitAutoAspect", 1920, 1080, 1280, 1200, {1280, 720}},
      {"Fit", 800, 600, 1280, 720, {1280, 720}},
      {"AspectFit", 800, 600, 1280, 720, {960, 720}},
      {"AspectFit", 1000, 100, 500, 500, {500, 50}},
      {"FitWidth", 800, 600, 400, 10, {400, 300}},
      {"FitHeight", 800, 600, 10, 300, {400, 300}},
      {"50%", 800, 600, 1, 1, {400, 300}},
      {"150x50%", 800, 600, 1, 1, {1200, 300}},
      {"640x0", 800, 600, 1, 1, {640, 480}},
      {"0x300", 800, 600, 1, 1, {400, 300}},
      {"320x200", 800, 600, 1, 1, {320, 200}},
      // No client area yet, or a tiny one: never below one pixel.
      {"AspectFit", 800, 600, 0, 0, {1, 1}},
      {"FitWidth", 4000, 10, 1, 1, {1, 1}},
  };
  for (const Case& c : cases) {
    vwr::ScalingOptions o(c.text);
    o.setDesktopSize(c.dw, c.dh);
    EXPECT_EQ(o.shownSize(c.cw, c.ch), c.want)
        << c.text << " " << c.dw << "x" << c.dh << " in " << c.cw << "x" << c.ch;
  }
}

TEST(ScalingParams, MonitorsHaveTheirOwnEntries) {
  plat::Configuration config("Connection");
  registerConnParams(config);
  ScalingParams params(config);
  EXPECT_STREQ(params.getScaling(-1).get(), "FitAutoAspect");
  EXPECT_STREQ(params.getScaling(0).get(), "FitAutoAspect");

  ASSERT_TRUE(params.setScaling(-1, "75%", 20));
  ASSERT_TRUE(params.setScaling(0, "Fit", 20));
  ASSERT_TRUE(params.setScaling(3, "800x600", 20));
  ASSERT_TRUE(params.setScaling(0, "50%", 20));
  EXPECT_STREQ(config.getStringParam("Scaling")->get(), "75%");
  EXPECT_STREQ(config.getStringParam("ScalingMonitors")->get(), "0=50%,3=800x600");
  EXPECT_STREQ(params.getScaling(-1).get(), "75%");
  EXPECT_STREQ(params.getScaling(0).get(), "50%");
  EXPECT_STREQ(params.getScaling(3).get(), "800x600");
  EXPECT_STREQ(params.getScaling(1).get(), "75%");

  // Entries stored at a lower priority carry over into a higher one.
  ASSERT_TRUE(params.setScaling(1, "FitWidth", 30));
  EXPECT_STREQ(config.getStringParam("ScalingMonitors")->get(), "0=50%,1=FitWidth,3=800x600");
}

TEST(ScalingParams, MonitorListTextForm) {
  struct Case {
    const char* text;
    std::map<int, std::string> entries;
  };
  const Case cases[] = {
      {"", {}},
      {"0=50%", {{0, "50%"}}},
      {"2=Fit,10=800x600", {{2, "Fit"}, {10, "800x600"}}},
      {"x=1,1,=,3=ok,-1=all", {{-1, "all"}, {3, "ok"}}},  // unreadable entries ignored
      {"4=a\\,b\\=c\\\\", {{4, "a,b=c\\"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ScalingParams::parseMonitors(c.text);
    std::map<int, std::string> got;
    for (auto& [k, v] : parsed) got[k] = v.get();
    EXPECT_EQ(got, c.entries);
    EXPECT_EQ(ScalingParams::parseMonitors(ScalingParams::formatMonitors(parsed).get()).size(),
              parsed.size());
  }
}

}  // namespace
}  // namespace vwr
