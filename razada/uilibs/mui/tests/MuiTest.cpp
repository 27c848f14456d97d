#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "TestTree.h"
#include "loc/Localize.h"
#include "mui/Mui.h"
#include "mui/MuiStrings.h"
#include "plat/Configuration.h"
#include "plat/DisplayParams.h"

using namespace mui;
using muitest::ListContainer;

namespace {

// Sets "ppmm" for one scope.
struct Ppmm {
  explicit Ppmm(const char* value) { EXPECT_TRUE(plat::ppmm.setParam(value, 10)); }
  ~Ppmm() { plat::ppmm.unset(10); }
};

std::vector<int32_t> pixels() {
  std::vector<int32_t> v;
  for (int i = 0; i < kMetricCount; ++i) v.push_back(Mui::metricPixels(i));
  return v;
}

}  // namespace

TEST(MuiTest, UnitsBecomePixelsRoundingHalvesAwayFromZero) {
  struct Case {
    const char* ppmm;
    int32_t units, pixels;
  } cases[] = {{"4", 20, 10}, {"4", 38, 19}, {"4", 3, 2},   {"4", -3, -2},
               {"4", 1, 1},   {"4", -1, -1}, {"4", 0, 0},   {"8", 38, 38},
               {"1", 4, 1},   {"1", 3, 0},   {"32", 5, 20}, {"4", 2147483647, 1073741824}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ppmm) + " " + std::to_string(c.units));
    Ppmm p(c.ppmm);
    EXPECT_EQ(unitsToPixels(c.units), c.pixels);
  }
}

TEST(MuiTest, HeadlessMetricsAtFourAndEightPixelsPerMillimetre) {
  {
    MuiHeadless m;
    EXPECT_EQ(pixels(), (std::vector<int32_t>{10, 4, 16, 12, 24, 68, 16, 19}));
  }
  {
    Ppmm p("8");
    MuiHeadless m;
    EXPECT_EQ(pixels(), (std::vector<int32_t>{20, 8, 32, 24, 48, 136, 32, 38}));
    EXPECT_EQ(Mui::metricUnits(kMetricIndent), 38);
  }
  // Converted when made, not when the parameter changes later.
  EXPECT_EQ(Mui::metricPixels(kMetricSpacing), 20);
  MuiHeadless again;
  EXPECT_EQ(Mui::metricPixels(kMetricSpacing), 10);
}

TEST(MuiTest, GlobalObserversSeeEveryLiveDialogAndNoneAfterRemoval) {
  installHeadlessFactories();
  struct Count : MuObserver {
    std::vector<std::string> got;
    void onChange(MuElement* s) override { got.push_back(s->name()); }
  } obs;
  struct Dlg : ListContainer {
    explicit Dlg(const char* name) : ListContainer(nullptr, name), reg(this) {}
    DialogRegistration reg;
  };
  auto one = std::make_unique<Dlg>("one");
  auto two = std::make_unique<Dlg>("two");
  auto gone = std::make_unique<Dlg>("gone");
  size_t before = Mui::inst().dialogs().size();
  gone.reset();
  EXPECT_EQ(Mui::inst().dialogs().size(), before - 1);
  Mui::inst().addGlobalObserver(&obs, true);
  Dlg three("three");
  for (MuElement* d : {static_cast<MuElement*>(one.get()), static_cast<MuElement*>(two.get()),
                       static_cast<MuElement*>(&three)})
    d->notify(d, kEventChanged);
  EXPECT_EQ(obs.got, (std::vector<std::string>{"one", "two", "three"}));
  // Registration numbers are never reused: the dialogs stay in making order.
  std::vector<MuElement*> order;
  for (auto& [n, d] : Mui::inst().dialogs()) order.push_back(d);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<MuElement*>(order.end() - 3, order.end()),
            (std::vector<MuElement*>{one.get(), two.get(), &three}));
  Mui::inst().addGlobalObserver(&obs, false);
  obs.got.clear();
  for (MuElement* d : {static_cast<MuElement*>(one.get()), static_cast<MuElement*>(&three)})
    d->notify(d, kEventChanged);
  Dlg four("four");
  four.notify(&four, kEventChanged);
  EXPECT_TRUE(obs.got.empty());
}

TEST(MuiTest, InstallingTwiceKeepsOneToolkitObject) {
  installHeadlessFactories();
  Mui* first = &Mui::inst();
  installHeadlessFactories();
  EXPECT_EQ(&Mui::inst(), first);
  EXPECT_NE(dynamic_cast<MuiHeadless*>(first), nullptr);
}

TEST(MuiTest, DebugLayoutIsRegisteredOff) {
  plat::ConfigParameter* p = plat::Configuration::global()->get("_DebugLayout");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getValueStr().get(), "0");
  EXPECT_STREQ(p->getDescription(), "");
}

TEST(MuiTest, CatalogueHasEveryTextInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(mui::catalogue(), "mui_"), 17u);
  registerMessages();
  EXPECT_STREQ(loc::Localize::instance().tableText("fr", "mui_filedlgtx_name_label"), "Nom :");
  EXPECT_STREQ(loc::Localize::instance().tableText("de", "mui_filedlgtx_place_root"),
               "Dateisystem-Root");
}

TEST(MuiDeathTest, MissingToolkitAndNullInstallFailTheirAssertions) {
  EXPECT_DEATH(Mui::setInstance(nullptr), "mui_");
  // Run again from the start, in a process that has installed nothing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Mui::inst(), "Assertion 'mui' failed");
  ListContainer d(nullptr, "dlg");
  EXPECT_DEATH(DialogRegistration reg(&d), "Assertion 'mui' failed");
  GTEST_FLAG_SET(death_test_style, "fast");
}
