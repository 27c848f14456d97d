// The header band and the About dialog without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestTree.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuDialogHeader.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "plat/DisplayParams.h"
#include "plat/Markup.h"
#include "plat/StrUtil.h"
#include "qvutil/ProductInfo.h"

using namespace mui;

namespace {

bool contains(const plat::DString& text, const char* part) {
  return std::string(text.c_str()).find(part) != std::string::npos;
}

class MuAboutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    loc::Localize::instance().reload();
    os::setAppName("qtmconnect");
    os::setAppDisplayName("Viewer");
    qvutil::ProductInfo& info = qvutil::productInfo();
    plat::setStr(info.versionLine, "Viewer 7.1 <beta> & more");
    plat::setStr(info.infoMarkup,
                 "<div>Copyright</div><div><a href=\"https://example.org/foss\">notices</a></div>");
  }
  void TearDown() override {
    plat::setStr(qvutil::productInfo().versionLine, nullptr);
    plat::setStr(qvutil::productInfo().infoMarkup, nullptr);
  }
};

TEST_F(MuAboutDialogTest, HeaderBandDocksAtTheTopAndShowsItsImageOnlyWhenNamed) {
  auto d = MuDialog::create("dlg", "Title", {400, 300}, 0, nullptr, nullptr);
  MuButton* body = MuButton::create(d.get(), "body", "Body", MuButton::kNormal, 0, 1);
  {
    MuDialogHeader header(d.get(), "header", true);
    MuFrame* band = header.band();
    EXPECT_EQ(d->findElement("header"), band);
    EXPECT_EQ(band->frameType(), MuFrame::kHeader);
    EXPECT_EQ(band->margins().x, unitsToPixels(18));
    EXPECT_EQ(band->margins().y, unitsToPixels(10));
    ASSERT_NE(band->style().background.get(), nullptr);
    EXPECT_STREQ(band->style().background.get(), "contentBg");

    header.setContent("Connect to a computer", nullptr, {32, 32});
    EXPECT_STREQ(header.text()->label(), "Connect to a computer");
    EXPECT_FALSE(header.image()->isShown());
    // The band lies over the body after the layout setContent ran.
    EXPECT_EQ(band->position().y, 0);
    EXPECT_EQ(band->size().width, 400);
    EXPECT_GE(body->position().y, band->size().height);

    header.setContent("With an image", "qtmconnect", {32, 32});
    EXPECT_TRUE(header.image()->isShown());
    EXPECT_STREQ(header.image()->imageName(), "qtmconnect");
    header.setContent("Without again", nullptr, {0, 0});
    EXPECT_FALSE(header.image()->isShown());
  }
  // Destroying the header takes its band out of the dialog.
  EXPECT_EQ(d->findElement("header"), nullptr);
  EXPECT_EQ(d->childCount(), 1);
  MuDialogHeader plain(d.get(), "plain", false);
  EXPECT_EQ(plain.band()->frameType(), MuFrame::kPlain);
}

TEST_F(MuAboutDialogTest, SizeFollowsTheTextSizeFactor) {
  struct Case {
    const char* factor;
    int32_t widthUnits;
  };
  const Case cases[] = {{nullptr, 115 * 950 / 100}, {"100", 950}, {"200", 1900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor ? c.factor : "default");
    if (c.factor) ASSERT_TRUE(plat::textSizeFactor.setParam(c.factor, 10));
    MuAboutDialog about(nullptr, nullptr, nullptr);
    plat::textSizeFactor.unset(10);
    // Fit height changes the height only: the width stays what was asked.
    EXPECT_EQ(about.dialog()->size().width, unitsToPixels(c.widthUnits));
  }
}

TEST_F(MuAboutDialogTest, TitleTextImageAndLinks) {
  MuAboutDialog about(nullptr, nullptr, nullptr);
  MuDialog* d = about.dialog();
  EXPECT_EQ(static_cast<MuDialogHeadless*>(d)->title(), "Viewer - About");
  EXPECT_STREQ(d->name(), "aboutdlg");
  EXPECT_FALSE(d->isShown());
  EXPECT_EQ(d->dialogFlags(), MuDialog::kFixedSize | MuDialog::kNoHide | MuDialog::kFitHeight);
  // The version line is escaped; the product's markup is taken as it is.
  std::string text = about.text()->label();
  EXPECT_EQ(
      text.rfind("<div style=\"text-align:left\">Viewer 7.1 &lt;beta&gt; &amp; more</div>", 0), 0u)
      << text;
  EXPECT_NE(text.find("<a href=\"https://example.org/foss\">notices</a>"), std::string::npos);
  EXPECT_EQ(about.text()->links(), (std::vector<std::string>{"https://example.org/foss"}));
  EXPECT_EQ(about.text()->linkCallback(), &plat::LinkCbOpenUrl::instance());
  EXPECT_FALSE(about.text()->selectableFlag());
  EXPECT_STREQ(about.image()->imageName(), "qtmconnect");
  EXPECT_TRUE(contains(d->describe(), "element Dialog"));

  MuAboutDialog named(nullptr, nullptr, "other");
  EXPECT_STREQ(named.image()->imageName(), "other");
}

TEST_F(MuAboutDialogTest, MissingProductTextsLeaveTheirPartEmpty) {
  TearDown();
  MuAboutDialog about(nullptr, nullptr, nullptr);
  EXPECT_STREQ(about.text()->label(), "<div style=\"text-align:left\"></div>");
  EXPECT_TRUE(about.text()->links().empty());
}

TEST_F(MuAboutDialogTest, OkAndEscapeHideTheDialog) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "OK");
    MuAboutDialog about(nullptr, nullptr, nullptr);
    MuDialog* d = about.dialog();
    MuButton* ok = about.buttonBar()->button(MuButtonBar::kOk, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(d->cancelButton(), ok);
    d->setShown(true);
    if (escape)
      EXPECT_TRUE(d->keyDown(0xFF1B, 0));
    else
      EXPECT_TRUE(ok->runCommand(MuElement::kCmdClick, nullptr));
    EXPECT_FALSE(d->isShown());
  }
}

}  // namespace
