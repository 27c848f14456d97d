// The expert page headless over a real configuration registry: which
// parameters it lists and in what order, the filter, the value controls,
// "name=value" settings, the modified and policy rows, and secrets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestDialog.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuPager.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "muimisc/ExpertSection.h"

using namespace muimisc;
using muimisctest::TestDlg;

namespace {

// The list ends with a null pointer. The choice control's values follow this order, so Auto is 1
// and On is 2.
const char* const kModes[] = {"Off", "Auto", "On", nullptr};

// Leaves out the parameter called "Ignored" and nothing else; gamma stays in the list.
struct NoGamma : ExpertSection::IgnoreCallback {
  bool ignore(const plat::ConfigParameter* p) override {
    return std::string(p->getName()) == "Ignored";
  }
};

class ExpertSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
    cfg.setLogChanges(false);
    // The parameters are created out of order and with mixed capitals, so that the listing has to
    // sort them. _Hidden, Expert, Blob and Ignored are there to be left out, each for a different
    // reason.
    cfg.newStringParam("gamma", "Third", "g");
    cfg.newBoolParam("alpha", "First", false);
    cfg.newIntParam("Beta", "Second", 5);
    cfg.newIntParam("ImageQuality", "Image quality", 6);
    cfg.newEnumParam("Quality", "Quality mode", "Auto", kModes);
    cfg.newStringParam("_Hidden", "Internal", "");
    cfg.newStringParam("Expert", "Advanced one", "", true);
    cfg.newBinaryParam("Blob", "Bytes", 0, nullptr);
    cfg.newStringParam("Ignored", "Left out by the owner", "");
    cfg.newStringParam("ProxyPassword", "Proxy password", "", false, plat::kSecretFlag);
    child.setLogChanges(false);
    child.newStringParam("Child", "In a child configuration", "c");
    // Parameters of a child configuration are listed among the parent's own, sorted together with
    // them.
    cfg.addChild(&child);
  }
  // The dialog goes first, while both configurations still exist. The child is then detached,
  // because it is declared after cfg and so is destroyed before it. One test has already detached
  // it by this point, so this can be a second removal.
  void TearDown() override {
    dlg.reset();
    cfg.addChild(&child, false);
  }
  // Builds a dialog that writes at priority 20 and opens it on the expert page. The general page
  // is added first, which makes the expert page number 1. The ignore callback, link template and
  // flag are set before the configuration is given and the page is shown. Each call replaces dlg
  // and expert, so pointers from an earlier build must not be kept.
  void build(bool ownValueIsModification = false) {
    dlg = std::make_unique<TestDlg>(ConfigDlg::kTitleList, 20);
    new muimisctest::TestPage(dlg.get(), "general", "General");
    expert = new ExpertSection(dlg.get(), "expert", nullptr);
    expert->setIgnoreCallback(&noGamma);
    // $PARAM_NAME is replaced by the parameter's name in lower case, so ImageQuality leads to
    // imagequality.html.
    expert->setHelpLinkTemplate("https://help.example/params/$PARAM_NAME.html");
    expert->setOwnValueIsModification(ownValueIsModification);
    dlg->setConfiguration(&cfg);
    dlg->show("expert");
  }
  // The cast holds because SetUp installed the headless factories.
  mui::MuListHeadless* list() { return static_cast<mui::MuListHeadless*>(expert->list()); }
  std::vector<std::string> rows() {
    std::vector<std::string> r;
    for (int i = 0; i < list()->rowCount(); ++i)
      r.push_back(list()->cell(i, 0) + "=" + list()->cell(i, 1));
    return r;
  }
  void select(const char* name) {
    for (int i = 0; i < list()->rowCount(); ++i)
      if (list()->cell(i, 0) == name) return list()->userClick(i);
    FAIL() << name << " is not listed";
  }
  // This replaces the whole text of the filter instead of adding to it. A failed ASSERT here
  // leaves the helper but not the test that called it.
  void type(const char* text) { ASSERT_TRUE(expert->filter()->runCommand("settext", text)); }
  // Asks the section for the style of the name column in the matching row. A name that is not
  // listed gives a default style.
  plat::Markup::Style style(const char* name) {
    plat::Markup::Style s;
    for (int i = 0; i < list()->rowCount(); ++i)
      if (list()->cell(i, 0) == name) expert->cellStyle(*list(), i, 0, s);
    return s;
  }

  plat::Configuration cfg{"ExpertTest"};
  plat::Configuration child{"ExpertChild"};
  NoGamma noGamma;
  std::unique_ptr<TestDlg> dlg;
  ExpertSection* expert = nullptr;
};

}  // namespace

