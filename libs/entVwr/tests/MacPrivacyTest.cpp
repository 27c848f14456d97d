// The accessibility prompt's logic on a trust seam and a clock of the
// test's own, with the dialog toolkit headless.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "entVwr/AccPrivacyDlg.h"
#include "entVwr/CModuleMacPrivacy.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "qvutil/ConfigStore.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace {

using entVwr::CFeatureMacPrivacy;
using entVwr::CModuleMacPrivacy;

// The platform's answer about the permission, and how often it was asked.
struct FakeTrust : os::PlatformServices {
  bool trusted = false;
  int prompts = 0;  // asked with the system's prompt
  int quiet = 0;
  // Counts the two kinds of query apart: prompt true adds to prompts, false to quiet. Both get the
  // same answer, so a test grants the permission by setting trusted.
  bool accessibilityTrusted(bool prompt) override {
    (prompt ? prompts : quiet)++;
    return trusted;
  }
};

// A connection attempt that never ends: the session has its connection
// object, which the test marks established.
struct Pending : io::IoConnector {
  // Reports neither success nor failure, so nothing moves the session on until a test calls
  // established().
  void connect(io::IoConnected*) override {}
};
struct PendingModule : vwr::CModule {
  using CModule::CModule;
  std::unique_ptr<io::IoConnector> makeConnector() override { return std::make_unique<Pending>(); }
};

struct Owner : vwrtest::Owner {
  void serverRecChanged(vwr::CSession*) override { recordChanged++; }
  int recordChanged = 0;
};

// The whole set-up for one test, with the module driven by a fake clock. The platform services,
// the enabled parameter and the session window are process-wide: the constructor sets them and the
// destructor resets them, so two of these must not be alive at once.
struct Privacy {
  plattest::FakeClock clock;
  // Built on the clock above, which therefore has to be declared first. Timers fire when
  // advanceMs() processes them, not as real time passes.
  plat::TimerManager timers{true, &clock};
  FakeTrust trust;
  Owner owner;
  vwr::CSession session{&owner, plat::SharedPtr<vwr::ServerRec>(new vwr::ServerRec)};
  PendingModule pending{&session};
  std::unique_ptr<CModuleMacPrivacy> module;
  bool dialogUp = false;

