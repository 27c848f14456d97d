// The connection options dialog headless: the session's module with its
// toolbar and F8 items, the dialog's pages, its commit rules and the record
// and settings sections, over a real session's configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeConOpt.h"
#include "SessionFixture.h"
#include "cmisc/CFeatureOptionsDlg.h"
#include "cmisc/CmiscStrings.h"
#include "cmisc/ConOptDlg.h"
#include "cmisc/ConOptSections.h"
#include "cmisc/Thumb.h"
#include "cmisc/Toolbar.h"
#include "io/FdManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuContainer.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "mui/MuStatic.h"
#include "mui/MuSuperbox.h"
#include "mui/Mui.h"
#include "muimisc/ExpertSection.h"
#include "muimisc/MuimiscFactories.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"
#include "vwr/ConnParams.h"

namespace {

using cmisc::ConOptDlg;
using cmisctest::FakeCallback;
using cmisctest::FakeLabels;
using mui::MuButtonBar;

// Given to records as their identity. The tests look at whether an identity is present and whether
// its rows are shown, not at the text derived from these bytes.
constexpr uint8_t kKey[] = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x82, 0x01, 0x01, 0x00, 0xc3};

// Later assertions repeat this host and name literally, as the values that a commit without an
// edit to them must leave in place.
plat::SharedPtr<vwr::ServerRec> makeRecord() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setHost("srv.example");
  rec->setField("FriendlyName", "office");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Every element's description under e, children included.
std::string allText(mui::MuElement* e) {
  std::string out = e->describe().c_str();
  // The cast yields null for an element that is not a container, which ends the recursion at the
  // leaves.
  if (auto* c = dynamic_cast<mui::MuContainer*>(e))
    for (int i = 0; i < c->childCount(); ++i) out += allText(c->childAt(i));
  return out;
}

// open() builds a dialog over record and cfg. Edits go to the dialog's working copies, which
// value() and workingRecord() read, and reach record only through OK. cb counts what the dialog
// reports, while asked collects its questions and answer replies to them.
class ConOptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    muimisc::installHeadlessFactories();
    loc::Localize::instance().reload();
    // Sizes in pixels depend on the text size and the screen's density, so both are pinned. The
    // priority lies above that of a policy, so that no setting of the machine running the tests
    // can override them.
    plat::textSizeFactor.setParam("100", plat::kPriorityPolicy + 10);
    plat::ppmm.setParam("4", plat::kPriorityPolicy + 10);
    registerConn(cfg);
  }
  void TearDown() override {
    // The dialog goes first, while the settings it was opened with are still in force. The
    // parameters below are global, so each must be unset at the priority it was set with, or it
    // would carry over into other tests.
    dlg.reset();
    plat::textSizeFactor.unset(plat::kPriorityPolicy + 10);
    plat::ppmm.unset(plat::kPriorityPolicy + 10);
    cmisc::Thumb::hideScreenshotsParam().unset(plat::kPriorityPolicy + 10);
  }
  static void registerConn(plat::Configuration& c) {
    c.setLogChanges(false);
    vwr::registerConnParams(c);
  }
  // Assigning the new dialog destroys the one from an earlier call, so section and control
  // pointers taken before a second open() must be looked up again. A surface of -1 stands for the
  // whole desktop, and without a label source the dialog has no labels section.
  ConOptDlg& open(int32_t surface = -1, rfb::Point desktop = {1920, 1080},
                  cmisc::LabelSource* labels = nullptr) {
    dlg = std::make_unique<ConOptDlg>(record, cfg, labels, &cb, nullptr, desktop, surface, 0);
    // The hook replaces the question box: it records the text and returns at once. It reads answer
    // when the question is asked, so a test may change the reply up to the moment it presses OK.
    dlg->setAsk([this](mui::MuDialog*, const char* text, bool, const char*, const char*) {
      asked.push_back(text);
      return answer;
    });
    dlg->show("settings");
    return *dlg;
  }
  // Gives null both when there is no section of that name and when it has another type.
  template <typename T>
  T* section(const char* name) {
    return dynamic_cast<T*>(dlg->findSection(name));
  }
  // The result says only that the click was carried out. It is also true when OK is refused and
  // the dialog stays open, so tests must check cb or isShown() for the outcome.
  bool press(uint32_t id) {
    return dlg->buttons()->button(id, nullptr)->runCommand("click", nullptr);
  }
  // Reads the dialog's working copy, not cfg, so uncommitted edits are visible here. The name must
  // exist in that configuration, since the result of get() is used directly.
  std::string value(const char* name) {
    return dlg->workingConfiguration().get(name)->getValueStr().c_str();
  }

  // Timers (the title's, deferred deletions) run on it.
  io::FdSelectManager loop;
  plat::Configuration cfg{"Connection"};
  plat::SharedPtr<vwr::ServerRec> record = makeRecord();
  FakeCallback cb;
  std::unique_ptr<ConOptDlg> dlg;
  std::vector<std::string> asked;
  bool answer = true;
};

// ---- the dialog ----

