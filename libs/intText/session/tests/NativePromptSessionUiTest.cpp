// A session whose only interactive-text factory is the native dialog's, on
// GTK in this process: the scripted 5.0 server's form shows as a sheet, the
// user types the answers with xdotool, the server gets them and the session
// opens.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "IntTextFixtures.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "ShownWindow.h"
#include "UiSession.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "intText/session/CFeatureInteractiveText.h"
#include "intText/session/InteractiveTextDlgMui.h"
#include "io/IpResolver.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/Mui.h"
#include "mui/gtk/MuiGtk.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using qvauthtest::Answer;
using qvauthtest::Prompt;
using qvauthtest::PromptElement;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

bool display() {
  static bool ok = [] {
    if (!muitest::dialogDisplay()) return false;
    muitest::dialogLoop();
    mui::installGtkFactories();
    return true;
  }();
  return ok;
}

// release() passes the record from the unique_ptr to the SharedPtr, so that it has one owner at a
// time.
plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// The test never gets the session's dialog handed to it, so it looks through the process's
// dialogs. The name check is what justifies the cast, and null means not shown yet, which lets a
// caller poll.
mui::MuDialog* shownPrompt() {
  for (const auto& [n, d] : mui::Mui::inst().dialogs())
    if (std::string(d->name()) == "InteractiveTextDlgMui" && d->isShown())
      return static_cast<mui::MuDialog*>(d);
  return nullptr;
}

bool type(const std::string& keys) {
  return uitest::runIterating("DISPLAY=" + muitest::displayName() + " xdotool " + keys, 30000) == 0;
}

TEST(NativePromptSession, TheServersFormIsAnsweredByTyping) {
  ASSERT_TRUE(display()) << "no X server for the test";
  rfbtest::useEnglishTexts();
  cmisctest::FakeUserPasswdDlgs passwdDlgs;
  // The factory is given the address of a local of this test, which is why install(nullptr) is
  // called before the test returns.
  cmisc::UserPasswdDlgFactory::install(&passwdDlgs);
  inttexttest::AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
  auto* keys =
      std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &inttexttest::makeMemoryStore).release();
  auto* securityRA = std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
  auto* interactive =
      std::make_unique<intText::CFeatureInteractiveText>(&mgr, userPasswd).release();
  // The native dialog's factory is the only one.
  intText::setInteractiveTextDlgFactory(nullptr);
  // Made and enabled after the factory has been cleared; in the other order the clearing could
  // remove the native one.
  auto* native = std::make_unique<intText::CFeatureInteractiveTextDlgMui>(&mgr).release();
  for (vwr::CFeature* f :
       std::vector<vwr::CFeature*>{userPasswd, keys, securityRA, interactive, native})
    f->setEnabled(true);
  vwrtest::Owner owner;
  vwrtest::Trace trace;
  ScriptedRfbServer scripted{ScriptedRfbServer::Transport::Loopback};
  inttexttest::IntTextServer server;
  // The expression is false while pw is empty and true once it holds "s3cret", so OK depends on
  // the password having been typed.
  server.prompts = {Prompt{{PromptElement::message("hello", "Sign in to Tolmar"),
                            PromptElement::edit("username", "User name:", true),
                            PromptElement::edit("pw", "Password:", false)},
                           "!(pw='')",
                           0}};
  // The handler captures server by reference, so server has to outlive the run, and its answers
  // are read only after scripted.wait().
  scripted.run([&](Peer& peer) { server.serve(peer); });
  {
    // The block ends the lives of session and module before the wait on the server. The module is
    // declared second and so is destroyed first, while the session it points to still exists.
    vwr::CSession session{&owner, record()};
    vwrtest::RecordingModule module{&session, "m", &trace};
    session.setVerifier(&verifier);
    mgr.registerSession(&session, true);
    module.connector = [&] { return vwrtest::loopbackConnector(scripted.port()); };
    session.registerModule(&module, true);
    // With reconnecting allowed, a lost connection could be followed by another attempt, while the
    // waits below take ended() as the final outcome.
    session.setAutoReconnectAllowed(false);
    session.connect();

    mui::MuDialog* prompt = nullptr;
    // The wait also stops when the session ends, so a failed connection does not use up the 30
    // seconds; the null check that follows then reports the close reason.
    ASSERT_TRUE(uitest::iterateUntil(
        [&] { return (prompt = shownPrompt()) != nullptr || session.ended(); }, 30000))
        << "the form never showed";
    ASSERT_NE(prompt, nullptr) << session.closeReason().msg();
    ASSERT_TRUE(muitest::showActive(prompt));
    auto* user = static_cast<mui::MuEdit*>(prompt->findElement("main.1.edit"));
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return user->hasFocus(); }, 10000))
        << "the user name never had the focus";
    ASSERT_TRUE(type("type --delay 40 alice"));
    ASSERT_TRUE(type("key --clearmodifiers Tab"));
    ASSERT_TRUE(type("type --delay 40 s3cret"));
    ASSERT_TRUE(type("key --clearmodifiers Return"));
    // An ended session leaves this wait as well, so the count is checked again afterwards: 1 means
    // opened once, 0 means the session ended first, and the close reason is printed.
    ASSERT_TRUE(uitest::iterateUntil([&] { return module.started > 0 || session.ended(); }, 30000))
        << "the session never opened";
    EXPECT_EQ(module.started, 1) << session.closeReason().msg();
    // The loop has to turn until ended() holds; after that the module and the session are
    // unregistered, in the reverse order of their registration.
    session.close(false, true);
    uitest::iterateUntil([&] { return session.ended(); }, 10000);
    session.registerModule(&module, false);
    mgr.registerSession(&session, false);
  }
  EXPECT_TRUE(scripted.wait()) << scripted.error();
  ASSERT_EQ(server.answers.size(), 1u);
  EXPECT_EQ(server.answers[0], (qvauthtest::Answers{{"pw", Answer::string("s3cret")},
                                                    {"username", Answer::string("alice")}}));
  cmisc::UserPasswdDlgFactory::install(nullptr);
  io::IpResolverMgr::resetInstance();
}

}  // namespace
