#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "IntTextFixtures.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "entVwr/CModuleZitherInteractiveText.h"
#include "intText/session/CFeatureInteractiveText.h"
#include "io/IpResolver.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

// A session whose server asks by interactive text, the forms shown through
// the headless main window and answered as the page answers them.
namespace {

using inttexttest::AcceptingVerifier;
using inttexttest::IntTextServer;
using inttexttest::makeMemoryStore;
using qvauthtest::Answer;
using qvauthtest::Prompt;
using qvauthtest::PromptElement;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
constexpr const char* kChannel = entVwr::CModuleZitherInteractiveText::kChannel;

V list(V::List items) { return V(std::move(items)); }

struct Fixture {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  plat::SharedPtr<vwr::ServerRec> rec;
  std::unique_ptr<vwr::CSession> session;
  std::unique_ptr<vwrtest::RecordingModule> module;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  IntTextServer intText;

  // In the application's order: the method, then the window's dialogs.
  explicit Fixture(std::vector<Prompt> prompts) {
    rfbtest::useEnglishTexts();
    auto* keys = std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
    auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
    std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
    std::make_unique<intText::CFeatureInteractiveText>(&mgr, userPasswd).release();
    std::make_unique<entVwr::CFeatureZitherInteractiveText>(&mgr).release();
    mgr.setAllEnabled(true);
    auto r = std::make_unique<vwr::ServerRec>();
    r->setField("Host", "127.0.0.1");
    rec = plat::SharedPtr<vwr::ServerRec>(r.release());
    session = std::make_unique<vwr::CSession>(&owner, rec);
    session->setVerifier(&verifier);
    mgr.registerSession(session.get(), true);
    module = std::make_unique<vwrtest::RecordingModule>(session.get(), "m", &trace);
    module->connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session->registerModule(module.get(), true);
    session->setAutoReconnectAllowed(false);
    intText.prompts = std::move(prompts);
    server.run([this](Peer& peer) { intText.serve(peer); });
  }
  ~Fixture() {
    if (!session->ended()) session->close(false, true);
    vwrtest::settle(loop);
    session->registerModule(module.get(), false);
    mgr.registerSession(session.get(), false);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  std::vector<V> sent(const char* method) {
    std::vector<V> out;
    for (const auto& c : w.received(0, kChannel))
      if (c.first == method) out.push_back(c.second);
    return out;
  }
  // The n-th form the window was asked to show.
  V form(size_t n) {
    const bool shown =
        runUntil([&] { return sent("showInteractiveTextWindow").size() >= n || session->ended(); });
    EXPECT_TRUE(shown);
    std::vector<V> forms = sent("showInteractiveTextWindow");
    if (forms.size() < n) {
      ADD_FAILURE() << "no form " << n << ": " << session->closeReason().msg();
      return V();
    }
    return forms[n - 1];
  }
  ztw::test::DecodedReply call(const char* method, const V& args) {
    return ztw::test::decodeReply(w.main.call(kChannel, method, args).reply);
  }
  // The states the window was last told.
  V evaluate(const V& answers) {
    EXPECT_EQ(call("evaluateExpr", answers).kind, ztw::test::DecodedReply::kSuccess);
    std::vector<V> updates = sent("updateInteractiveTextWindow");
    return updates.empty() ? V() : updates.back();
  }
  bool established() {
    return runUntil([&] { return module->started > 0 || session->ended(); }) && module->started > 0;
  }
};

Prompt credentials() {
  return {
      {PromptElement::message("hello", "<b>x</b>"),
       PromptElement::edit("username", "User name:", true, "", "guest"),
       PromptElement::edit("pw", "Password:", false, "your password").exprs("", "!(username='')"),
       PromptElement::check("remember", "Remember me", false)},
      "!(pw='')",
      0};
}

Prompt oneTimeCode() {
  return {{PromptElement::edit("code", "Code:", true, "6 digits"),
           PromptElement::choice("via", "Send by", {"text", "mail"}, false, 1)},
          "code!=''",
          1};
}

// The road of a server that asks twice: the window is given each form as
// the page reads it, its states follow the answers, and the answers reach
// the server.
TEST(ZitherInteractiveText, TwoFormsAnsweredFromTheWindowLetTheUserIn) {
  Fixture f({credentials(), oneTimeCode()});
  vwr::UserNameParam(f.session->config()).set("carol", 10);
  f.session->connect();

  const V first = f.form(1);
  ASSERT_EQ(first.kind(), V::kList);
  ASSERT_EQ(first.getList().size(), 4u);
  EXPECT_EQ(first.getList()[0], list({V(5), V("hello"), V(), V(), V("<b>x</b>")}));
  // The session's user name, not the server's text, is what the field shows.
  EXPECT_EQ(first.getList()[1], list({V(1), V("username"), V(), V(), V("User name:"), V(true), V(),
                                      V("guest"), V("carol")}));
  EXPECT_EQ(first.getList()[2], list({V(1), V("pw"), V(), V("!(username='')"), V("Password:"),
                                      V(false), V("your password"), V(""), V()}));

  auto answers = [](const char* user, const char* pw) {
    return list({list({V(1), V("username"), V(user)}), list({V(1), V("pw"), V(pw)}),
                 list({V(4), V("remember"), V(true)})});
  };
  EXPECT_EQ(f.evaluate(answers("carol", "")),
            list({list({V("hello"), V(true), V(true)}), list({V("username"), V(true), V(true)}),
                  list({V("pw"), V(true), V(true)}), list({V("remember"), V(true), V(true)}),
                  list({V("buttonOk"), V(false), V(true)})}));
  // The password's visibility follows the user name.
  V update = f.evaluate(answers("", "x"));
  ASSERT_EQ(update.kind(), V::kList);
  EXPECT_EQ(update.getList()[2], list({V("pw"), V(true), V(false)}));
  EXPECT_EQ(update.getList()[4], list({V("buttonOk"), V(true), V(true)}));

  V confirmed = answers("dave", "s3cret");
  confirmed.getList().insert(confirmed.getList().begin(), list({V(5), V("hello")}));
  EXPECT_EQ(f.call("response", confirmed).kind, ztw::test::DecodedReply::kSuccess);

  const V second = f.form(2);
  ASSERT_EQ(second.kind(), V::kList);
  EXPECT_EQ(second.getList()[1],
            list({V(2), V("via"), V(), V(), V("Send by"), V(false), V(1), V("text"), V("mail")}));
  EXPECT_EQ(f.call("response", list({list({V(1), V("code"), V("424242")}),
                                     list({V(2), V("via"), V(0), V("text")})}))
                .kind,
            ztw::test::DecodedReply::kSuccess);

  ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
  // The name typed in the form is the session's from now on.
  EXPECT_STREQ(vwr::UserNameParam(f.session->config()).get().c_str(), "dave");
  f.session->close(false, true);
  vwrtest::settle(f.loop);
  EXPECT_TRUE(f.server.wait()) << f.server.error();
  ASSERT_EQ(f.intText.answers.size(), 2u);
  EXPECT_EQ(f.intText.answers[0], (qvauthtest::Answers{{"pw", Answer::string("s3cret")},
                                                       {"remember", Answer::boolean(true)},
                                                       {"username", Answer::string("dave")}}));
  EXPECT_EQ(f.intText.answers[1],
            (qvauthtest::Answers{{"code", Answer::string("424242")}, {"via", Answer::number(0)}}));
}

// A form of messages only, confirmed, lets the user in; a cancel, or
// answers that do not fit the form, end the connection with the reason.
TEST(ZitherInteractiveText, ConfirmCancelOrMisfitAnswers) {
  struct Case {
    const char* what;
    Prompt prompt;
    V response;
    const char* type;  // null: the session opens
    const char* reason;
  };
  const Prompt notice{{PromptElement::message("notice", "Authorised use only")}, "", 0};
  const Case cases[] = {
      {"messages confirmed", notice, list({list({V(5), V("notice")})}), nullptr, ""},
      {"cancel", credentials(), list({}), "AuthCancelled", "Authentication cancelled"},
      {"a missing answer", credentials(),
       list({list({V(1), V("username"), V("a")}), list({V(4), V("remember"), V(false)})}),
       "AuthFailure", "missing response for 'pw'"},
      {"an answer for a message", credentials(),
       list({list({V(1), V("username"), V("a")}), list({V(1), V("pw"), V("b")}),
             list({V(4), V("remember"), V(false)}), list({V(1), V("hello"), V("c")})}),
       "AuthFailure", "unexpected response for 'hello'"},
      {"an index past the list", oneTimeCode(),
       list({list({V(1), V("code"), V("1")}), list({V(2), V("via"), V(7), V("")})}), "AuthFailure",
       "response value out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({c.prompt});
    f.session->connect();
    f.form(1);
    EXPECT_EQ(f.call("response", c.response).kind, ztw::test::DecodedReply::kSuccess);
    if (!c.type) {
      EXPECT_TRUE(f.established()) << f.session->closeReason().msg();
      f.session->close(false, true);
      vwrtest::settle(f.loop);
      EXPECT_TRUE(f.server.wait()) << f.server.error();
      EXPECT_EQ(f.intText.answers, std::vector<qvauthtest::Answers>{{}});
      continue;
    }
    ASSERT_TRUE(f.runUntil([&] { return f.session->ended(); }));
    EXPECT_STREQ(f.session->closeReason().type(), c.type);
    EXPECT_STREQ(f.session->closeReason().msg(), c.reason);
    EXPECT_EQ(f.module->started, 0);
    EXPECT_TRUE(f.server.wait()) << f.server.error();
    EXPECT_TRUE(f.intText.answers.empty());
  }
}

}  // namespace