TEST_F(ConOptTest, PagesAreInfoSettingsExpertOrWithoutInfoForAnIncomingConnection) {
  for (bool incoming : {false, true}) {
    SCOPED_TRACE(incoming);
    cb.incoming = incoming;
    open();
    std::vector<std::string> pages;
    for (muimisc::ConfigSection* s : dlg->sections()) pages.push_back(s->page()->name());
    const std::vector<std::string> expected =
        incoming ? std::vector<std::string>{"settings", "expert"}
                 : std::vector<std::string>{"info", "settings", "expert"};
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(dlg->currentSection()->page()->name(), std::string("settings"));
    EXPECT_EQ(dlg->findSection("labels"), nullptr) << "no label source, no labels";
    // OK, Cancel, no Apply.
    EXPECT_TRUE(dlg->buttons()->button(MuButtonBar::kOk, nullptr)->isShown());
    EXPECT_TRUE(dlg->buttons()->button(MuButtonBar::kCancel, nullptr)->isShown());
    EXPECT_FALSE(dlg->buttons()->button(MuButtonBar::kApply, nullptr)->isShown());
  }
  // Incoming: OK works without an address.
  record->setHost(nullptr);
  open();
  ASSERT_TRUE(dlg->findSection("quality") == nullptr);
  ASSERT_TRUE(
      section<cmisc::ConOptGeneral>("general")->viewOnly().check()->runCommand("click", "1"));
  ASSERT_TRUE(press(MuButtonBar::kOk));
  EXPECT_EQ(cb.applied, 1);
  EXPECT_TRUE(asked.empty());
}

TEST_F(ConOptTest, OkWithoutAnAddressWarnsAndKeepsTheDialogOpen) {
  record->setHost(nullptr);
  open();
  // OK on an unchanged dialog commits nothing, so an edit is made first to give the dialog
  // something to refuse.
  ASSERT_TRUE(
      section<cmisc::ConOptGeneral>("general")->viewOnly().check()->runCommand("click", "1"));
  ASSERT_TRUE(press(MuButtonBar::kOk));
  EXPECT_EQ(cb.applied, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "You must provide a Tolmar Server.");
  EXPECT_TRUE(dlg->dialog()->isShown());
  EXPECT_EQ(value("SendPointerEvents"), "0") << "the edits stay";
}

TEST_F(ConOptTest, StartsAt480By640AtFactor100And4PixelsPerMillimetre) {
  struct Case {
    int factor;
    mui::Size size;
  };
  // The size grows in proportion to the text factor: 480 x 1.15 is 552 and 640 x 1.15 is 736. The
  // desktop that open() passes by default has room for both sizes.
  const Case cases[] = {{100, {480, 640}}, {115, {552, 736}}};
  for (const Case& c : cases) {
    plat::textSizeFactor.setParam(std::to_string(c.factor).c_str(), plat::kPriorityPolicy + 10);
    open();
    EXPECT_EQ(ConOptDlg::initialSize().width, c.size.width);
    EXPECT_EQ(ConOptDlg::initialSize().height, c.size.height);
    EXPECT_EQ(dlg->dialog()->size().width, c.size.width);
    EXPECT_EQ(dlg->dialog()->size().height, c.size.height);
  }
}

TEST_F(ConOptTest, ACommittedAddressChangeDropsIdentityPreviewAndPasswordANameChangeKeepsThem) {
  struct Case {
    const char* host;  // null: unchanged
    const char* name;
    bool addressChanged;
  };
  const Case cases[] = {
      {nullptr, "lab", false},
      {"other.example", nullptr, true},
      {"other.example", "lab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host ? c.host : "-") + " " + (c.name ? c.name : "-"));
    // A commit writes to the record, so each pass needs a new one. Otherwise the second row would
    // have removed the secrets and changed the host before the third row began.
    record = makeRecord();
    record->setIdentity(kKey, sizeof kKey);
    const uint8_t pw[] = {1, 2, 3};
    record->setPassword(pw, 3);
    record->setThumbnail(cmisctest::previewBytes(20, 10));
    // Assigning a new callback sets its counts back, which lets each pass expect exactly one
    // commit and one close.
    cb = FakeCallback();
    open();
    dlg->showSection("info");
    auto* info = section<cmisc::ConOptInfo>("info");
    ASSERT_TRUE(info);
    if (c.host) ASSERT_TRUE(info->server()->runCommand("settext", c.host));
    if (c.name) ASSERT_TRUE(info->name()->runCommand("settext", c.name));
    EXPECT_TRUE(record->hasThumbnail()) << "nothing reaches the record before OK";
    ASSERT_TRUE(press(MuButtonBar::kOk));
    ASSERT_EQ(cb.applied, 1);
    EXPECT_EQ(cb.addressChanged, c.addressChanged);
    EXPECT_STREQ(record->host(), c.host ? c.host : "srv.example");
    EXPECT_STREQ(record->getField("FriendlyName"), c.name ? c.name : "office");
    EXPECT_EQ(record->identity().empty(), c.addressChanged);
    EXPECT_EQ(record->password().empty(), c.addressChanged);
    EXPECT_EQ(record->hasThumbnail(), !c.addressChanged);
    EXPECT_TRUE(record->hasUuid());
    // The working copies of the secrets are wiped when they go.
    EXPECT_TRUE(dlg->workingRecord().identity().secure());
    EXPECT_TRUE(dlg->workingRecord().password().secure());
    EXPECT_TRUE(dlg->workingRecord().thumbnail().secure());
    EXPECT_FALSE(dlg->dialog()->isShown());
    EXPECT_EQ(cb.closed, 1);
  }
}

TEST_F(ConOptTest, OkWithoutAChangeCommitsNothingAndCancelDropsTheEdits) {
  open();
  ASSERT_TRUE(press(MuButtonBar::kOk));
  EXPECT_EQ(cb.applied, 0);
  EXPECT_EQ(cb.closed, 1);

  open();
  ASSERT_TRUE(
      section<cmisc::ConOptGeneral>("general")->viewOnly().check()->runCommand("click", "1"));
  ASSERT_TRUE(press(MuButtonBar::kCancel));
  EXPECT_EQ(cb.applied, 0);
  EXPECT_EQ(cb.closed, 2);
  // The tick had written 0 to the working copy only, so the session's own configuration still
  // holds 1 after Cancel.
  EXPECT_STREQ(cfg.get("SendPointerEvents")->getValueStr().c_str(), "1");
}

TEST_F(ConOptTest, TheExpertPageLeavesOutProxyParametersAndGlobalOnlyOnes) {
  // These parameters are registered before open(), because the dialog works on its own copy of the
  // configuration. The lower-case name shows that the exclusion of proxy settings does not depend
  // on the case of the letters.
  cfg.newStringParam("ProxyServer", "proxy", "");
  cfg.newStringParam("proxyusername", "proxy user", "");
  cfg.newBoolParam("GlobalThing", "global", false);
  cfg.get("GlobalThing")->addFlags("notPerConn");
  open();
  dlg->showSection("expert");
  const std::vector<std::string>& names = dlg->expert()->allNames();
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("Quality"));
  EXPECT_TRUE(has("SendPointerEvents"));
  EXPECT_FALSE(has("ProxyServer"));
  EXPECT_FALSE(has("proxyusername"));
  EXPECT_FALSE(has("GlobalThing"));
}

