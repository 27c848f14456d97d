// PAM itself (libpam.so.0) over a service folder of the test's own, whose
// rules are the scripted module in tests/pam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestLocales.h"
#include "plat/ConfigParameter.h"
#include "qvauth/AuthExceptions.h"
#include "sysauth/PamConversation.h"
#include "sysauth/PasswordChecks.h"
#include "sysauth/RootHelperIpc.h"

namespace {

// Fixture that puts one service, "qtmtest", in a folder of its own and points PAM's configuration
// at it through the environment. Both its auth and its account rules go to the scripted module, so
// a row's user name selects what PAM does.
class PamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any check can read it.
    std::ofstream(dir_.path() + "/qtmtest") << "auth required " QTM_PAM_TEST_MODULE
                                               "\n"
                                               "account required " QTM_PAM_TEST_MODULE "\n";
    ::setenv("QTM_TEST_PAM_CONFDIR", dir_.path().c_str(), 1);
  }
  // Runs before dir_ is destroyed, so the variable does not outlive the folder object it refers
  // to.
  void TearDown() override { ::unsetenv("QTM_TEST_PAM_CONFDIR"); }

  plattest::ScratchDir dir_;
  // The cases compare whole message texts, so the language is held at English for as long as the
  // fixture lives.
  loctest::LocaleParamScope english_{"en"};
};

// kFalse is a plain refusal returned by the check; kDenied is an AuthDenied exception, and kError
// any other plat::Exception.
enum Outcome { kTrue, kFalse, kDenied, kError };

struct Case {
  const char* user;
  const char* password;
  bool accountCheck;
  Outcome outcome;
  const char* text;  // message of the exception, or the user reported back
};

// Runs one case and compares the outcome, the user reported back or the
// exception's text.
void expectCase(sysauth::UserPasswdCheck& check, const Case& c) {
  SCOPED_TRACE(testing::Message() << c.user << " / " << c.password << " / " << c.accountCheck);
  std::string user = c.user;
  try {
    bool ok = check.check(user, c.password);
    EXPECT_EQ(ok ? kTrue : kFalse, c.outcome);
    // Compared only on success: the "renamed" row passes in "renamed" and must get "alice" back.
    // The text of a kFalse row is never read.
    if (ok) EXPECT_EQ(user, c.text);
  } catch (const qvauth::AuthDenied& e) {
    // Handlers are tried in order, so an AuthDenied ends here and fails a row that expects kError.
    EXPECT_EQ(c.outcome, kDenied);
    EXPECT_STREQ(e.msg(), c.text);
  } catch (const plat::Exception& e) {
    EXPECT_EQ(c.outcome, kError) << e.msg();
    EXPECT_STREQ(e.msg(), c.text);
  }
}

TEST_F(PamTest, PasswordCheckInProcessFollowsTheRules) {
  // The "newtok" pair differs only in the account flag: with it the right password is denied,
  // without it accepted. "expired" with a wrong password is a plain false, so the account's state
  // shows only after the right password.
  const std::vector<Case> cases = {
      {"alice", "secret", true, kTrue, "alice"},
      {"alice", "wrong", true, kFalse, ""},
      {"alice", "", true, kFalse, ""},
      {"renamed", "secret", true, kTrue, "alice"},
      {"nobodyhere", "secret", true, kFalse, ""},
      {"infoonly", "x", true, kTrue, "infoonly"},
      {"twoprompts", "secret", true, kError,
       "PAM failed due to too many requests for data; please reconfigure PAM to only request a "
       "single password, or use the 'interactive' authentication mechanism."},
      {"errmsg", "secret", true, kError, "PAM error during conversation: disk full; try later"},
      {"newtok", "secret", true, kDenied, "Password must be changed"},
      {"newtok", "secret", false, kTrue, "newtok"},
      {"expired", "secret", true, kDenied, "Account expired"},
      {"expired", "wrong", true, kFalse, ""},
      {"acctprompt", "secret", true, kError,
       "PAM failed due to unexpected request for data; please reconfigure PAM so that it only "
       "prompts for data during the 'auth' phase."},
  };
  for (const Case& c : cases) {
    sysauth::UpcPamDirect check("qtmtest", c.accountCheck);
    expectCase(check, c);
  }
}