  Privacy(bool enabled, bool keys, bool media, bool trusted) {
    mui::installHeadlessFactories();
    // Must be in place before the module is made, because making it already asks whether the
    // application is trusted.
    os::PlatformServices::setCurrent(&trust);
    trust.trusted = trusted;
    CFeatureMacPrivacy::enabledParam().setParam(enabled ? "1" : "0", plat::kPriorityPreference);
    session.config().set("SendKeyEvents", keys ? "1" : "0", vwr::CSession::kSettingsPriority);
    session.config().set("SendMediaKeys", media ? "1" : "0", vwr::CSession::kSettingsPriority);
    // The first callback gives no window for the session. The second reads dialogUp when it is
    // called, so a test may change it after construction; it captures this, which is why the
    // destructor has to clear both.
    CFeatureMacPrivacy::setSessionWindow(
        {[](vwr::CSession*) { return nullptr; }, [this](void*) { return dialogUp; }});
    // Registered before connect(), which needs the connector this module makes; connect() in turn
    // gives the session the object that established() uses.
    session.registerModule(&pending, true);
    session.connect();
    module = std::make_unique<CModuleMacPrivacy>(&session);
    session.registerModule(module.get(), true);
  }
  ~Privacy() {
    // Unregister first, then destroy, or the session would keep a pointer to a module that is
    // gone. The same holds for pending: it is declared after the session, so it is destroyed
    // before it.
    session.registerModule(module.get(), false);
    module.reset();
    session.registerModule(&pending, false);
    CFeatureMacPrivacy::setSessionWindow({});
    CFeatureMacPrivacy::enabledParam().setParam("1", plat::kPriorityPreference);
    os::PlatformServices::setCurrent(nullptr);
  }
  void established() { session.conn()->setInitComplete(); }
  // With 0 the clock stands still and just the timers already due run, which is how the tests take
  // one turn of the loop.
  void advanceMs(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
  bool shown() const { return module->dialog() && module->dialog()->isShown(); }
  // Needs an existing dialog. A failed ASSERT leaves this helper, not the test that called it.
  void press(uint32_t button) {
    mui::MuButton* b = module->dialog()->buttonBar()->button(button, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->runTestCommand("click", nullptr));
  }
};

TEST(MacPrivacy, TheDialogShowsOnlyWhenTheSessionNeedsAPermissionItLacks) {
  struct Case {
    const char* what;
    bool enabled, keys, media, trusted, dialogUp, established;
    bool settingsChange;  // else the session's start
    bool shown;
  };
  // The enabled flag counts only at the session's start: with it off, sessionStarted() shows
  // nothing, while settingsChanged() still brings the dialog up. The rows that show it all have
  // key events, media keys, a missing permission, an established session and no other dialog.
  const Case cases[] = {
      {"untrusted, sending media keys", true, true, true, false, false, true, false, true},
      {"the same on a settings change", true, true, true, false, false, true, true, true},
      {"checks off at the start", false, true, true, false, false, true, false, false},
      {"checks off, but the settings changed", false, true, true, false, false, true, true, true},
      {"no key events", true, false, true, false, false, true, false, false},
      {"no media keys", true, true, false, false, false, true, false, false},
      {"no media keys on a settings change", true, true, false, false, false, true, true, false},
      {"trusted already", true, true, true, true, false, true, false, false},
      {"another dialog is up", true, true, true, false, true, true, false, false},
      {"not established yet", true, true, true, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Privacy p(c.enabled, c.keys, c.media, c.trusted);
    // Made, the module lists the application without the system's prompt.
    EXPECT_EQ(p.trust.quiet, 1);
    EXPECT_EQ(p.trust.prompts, 0);
    p.dialogUp = c.dialogUp;
    if (c.established) p.established();
    if (c.settingsChange)
      p.module->settingsChanged();
    else
      p.module->sessionStarted();
    // Not at once: on the loop's next turn.
    EXPECT_FALSE(p.shown());
    p.advanceMs(0);
    EXPECT_EQ(p.shown(), c.shown);
    // Showing the dialog does not bring up the system's prompt; that comes with the OK button,
    // tested further down.
    EXPECT_EQ(p.trust.prompts, 0);
  }
}

TEST(MacPrivacy, LinuxNeedsNoPermissionSoTheDialogNeverShows) {
  Privacy p(true, true, true, false);
  os::PlatformServices::setCurrent(nullptr);
  EXPECT_TRUE(os::isAccessibilityTrusted());
  p.established();
  p.module->sessionStarted();
  p.module->settingsChanged();
  p.advanceMs(0);
  EXPECT_EQ(p.module->dialog(), nullptr);
}

TEST(MacPrivacy, NotNowWithDontAskAgainSavesTheSettingAndStopsMediaKeys) {
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  // The user's file is named after the program, as product set-up names it.
  if (!os::getAppName(true)[0]) os::setAppName("qtmconnect");
  // Made before the fixture, so it is there when the Cancel button saves the setting, and it
  // outlives the fixture.
  qvutil::ConfigStoreFile store(nullptr, nullptr, dir.c_str());
  Privacy p(true, true, true, false);
  p.established();
  p.module->sessionStarted();
  p.advanceMs(0);
  ASSERT_TRUE(p.shown());
  // The box stands for the setting: ticked when checks are off.
  EXPECT_FALSE(p.module->dialog()->check()->value());
  p.module->dialog()->check()->setValue(true);
  p.press(mui::MuButtonBar::kCancel);
  EXPECT_FALSE(p.shown());
  EXPECT_FALSE(CFeatureMacPrivacy::enabledParam().getInt());
  const std::string saved = io::test::readFile(store.userFile());
  EXPECT_NE(saved.find("_EnableAccPrivacyChecks=0"), std::string::npos) << saved;
  EXPECT_FALSE(p.session.config().getBool("SendMediaKeys", true));
  EXPECT_FALSE(p.module->polling());
  EXPECT_EQ(p.trust.prompts, 0);
  // The settings change that followed asks nothing more.
  p.advanceMs(0);
  // Checks being off would not keep the dialog away after a settings change, as the table above
  // shows; media keys being off does.
  EXPECT_FALSE(p.shown());
}

TEST(MacPrivacy, NotNowAloneKeepsMediaKeysAndAsksAgainNextTime) {
  Privacy p(true, true, true, false);
  p.established();
  p.module->sessionStarted();
  p.advanceMs(0);
  ASSERT_TRUE(p.shown());
  p.press(mui::MuButtonBar::kCancel);
  EXPECT_TRUE(CFeatureMacPrivacy::enabledParam().getInt());
  EXPECT_TRUE(p.session.config().getBool("SendMediaKeys", false));
  // The same dialog comes back at the next start.
  entVwr::AccPrivacyDlg* first = p.module->dialog();
  p.module->sessionStarted();
  p.advanceMs(0);
  EXPECT_TRUE(p.shown());
  EXPECT_EQ(p.module->dialog(), first);
}

TEST(MacPrivacy, GiveAccessPromptsThenPollsUntilTrusted) {
  plat::test::LogCapture log("CModuleMacPrivacy");
  Privacy p(true, true, true, false);
  p.established();
  p.module->sessionStarted();
  p.advanceMs(0);
  ASSERT_TRUE(p.shown());
  p.press(mui::MuButtonBar::kOk);
  EXPECT_FALSE(p.shown());
  EXPECT_EQ(p.trust.prompts, 1);
  ASSERT_TRUE(p.module->polling());
  // Every 10 s while the permission is missing.
  const int asked = p.trust.quiet;
  // Tests the edge of the interval: 1 ms short of kPollMs asks nothing, and the last 1 ms brings
  // exactly one query.
  p.advanceMs(CModuleMacPrivacy::kPollMs - 1);
  EXPECT_EQ(p.trust.quiet, asked);
  p.advanceMs(1);
  EXPECT_EQ(p.trust.quiet, asked + 1);
  p.advanceMs(CModuleMacPrivacy::kPollMs);
  EXPECT_EQ(p.trust.quiet, asked + 2);
  EXPECT_TRUE(p.module->polling());
  EXPECT_TRUE(log.textsFrom("CModuleMacPrivacy").empty());
  // Granted: said once, the owner told, and the polling ends.
  p.trust.trusted = true;
  p.advanceMs(CModuleMacPrivacy::kPollMs);
  EXPECT_FALSE(p.module->polling());
  EXPECT_EQ(log.textsFrom("CModuleMacPrivacy"),
            (std::vector<std::string>{"Accessibility permission enabled"}));
  EXPECT_EQ(p.owner.recordChanged, 1);
  p.advanceMs(CModuleMacPrivacy::kPollMs);
  EXPECT_EQ(p.owner.recordChanged, 1);
}

}  // namespace