// Settings typed as name=value lines are set in the working copy, and only
// OK commits them, as everything else in this dialog; Cancel drops them.
TEST_F(ConOptTest, TheExpertPagesNameAndValueLinesWaitForOk) {
  // Cancel goes first on purpose. The second pass checks again that cfg still holds "Auto" before
  // OK, and so also shows that the cancelled settings went nowhere.
  for (uint32_t button : {MuButtonBar::kCancel, MuButtonBar::kOk}) {
    SCOPED_TRACE(button == MuButtonBar::kOk ? "OK" : "Cancel");
    const int before = cb.applied;
    open();
    dlg->showSection("expert");
    // One line of text may carry several settings separated by spaces; both are expected in the
    // working copy below.
    ASSERT_TRUE(dlg->expert()->filter()->runCommand("settext", "Quality=Low SendKeyEvents=0"));
    // The focus decides what the dialog's action 0 does. With the filter focused it sets the typed
    // lines; it does not press OK.
    dlg->expert()->filter()->setFocus();
    EXPECT_TRUE(dlg->dialog()->performAction(0));
    EXPECT_EQ(value("Quality"), "Low");
    EXPECT_EQ(value("SendKeyEvents"), "0");
    EXPECT_EQ(cb.applied, before) << "nothing is committed before OK";
    EXPECT_STREQ(cfg.get("Quality")->getValueStr().c_str(), "Auto");
    ASSERT_TRUE(press(button));
    EXPECT_EQ(cb.applied, before + (button == MuButtonBar::kOk ? 1 : 0));
  }
  EXPECT_STREQ(record->getField("Quality"), "Low") << "OK committed the typed settings";
}

TEST_F(ConOptTest, AValueTheParameterRefusesLeavesItAsItWas) {
  open();
  dlg->showSection("expert");
  ASSERT_TRUE(dlg->expert()->filter()->runCommand("settext", "BumpScrollSpeed=1000"));
  dlg->expert()->filter()->setFocus();
  EXPECT_TRUE(dlg->dialog()->performAction(0));
  EXPECT_TRUE(dlg->dialog()->isShown()) << "Return in the filter sets, not OK";
  // The value is refused outright rather than cut down to the nearest permitted one, so the
  // parameter keeps its earlier 10.
  EXPECT_EQ(value("BumpScrollSpeed"), "10");
  EXPECT_NE(allText(dlg->expert()->desc()).find("Failed to set parameter BumpScrollSpeed=1000"),
            std::string::npos)
      << "the page says the value was refused";
}

// ---- the record sections ----

TEST_F(ConOptTest, TheAddressIsEditableOnlyForAnEntryThatDidNotComeFromBrowsing) {
  struct Case {
    bool editing;
    bool browsed;
    bool enabled;
  };
  for (const Case& c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.editing) + std::to_string(c.browsed));
    cb.editing = c.editing;
    // The record is shared by the three passes, so the id is written in each of them. The empty
    // one clears what the second row set, leaving editing as the only reason for the third row's
    // result.
    record->browsedUuid = c.browsed ? FakeLabels::id(7) : plat::Uuid();
    open();
    dlg->showSection("info");
    auto* info = section<cmisc::ConOptInfo>("info");
    EXPECT_EQ(info->server()->isEnabled(), c.enabled);
    EXPECT_STREQ(info->server()->text(), "srv.example");
    EXPECT_STREQ(info->name()->text(), "office");
  }
}

