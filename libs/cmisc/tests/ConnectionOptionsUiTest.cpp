// The connection options dialog on GTK, on an X server of its own with
// openbox: a session connected to a scripted server opens it through its F8
// item; View-only is checked and OK pressed with the mouse, after which the
// pointer no longer reaches the server; Low committed sends its encodings.
// Each page is shot in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeConOpt.h"
#include "OptionsSession.h"
#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "cmisc/CFeatureOptionsDlg.h"
#include "cmisc/ConOptSections.h"
#include "cmisc/Toolbar.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "muimisc/TokenEdit.h"
#include "muimisc/gtk/ControlsGtk.h"
#include "os/AppInfo.h"
#include "plat/Timer.h"
#include "rfb/MsgTypes.h"
#include "rfb/QualSelector.h"
#include "vwr/CConn.h"
#include "vwr/ConnParams.h"

namespace {

using mui::MuButtonBar;
using muimisctest::onScreen;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

constexpr uint8_t kKey[] = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x82, 0x01, 0x01, 0x00, 0xc3,
                            0x5d, 0x21, 0x9a, 0x44, 0x10, 0x7e, 0x01, 0x00, 0x01};

GtkWidget* widgetOf(mui::MuElement* e) { return mui::MuCommonGtk::widgetOf(e, true); }

class ConnectionOptionsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    muimisc::installGtkFactories();
    rfbtest::useEnglishTexts();
    // Message boxes without a title show the program's name.
    os::setAppInfo("qtmconnect", "Tessaly", "qtmconnect", nullptr, "Rezuroz");
  }
};

// The options session over the dialogs' loop.
struct UiSession : cmisctest::OptionsSession {
  UiSession() : OptionsSession(true) {}
  // A press on the element with the pointer, where GTK shows it.
  bool click(mui::MuElement* e, int x = -1) {
    return xdotool("mousemove --sync " + onScreen(widgetOf(e), x) + " click 1");
  }
};

TEST_F(ConnectionOptionsUi, ViewOnlyCheckedWithTheMouseStopsThePointerAndLowSendsItsEncodings) {
  UiSession u;
  u.s.session.pointerEvent({10, 10}, 1, false);
  u.s.session.pointerEvent({10, 10}, 0, false);
  u.s.drain();
  const int pointers = u.count(rfb::msgTypePointerEvent);
  ASSERT_GE(pointers, 2) << "the pointer never reached the server";

  ASSERT_TRUE(u.menu.chooseText("Pr&operties..."));
  ASSERT_TRUE(u.dlg());
  ASSERT_TRUE(showActive(u.dlg()->dialog()));
  mui::MuCheck* viewOnly = u.general()->viewOnly().check();
  ASSERT_TRUE(u.click(viewOnly, 8));
  ASSERT_TRUE(uitest::iterateUntil([&] { return viewOnly->value(); }, 10000))
      << "the press never checked View-only";
  ASSERT_TRUE(u.click(u.dlg()->buttons()->button(MuButtonBar::kOk, nullptr)));
  ASSERT_TRUE(uitest::iterateUntil([&] { return u.dlg() == nullptr; }, 10000))
      << "OK never closed the dialog";
  EXPECT_FALSE(u.s.session.config().getBool("SendPointerEvents", true));

  u.s.session.pointerEvent({20, 20}, 1, false);
  u.s.session.pointerEvent({20, 20}, 0, false);
  u.s.drain();
  EXPECT_EQ(u.count(rfb::msgTypePointerEvent), pointers) << "view-only let the pointer through";

  // Low, from the toolbar's item, with the keyboard in the choice.
  const int lists = u.count(rfb::msgTypeSetEncodings);
  ASSERT_TRUE(u.toolbar.choose(cmisc::CModuleOptionsDlg::kAction));
  ASSERT_TRUE(showActive(u.dlg()->dialog()));
  mui::MuChoice* quality = u.general()->quality().choice();
  ASSERT_TRUE(quality->runCommand("select", "3"));
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return u.dlg() == nullptr; }, 10000))
      << "Return never pressed OK";
  ASSERT_TRUE(u.awaitEncodings(lists)) << "no SetEncodings after Low";
  EXPECT_EQ(u.s.session.conn()->qualSelector().level(), rfb::QualSelector::kLow);

  // By the keyboard alone: Tab to View-only, space unchecks it, and Escape
  // is Cancel, so the change never reaches the session.
  ASSERT_TRUE(u.menu.chooseText("Pr&operties..."));
  ASSERT_TRUE(showActive(u.dlg()->dialog()));
  viewOnly = u.general()->viewOnly().check();
  GtkWidget* box = widgetOf(viewOnly);
  for (int i = 0; i < 20 && !gtk_widget_has_focus(box); ++i) {
    ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
    settle(100);
  }
  ASSERT_TRUE(gtk_widget_has_focus(box)) << "Tab never reached View-only";
  ASSERT_TRUE(xdotool("key --clearmodifiers space"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !viewOnly->value(); }, 10000))
      << "space never unchecked View-only";
  ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return u.dlg() == nullptr; }, 10000))
      << "Escape never closed the dialog";
  EXPECT_FALSE(u.s.session.config().getBool("SendPointerEvents", true));
}

