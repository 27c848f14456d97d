/*
 * Checks the rules that turn a message box's kind, title and texts into what it shows and answers,
 * by calling plain functions without opening a window. Tables pair inputs with the expected
 * results. The close-box checks feed the mask from buttonMask into resultOfClose, so that answer
 * depends on the kind only through its buttons.
 */
#include <gtest/gtest.h>

#include "mui/MessageBoxRules.h"
#include "os/AppInfo.h"
#include "plat/Markup.h"

using namespace mui::msgbox;

TEST(MessageBoxRules, KindsGiveIconButtonsDefaultAndStyle) {
  // 36 is 0x24, so it and 0x224 differ only in the 0x200 bit, which moves the default from Yes to
  // No.
  struct Case {
    uint32_t kind;
    const char* icon;
    uint32_t mask;
    int32_t def;
    bool closeDisabled;
  } cases[] = {
      {36, "statusQuestion", kYes | kNo, kYes, true},
      {0x101, nullptr, kOk | kCancel, kCancel, false},
      {16, "statusError", kOk, kOk, false},
      {48, "statusWarning", kOk, kOk, false},
      {64, "statusInfo", kOk, kOk, false},
      {0x400, nullptr, kOk, kOk, false},  // OK alone stays the default
      {0x224, "statusQuestion", kYes | kNo, kNo, true},
      {0xf1, "statusInfo", kOk | kCancel, kOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.icon)
      EXPECT_STREQ(iconName(c.kind), c.icon);
    else
      EXPECT_EQ(iconName(c.kind), nullptr);
    EXPECT_EQ(buttonMask(c.kind), c.mask);
    EXPECT_EQ(defaultButton(c.kind), c.def);
    EXPECT_EQ((dialogStyle(c.kind, true, false) & kDisableClose) != 0, c.closeDisabled);
  }
  EXPECT_EQ(dialogStyle(16, true, true), kFixedSize | kNoHide | kHeightFollowsContent | kModal);
  // The second argument wins over the third: both set give kModal, the third alone gives kSheet.
  EXPECT_EQ(dialogStyle(16, false, true), kFixedSize | kNoHide | kHeightFollowsContent | kSheet);
  EXPECT_EQ(dialogStyle(16, false, false), kFixedSize | kNoHide | kHeightFollowsContent);
}

TEST(MessageBoxRulesDeathTest, OnlyThreeButtonSetsExist) {
  // The call runs in a child process, which must die with "buttonSet" in its error output.
  EXPECT_DEATH(buttonMask(2), "buttonSet");
}

TEST(MessageBoxRules, AnswersOfButtonsAndTheCloseBox) {
  EXPECT_TRUE(resultOfButton(kOk));
  EXPECT_TRUE(resultOfButton(kYes));
  EXPECT_FALSE(resultOfButton(kCancel));
  EXPECT_FALSE(resultOfButton(kNo));
  EXPECT_EQ(resultOfClose(buttonMask(0)), true);  // OK alone: the close box confirms
  EXPECT_EQ(resultOfClose(buttonMask(0x101)), false);
  // Closing matches neither Yes nor No, so there is no answer; the style for this kind disables
  // the close box as well.
  EXPECT_EQ(resultOfClose(buttonMask(36)), std::nullopt);
}

TEST(MessageBoxRules, TitleIsTheApplicationNameThenTheTitle) {
  // The "%s" in the name must come out as it is, which shows that the name is not used as a
  // format.
  os::setAppDisplayName("Viewer 100%s");
  EXPECT_STREQ(title(nullptr).c_str(), "Viewer 100%s");
  EXPECT_STREQ(title("Connection lost").c_str(), "Viewer 100%s - Connection lost");
}

TEST(MessageBoxRules, MessageMarkupByDetailAndSource) {
  const char* linked = "See <a href=\"https://example.com/\">help</a>";
  struct Case {
    const char* name;
    const char* message;
    const char* detail;
    bool plain;
    const char* shown;  // the plain text the markup shows
    bool bold;
  } cases[] = {
      {"markup without detail takes effect", linked, nullptr, false, "See help", false},
      {"an empty detail is none", linked, "", false, "See help", false},
      {"with a detail it shows literally in bold", linked, "More.", false, linked, true},
      {"a server's reason is shown as it came", "<b>denied</b> & closed", nullptr, true,
       "<b>denied</b> & closed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::DString markup = messageMarkup(c.message, c.detail, c.plain);
    EXPECT_STREQ(plat::Markup::Stripper(markup.c_str()).c_str(), c.shown);
    // True only for markup that begins with a bold tag. The server's text begins with "<b>"
    // itself, so it must have been escaped to count as not bold.
    EXPECT_EQ(std::string(markup.c_str()).rfind("<b>", 0) == 0, c.bold) << markup.c_str();
  }
  EXPECT_FALSE(hasDetail(""));
  EXPECT_FALSE(hasDetail(nullptr));
  EXPECT_TRUE(hasDetail("x"));
}