TEST_F(PamTest, AccountCheckRunsTheAccountRulesAlone) {
  // Only user, outcome and text matter here; the flag merely appears in the trace. "nobodyhere" is
  // denied with a message, where the password check returns plain false.
  const std::vector<Case> cases = {
      {"alice", "", true, kTrue, "alice"},
      {"nobodyhere", "", true, kDenied, "Account not valid for logon"},
      {"newtok", "", true, kDenied, "Password must be changed"},
      {"expired", "", true, kDenied, "Account expired"},
      {"acctprompt", "", true, kError,
       "PAM failed due to unexpected request for data; please reconfigure PAM so that it only "
       "prompts for data during the 'auth' phase."},
  };
  sysauth::UacPamDirect check("qtmtest");
  for (const Case& c : cases) expectCase(check, c);
}

TEST_F(PamTest, ApplicationNamesThatReachOutsideTheServiceFolderAreRefused) {
  for (const char* name : {"../qtmtest", ".qtmtest", "sub/qtmtest"}) {
    // Built outside the try block: the refusal has to come from check(), not from the constructor.
    sysauth::UpcPamDirect check(name, true);
    std::string user = "alice";
    try {
      check.check(user, "secret");
      ADD_FAILURE() << name;
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Invalid PAM application name");
    }
  }
}

TEST_F(PamTest, AbandonedConversationIsAPlainRefusal) {
  struct Decline : sysauth::PamConversationCallback {
    bool handleRequests(std::vector<sysauth::PamRequest>& r) override {
      for (auto& q : r) seen.push_back({q.kind, q.prompt});
      return false;
    }
    std::vector<std::pair<uint32_t, std::string>> seen;
  } decline;
  sysauth::PamConversation conv("qtmtest", "alice");
  EXPECT_FALSE(conv.authenticate(decline, true));
  // Fatal on mismatch, because the next lines index the first element. A count of one also shows
  // that declining ends the conversation without another prompt.
  ASSERT_EQ(decline.seen.size(), 1u);
  EXPECT_EQ(decline.seen[0].second, "Password:");
  EXPECT_EQ(decline.seen[0].first, uint32_t(sysauth::PamRequest::kHidden));
}

}  // namespace

namespace {

// No co-process and no helper beside the test program: the in-process checks.
TEST_F(PamTest, ProcessWideChecksFollowTheParametersAtEveryCall) {
  sysauth::pamApplicationNameParam().setParam("qtmtest", 100);
  // This one object serves every step below, so the changed outcomes for "expired" prove that the
  // parameters are read at each check.
  sysauth::UpcUnix upc;
  std::string user = "alice";
  EXPECT_TRUE(upc.check(user, "secret"));
  EXPECT_THROW(sysauth::checkUserAccount("nobodyhere"), qvauth::AuthDenied);
  sysauth::checkUserAccount("alice");

  sysauth::pamAccountCheckParam().setParam("0", 100);
  EXPECT_EQ(sysauth::createAccountCheck(), nullptr);
  sysauth::checkUserAccount("nobodyhere");  // accepted without PAM
  user = "expired";
  EXPECT_TRUE(upc.check(user, "secret"));  // only the auth rules

  sysauth::pamAccountCheckParam().setParam("1", 100);
  user = "expired";
  EXPECT_THROW(upc.check(user, "secret"), qvauth::AuthDenied);
  // Parameters are process-wide and the fixture's TearDown resets only the environment, so the
  // name is set back here for later tests.
  sysauth::pamApplicationNameParam().setParam("qtmserver", 100);
}

}  // namespace