TEST_F(ConOptTest, SecurityRowsFollowTheRecordAndTheUserNamesPriority) {
  struct Case {
    bool identity;
    bool password;
    bool stored;
    int userPriority;  // 0: no user name set
    bool userShown;
    bool passwordRow;
  };
  // In these rows a user name is shown when it was set at priority 20 or 30, but not at 10. The
  // password row appears either for a password in the record or for one that the callback reports
  // as stored.
  const Case cases[] = {
      {false, false, false, 0, false, false},
      {true, false, false, 20, true, false},
      {false, true, false, 10, false, true},
      {false, false, true, 30, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.identity) + std::to_string(c.password) +
                 std::to_string(c.stored) + " " + std::to_string(c.userPriority));
    record = makeRecord();
    if (c.identity) record->setIdentity(kKey, sizeof kKey);
    const uint8_t pw[] = {9};
    if (c.password) record->setPassword(pw, 1);
    cb.passwordStored = c.stored;
    // cfg lives through all the rows, and a value set at a higher priority wins. Without these
    // calls the name that the second row sets at 20 would still be in force in the third row,
    // which sets 10 and expects the row to be hidden.
    cfg.get("UserName")->unset(10);
    cfg.get("UserName")->unset(20);
    cfg.get("UserName")->unset(30);
    if (c.userPriority) cfg.set("UserName", "$USER-x", c.userPriority);
    open();
    dlg->showSection("info");
    auto* sec = section<cmisc::ConOptSecurity>("security");
    ASSERT_TRUE(sec);
    const std::string all = allText(sec->layout());
    EXPECT_EQ(all.find("Catchphrase:") != std::string::npos, c.identity);
    EXPECT_EQ(all.find("Signature:") != std::string::npos, c.identity);
    EXPECT_EQ(all.find("********") != std::string::npos, c.passwordRow);
    EXPECT_EQ(sec->userRow()->isShown(), c.userShown);
    if (c.userShown) {
      // The dialog shows the name with $USER replaced by the login name: for a login of "guest"
      // the row reads "guest-x".
      std::string user = sec->userValue()->describe().c_str();
      EXPECT_NE(user.find(std::string(vwr::loginName().get()) + "-x"), std::string::npos) << user;
    }
    EXPECT_EQ(sec->forget() != nullptr, c.passwordRow);
  }
}

TEST_F(ConOptTest, ForgetWipesPasswordAndPreviewOfTheWorkingRecordOnly) {
  const uint8_t pw[] = {1, 2};
  record->setPassword(pw, 2);
  record->setThumbnail(cmisctest::previewBytes(20, 10));
  open();
  dlg->showSection("info");
  auto* sec = section<cmisc::ConOptSecurity>("security");
  ASSERT_TRUE(sec->forget());
  ASSERT_TRUE(sec->forget()->runCommand("click", nullptr));
  // The callback hears of this at the click, before OK or Cancel, and the working record is
  // emptied at the same moment.
  EXPECT_EQ(cb.forgotten, 1);
  EXPECT_FALSE(sec->forget()->isEnabled());
  EXPECT_TRUE(dlg->workingRecord().password().empty());
  EXPECT_FALSE(dlg->workingRecord().hasThumbnail());
  EXPECT_FALSE(record->password().empty()) << "only OK reaches the record";
  ASSERT_TRUE(press(MuButtonBar::kCancel));
  EXPECT_FALSE(record->password().empty());
}

TEST_F(ConOptTest, HiddenPreviewsDisableTheCheckBoxAndShowTheNotice) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    // Written in both passes, so that a setting of the machine cannot decide the outcome; TearDown
    // takes it away again.
    cmisc::Thumb::hideScreenshotsParam().setParam(hidden ? "1" : "0", plat::kPriorityPolicy + 10);
    open();
    dlg->showSection("info");
    auto* priv = section<cmisc::ConOptPrivacy>("privacy");
    EXPECT_EQ(priv->check()->isEnabled(), !hidden);
    EXPECT_EQ(priv->notice()->frame()->isShown(), hidden);
  }
}

TEST_F(ConOptTest, TurningPreviewUpdatesOffAsksOnceAtOkAndKeepStillCommits) {
  struct Case {
    bool preview;
    bool remove;
    int questions;
    bool kept;
  };
  // The fields are preview, remove, questions and kept. The second row declines the removal, and
  // the setting is still committed with the preview left in place. The third has no preview to
  // remove, so nothing is asked and its answer goes unused.
  for (const Case& c :
       {Case{true, true, 1, false}, Case{true, false, 1, true}, Case{false, true, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.preview) + std::to_string(c.remove));
    record = makeRecord();
    if (c.preview) record->setThumbnail(cmisctest::previewBytes(20, 10));
    asked.clear();
    answer = c.remove;
    cb = FakeCallback();
    open();
    dlg->showSection("info");
    ASSERT_TRUE(section<cmisc::ConOptPrivacy>("privacy")->check()->runCommand("click", "0"));
    ASSERT_TRUE(press(MuButtonBar::kOk));
    EXPECT_EQ(int(asked.size()), c.questions);
    EXPECT_EQ(cb.applied, 1);
    // The conditional binds more loosely than &&, so this expects 1 only when there was a preview
    // and its removal was accepted.
    EXPECT_EQ(cb.previewsRemoved, c.preview && c.remove ? 1 : 0);
    EXPECT_EQ(record->hasThumbnail(), c.kept);
    EXPECT_STREQ(record->getField("UpdateScreenshot"), "0");
  }
}

