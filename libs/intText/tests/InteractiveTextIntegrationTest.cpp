/*
 * Runs whole viewer sessions over loopback against the scripted server and checks how method 2
 * prompts reach a dialog and how answers or failures travel back. A test fills an IntTextServer,
 * starts it, connects the session and then drives it with runUntil until a form shows, the module
 * starts or the session ends. Answers go in through the recording dialog factory. The server's own
 * record is read only after the session was finished or the server waited for, because serve is
 * still writing it until then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "IntTextFixtures.h"
#include "Ra4SessionFixture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "intText/UiForm.h"
#include "intText/session/CFeatureInteractiveText.h"
#include "io/IpResolver.h"
#include "rdr/MemOutStream.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace {

using inttexttest::describe;
using inttexttest::IntTextServer;
using inttexttest::num;
using inttexttest::str;
using inttexttest::vars;
using qvauthtest::Answer;
using qvauthtest::Prompt;
using qvauthtest::PromptElement;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// A session with the application's security features and interactive text,
// over loopback TCP to the scripted server, prompts shown by a recording
// dialog factory.
struct Fixture : cmisctest::Ra4Session {
  Fixture()
      : Ra4Session([](vwr::CFeatureMgr& mgr, cmisc::CFeatureUserPasswd* userPasswd) {
          // release gives up ownership, so nothing in this lambda frees the feature once the
          // vector is returned.
          return std::vector<vwr::CFeature*>{
              std::make_unique<intText::CFeatureInteractiveText>(&mgr, userPasswd).release()};
        }) {}
  // Waits for the n-th prompt to show.
  void awaitShow(size_t n) {
    // The end of the session also stops the wait, so a failed handshake is reported at once with
    // its reason instead of running into the time limit.
    ASSERT_TRUE(runUntil([&] { return dlgs.shows.size() >= n || session.ended(); }))
        << "waited for prompt " << n;
    // The count must match exactly, so a form shown twice fails too. A failed ASSERT leaves only
    // this helper; the calling test carries on.
    ASSERT_EQ(dlgs.shows.size(), n) << session.closeReason().msg() << " / " << server.error();
  }

  inttexttest::RecordingDlgs dlgs;
  // Declared after dlgs and so destroyed before it: the factory is uninstalled while the recorder
  // it points to still exists.
  inttexttest::InstallDlgs installed{&dlgs};
};

// OK depends on a password being present, and the pw element carries an expression on username.
// The last value is 0 here and 1 in secondFactor, which the first test sees as a form that is
// added and one that clears what was there.
Prompt credentials() {
  return {{PromptElement::message("hello", "Sign in to Tolmar"),
           PromptElement::edit("username", "User name:", true),
           PromptElement::edit("pw", "Password:", false).exprs("", "!(username='')"),
           PromptElement::check("remember", "Remember me", false)},
          "!(pw='')",
          0};
}

// The colour choice is editable and starts with no selection, so an answer outside its list can be
// tested.
Prompt secondFactor() {
  return {{PromptElement::list("device", "Device", {"phone", "token"}, 0),
           PromptElement::choice("colour", "Favourite colour", {"red", "green"}, true,
                                 intText::kNoSelection)},
          "",
          1};
}

// The road of a server that asks two forms: each shows through the one
// dialog, the answers reach the server as typed, and the session goes on.
TEST(InteractiveText, TwoPromptsAnsweredThenTheSessionOpens) {
  Fixture f;
  IntTextServer server;
  server.prompts = {credentials(), secondFactor()};
  f.server.run([&](Peer& peer) { server.serve(peer); });
  // The server waits for the answers: a prompt left open outlasts this.
  f.session.config().set("HandshakeTimeout", "1", 10);
  f.session.connect();

  f.awaitShow(1);
  EXPECT_EQ(f.dlgs.shows[0], "add " + describe(credentials().elements));
  intText::InteractiveTextDlgCallback* cb = f.dlgs.callback;
  // With pw empty, pw='' is true and its negation false, so OK must be disabled although a user
  // name is present.
  EXPECT_FALSE(cb->isOkEnabled(vars({{"username", str("alice")}, {"pw", str("")}})));
  f.dlgs.answer(true, vars({{"username", str("alice")},
                            {"pw", str("s3cret")},
                            {"remember", inttexttest::boolean(true)}}));

  f.awaitShow(2);
  EXPECT_EQ(f.dlgs.shows[1], "clear " + describe(secondFactor().elements));
  // Here false is the wanted result: the wait is meant to outlast the handshake timeout set above,
  // and the session must still be alive at its end.
  EXPECT_FALSE(f.runUntil([&] { return f.session.ended(); }, 1500))
      << "the session ended while its prompt was open: " << f.session.closeReason().msg();
  // The list is answered by index, where 1 is token, and the editable choice by its text; mauve is
  // not among the offered colours.
  f.dlgs.answer(true, vars({{"device", num(1)}, {"colour", str("mauve")}}));

  ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }));
  EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
  // One dialog served both forms, and it is already gone when the module starts.
  EXPECT_EQ(f.dlgs.created, 1);
  EXPECT_EQ(f.dlgs.destroyed, 1);
  EXPECT_FALSE(f.session.autoReconnectAllowed());
  // The user name typed into the form must have been stored in the session's configuration, at the
  // priority of a setting.
  vwr::UserNameParam name(f.session.config());
  EXPECT_STREQ(name.get().c_str(), "alice");
  EXPECT_EQ(name.getPriority(), vwr::CSession::kSettingsPriority);
  f.finish();

  EXPECT_EQ(server.chosen, 2u);
  ASSERT_EQ(server.answers.size(), 2u);
  // The form has four elements but three answers, because the message element takes none.
  EXPECT_EQ(server.answers[0], (qvauthtest::Answers{{"pw", Answer::string("s3cret")},
                                                    {"remember", Answer::boolean(true)},
                                                    {"username", Answer::string("alice")}}));
  EXPECT_EQ(server.answers[1], (qvauthtest::Answers{{"colour", Answer::string("mauve")},
                                                    {"device", Answer::number(1)}}));
}

// Cancelling, or answers that do not fit the form, end the connection with
// a clear reason and send the server nothing.
TEST(InteractiveText, CancelOrMisfitAnswersEndTheConnection) {
  struct Case {
    const char* what;
    bool ok;
    qvexpr::VariableMap answers;
    const char* type;
    const char* reason;
  };
  // The remember check needs a boolean, so num(0) misfits by its type and not by its value. The
  // second case carries that misfit too, yet the missing pw is what gets reported.
  const Case cases[] = {
      {"cancel", false, {}, "AuthCancelled", "Authentication cancelled"},
      {"a missing answer", true, vars({{"username", str("alice")}, {"remember", num(0)}}),
       "AuthFailure", "missing response for 'pw'"},
      {"an answer of the wrong type", true,
       vars({{"username", str("alice")}, {"pw", str("x")}, {"remember", num(0)}}), "AuthFailure",
       "wrong response type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    IntTextServer server;
    server.prompts = {credentials()};
    f.server.run([&](Peer& peer) { server.serve(peer); });
    f.session.connect();
    f.awaitShow(1);
    f.dlgs.answer(c.ok, c.answers);
    ASSERT_TRUE(f.runUntil([&] { return f.session.ended(); }));
    EXPECT_STREQ(f.session.closeReason().type(), c.type);
    EXPECT_STREQ(f.session.closeReason().msg(), c.reason);
    EXPECT_EQ(f.module.started, 0);
    EXPECT_TRUE(f.server.wait()) << f.server.error();
    // The viewer rejects the answers before sending anything, so the server's read fails: no
    // answers are kept and endedEarly is filled.
    EXPECT_TRUE(server.answers.empty());
    EXPECT_FALSE(server.endedEarly.empty());
  }
}

// Gives the body of a message 24 for serve to send unchanged. The fixed bytes around the elements
// keep it from being empty, which serve would take as a request for the ordinary prompt.
std::vector<uint8_t> rawPrompt(const std::vector<PromptElement>& elements) {
  rdr::MemOutStream out;
  out.writeU8(0);
  qvauthtest::writePromptElements(out, elements);
  out.writeU32(0);
  out.writeU8(0);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// A bad form, or no dialog to show a good one in, ends the connection with
// the reason, without a dialog.
TEST(InteractiveText, BadFormOrNoDialogEndsTheConnection) {
  std::vector<PromptElement> many;
  // The ids run from m0 to m256 and are all different, so only the number of elements can be the
  // cause of the refusal.
  for (int i = 0; i < 257; i++) many.push_back(PromptElement::message("m" + std::to_string(i), ""));
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;
    bool factory;
    const char* reason;
  };
  const Case cases[] = {
      {"257 elements", rawPrompt(many), true, "Protocol error: too many elements"},
      {"a duplicate id",
       rawPrompt({PromptElement::edit("a", "", true), PromptElement::check("a", "", true)}), true,
       "Protocol error: duplicate id 'a'"},
      {"no dialog factory", {}, false, "No InteractiveTextDlgFactory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The fixture has already installed its factory, so it is removed after construction.
    if (!c.factory) intText::setInteractiveTextDlgFactory(nullptr);
    IntTextServer server;
    server.prompts = {credentials()};
    // The last case has no raw bytes, so its server sends the valid credentials form and only the
    // missing factory can end the session.
    server.rawPrompts = {c.raw};
    f.server.run([&](Peer& peer) { server.serve(peer); });
    f.session.connect();
    ASSERT_TRUE(f.runUntil([&] { return f.session.ended(); }));
    // Finding the prefix at position 0 marks the protocol cases, whose reason is expected in the
    // detail instead of the message.
    const bool protocol = std::string(c.reason).rfind("Protocol error", 0) == 0;
    // A broken protocol shows one text; what broke it goes in the detail.
    EXPECT_STREQ(
        f.session.closeReason().msg(),
        protocol ? "The server sent something this viewer does not understand." : c.reason);
    if (protocol) EXPECT_STREQ(f.session.closeReason().detail(), c.reason);
    // The refusal comes before the factory is asked for a dialog.
    EXPECT_EQ(f.dlgs.created, 0);
    EXPECT_TRUE(f.server.wait()) << f.server.error();
  }
}

// A session that was let in without questions and meets a prompt when it
// reconnects ends there, and tries no more.
TEST(InteractiveText, PromptOnAReconnectionEndsTheSession) {
  Fixture f;
  f.session.setAutoReconnectAllowed(true);
  f.session.setReconnectDelayMs(10);
  ScriptedRfbServer second(ScriptedRfbServer::Transport::Loopback);
  int attempt = 0;
  // The connector runs once for each attempt: the first goes to the server that lets the viewer
  // in, any later one to the server that asks.
  f.module.connector = [&] {
    return vwrtest::loopbackConnector(attempt++ == 0 ? f.server.port() : second.port());
  };
  IntTextServer open, asking;
  // Losing an established connection is what sets off the reconnection this test needs.
  open.dropAfterInit = true;
  asking.prompts = {credentials()};
  // Both servers run before the viewer connects, because the second attempt follows the loss of
  // the first connection after a delay of only 10 ms.
  f.server.run([&](Peer& peer) { open.serve(peer); });
  second.run([&](Peer& peer) { asking.serve(peer); });
  f.session.connect();
  ASSERT_TRUE(f.runUntil([&] { return f.session.ended(); }));
  // The module started for the first connection only, and two attempts mean that the refused
  // reconnection was not tried again.
  EXPECT_EQ(f.module.started, 1);
  EXPECT_EQ(f.session.attempts(), 2);
  EXPECT_STREQ(f.session.closeReason().type(), "AuthFailure");
  EXPECT_STREQ(f.session.closeReason().msg(), "Tolmar Server authentication has changed.");
  EXPECT_FALSE(f.session.autoReconnectAllowed());
  EXPECT_EQ(f.dlgs.created, 0);
  EXPECT_TRUE(f.server.wait()) << f.server.error();
  EXPECT_TRUE(second.wait()) << second.error();
  EXPECT_TRUE(asking.answers.empty());
}

}  // namespace
