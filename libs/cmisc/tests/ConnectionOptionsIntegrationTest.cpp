// A session's options dialog against a scripted server, headless: opened
// through its F8 item, a committed View-only stops the input that reached
// the server, and a committed "Low" sends the low level's encodings.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ClientFixture.h"
#include "OptionsSession.h"
#include "cmisc/CFeatureOptionsDlg.h"
#include "cmisc/ConOptSections.h"
#include "cmisc/Toolbar.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscFactories.h"
#include "rfb/MsgTypes.h"
#include "rfb/QualSelector.h"
#include "vwr/CConn.h"

namespace {

using mui::MuButtonBar;

// English texts and headless dialogs before the module labels its items.
struct HeadlessEnglish {
  HeadlessEnglish() {
    rfbtest::useEnglishTexts();
    mui::installHeadlessFactories();
    muimisc::installHeadlessFactories();
  }
};

// Bases are constructed in the order they are listed, so the English texts and headless factories
// are in place before cmisctest::OptionsSession builds its session, menu and module. Swapping the
// two would create those with whatever texts and factories were there before.
struct OptionsSession : HeadlessEnglish, cmisctest::OptionsSession {
  bool ok() {
    return dlg()->buttons()->button(MuButtonBar::kOk, nullptr)->runCommand("click", nullptr);
  }
};

TEST(ConnectionOptions, ViewOnlyFromTheF8MenuStopsPointerAndKeyEventsReachingTheServer) {
  OptionsSession o;
  o.s.session.pointerEvent({10, 10}, 1, false);
  o.s.session.pointerEvent({10, 10}, 0, false);
  o.s.session.keyEvent('a', true);
  o.s.session.keyEvent('a', false);
  o.s.drain();
  // These counts are the baseline for the rest of the test. They are taken after drain(), and must
  // show that input does arrive, or the unchanged counts under view-only would prove nothing.
  const int pointers = o.count(rfb::msgTypePointerEvent);
  const int keys = o.count(rfb::msgTypeKeyEvent);
  ASSERT_GE(pointers, 2) << "the pointer never reached the server";
  ASSERT_EQ(keys, 2);

  ASSERT_TRUE(o.menu.chooseText("Pr&operties..."));
  ASSERT_TRUE(o.module.dialog() && o.module.dialog()->dialog()->isShown());
  ASSERT_TRUE(o.general()->viewOnly().check()->runCommand("click", "1"));
  ASSERT_TRUE(o.ok());
  // The check box is the inverse of the parameter: ticking it writes false. The fallback of true
  // makes a missing parameter fail here too.
  EXPECT_FALSE(o.s.session.config().getBool("SendPointerEvents", true));

  o.s.session.pointerEvent({20, 20}, 1, false);
  o.s.session.pointerEvent({20, 20}, 0, false);
  o.s.session.keyEvent('b', true);
  o.s.session.keyEvent('b', false);
  o.s.drain();
  EXPECT_EQ(o.count(rfb::msgTypePointerEvent), pointers) << "view-only let the pointer through";
  EXPECT_EQ(o.count(rfb::msgTypeKeyEvent), keys) << "view-only let the keyboard through";

  // Unchecked again from the toolbar's item: input flows once more.
  ASSERT_TRUE(o.toolbar.choose(cmisc::CModuleOptionsDlg::kAction));
  ASSERT_TRUE(o.general()->viewOnly().check()->runCommand("click", "0"));
  ASSERT_TRUE(o.ok());
  o.s.session.pointerEvent({30, 30}, 1, false);
  o.s.drain();
  EXPECT_GT(o.count(rfb::msgTypePointerEvent), pointers);
}

// High, then Low: each committed level sends its own list with the next
// update request.
TEST(ConnectionOptions, ACommittedQualitySendsThatLevelsEncodings) {
  struct Case {
    const char* item;
    uint32_t level;
  };
  const Case cases[] = {{"1", rfb::QualSelector::kHigh}, {"3", rfb::QualSelector::kLow}};
  OptionsSession o;
  o.s.drain();
  ASSERT_GT(o.count(rfb::msgTypeSetEncodings), 0) << "the viewer never sent SetEncodings";
  std::vector<std::vector<int32_t>> lists;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Counted before the commit, so that awaitEncodings waits for a newer message and cannot be
    // satisfied by one sent earlier, such as the list from the previous level.
    const int sent = o.count(rfb::msgTypeSetEncodings);
    ASSERT_TRUE(o.menu.chooseText("Pr&operties..."));
    ASSERT_TRUE(o.general()->quality().choice()->runCommand("select", c.item));
    ASSERT_TRUE(o.ok());
    ASSERT_TRUE(o.awaitEncodings(sent)) << "no SetEncodings after the commit";
    ASSERT_TRUE(o.s.session.conn());
    EXPECT_EQ(o.s.session.conn()->qualSelector().level(), c.level);
    const std::vector<int32_t> list = o.lastEncodings();
    const std::vector<int32_t> wanted = o.s.session.conn()->qualSelector().currentEncodings();
    // The client may append further entries after the level's own, so only the front of the list
    // is compared. This size check keeps begin() + wanted.size() within the list.
    ASSERT_GE(list.size(), wanted.size());
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + wanted.size()), wanted)
        << "the list starts with the level's encodings";
    lists.push_back(list);
  }
  // The comparison inside the loop takes its expected list from the client itself and would pass
  // if both levels produced the same one. This check rules that out.
  EXPECT_NE(lists[0], lists[1]) << "High and Low sent the same list";
}

}  // namespace