TEST_F(ConOptTest, LastSeenShowsOnlineForStatus2AndIsAbsentWithNeither) {
  struct Case {
    const char* seen;
    const char* status;
    const char* shown;  // null: no row
  };
  // Status 2 gives "Online" with or without a time. The last row has a status other than 2 and a
  // time that is not a number, and so has nothing to show: the whole row is absent rather than
  // empty.
  const Case cases[] = {
      {nullptr, nullptr, nullptr},
      {"1700000000000", "2", "Online"},
      {nullptr, "2", "Online"},
      {"junk", "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seen ? c.seen : "-") + (c.status ? c.status : "-"));
    record = makeRecord();
    if (c.seen) record->props[plat::String("SeenTime")] = plat::String(c.seen);
    if (c.status) record->props[plat::String("OnlineStatus")] = plat::String(c.status);
    open();
    dlg->showSection("info");
    mui::MuElement* row = dlg->findSection("info")->layout()->findElement("lastSeen");
    EXPECT_EQ(row != nullptr, c.shown != nullptr);
    if (row && c.shown) EXPECT_NE(allText(row).find(c.shown), std::string::npos);
  }
}

TEST_F(ConOptTest, APreviewIsFittedIntoItsBoxKeepingItsProportions) {
  struct Case {
    int32_t w, h;
    mui::Size shown;
  };
  // The scale is the smaller of 240 / w and 120 / h, and it may enlarge. For 90 x 48 these are
  // 2.67 and 2.5, which gives 225 x 120; for 300 x 100 they are 0.8 and 1.2, which gives 240 x 80.
  const Case cases[] = {
      {200, 100, {240, 120}}, {100, 200, {60, 120}}, {90, 48, {225, 120}}, {300, 100, {240, 80}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    mui::Size s = cmisc::ConOptInfo::fitPreview({240, 120}, c.w, c.h);
    EXPECT_EQ(s.width, c.shown.width);
    EXPECT_EQ(s.height, c.shown.height);
  }
  // The real page: 480 x 240 units at 4 pixels per millimetre.
  record->setThumbnail(cmisctest::previewBytes(100, 200));
  open();
  dlg->showSection("info");
  // The box comes to 240 x 120 pixels here, so the 100 x 200 preview is scaled by 0.6.
  const rfb::ManagedPixelBuffer& p = section<cmisc::ConOptInfo>("info")->preview();
  EXPECT_EQ(p.width(), 60);
  EXPECT_EQ(p.height(), 120);
}

TEST_F(ConOptTest, TheTitleFollowsTheNameOnTheNextLoopTurn) {
  open();
  // The cast is valid because SetUp installed the headless factories, which make every dialog of
  // this fixture a MuDialogHeadless.
  EXPECT_EQ(static_cast<mui::MuDialogHeadless*>(dlg->dialog())->title(), "office - Properties");
  dlg->showSection("info");
  auto* info = section<cmisc::ConOptInfo>("info");
  ASSERT_TRUE(info->name()->runCommand("settext", "lab"));
  // Typing only schedules the new title. It is written when the loop runs the timer, so the loop
  // has to turn before the title can be compared.
  EXPECT_TRUE(info->titlePending());
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return !info->titlePending(); }, 5000))
      << "the title timer never ran";
  EXPECT_EQ(static_cast<mui::MuDialogHeadless*>(dlg->dialog())->title(), "lab - Properties");
}

TEST_F(ConOptTest, LabelsFromTheSourceAreResolvedAndCreatedAtCommit) {
  FakeLabels labels;
  record->labels = {FakeLabels::id(3)};
  open(-1, {1920, 1080}, &labels);
  dlg->showSection("info");
  auto* sec = section<cmisc::ConOptLabels>("labels");
  ASSERT_TRUE(sec);
  EXPECT_EQ(sec->tokens().selectedIds(), (muimisc::TokenIds{FakeLabels::id(3)}));
  // The user adds a known label and types a new one.
  auto* box = static_cast<mui::MuSuperboxHeadless*>(sec->tokens().superbox());
  box->userTyped("Work");
  // 0xff0d is the X11 keysym for Return, which turns the typed text into a chosen label. Typing
  // alone would leave it as unfinished input.
  ASSERT_TRUE(box->handleKey(0xff0d));
  box->userTyped("Garden");
  ASSERT_TRUE(box->handleKey(0xff0d));
  EXPECT_TRUE(dlg->isChanged());
  ASSERT_TRUE(press(MuButtonBar::kOk));
  ASSERT_EQ(cb.applied, 1);
  EXPECT_TRUE(cb.labelsChanged);
  // Only the name the source does not know is created, and only once OK commits. "Work" is matched
  // to an existing label, so the record ends up with its original id 3 and one id for each added
  // label.
  EXPECT_EQ(labels.created, std::vector<std::string>{"Garden"});
  EXPECT_EQ(record->labels,
            (plat::UuidSet{FakeLabels::id(1), FakeLabels::id(3), FakeLabels::id(10)}));
}

