#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "ClientFixture.h"
#include "IntTextFixtures.h"
#include "LogCapture.h"
#include "SessionFixture.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleUserPasswd.h"
#include "intText/IntTextStrings.h"
#include "intText/session/CFeatureInteractiveText.h"
#include "intText/session/CModuleInteractiveText.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace {

using inttexttest::elementBytes;
using inttexttest::num;
using inttexttest::str;
using inttexttest::vars;
using qvauthtest::PromptElement;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

intText::UiForm form(const std::vector<PromptElement>& elements) {
  std::vector<uint8_t> bytes = elementBytes(elements);
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  intText::UiForm f;
  EXPECT_TRUE(intText::readForm(f, in));
  return f;
}

// Takes the method's side of the prompts: the answers it would send.
struct Method : intText::InteractiveTextPromptCallback {
  void respond(const qvexpr::VariableMap& responses) override { answered.push_back(responses); }
  std::vector<qvexpr::VariableMap> answered;
};

// A session with the feature (and, when asked, "UserPasswd") enabled, and
// no connection.
struct Fixture {
  explicit Fixture(bool withUserPasswd = true) {
    rfbtest::useEnglishTexts();
    if (withUserPasswd) {
      userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
      userPasswd->setEnabled(true);
    }
    feature = std::make_unique<intText::CFeatureInteractiveText>(&mgr, userPasswd).release();
    feature->setEnabled(true);
    mgr.registerSession(&session, true);
    module = static_cast<intText::CModuleInteractiveText*>(feature->findModule(&session));
  }
  ~Fixture() { mgr.registerSession(&session, false); }

  vwrtest::Owner owner;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd = nullptr;
  intText::CFeatureInteractiveText* feature = nullptr;
  vwr::CSession session{&owner, record()};
  intText::CModuleInteractiveText* module = nullptr;
  inttexttest::RecordingDlgs dlgs;
  inttexttest::InstallDlgs installed{&dlgs};
  Method method;
};

TEST(IntTextStrings, CatalogueIsCompleteAndOrdered) {
  EXPECT_EQ(loctest::checkCatalogue(intText::catalogue(), "intText_"), 3u);
}

TEST(CModuleInteractiveText, RegistersMethodTwoForItsSessionWhileItLives) {
  Fixture f;
  ASSERT_NE(f.module, nullptr);
  EXPECT_TRUE(f.session.authFactories().isRegistered(2));
  f.feature->setEnabled(false);
  EXPECT_FALSE(f.session.authFactories().isRegistered(2));
}

// The first prompt makes the dialog, later ones reuse it; the server's
// finishing drops it and keeps the session from reconnecting by itself.
TEST(CModuleInteractiveText, OneDialogPerConnectionUntilTheServerFinishes) {
  Fixture f;
  f.module->prompt(form({PromptElement::edit("a", "A", true)}), nullptr, false, &f.method);
  f.module->prompt(form({PromptElement::check("b", "B", true)}), nullptr, true, &f.method);
  EXPECT_EQ(f.dlgs.created, 1);
  ASSERT_EQ(f.dlgs.shows.size(), 2u);
  EXPECT_EQ(f.dlgs.shows[0].rfind("add edit a", 0), 0u) << f.dlgs.shows[0];
  EXPECT_EQ(f.dlgs.shows[1].rfind("clear check b", 0), 0u) << f.dlgs.shows[1];
  EXPECT_TRUE(f.session.autoReconnectAllowed());
  f.module->finished();
  EXPECT_EQ(f.dlgs.destroyed, 1);
  EXPECT_EQ(f.module->dialog(), nullptr);
  EXPECT_FALSE(f.session.autoReconnectAllowed());
}

TEST(CModuleInteractiveText, WithoutADialogFactoryThePromptFails) {
  Fixture f;
  intText::setInteractiveTextDlgFactory(nullptr);
  try {
    f.module->prompt(form({}), nullptr, false, &f.method);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "No InteractiveTextDlgFactory");
  }
}