TEST_F(ExpertSectionTest, ListsOrdinaryParametersOrderedWithoutCase) {
  build();
  EXPECT_EQ(dlg->pager()->currentPage(), 1);
  // build passes no title, and the section then calls itself "Expert".
  EXPECT_STREQ(dlg->pager()->pageTitle(1), "Expert");
  // Sorting by bytes would put Beta, Child and the other capitals before alpha; ignoring case puts
  // them between the small letters.
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"alpha=False", "Beta=5", "Child=c", "gamma=g",
                                      "ImageQuality=6", "ProxyPassword=********", "Quality=Auto"}));
  EXPECT_EQ(list()->value(), 0);
  EXPECT_FALSE(dlg->policy()->frame()->isShown());
}

TEST_F(ExpertSectionTest, TheFilterMatchesAnywhereIgnoringCaseAndPicksTheValueControl) {
  build();
  type("QUAL");
  // "QUAL" is found in the middle of ImageQuality and at the start of Quality.
  EXPECT_EQ(expert->visibleNames(), (std::vector<std::string>{"ImageQuality", "Quality"}));
  EXPECT_EQ(list()->value(), 0);
  // An integer: the edit, with the number tip; no choice, no set button.
  EXPECT_TRUE(expert->edit()->isShown());
  EXPECT_FALSE(expert->choice()->isShown());
  EXPECT_FALSE(expert->setButton()->isShown());
  EXPECT_STREQ(expert->edit()->text(), "6");
  EXPECT_EQ(expert->descUrl()->links(),
            (std::vector<std::string>{"https://help.example/params/imagequality.html"}));
  // An enumeration: the choice with its names.
  list()->userClick(1);
  EXPECT_TRUE(expert->choice()->isShown());
  EXPECT_FALSE(expert->edit()->isShown());
  EXPECT_EQ(expert->choice()->count(), 3);
  EXPECT_EQ(expert->choice()->value(), 1);
  // A pick by the user is written to the configuration at once, and the row in the list follows.
  static_cast<mui::MuChoiceHeadless*>(expert->choice())->userPick(2);
  EXPECT_STREQ(cfg.get("Quality")->getValueStr().c_str(), "On");
  EXPECT_EQ(list()->cell(1, 1), "On");
  // A bool lists True first.
  type("alpha");
  std::string items = expert->choice()->describeItems().c_str();
  EXPECT_LT(items.find("True"), items.find("False")) << items;
  // alpha is False, and the value is 0 although True is listed first, so the value is not the
  // item's position in the list.
  EXPECT_EQ(expert->choice()->value(), 0);
  // A refused text stays in the edit on red.
  type("beta");
  // The command itself succeeds, since the text does get into the edit. It is the configuration
  // that refuses "many" for an integer and keeps 5.
  ASSERT_TRUE(expert->edit()->runCommand("settext", "many"));
  EXPECT_STREQ(cfg.get("Beta")->getValueStr().c_str(), "5");
  EXPECT_STREQ(expert->edit()->text(), "many");
  EXPECT_STREQ(expert->edit()->style().background.c_str(), "red");
  ASSERT_TRUE(expert->edit()->runCommand("settext", "7"));
  // An accepted value also takes the red away again.
  EXPECT_TRUE(expert->edit()->style().background.isNull());
  EXPECT_EQ(list()->cell(0, 1), "7");
}

TEST_F(ExpertSectionTest, SeveralSettingsInTheFilterAreSetReportedAndCommitted) {
  build();
  // Text of the form name=value is taken as settings and not as a search, so the list is empty and
  // the set button appears. The quotes keep the space inside gamma's value.
  type("Beta=1 gamma=\"two words\" Nope=3");
  EXPECT_EQ(list()->rowCount(), 0);
  EXPECT_TRUE(expert->setButton()->isShown());
  EXPECT_TRUE(expert->desc()->isShown());
  // Return is treated as "set" because the filter has the focus, so the focus has to be there
  // before the action is performed.
  expert->filter()->setFocus();
  EXPECT_TRUE(dlg->dialog()->performAction(0)) << "Return in the filter sets, not OK";
  EXPECT_STREQ(cfg.get("Beta")->getValueStr().c_str(), "1");
  // 20 is the write priority that build gave the dialog.
  EXPECT_EQ(cfg.get("Beta")->getPriority(), 20);
  EXPECT_STREQ(cfg.get("gamma")->getValueStr().c_str(), "two words");
  // The two successful settings share a single commit.
  EXPECT_EQ(dlg->commits, 1);
  EXPECT_TRUE(dlg->dialog()->isShown());
  // The report follows the order typed. The unknown name gets its own line and does not undo the
  // settings before it.
  EXPECT_STREQ(expert->desc()->label(),
               "Set parameter Beta=1\nSet parameter gamma=two words\n"
               "Failed to set parameter Nope=3");
  // Return without settings in the filter still keeps OK from running.
  type("Beta");
  EXPECT_TRUE(dlg->dialog()->performAction(0));
  EXPECT_TRUE(dlg->dialog()->isShown());
}