// The pages of a session's dialog (a record with a preview, the server's
// key and a stored password; Scaling fixed by a policy), and the record page
// with labels, in the light and the dark theme.
TEST_F(ConnectionOptionsUi, EachPageInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string theme = dark ? "dark" : "light";
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    auto save = [&](cmisc::ConOptDlg* d, const std::string& page) {
      settle(300);
      EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d->dialog())), 0);
      EXPECT_TRUE(uitest::saveWindowPng(
          displayName(), xidOf(d->dialog()),
          std::string(QTM_SCREENSHOT_DIR) + "/connection-options-" + page + "-" + theme + ".png"));
    };
    {
      UiSession u;
      vwr::ServerRec& rec = *u.s.session.serverRec();
      rec.setField("FriendlyName", "Design studio");
      rec.setIdentity(kKey, sizeof kKey);
      const uint8_t pw[] = {1, 2, 3, 4};
      rec.setPassword(pw, sizeof pw);
      rec.setThumbnail(cmisctest::previewBytes(160, 100));
      u.s.session.config().set("UserName", "alice", 20);
      u.s.session.config().set("Scaling", "AspectFit", plat::kPriorityPolicy);
      ASSERT_TRUE(u.menu.chooseText("Pr&operties..."));
      ASSERT_TRUE(showActive(u.dlg()->dialog()));
      save(u.dlg(), "settings");
      EXPECT_TRUE(u.section<cmisc::ConOptScaling>("scaling")->scaling()->isLocked());
      u.dlg()->showSection("info");
      save(u.dlg(), "info");
      u.dlg()->showSection("expert");
      save(u.dlg(), "expert");
      ASSERT_TRUE(u.click(u.dlg()->buttons()->button(MuButtonBar::kCancel, nullptr)));
      ASSERT_TRUE(uitest::iterateUntil([&] { return u.dlg() == nullptr; }, 10000))
          << "Cancel never closed the dialog";
    }
    {
      // Labels come only with a label source, which no session passes.
      plat::Configuration cfg{"Connection"};
      cfg.setLogChanges(false);
      vwr::registerConnParams(cfg);
      auto rec = std::make_unique<vwr::ServerRec>();
      rec->setHost("studio.example");
      rec->setField("FriendlyName", "Design studio");
      rec->labels = {cmisctest::FakeLabels::id(2), cmisctest::FakeLabels::id(3)};
      plat::SharedPtr<vwr::ServerRec> shared(rec.release());
      cmisctest::FakeCallback cb;
      cmisctest::FakeLabels labels;
      cmisc::ConOptDlg d(shared, cfg, &labels, &cb, nullptr, {1920, 1080}, -1, 0);
      d.show("info");
      ASSERT_TRUE(showActive(d.dialog()));
      save(&d, "labels");
      d.dialog()->setShown(false);
    }
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// The button under e labelled text, or null.
mui::MuElement* buttonLabelled(mui::MuElement* e, const char* text) {
  if (dynamic_cast<mui::MuButton*>(e) && e->label() && std::strcmp(e->label(), text) == 0) return e;
  if (auto* c = dynamic_cast<mui::MuContainer*>(e))
    for (int i = 0; i < c->childCount(); ++i)
      if (mui::MuElement* found = buttonLabelled(c->childAt(i), text)) return found;
  return nullptr;
}

// Runs its function once from the loop, here inside a modal box's own loop.
struct OnLoop : plat::Timer::Callback {
  explicit OnLoop(std::function<void()> f) : fn(std::move(f)) {}
  bool timerExpired(plat::Timer*) override {
    fn();
    return false;
  }
  std::function<void()> fn;
  plat::Timer timer{this};
};

// Turning preview updates off for a record with a preview asks at OK; the
// question, shot in both themes, offers Remove and Keep, and Keep commits
// with the preview kept.
TEST_F(ConnectionOptionsUi, ThePreviewQuestionAtOkKeepsThePreviewOnKeep) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    plat::Configuration cfg{"Connection"};
    cfg.setLogChanges(false);
    vwr::registerConnParams(cfg);
    auto rec = std::make_unique<vwr::ServerRec>();
    rec->setHost("studio.example");
    rec->setThumbnail(cmisctest::previewBytes(160, 100));
    plat::SharedPtr<vwr::ServerRec> shared(rec.release());
    cmisctest::FakeCallback cb;
    cmisc::ConOptDlg d(shared, cfg, nullptr, &cb, nullptr, {1920, 1080}, -1, 0);
    d.show("info");
    ASSERT_TRUE(showActive(d.dialog()));
    auto* privacy = dynamic_cast<cmisc::ConOptPrivacy*>(d.findSection("privacy"));
    ASSERT_TRUE(privacy->check()->runCommand("click", "0"));

    std::string labels;
    bool answered = false;
    OnLoop keep([&] {
      mui::MuDialog* box = nullptr;
      for (const auto& [id, e] : mui::Mui::inst().dialogs())
        if (e != d.dialog() && e->isShown()) box = static_cast<mui::MuDialog*>(e);
      if (!box) return;
      if (!uitest::iterateUntil([&] { return muitest::viewable(box); }, 10000)) return;
      settle(300);
      uitest::waitForDrawing(displayName(), xidOf(box));
      uitest::saveWindowPng(displayName(), xidOf(box),
                            std::string(QTM_SCREENSHOT_DIR) +
                                "/connection-options-preview-question-" +
                                (dark ? "dark" : "light") + ".png");
      mui::MuElement* remove = buttonLabelled(box, "Remove");
      mui::MuElement* keepButton = buttonLabelled(box, "Keep");
      labels = std::string(remove ? "Remove" : "-") + "/" + (keepButton ? "Keep" : "-");
      if (keepButton) answered = keepButton->runCommand("click", nullptr);
    });
    keep.timer.start(500);
    ASSERT_TRUE(d.buttons()->button(MuButtonBar::kOk, nullptr)->runCommand("click", nullptr));
    EXPECT_TRUE(answered) << "the question never showed";
    EXPECT_EQ(labels, "Remove/Keep");
    EXPECT_EQ(cb.applied, 1);
    EXPECT_EQ(cb.previewsRemoved, 0);
    EXPECT_TRUE(shared->hasThumbnail());
    EXPECT_STREQ(shared->getField("UpdateScreenshot"), "0");
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
