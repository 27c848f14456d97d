// The print progress window without a display: its texts, when it shows and
// hides, and how a cancel reaches the next progress report. The printing
// feature's parameters and the module it makes for a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "print/gtk/CFeaturePrinting.h"
#include "print/gtk/CModulePrint.h"
#include "print/gtk/ProgressDlg.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    rfbtest::useEnglishTexts();
  }
};

TEST_F(ProgressDlgTest, HiddenWithItsTextsUntilTheFirstReport) {
  print::ProgressDlg dlg;
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(static_cast<mui::MuDialogHeadless*>(dlg.dialog())->title(), "Print Progress");
  EXPECT_STREQ(dlg.textLine()->label(), "Transferring Print Job");
  ASSERT_NE(dlg.cancelButton(), nullptr);
  EXPECT_STREQ(dlg.cancelButton()->label(), "Cancel");
  EXPECT_EQ(dlg.dialog()->cancelButton(), dlg.cancelButton());
}

// Each step: a report of the percent, or "cancel" (-1), "escape" (-2) or
// "hide" (-3); then the answer to a report, the window's state and the bar.
TEST_F(ProgressDlgTest, ReportsCancelsAndHides) {
  constexpr int kCancel = -1, kEscape = -2, kHide = -3;
  struct Step {
    int action;
    bool answer;  // of a report
    bool visible;
    double bar;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"reports move the bar of the shown window",
       {{0, true, true, 0},
        {40, true, true, 40},
        {100, true, true, 100},
        {kHide, true, false, 100}}},
      {"a cancel hides; the next report answers false and shows nothing; the one after shows",
       {{10, true, true, 10},
        {kCancel, true, false, 10},
        {20, false, false, 10},
        {30, true, true, 30}}},
      {"Escape is Cancel",
       {{10, true, true, 10}, {kEscape, true, false, 10}, {50, false, false, 10}}},
      // The job ended (the module hides the window) before the next report:
      // the cancel went with it, and the next job is not the one cancelled.
      {"a cancel after the last block leaves the next job alone",
       {{100, true, true, 100},
        {kCancel, true, false, 100},
        {kHide, true, false, 100},
        {0, true, true, 0},
        {5, true, true, 5}}},
      {"out-of-range percents stay within the bar", {{150, true, true, 100}, {-5, true, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    print::ProgressDlg dlg;
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      if (s.action == kCancel) {
        ASSERT_TRUE(dlg.cancelButton()->runCommand(mui::MuElement::kCmdClick, nullptr));
      } else if (s.action == kEscape) {
        EXPECT_TRUE(dlg.dialog()->keyDown(0xFF1B, 0));
      } else if (s.action == kHide) {
        dlg.hide();
      } else {
        EXPECT_EQ(dlg.setProgress(s.action), s.answer);
      }
      EXPECT_EQ(dlg.isVisible(), s.visible);
      EXPECT_EQ(dlg.barValue(), s.bar);
    }
  }
}

TEST_F(ProgressDlgTest, FeatureRegistersItsParametersAndGivesSessionsTheirValues) {
  plat::Configuration app("test");
  vwr::CFeatureMgr features;
  print::CFeaturePrinting printing(&features);
  printing.registerParameters(app);
  for (const char* name :
       {"EnableRemotePrinting", "ChangeServerDefaultPrinter", "ScalePrintOutput"}) {
    SCOPED_TRACE(name);
    plat::BoolParameter* p = app.getBoolParam(name);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(*p);
  }
  EXPECT_STREQ(app.find("ScalePrintOutput")->getDescription(),
               "Scale print output to the paper size of this computer's printer.");

  // The session was made with ScalePrintOutput off.
  plat::Configuration made("Connection");
  made.newBoolParam("ScalePrintOutput", "print_c_param_scaleprintoutput", true);
  made.set("ScalePrintOutput", "0", 10);
  auto rec = plat::SharedPtr<vwr::ServerRec>(new vwr::ServerRec());
  vwr::CSession session(nullptr, rec, &made);
  printing.setEnabled(true);
  printing.sessionChanged(&session, true);
  auto* module = dynamic_cast<print::CModulePrint*>(printing.findModule(&session));
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(session.config().getBool("ScalePrintOutput", true));
  EXPECT_TRUE(session.config().getBool("EnableRemotePrinting", false));
  EXPECT_FALSE(module->progressDlg().isVisible());
  EXPECT_EQ(module->connMgr(), nullptr);
  printing.sessionChanged(&session, false);
  EXPECT_EQ(printing.findModule(&session), nullptr);

  // A record's values (a connection file's lines) win over both; a value
  // the parameter refuses leaves it as it was.
  auto fromFile = plat::SharedPtr<vwr::ServerRec>(new vwr::ServerRec());
  fromFile->setField("EnableRemotePrinting", "0");
  fromFile->setField("ScalePrintOutput", "1");
  fromFile->setField("ChangeServerDefaultPrinter", "perhaps");
  vwr::CSession recorded(nullptr, fromFile, &made);
  printing.sessionChanged(&recorded, true);
  ASSERT_NE(printing.findModule(&recorded), nullptr);
  const struct {
    const char* name;
    bool value;
    int priority;
  } expected[] = {
      {"EnableRemotePrinting", false, vwr::CSession::kSettingsPriority},
      {"ScalePrintOutput", true, vwr::CSession::kSettingsPriority},
      {"ChangeServerDefaultPrinter", true, 0},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    plat::BoolParameter* p = recorded.config().getBoolParam(e.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bool(*p), e.value);
    EXPECT_EQ(p->getPriority(), e.priority);
  }
  printing.sessionChanged(&recorded, false);
}

}  // namespace
