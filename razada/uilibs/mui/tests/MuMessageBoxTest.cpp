// Message boxes without a display: what each kind builds and how each way
// of answering ends the modal run.
#include <gtest/gtest.h>

#include <string>

#include "TestTree.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuImage.h"
#include "mui/MuMessageBox.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"

using namespace mui;
using muitest::soon;

namespace {

// The fixture is built anew for each test, so the run loop manager exists before SetUp() and
// outlives every box a test makes. The application names are set each time because the titles are
// compared with the display name.
class MuMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    loc::Localize::instance().reload();
    os::setAppName("qtmconnect");
    os::setAppDisplayName("Viewer");
  }
  io::IoRunLoopManager loop_;
};

// The cast relies on the headless factories being installed, as title() is read from the headless
// dialog class.
std::string title(MuMessageBox& box) {
  return static_cast<MuDialogHeadless*>(box.dialog())->title();
}

// The kind alone decides the icon, the buttons, the default button and whether the box can be
// closed without a button. Of these kinds only the yes/no one disables closing, and only 0x101 has
// a negative default, which is why Return answers false for it in the modal test.
TEST_F(MuMessageBoxTest, KindsBuildTheirIconButtonsDefaultAndFlags) {
  struct Case {
    uint32_t kind;
    const char* icon;  // null: no "icon" element
    const char* buttons;
    uint32_t defaultId;
    bool closeDisabled;
  };
  const Case cases[] = {
      {36, "statusQuestion", "yes no", MuButtonBar::kYes, true},
      {0x101, nullptr, "ok cancel", MuButtonBar::kCancel, false},
      {16, "statusError", "ok", MuButtonBar::kOk, false},
      {48, "statusWarning", "ok", MuButtonBar::kOk, false},
      {64, "statusInfo", "ok", MuButtonBar::kOk, false},
      {0x400, nullptr, "ok", MuButtonBar::kOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MuMessageBox box(nullptr, "Message", c.kind, nullptr, nullptr, true, nullptr);
    MuDialog* d = box.dialog();
    EXPECT_STREQ(d->name(), "messagebox");
    EXPECT_FALSE(d->isShown());
    // The "split" level of the path exists only when there is an icon. Without one, "info" hangs
    // directly under "frame", so the message has a different path in each branch.
    auto* icon = static_cast<MuImage*>(d->findElement("main.frame.split.icon"));
    if (c.icon) {
      ASSERT_NE(icon, nullptr);
      EXPECT_STREQ(icon->imageName(), c.icon);
      EXPECT_EQ(icon->imageSize().width, unitsToPixels(64)) << "the icon did not load";
      EXPECT_EQ(d->size().width, unitsToPixels(960));
      EXPECT_NE(d->findElement("main.frame.split.info.msg"), nullptr);
    } else {
      EXPECT_EQ(icon, nullptr);
      // A box without an icon is narrower by 150 units. Both values are converted before
      // subtracting, as rounding could otherwise differ by a pixel.
      EXPECT_EQ(d->size().width, unitsToPixels(960) - unitsToPixels(150));
      EXPECT_NE(d->findElement("main.frame.info.msg"), nullptr);
    }
    std::string names;
    // Asks for the ids in a fixed order, so the names come out as "ok cancel" or "yes no" whatever
    // order the bar shows them in. A button the kind lacks is null and is skipped.
    for (uint32_t id :
         {MuButtonBar::kOk, MuButtonBar::kCancel, MuButtonBar::kYes, MuButtonBar::kNo}) {
      if (MuButton* b = box.buttonBar()->button(id, nullptr))
        names += (names.empty() ? "" : " ") + std::string(b->name());
    }
    EXPECT_EQ(names, c.buttons);
    MuButton* def = box.buttonBar()->button(c.defaultId, nullptr);
    EXPECT_EQ(d->defaultButton(), def);
    EXPECT_TRUE(def->hasFocus());
    EXPECT_EQ((d->dialogFlags() & MuDialog::kDisableClose) != 0, c.closeDisabled);
    EXPECT_EQ(d->dialogFlags() & 0x41, 0x41u);
  }
}

TEST_F(MuMessageBoxTest, TitleMessageAndDetail) {
  {
    // Without a title of its own the box shows the display name alone; with one, the two are
    // joined as "Viewer - Help".
    MuMessageBox box(nullptr, "No title", 16, nullptr, nullptr, true, nullptr);
    EXPECT_EQ(title(box), "Viewer");
  }
  {
    MuMessageBox box(nullptr, "Go <a href=\"https://example.org/\">there</a>", 64, "Help", "", true,
                     nullptr);
    EXPECT_EQ(title(box), "Viewer - Help");
    // An empty detail is none: the message stays markup with its link.
    EXPECT_EQ(box.dialog()->findElement("main.frame.split.info.detail"), nullptr);
    EXPECT_EQ(box.message()->links(), (std::vector<std::string>{"https://example.org/"}));
  }
  {
    MuMessageBox box(nullptr, "Go <a href=\"https://example.org/\">there</a>", 64, nullptr,
                     "More about it", true, nullptr);
    // With a detail the message is shown literally, in bold.
    EXPECT_TRUE(box.message()->links().empty());
    // Searches for a part of the label, because the bold markup surrounds the escaped message.
    EXPECT_NE(std::string(box.message()->label()).find("Go &lt;a href="), std::string::npos)
        << box.message()->label();
    auto* detail = static_cast<MuText*>(box.dialog()->findElement("main.frame.split.info.detail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_STREQ(detail->label(), "More about it");
  }
}

// The PlainText tag selects the constructor that escapes the message, so tags and links in it
// appear as characters. The same text given to the other constructor would be read as markup.
TEST_F(MuMessageBoxTest, OutsideTextIsShownLiterally) {
  const char* reason = "Refused by <b>server</b> & <a href=\"https://evil.example/\">x</a>";
  MuMessageBox box(MuMessageBox::PlainText{}, nullptr, reason, 16, nullptr, nullptr, true, nullptr);
  EXPECT_STREQ(box.message()->label(),
               "Refused by &lt;b&gt;server&lt;/b&gt; &amp; &lt;a "
               "href=&quot;https://evil.example/&quot;&gt;x&lt;/a&gt;");
  EXPECT_TRUE(box.message()->links().empty());
  // setMessageText() escapes and setMessage() takes markup as it is, whichever constructor made
  // the box. Text that comes from outside belongs in the first.
  box.setMessageText("<b>again</b>");
  EXPECT_STREQ(box.message()->label(), "&lt;b&gt;again&lt;/b&gt;");
  box.setMessage("<b>own</b>");
  EXPECT_STREQ(box.message()->label(), "<b>own</b>");
}

// Closing the box counts as a refusal when there is a Cancel button and as agreement when OK is
// the only one. Return presses the default button, so its answer depends on the kind.
TEST_F(MuMessageBoxTest, ModalShowAnswersWhatTheUserChose) {
  struct Case {
    const char* what;
    uint32_t kind;
    const char* button;  // clicked; null: the close box, "Return": the key
    bool answer;
  };
  const Case cases[] = {
      {"Yes", 36, "yes", true},
      {"No", 36, "no", false},
      {"Return on Yes", 36, "Return", true},
      {"Return on the negative default", 0x101, "Return", false},
      {"OK and Cancel closed", 0x101, nullptr, false},
      {"OK alone closed", 0, nullptr, true},
      {"OK", 1, "ok", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MuMessageBox box(nullptr, "Question?", c.kind, nullptr, nullptr, true, nullptr);
    MuDialog* d = box.dialog();
    bool ran = false;
    // Queued before show(), which blocks until the box is answered; the callback then runs inside
    // the modal run. It captures locals by reference, which works because show() returns before
    // they go out of scope.
    soon([&] {
      // Kept for the check after show(), which would otherwise pass for a box that returned the
      // right answer without ever running modally.
      ran = d->runningModal();
      if (!c.button)
        d->close();
      else if (std::string(c.button) == "Return")
        EXPECT_TRUE(d->keyDown(0xFF0D, 0));
      else if (MuElement* b = d->findElement((std::string("main.buttons.") + c.button).c_str()))
        EXPECT_TRUE(b->runCommand(MuElement::kCmdClick, nullptr));
      else
        ADD_FAILURE() << "no button " << c.button;
      if (d->isShown()) {
        ADD_FAILURE() << "the answer left the box up";
        // Without this a failed answer would leave show() waiting and hang the whole test program
        // instead of failing one case.
        d->setShown(false);  // ends the run all the same
      }
    });
    EXPECT_EQ(box.show(true), c.answer);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(d->isShown());
  }
}

TEST_F(MuMessageBoxTest, LinksReachTheCallbackGiven) {
  // Declared before the box, so it outlives the box that is handed a pointer to it.
  struct Links : plat::Markup::LinkCallback {
    void onLink(const char* url) override { got = url; }
    std::string got;
  } links;
  // The false makes the box non-modal, and the true given to show() below does not change that.
  MuMessageBox box(nullptr, "See <a href=\"https://example.org/help\">help</a>", 0, nullptr,
                   nullptr, false, nullptr);
  // The argument is the index of the link in the message. With no callback set there is nobody to
  // tell, and the command is refused.
  EXPECT_FALSE(box.message()->runCommand(MuElement::kCmdClick, "0"));
  box.setLinkCallback(&links);
  EXPECT_TRUE(box.message()->runCommand(MuElement::kCmdClick, "0"));
  EXPECT_EQ(links.got, "https://example.org/help");
  // Not modal: show returns at once with the cleared result.
  EXPECT_FALSE(box.show(true));
  // Nothing has answered the box, so it stays up after show() has returned.
  EXPECT_TRUE(box.dialog()->isShown());
}

}  // namespace