TEST_F(ExpertSectionTest, ASecretSetThereIsMaskedInTheListTheReportAndTheLog) {
  build();
  plat::test::LogCapture capture("*", 1000);
  // SetUp turned the logging of changes off. It has to be on here, or the search through the
  // captured lines would say nothing about how a secret is logged.
  cfg.setLogChanges(true);
  type("ProxyPassword=hunter2");
  expert->filter()->setFocus();
  EXPECT_TRUE(dlg->dialog()->performAction(0));
  EXPECT_STREQ(cfg.get("ProxyPassword")->getValueStr().c_str(), "hunter2");
  std::string shown = expert->desc()->label();
  EXPECT_NE(shown.find("Set parameter ProxyPassword=********"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("hunter2"), std::string::npos);
  for (const std::string& line : capture.lines())
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  cfg.setLogChanges(false);
  type("ProxyPassword");
  EXPECT_EQ(rows(), (std::vector<std::string>{"ProxyPassword=********"}));
  EXPECT_FALSE(expert->edit()->isShown()) << "a secret is not shown for editing";
  // A secret gets the binary row in place of the edit, which would have shown its text.
  EXPECT_TRUE(expert->binaryPair()->row()->isShown());
}

TEST_F(ExpertSectionTest, ModifiedRowsAreBoldAndPolicyRowsGreyAndLocked) {
  struct Case {
    bool flag;
    const char* value20;
    int weight;
    const char* note;
    bool resetEnabled;
  };
  // Priority 10 holds the application's value and 20 the dialog's own. With the flag, a value of
  // its own counts as modified even when it equals the application's, so 9 over 9 is bold. Without
  // the flag the values are compared: 9 over 9 is plain with nothing to reset, and 8 over 9 is
  // bold.
  const Case cases[] = {
      {true, "9", 700, "This parameter overrides the application preference.", true},
      {false, "9", 400, "This parameter is set to the application preference.", false},
      {false, "8", 700, "This parameter overrides the application preference.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? "flag " : "no flag ") + c.value20);
    cfg.set("Beta", "9", 10);
    cfg.set("Beta", c.value20, 20);
    build(c.flag);
    type("Beta");
    EXPECT_EQ(style("Beta").weight, c.weight);
    EXPECT_EQ(expert->resetButton()->isEnabled(), c.resetEnabled);
    EXPECT_STREQ(expert->resetButton()->label(), "Use app preference");
    EXPECT_NE(std::string(expert->priorityNote()->text()->describe().c_str()).find(c.note),
              std::string::npos);
    if (c.resetEnabled) {
      ASSERT_TRUE(expert->resetButton()->runCommand("click", nullptr));
      // Resetting removes the value at 20 instead of copying the application's into it, so the 9
      // at priority 10 shows through. The dialog still counts this as a change.
      EXPECT_FALSE(cfg.get("Beta")->hasValueAt(20));
      EXPECT_STREQ(expert->edit()->text(), "9");
      EXPECT_TRUE(dlg->isChanged());
    }
    // The dialog is gone before the values are unset, and both priorities are emptied so that the
    // next case starts from the default.
    dlg.reset();
    cfg.get("Beta")->unset(20);
    cfg.get("Beta")->unset(10);
  }

  // A value at policy priority outranks what the dialog can write, so the row is grey, the edit is
  // locked and there is nothing to reset.
  cfg.set("gamma", "fixed", plat::kPriorityPolicy);
  build();
  type("gamma");
  EXPECT_STREQ(style("gamma").colour.c_str(), "#c0c0c0");
  EXPECT_TRUE(expert->edit()->isLocked());
  EXPECT_FALSE(expert->resetButton()->isEnabled());
  EXPECT_FALSE(dlg->policy()->frame()->isShown()) << "the page shows its own note";
  EXPECT_NE(std::string(expert->priorityNote()->text()->describe().c_str())
                .find("controlled by your system administrator"),
            std::string::npos);
}

TEST_F(ExpertSectionTest, ShowingPageSlashNameFillsTheFilterAndGoneParametersShowNothing) {
  build();
  // Leaves the expert page first, so that the check below proves showSection brought it back.
  dlg->showPage(0);
  // The part before the slash names the page and the rest goes into the filter. It is still a
  // search by substring, so ImageQuality is listed along with Quality.
  dlg->showSection("expert/Quality");
  EXPECT_EQ(dlg->pager()->currentPage(), 1);
  EXPECT_STREQ(expert->filter()->text(), "Quality");
  EXPECT_EQ(expert->visibleNames(), (std::vector<std::string>{"ImageQuality", "Quality"}));
  // A write priority other than 20 offers the default.
  auto d10 = std::make_unique<TestDlg>(ConfigDlg::kTabs, 10);
  auto* e10 = new ExpertSection(d10.get(), "expert", "Everything");
  EXPECT_STREQ(e10->resetButton()->label(), "Reset to default");
  // The child configuration goes away: its row shows nothing when picked.
  cfg.addChild(&child, false);
  type("Child");
  EXPECT_EQ(list()->rowCount(), 1);
  EXPECT_FALSE(expert->titlePair()->row()->isShown());
  EXPECT_FALSE(expert->edit()->isShown());
  EXPECT_FALSE(expert->resetButton()->isShown());
}
