// Configuration dialogs headless over a real configuration registry: the
// working copy and its snapshot, OK, Apply and Cancel, the page list in its
// three styles, nested sections and the policy notice.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CatalogueCheck.h"
#include "TestDialog.h"
#include "loc/Localize.h"
#include "mui/MuCheck.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuPager.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscStrings.h"

using namespace muimisc;
using muimisctest::TestDlg;
using muimisctest::TestPage;

namespace {

// Each test gets a fresh configuration and builds the dialog itself, so it can set values or
// policies before the controls first read them.
class ConfigDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
    // The parameters must exist before build(), since the controls there are bound to them by
    // name.
    muimisctest::addTestParams(cfg);
  }
  // Two pages: "display" with a check box, "login" with an edit.
  void build(uint32_t listStyle) {
    dlg = std::make_unique<TestDlg>(listStyle);
    display = new TestPage(dlg.get(), "display", "Display");
    viewOnly = std::make_unique<SyncCheck>(display, "ViewOnly", "View only", nullptr, nullptr);
    login = new TestPage(dlg.get(), "login", "Sign-in");
    userName = mui::MuEdit::create(login->layout(), "UserName", "User name:", 0, 0);
    userSync = std::make_unique<SyncEdit>(login, userName, "UserName");
    // The configuration is set once both pages have their controls, and the dialog is shown last.
    dlg->setConfiguration(&cfg);
    dlg->show(nullptr);
  }
  bool applyEnabled() { return dlg->button(mui::MuButtonBar::kApply)->isEnabled(); }

  // Declared before dlg, so it is destroyed after the dialog that holds its address.
  plat::Configuration cfg{"ConfigDlgTest"};
  std::unique_ptr<TestDlg> dlg;
  // The fixture never deletes the two pages; they are registered with the dialog when they are
  // created.
  TestPage* display = nullptr;
  TestPage* login = nullptr;
  std::unique_ptr<SyncCheck> viewOnly;
  mui::MuEdit* userName = nullptr;
  std::unique_ptr<SyncEdit> userSync;
};

}  // namespace

TEST_F(ConfigDlgTest, ApplyRightAfterTheConfigurationIsSetCommitsNothing) {
  build(ConfigDlg::kTitleList);
  EXPECT_FALSE(applyEnabled());
  // With nothing changed, apply() succeeds without a commit, so its result alone does not show
  // that something was stored.
  EXPECT_TRUE(dlg->apply());
  EXPECT_EQ(dlg->commits, 0);
  EXPECT_TRUE(dlg->dialog()->isShown());
}

TEST_F(ConfigDlgTest, AnEditWritesAtOnceAndApplyStaysOnWhenSetBack) {
  build(ConfigDlg::kTitleList);
  // Pages count from 0 in the order they were added, so 1 is "login".
  dlg->showPage(1);
  ASSERT_TRUE(userName->runCommand(mui::MuElement::kCmdSetText, "alice"));
  EXPECT_STREQ(cfg.get("UserName")->getValueStr().c_str(), "alice");
  EXPECT_EQ(cfg.get("UserName")->getPriority(), 20);
  EXPECT_TRUE(applyEnabled());
  // The value returns to what it was at the start, yet the flag is not worked out by comparing
  // values and stays set.
  ASSERT_TRUE(userName->runCommand(mui::MuElement::kCmdSetText, ""));
  EXPECT_TRUE(dlg->isChanged()) << "only a snapshot clears the flag";
  EXPECT_TRUE(applyEnabled());
  ASSERT_TRUE(dlg->button(mui::MuButtonBar::kApply)->runCommand("click", nullptr));
  EXPECT_EQ(dlg->commits, 1);
  EXPECT_FALSE(applyEnabled());
  EXPECT_TRUE(dlg->dialog()->isShown());
}

TEST_F(ConfigDlgTest, OkWithAFailingValidationNeitherCommitsNorClosesAndCancelCommitsNothing) {
  build(ConfigDlg::kTitleList);
  ASSERT_TRUE(
      dlg->dialog()->findElement("pager.display.display.ViewOnly")->runCommand("click", "1"));
  EXPECT_STREQ(cfg.get("ViewOnly")->getValueStr().c_str(), "1");
  // The page that fails is "login" while "display" is on show, so validation is not limited to the
  // current page.
  login->valid = false;
  // The click itself succeeds; the refusal shows only in the commit count and in the dialog
  // staying open.
  ASSERT_TRUE(dlg->button(mui::MuButtonBar::kOk)->runCommand("click", nullptr));
  EXPECT_EQ(dlg->commits, 0);
  EXPECT_TRUE(dlg->dialog()->isShown());
  // Return reaches the default button, OK, through the current page.
  EXPECT_TRUE(dlg->dialog()->performAction(0));
  EXPECT_EQ(dlg->commits, 0);
  EXPECT_TRUE(dlg->dialog()->isShown());

  ASSERT_TRUE(dlg->button(mui::MuButtonBar::kCancel)->runCommand("click", nullptr));
  EXPECT_EQ(dlg->commits, 0);
  EXPECT_FALSE(dlg->dialog()->isShown());
  EXPECT_STREQ(cfg.get("ViewOnly")->getValueStr().c_str(), "1") << "the owner decides";

  login->valid = true;
  // No new edit is made before this OK: the change to ViewOnly from before the Cancel is still
  // pending, which is why the count goes from 0 to 1.
  dlg->show(nullptr);
  ASSERT_TRUE(dlg->button(mui::MuButtonBar::kOk)->runCommand("click", nullptr));
  EXPECT_EQ(dlg->commits, 1);
  EXPECT_FALSE(dlg->dialog()->isShown());
}