// The form's expressions over the answers; failures are logged and count
// as true, a text that does not compile only once.
TEST(CModuleInteractiveText, ExpressionsDecideAndTheirFailuresCountAsTrue) {
  Fixture f;
  plat::test::LogCapture log("CModuleInteractiveText");
  intText::UiForm shown = form({
      PromptElement::message("m", "Note"),
      PromptElement::check("agree", "Agree", false),
      PromptElement::edit("pw", "PIN", false).exprs("agree", ""),
      PromptElement::edit("x", "X", true).exprs("", "m='a'"),
      PromptElement::edit("y", "Y", true).exprs("((", ""),
  });
  f.module->prompt(shown, "agree&!(pw='')", false, &f.method);
  intText::InteractiveTextDlgCallback* cb = f.dlgs.callback;
  ASSERT_NE(cb, nullptr);
  const auto& el = shown.elements;

  auto answers = [](bool agree, const char* pw) {
    return vars(
        {{"agree", inttexttest::boolean(agree)}, {"pw", str(pw)}, {"x", str("")}, {"y", str("")}});
  };
  EXPECT_FALSE(cb->isOkEnabled(answers(true, "")));
  EXPECT_FALSE(cb->isOkEnabled(answers(false, "1234")));
  EXPECT_TRUE(cb->isOkEnabled(answers(true, "1234")));
  EXPECT_FALSE(cb->isElementEnabled(*el[2], answers(false, "")));
  EXPECT_TRUE(cb->isElementEnabled(*el[2], answers(true, "")));
  EXPECT_TRUE(cb->isElementShown(*el[2], answers(false, "")));  // absent
  // A message has no answer: its id is no variable.
  EXPECT_TRUE(cb->isElementShown(*el[3], answers(false, "")));
  EXPECT_TRUE(cb->isElementEnabled(*el[4], answers(false, "")));
  EXPECT_TRUE(cb->isElementEnabled(*el[4], answers(true, "")));

  std::vector<std::string> lines = log.textsFrom("CModuleInteractiveText");
  auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("Error evaluating expression \"m='a'\": undeclared variable \"m\""), 1);
  EXPECT_EQ(count("Error evaluating expression \"((\""), 1);

  // An empty okExpr: OK is always enabled.
  f.module->prompt(form({PromptElement::edit("a", "", true)}), nullptr, false, &f.method);
  EXPECT_TRUE(cb->isOkEnabled({}));
}

// A "username" answer becomes the session's user name at the record's
// priority, once per connection; the flag lives in the "UserPasswd"
// module, or in this one when the session has none.
TEST(CModuleInteractiveText, UserNameAnswerIsRecordedOnce) {
  for (bool withUserPasswd : {true, false}) {
    SCOPED_TRACE(withUserPasswd);
    Fixture f(withUserPasswd);
    vwr::UserNameParam name(f.session.config());
    for (const char* typed : {"alice", "carol"}) {
      f.module->prompt(form({PromptElement::edit("username", "User", true),
                             PromptElement::edit("pw", "Password", false)}),
                       nullptr, false, &f.method);
      f.dlgs.answer(true, vars({{"username", str(typed)}, {"pw", str("secret")}}));
    }
    EXPECT_STREQ(name.get().c_str(), "alice");
    EXPECT_EQ(name.getPriority(), vwr::CSession::kSettingsPriority);
    ASSERT_EQ(f.method.answered.size(), 2u);
    if (withUserPasswd) {
      auto* up = f.userPasswd->prompt(&f.session);
      EXPECT_TRUE(up->userNameRecorded());
    }
    bool editable = false;
    EXPECT_STREQ(f.dlgs.callback->userName(&editable).c_str(), "alice");
    EXPECT_TRUE(editable);  // the user typed it
  }
}

// On the first attempt a user name at the record's priority or above is
// fixed, one below it is the user's to change; so is any after a failed
// attempt.
TEST(CModuleInteractiveText, UserNameIsFixedOnlyWhenTheRecordGaveIt) {
  struct Case {
    int priority;
    bool attemptFailed;
    bool editable;
  };
  for (const Case c : {Case{20, false, false}, Case{30, false, false}, Case{10, false, true},
                       Case{0, false, true}, Case{20, true, true}}) {
    SCOPED_TRACE(c.priority);
    Fixture f;
    if (c.priority > 0) f.session.config().set("UserName", "bob", c.priority);
    if (c.attemptFailed) f.module->connectionChanged(nullptr, false);
    f.module->prompt(form({PromptElement::edit("username", "User", true)}), nullptr, false,
                     &f.method);
    bool editable = !c.editable;
    plat::String name = f.dlgs.callback->userName(&editable);
    EXPECT_EQ(editable, c.editable);
    if (c.priority > 0) EXPECT_STREQ(name.c_str(), "bob");
  }
}

// Answers that do not fit the form never reach the method; neither does a
// result when no prompt is open.
TEST(CModuleInteractiveText, MisfitOrLateAnswersReachNoMethod) {
  Fixture f;
  f.module->prompt(form({PromptElement::edit("pw", "", false), PromptElement::message("m", "")}),
                   nullptr, false, &f.method);
  f.dlgs.answer(true, vars({{"pw", str("x")}, {"m", str("")}}));
  EXPECT_FALSE(f.module->prompting());
  f.dlgs.answer(true, vars({{"pw", str("x")}}));
  EXPECT_TRUE(f.method.answered.empty());

  f.module->prompt(form({PromptElement::edit("pw", "", false)}), nullptr, false, &f.method);
  f.module->abandon(&f.method);
  f.dlgs.answer(true, vars({{"pw", str("x")}}));
  EXPECT_TRUE(f.method.answered.empty());
}

}  // namespace