// ---- the settings sections ----

TEST_F(ConOptTest, ScalingSelectsItsItemOrShowsTheTextForm) {
  struct Case {
    const char* scaling;
    int32_t selected;
    const char* text;  // when nothing is selected
    bool aspect;
    bool aspectEnabled;
  };
  // A selection of -1 means that no item matches and the control shows the text instead, as for
  // 80%. FitAuto and FitAutoAspect share item 0 and differ only in the aspect box. The box can be
  // changed only for the fits that exist with and without it; elsewhere it just reports, as with
  // the unequal 100x150%.
  const Case cases[] = {
      {"150%", 150, nullptr, true, false},        {"80%", -1, "80%", true, false},
      {"100x150%", -1, "100x150%", false, false}, {"AspectFit", 2, nullptr, true, true},
      {"FitAuto", 0, nullptr, false, true},       {"FitAutoAspect", 0, nullptr, true, true},
      {"FitWidth", 4, nullptr, true, false},      {"800x0", -1, "800x0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaling);
    cfg.set("Scaling", c.scaling, 20);
    open();
    auto* s = section<cmisc::ConOptScaling>("scaling");
    EXPECT_EQ(s->scaling()->value(), c.selected);
    if (c.text) EXPECT_EQ(s->scaling()->text(), c.text);
    EXPECT_EQ(s->aspect()->value(), c.aspect);
    EXPECT_EQ(s->aspect()->isEnabled(), c.aspectEnabled);
  }
}

TEST_F(ConOptTest, ChoosingScalingStoresItForTheShownMonitorOrTheWholeDesktop) {
  struct Case {
    int32_t monitor;
    bool aspect;
    int32_t choice;
    const char* scaling;
    const char* monitors;
  };
  // The aspect box matters for item 0, where it separates FitAuto from FitAutoAspect. With monitor
  // 1 shown, the choice goes to ScalingMonitors as "1=125%" and Scaling keeps its default.
  const Case cases[] = {
      {-1, true, 0, "FitAutoAspect", ""}, {-1, false, 0, "FitAuto", ""},
      {-1, true, 4, "FitWidth", ""},      {-1, true, 2, "AspectFit", ""},
      {-1, false, 75, "75%", ""},         {1, false, 125, "FitAutoAspect", "1=125%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor) + " " + std::to_string(c.choice));
    open(c.monitor);
    auto* s = section<cmisc::ConOptScaling>("scaling");
    // The box is set before the choice because the select command builds the stored value from
    // both. Setting it writes nothing by itself: the monitor row clears it and still finds
    // FitAutoAspect.
    s->aspect()->setValue(c.aspect);
    ASSERT_TRUE(s->scaling()->runCommand("select", std::to_string(c.choice).c_str()));
    EXPECT_EQ(value("Scaling"), c.scaling);
    EXPECT_EQ(value("ScalingMonitors"), c.monitors);
  }
}

TEST_F(ConOptTest, DynamicResolutionDisablesBothScalingControlsAndPolicyLocksThem) {
  cfg.set("DynamicResolution", "1", 20);
  open();
  auto* s = section<cmisc::ConOptScaling>("scaling");
  EXPECT_FALSE(s->scaling()->isEnabled());
  EXPECT_FALSE(s->aspect()->isEnabled());

  cfg.set("DynamicResolution", "0", 20);
  cfg.set("Scaling", "Fit", plat::kPriorityPolicy);
  open();
  // The second open() destroyed the dialog that s pointed into, so the section is looked up again.
  s = section<cmisc::ConOptScaling>("scaling");
  EXPECT_TRUE(s->scaling()->isEnabled());
  // Locked and disabled are separate states: a policy leaves the control enabled but locked, while
  // dynamic resolution disables it.
  EXPECT_TRUE(s->scaling()->isLocked());
  EXPECT_TRUE(s->aspect()->isLocked());
  EXPECT_TRUE(dlg->policy()->frame()->isShown()) << "the page says a policy holds it";
}

TEST_F(ConOptTest, CustomQualityIsShownWhileItIsTheValueAndGoneAfterHigh) {
  cfg.set("Quality", "Custom", 20);
  open();
  mui::MuChoice* q = section<cmisc::ConOptGeneral>("general")->quality().choice();
  // The four regular levels plus "Custom", which takes index 4 and is present only because the
  // dialog was opened with that value.
  EXPECT_EQ(q->count(), 5);
  EXPECT_EQ(q->value(), 4);
  ASSERT_TRUE(q->runCommand("select", "1"));
  EXPECT_EQ(q->count(), 5) << "not while the page is only refreshed around the choice";
  ASSERT_TRUE(press(MuButtonBar::kOk));
  EXPECT_EQ(cb.applied, 1);
  // cfg is given the new value here so that the next dialog starts from High, whatever the
  // callback did with the commit.
  cfg.set("Quality", "High", 20);
  open();
  q = section<cmisc::ConOptGeneral>("general")->quality().choice();
  EXPECT_EQ(q->count(), 4);
  EXPECT_EQ(q->value(), 1);
}

TEST_F(ConOptTest, ViewOnlyWritesZeroToEveryBoundParameterAndOneWhenUnchecked) {
  // Registered before open() so that the dialog's copy of the configuration has it, and the check
  // box finds all six names it binds.
  cfg.newBoolParam("ShareFiles", "share", true);
  const char* const bound[] = {"SendPointerEvents", "SendKeyEvents", "ClientCutText",
                               "ServerCutText",     "ShareFiles",    "EnableChat"};
  open();
  muimisc::SyncCheck& v = section<cmisc::ConOptGeneral>("general")->viewOnly();
  EXPECT_EQ(v.names().size(), 6u);
  EXPECT_FALSE(v.check()->value());
  for (const char* on : {"1", "0"}) {
    ASSERT_TRUE(v.check()->runCommand("click", on));
    for (const char* name : bound) {
      SCOPED_TRACE(std::string(name) + " " + on);
      // The parameters say what is allowed and the box says what is withheld, so each value is the
      // opposite of the tick. Unticking writes an explicit 1 at the same priority instead of
      // removing the setting.
      EXPECT_EQ(value(name), std::string(on) == "1" ? "0" : "1");
      EXPECT_EQ(dlg->workingConfiguration().get(name)->getPriority(), 20);
    }
  }
  // Disagreeing parameters show the mixed state.
  cfg.set("ClientCutText", "0", 20);
  open();
  // ClientCutText is now off while the other five are still on; the clicks above were never
  // committed and left cfg alone.
  EXPECT_TRUE(section<cmisc::ConOptGeneral>("general")->viewOnly().check()->isIndeterminate());
}

// ---- the session's module ----

class CountingModule : public vwr::CModule {
 public:
  using CModule::CModule;
  void settingsChanged() override { changes++; }
  int changes = 0;
};

// The session's owner, which keeps the record where it came from.
struct RecordOwner : vwr::CSessionCallback {
  void serverRecChanged(vwr::CSession*) override { saves++; }
  int saves = 0;
};

TEST_F(ConOptTest, TheModulesItemsOpenTheDialogAndACommitReachesTheSession) {
  RecordOwner owner;
  vwr::CSession session(&owner, makeRecord(), &cfg);
  cmisc::Toolbar toolbar(&session);
  cmisc::F8Menu menu(&session);
  int toolbarChanges = 0;
  toolbar.setChangeListener([&] { toolbarChanges++; });
  CountingModule counter(&session);
  // Stays registered for the whole test, to count how often the session announces changed
  // settings.
  session.registerModule(&counter, true);
  {
    // The inner block ends the module's life while the session, toolbar and menu that it added its
    // items to still exist.
    cmisc::CModuleOptionsDlg module(&session);
    session.registerModule(&module, true);
    ASSERT_EQ(toolbar.items().size(), 1u);
    EXPECT_STREQ(toolbar.items()[0]->text(), "Properties");
    EXPECT_STREQ(toolbar.items()[0]->action(), "options");
    EXPECT_EQ(toolbarChanges, 1);
    ASSERT_EQ(menu.items().size(), 1u);
    EXPECT_STREQ(menu.items()[0]->text(), "Pr&operties...");

    ASSERT_TRUE(toolbar.choose("options"));
    ConOptDlg* first = module.dialog();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->dialog()->isShown());
    EXPECT_EQ(first->currentSection()->page()->name(), std::string("settings"));
    // Taken with one dialog of the module open, so the count must rise by one while the replaced
    // dialog waits for deletion and fall back once the loop has turned.
    const size_t dialogs = mui::Mui::inst().dialogs().size();
    // A second opening replaces the first, which goes on the next loop turn.
    ASSERT_TRUE(menu.chooseText("Pr&operties..."));
    ConOptDlg* second = module.dialog();
    ASSERT_NE(second, first);
    EXPECT_EQ(mui::Mui::inst().dialogs().size(), dialogs + 1) << "the first is still there";
    vwrtest::settle(loop);
    EXPECT_EQ(mui::Mui::inst().dialogs().size(), dialogs);

    // OK without a change: nothing reaches the session.
    ASSERT_TRUE(second->buttons()->button(MuButtonBar::kOk, nullptr)->runCommand("click", nullptr));
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(owner.saves, 0);
    EXPECT_EQ(module.dialog(), nullptr) << "a closed dialog is scheduled for deletion";
    vwrtest::settle(loop);

    module.openDialog();
    auto* general = dynamic_cast<cmisc::ConOptGeneral*>(module.dialog()->findSection("general"));
    ASSERT_TRUE(general->viewOnly().check()->runCommand("click", "1"));
    ASSERT_TRUE(general->quality().choice()->runCommand("select", "3"));
    ASSERT_TRUE(module.dialog()
                    ->buttons()
                    ->button(MuButtonBar::kOk, nullptr)
                    ->runCommand("click", nullptr));
    // Two settings were edited, but one OK is one commit: the modules are told once and the owner
    // saves once.
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(owner.saves, 1) << "the owner keeps the changed record for the next connection";
    EXPECT_FALSE(session.config().getBool("SendPointerEvents", true));
    // The item chosen above has the same number as the parameter's integer value; 3 is the low
    // level.
    EXPECT_EQ(session.config().get("Quality")->getInt(), 3);
    EXPECT_STREQ(session.serverRec()->getField("SendPointerEvents"), "0")
        << "the record keeps the connection's own settings";
    // Left open on purpose, so that the module is unregistered and destroyed while it still has a
    // dialog.
    module.openDialog();
    session.registerModule(&module, false);
  }
  // The module went with a dialog open: it is deleted on the next turn.
  vwrtest::settle(loop);
  session.registerModule(&counter, false);
}

// "OptionsDlg" makes a module per session; with no toolbar or F8 menu
// registered for the session its items go to empty sections nobody shows.
TEST_F(ConOptTest, TheFeatureGivesEachSessionAModuleEvenWithoutMenus) {
  vwr::CFeatureMgr mgr;
  // release() gives up ownership at once, and the test only borrows the feature from the manager
  // it was built with. It must not be deleted here.
  auto* feature = std::make_unique<cmisc::CFeatureOptionsDlg>(&mgr).release();
  feature->setEnabled(true);
  EXPECT_STREQ(feature->name(), "OptionsDlg");
  vwr::CSession session(nullptr, makeRecord(), &cfg);
  mgr.registerSession(&session, true);
  auto* module = dynamic_cast<cmisc::CModuleOptionsDlg*>(feature->findModule(&session));
  ASSERT_TRUE(module);
  EXPECT_TRUE(cmisc::Toolbar::forSession(&session).holds(module->toolbarItem()));
  EXPECT_TRUE(cmisc::F8Menu::forSession(&session).holds(module->menuItem()));
  module->openDialog();
  EXPECT_TRUE(module->dialog()->dialog()->isShown());
  // Unregistering the session takes its module away although the dialog is still open. The
  // dialog's deletion is deferred, so settle() has to run before the session and the loop are
  // destroyed.
  mgr.registerSession(&session, false);
  EXPECT_EQ(feature->findModule(&session), nullptr);
  vwrtest::settle(loop);
}

TEST(ConOptStrings, EveryTextOfTheDialogIsInTheCmiscCatalogueInFiveLanguages) {
  const char* const keys[] = {
      "cmisc_co_general_qualauto",
      "cmisc_co_general_qualcustom",
      "cmisc_co_general_qualhigh",
      "cmisc_co_general_quality",
      "cmisc_co_general_quallow",
      "cmisc_co_general_qualmedium",
      "cmisc_co_general_title",
      "cmisc_co_general_view_only_Chk",
      "cmisc_co_info_address",
      "cmisc_co_info_address_placeholder",
      "cmisc_co_info_last_seen",
      "cmisc_co_info_last_seen_online",
      "cmisc_co_info_name",
      "cmisc_co_info_name_placeholder",
      "cmisc_co_info_title",
      "cmisc_co_keys_pass_media_keys",
      "cmisc_co_keys_pass_special_keys",
      "cmisc_co_keys_pass_volume_keys",
      "cmisc_co_keys_title",
      "cmisc_co_labels_placeholder",
      "cmisc_co_labels_sbox_add_fmt",
      "cmisc_co_labels_text_hint",
      "cmisc_co_labels_title",
      "cmisc_co_no_host",
      "cmisc_co_priv_thumb",
      "cmisc_co_priv_thumb_confirm",
      "cmisc_co_priv_thumb_confirm_keep",
      "cmisc_co_priv_thumb_confirm_remove",
      "cmisc_co_priv_thumb_dis",
      "cmisc_co_scaling_aspect",
      "cmisc_co_scaling_aspect_tip",
      "cmisc_co_scaling_fit",
      "cmisc_co_scaling_fitauto",
      "cmisc_co_scaling_fitheight",
      "cmisc_co_scaling_fitwidth",
      "cmisc_co_scaling_percent",
      "cmisc_co_scaling_title",
      "cmisc_co_security_catchphrase",
      "cmisc_co_security_encryption",
      "cmisc_co_security_forget",
      "cmisc_co_security_password",
      "cmisc_co_security_signature",
      "cmisc_co_security_title",
      "cmisc_co_security_use_pubkey",
      "cmisc_co_security_use_pubkey_tip",
      "cmisc_co_security_use_single_sign_on",
      "cmisc_co_security_username",
      "cmisc_co_settings_title",
      "cmisc_co_title",
      "cmisc_co_title_new_connection",
      "cmisc_optionsdlg_tb",
      "misc_co_priv_title",
  };
  const loc::Catalogue& c = cmisc::catalogue();
  ASSERT_EQ(c.count, 5u);
  for (const char* key : keys)
    for (size_t l = 0; l < c.count; ++l) {
      const loc::CatalogueLanguage& lang = c.languages[l];
      // An entry counts only if its id matches and its text is not empty, so a blank translation
      // is reported like a missing one. The search stops at the first entry that satisfies both.
      bool found = false;
      for (size_t i = 0; i < lang.count && !found; ++i)
        found = std::strcmp(lang.entries[i].id, key) == 0 && *lang.entries[i].text;
      // This expectation does not stop the loops, so one run lists each missing text together with
      // its language.
      EXPECT_TRUE(found) << key << " in " << lang.language;
    }
}

}  // namespace