TEST_F(ConfigDlgTest, ThePagesAreChosenByTabsATitleListOrAnImageList) {
  struct Case {
    uint32_t style;
    size_t columns;
    const char* row1;
  };
  // Style 0 has tabs and no list, 1 a list of titles, 2 a list with the section's name in a column
  // before the title.
  for (const Case& c : {Case{0, 0, ""}, Case{1, 1, "Sign-in"}, Case{2, 2, "login Sign-in"}}) {
    SCOPED_TRACE(c.style);
    build(c.style);
    mui::MuPager* pager = dlg->pager();
    EXPECT_EQ(pager->tabless(), c.style != 0);
    EXPECT_STREQ(pager->pageTitle(1), "Sign-in");
    EXPECT_EQ(dlg->usesTabs(), c.style == 0);
    if (c.style == 0) {
      EXPECT_EQ(dlg->list(), nullptr);
    } else {
      mui::MuList* list = dlg->list();
      ASSERT_EQ(list->columns().size(), c.columns);
      ASSERT_EQ(list->rowCount(), 2);
      std::string row;
      // The cells are joined with a space between them: for style 2 the row grows from "login" to
      // "login Sign-in", for style 1 it is just "Sign-in".
      for (size_t i = 0; i < c.columns; ++i) row += (i ? " " : "") + list->cell(1, int32_t(i));
      EXPECT_EQ(row, c.row1);
      // Picking a row switches the page.
      static_cast<mui::MuListHeadless*>(list)->userClick(1);
      EXPECT_EQ(pager->currentPage(), 1);
    }
    // A tab picked by the user selects the list's row too.
    pager->setPage(0);
    EXPECT_EQ(pager->currentPage(), 0);
    if (dlg->list()) EXPECT_EQ(dlg->list()->value(), 0);
    // The page is a scroll area; a bezel only beside a list.
    auto* scroll = static_cast<mui::MuScroll*>(display->page());
    EXPECT_STREQ(scroll->typeName(), "scroll");
    dlg.reset();
  }
}

TEST_F(ConfigDlgTest, ThePolicyNoticeFollowsTheCurrentPage) {
  // The policy is in place before build(), so the check box is locked from the moment the dialog
  // opens.
  cfg.set("ViewOnly", "1", plat::kPriorityPolicy);
  build(ConfigDlg::kTitleList);
  mui::MuElement* box = dlg->dialog()->findElement("pager.display.display.ViewOnly");
  EXPECT_TRUE(box->isLocked());
  EXPECT_TRUE(dlg->policy()->frame()->isShown());
  EXPECT_FALSE(box->runCommand("click", "0")) << "a locked control takes no command";
  static_cast<mui::MuListHeadless*>(dlg->list())->userClick(1);
  // The "login" page has no locked control, so the notice goes away with the page that needed it.
  EXPECT_FALSE(dlg->policy()->frame()->isShown());
  dlg->showSection("display");
  EXPECT_EQ(dlg->pager()->currentPage(), 0);
  EXPECT_TRUE(dlg->policy()->frame()->isShown());
  // A name no section has changes nothing.
  dlg->showSection("nowhere");
  EXPECT_EQ(dlg->pager()->currentPage(), 0);
}

TEST_F(ConfigDlgTest, NestedSectionsWithoutControlsAreHiddenAndAnyLevelReachesTheDialog) {
  build(ConfigDlg::kTitleList);
  // A title gives the nested section a frame of its own; without one its page is simply its
  // layout.
  auto* titled = new TestPage(display, "advanced", "Advanced");
  auto* plain = new TestPage(display, "plainGroup", nullptr);
  EXPECT_STREQ(titled->page()->typeName(), "frame");
  EXPECT_EQ(plain->page(), plain->layout());
  dlg->showPage(0);
  EXPECT_FALSE(titled->page()->isShown());
  auto box = std::make_unique<SyncCheck>(titled, "Shared", "Shared", nullptr, nullptr);
  // The page is shown again because a control has been added since the last time; the section now
  // has something to show and appears.
  dlg->showPage(0);
  EXPECT_TRUE(titled->page()->isShown());
  EXPECT_EQ(dlg->findSection("advanced"), titled);
  // A nested section's edit reaches the configuration and the dialog's flag.
  ASSERT_TRUE(box->element()->runCommand("click", "0"));
  EXPECT_STREQ(cfg.get("Shared")->getValueStr().c_str(), "0");
  EXPECT_TRUE(dlg->isChanged());
  titled->valid = false;
  // The edit is pending but the nested section is invalid, so nothing is committed here.
  EXPECT_FALSE(dlg->apply());
  delete titled;  // leaves its parent's list
  // Only plainGroup is left. With the invalid section gone the next apply() passes and commits the
  // pending edit to Shared.
  EXPECT_EQ(display->sections().size(), 1u);
  EXPECT_TRUE(dlg->apply());
  EXPECT_EQ(dlg->commits, 1);
}

TEST(MuimiscStrings, TheCatalogueHasItsKeysInFiveLanguages) {
  // The number of keys is exact, so adding or removing a string means changing it here too.
  EXPECT_EQ(loctest::checkCatalogue(muimisc::catalogue(), "muimisc_"), 59u);
}
