// Information bars without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loc/Localize.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

// Keeps the URLs in click order, so a test can tell that a link reached this callback and not
// another.
struct Links : plat::Markup::LinkCallback {
  void onLink(const char* url) override { got.push_back(url); }
  std::vector<std::string> got;
};

// Gives each test a new dialog. The bars are locals of the test bodies and so are destroyed before
// the dialog they were built on.
class MuInfoFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the dialog is created, so that its controls are made without a display.
    installHeadlessFactories();
    loc::Localize::instance().reload();
    dialog = MuDialog::create("dlg", "Title", {400, 300}, 0, nullptr, nullptr);
  }
  std::unique_ptr<MuDialog> dialog;
  Links links;
};

TEST_F(MuInfoFrameTest, SeveritiesChooseTheirIcons) {
  // Severities 0 to 6 have their own icons. 7 lies beyond them and falls back to the icon of 0.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "infoframe_notify"},     {1, "infoframe_success"}, {2, "infoframe_warning"},
      {3, "infoframe_error"},      {4, "infoframe_locked"},  {5, "infoframe_default"},
      {6, "infoframe_preference"}, {7, "infoframe_notify"},
  };
  MuInfoFrame bar(dialog.get(), "bar", &links);
  for (const auto& [severity, name] : cases) {
    SCOPED_TRACE(severity);
    bar.setMessage(severity, "Message", nullptr);
    EXPECT_STREQ(bar.icon()->imageName(), name);
    // The name alone shows only the choice; the size shows that the image was really found.
    EXPECT_EQ(bar.icon()->imageSize(), (Size{20, 20})) << "the icon did not load";
  }
}

TEST_F(MuInfoFrameTest, BuiltHiddenShownByAMessageHiddenByNone) {
  MuInfoFrame bar(dialog.get(), "bar", &links);
  MuFrame* frame = bar.frame();
  EXPECT_EQ(dialog->findElement("bar"), frame);
  EXPECT_EQ(frame->frameType(), MuFrame::kBordered);
  EXPECT_STREQ(frame->style().background.get(), "helpBg");
  EXPECT_EQ(frame->margins().x, unitsToPixels(20));
  EXPECT_FALSE(frame->isShown());
  // There is no link element until a message brings a link text.
  EXPECT_EQ(bar.link(), nullptr);

  // setMessage takes markup, so the bold tags arrive unchanged inside the styled wrapper.
  bar.setMessage(2, "Saved <b>passwords</b> are off", nullptr);
  EXPECT_TRUE(frame->isShown());
  EXPECT_STREQ(bar.text()->label(),
               "<div style=\"text-align:left;font-size:100%;font-weight:400;color:helpText;\">"
               "Saved <b>passwords</b> are off</div>");
  // Links within the message open as URLs. The callback given to the bar serves only its own link.
  EXPECT_EQ(bar.text()->linkCallback(), &plat::LinkCbOpenUrl::instance());
  bar.setMessage(2, nullptr, nullptr);
  EXPECT_FALSE(frame->isShown());
  // Shows the bar again without a new message; visibility can be set apart from the text.
  bar.setShown(true);
  EXPECT_TRUE(frame->isShown());
  bar.setShown(false);
  EXPECT_FALSE(frame->isShown());
}

TEST_F(MuInfoFrameTest, OutsideTextIsShownLiterally) {
  MuInfoFrame bar(dialog.get(), "bar", &links);
  bar.setMessageText(3, "Refused: <b>no</b> & <a href=\"https://x.example/\">y</a>", nullptr);
  std::string label = bar.text()->label();
  EXPECT_NE(label.find("Refused: &lt;b&gt;no&lt;/b&gt; &amp; &lt;a"), std::string::npos) << label;
  // The escaped anchor is plain text, so no link can be clicked.
  EXPECT_TRUE(bar.text()->links().empty());
  bar.setMessageText(3, nullptr, nullptr);
  EXPECT_FALSE(bar.frame()->isShown());
}

TEST_F(MuInfoFrameTest, ItsOwnLinkIsReplacedNotAddedAndReachesTheCallback) {
  MuInfoFrame bar(dialog.get(), "bar", &links);
  auto* column = static_cast<MuLayout*>(dialog->findElement("bar.split.textLayout"));
  ASSERT_NE(column, nullptr);
  // The second round must replace the link and its spacer. If they were added again, the column
  // would hold five children instead of three.
  for (const char* text : {"Details", "More <details>"}) {
    SCOPED_TRACE(text);
    bar.setMessage(1, "Connected", text);
    ASSERT_EQ(column->childCount(), 3);
    EXPECT_EQ(column->childAt(0), bar.text());
    EXPECT_EQ(column->childAt(2), bar.link());
    EXPECT_EQ(column->childMode(1), MuLayout::kFixed);
    EXPECT_EQ(column->childSize(1), unitsToPixels(6));
    EXPECT_EQ(bar.link()->links(), (std::vector<std::string>{"app://infoframe//bar"}));
  }
  // The link text is escaped even though setMessage takes its message as markup.
  EXPECT_NE(std::string(bar.link()->label()).find("More &lt;details&gt;"), std::string::npos);
  EXPECT_TRUE(bar.link()->runCommand(MuElement::kCmdClick, "0"));
  EXPECT_EQ(links.got, (std::vector<std::string>{"app://infoframe//bar"}));
  // Without a link text both the link and the spacer go, which leaves only the message text.
  bar.setMessage(1, "Connected", nullptr);
  EXPECT_EQ(column->childCount(), 1);
  EXPECT_EQ(bar.link(), nullptr);
}

TEST_F(MuInfoFrameTest, DestroyingTheBarRemovesItsFrame) {
  { MuInfoFrame bar(dialog.get(), "bar", &links); }
  // The frame lives in the dialog's tree, but the bar's destructor takes it out.
  EXPECT_EQ(dialog->findElement("bar"), nullptr);
  EXPECT_EQ(dialog->childCount(), 0);
}

}  // namespace
