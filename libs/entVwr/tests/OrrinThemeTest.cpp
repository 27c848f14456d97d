// The windows' colour theme: the page hears `Theme`'s index at start and at
// every change, whoever changes it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HeadlessWindows.h"
#include "entVwr/CFeatureOrrinTheme.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "vwr/CFeatureMgr.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace {

using entVwr::CFeatureOrrinTheme;

std::vector<int32_t> sent(ztw::test::HeadlessWindows& w, int64_t window = 0) {
  std::vector<int32_t> out;
  for (const auto& [method, value] : w.received(window, CFeatureOrrinTheme::kChannel)) {
    EXPECT_EQ(method, "updateTheme");
    out.push_back(value.getInt32());
  }
  return out;
}

TEST(OrrinTheme, ThePageHearsTheThemeAtStartAndAtEveryChange) {
  ztw::test::HeadlessWindows w;
  plat::ConfigParameter* theme = plat::Configuration::global()->get("Theme");
  ASSERT_NE(theme, nullptr);
  {
    vwr::CFeatureMgr manager;
    std::make_unique<CFeatureOrrinTheme>(&manager).release();
    EXPECT_TRUE(sent(w).empty()) << "nothing before the start";
    manager.start();
    EXPECT_EQ(sent(w), (std::vector<int32_t>{0}));
    theme->setParam("Dark", plat::kPriorityPreference);
    theme->setParam("light", plat::kPriorityPolicy);
    theme->unset(plat::kPriorityPolicy);
    EXPECT_EQ(sent(w), (std::vector<int32_t>{0, 2, 1, 2}));
    EXPECT_FALSE(theme->setParam("Purple", plat::kPriorityPreference));

    // A window made later hears the theme when it announces itself, and
    // every change after.
    ztw::MultiWindowManager& windows = ztw::MultiWindowManager::inst();
    int64_t sub = windows.createWindow(plat::String("connectedViewerSubWindow"), ztw::Pair{10, 10},
                                       ztw::Pair{640, 480});
    w.announce(sub);
    EXPECT_EQ(sent(w, sub), (std::vector<int32_t>{2}));
    theme->setParam("System", plat::kPriorityPreference);
    EXPECT_EQ(sent(w, sub), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(sent(w).back(), 0);
  }
  // Once the feature is gone, a change reaches nobody.
  size_t before = sent(w).size();
  theme->unset(plat::kPriorityPreference);
  EXPECT_EQ(sent(w).size(), before);
}

}  // namespace
