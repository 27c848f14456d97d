#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeUserPasswdDlgs.h"
#include "cmisc/CModuleUserPasswd.h"
#include "cmisc/UserPasswdDlg.h"
#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"

namespace {

using Dlgs = cmisctest::FakeUserPasswdDlgs;

struct Answer : qvauth::UserPasswdPromptCallback {
  void userPasswd(const char* u, const char* p) override { got = std::string(u) + "/" + p; }
  void cancelled() override { got = "cancelled"; }
  std::string got;
};

plat::SharedPtr<vwr::ServerRec> record(const char* stored) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "here.test");
  if (stored) {
    plat::MBuf form;
    plat::ObfPasswd::obfuscate(form, stored);
    rec->setPassword(form.data(), form.size());
  }
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

TEST(CModuleUserPasswd, StoredPasswordOnceThenThePromptWhichMayKeepIt) {
  Dlgs dlgs;
  cmisc::UserPasswdDlgFactory::install(&dlgs);
  vwr::CSession session(nullptr, record("kept"));
  cmisc::CModuleUserPasswd module(&session);
  EXPECT_TRUE(session.authFactories().isRegistered(1));

  Answer first;
  module.ask(&first, false, true);
  EXPECT_EQ(first.got, "/kept");
  EXPECT_EQ(dlgs.open, nullptr);

  // The stored one was wrong: now the user is asked, and keeps the new one.
  Answer second;
  module.ask(&second, false, true);
  ASSERT_NE(dlgs.open, nullptr);
  dlgs.open->enter("", "fresh", true);
  EXPECT_EQ(dlgs.open, nullptr);
  EXPECT_EQ(second.got, "/fresh");
  plat::SecureString now = plat::ObfPasswd::unobfuscate(session.serverRec()->password());
  EXPECT_STREQ(now.c_str(), "fresh");
  EXPECT_FALSE(module.userNameRecorded());

  // A user name is never answered from the store.
  Answer third;
  module.ask(&third, true, true);
  ASSERT_NE(dlgs.open, nullptr);
  dlgs.callback->userPasswdCancelled();
  EXPECT_EQ(third.got, "cancelled");
  cmisc::UserPasswdDlgFactory::install(nullptr);
}

// Modules hear when the user is asked, not when the stored password
// answers: from then on the user sets the pace (a listening viewer's child
// stops its handshake time-out).
TEST(CModuleUserPasswd, TheSessionHearsWhenTheUserIsAsked) {
  struct Listener : vwr::CModule {
    using CModule::CModule;
    void userAsked() override { asked++; }
    int asked = 0;
  };
  Dlgs dlgs;
  cmisc::UserPasswdDlgFactory::install(&dlgs);
  vwr::CSession session(nullptr, record("kept"));
  cmisc::CModuleUserPasswd module(&session);
  Listener listener(&session);
  session.registerModule(&listener, true);
  Answer stored, typed;
  module.ask(&stored, false, true);
  EXPECT_EQ(listener.asked, 0);
  module.ask(&typed, false, true);
  ASSERT_NE(dlgs.open, nullptr);
  EXPECT_EQ(listener.asked, 1);
  dlgs.callback->userPasswdCancelled();
  session.registerModule(&listener, false);
  cmisc::UserPasswdDlgFactory::install(nullptr);
}

// The stored password answers once, with the user name the connection
// already has when the server wants one; otherwise the user is asked.
TEST(CModuleUserPasswd, TheStoredPasswordGoesWithAKnownUserName) {
  struct Case {
    const char* name;
    const char* userName;  // the record's, null for none
    const char* stored;
    bool wantUser;
    const char* answer;  // null: the prompt opens
  };
  const Case cases[] = {
      {"password only", nullptr, "kept", false, "/kept"},
      {"user name from the record", "bob", "kept", true, "bob/kept"},
      {"no user name known", nullptr, "kept", true, nullptr},
      {"nothing stored", "bob", nullptr, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dlgs dlgs;
    cmisc::UserPasswdDlgFactory::install(&dlgs);
    plat::SharedPtr<vwr::ServerRec> rec = record(c.stored);
    if (c.userName) rec->setField("UserName", c.userName);
    vwr::CSession session(nullptr, rec);
    cmisc::CModuleUserPasswd module(&session);
    Answer first, again;
    module.ask(&first, c.wantUser, true);
    if (c.answer) {
      EXPECT_EQ(first.got, c.answer);
      EXPECT_EQ(dlgs.open, nullptr);
      // Refused: the next question goes to the user.
      module.ask(&again, c.wantUser, true);
      EXPECT_NE(dlgs.open, nullptr);
    } else {
      EXPECT_EQ(first.got, "");
      EXPECT_NE(dlgs.open, nullptr);
    }
    if (dlgs.open) dlgs.callback->userPasswdCancelled();
    cmisc::UserPasswdDlgFactory::install(nullptr);
  }
}

TEST(CModuleUserPasswd, AbandonedOrDroppedQuestionsGetNoAnswer) {
  Dlgs dlgs;
  cmisc::UserPasswdDlgFactory::install(&dlgs);
  vwr::CSession session(nullptr, record(nullptr));
  cmisc::CModuleUserPasswd module(&session);
  Answer a;
  module.ask(&a, true, true);
  cmisc::UserPasswdDlgCallback* late = dlgs.callback;
  module.abandon(&a);
  EXPECT_EQ(dlgs.open, nullptr);
  late->userPasswdEntered("u", plat::SecureString(plat::String("p")), false);
  EXPECT_TRUE(a.got.empty());

  module.ask(&a, true, true);
  module.connectionChanged(nullptr, false);
  EXPECT_EQ(dlgs.open, nullptr);
  late->userPasswdCancelled();
  EXPECT_TRUE(a.got.empty());
  cmisc::UserPasswdDlgFactory::install(nullptr);
}

std::string sessionPassword(const vwr::CSession& session) {
  const plat::MBuf& p = session.password();
  return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

// The password the connection used, stored or typed, is the one the session
// keeps (for typing it as keystrokes); a cancelled prompt leaves it alone.
TEST(CModuleUserPasswd, TheSessionKeepsThePasswordThatWasUsed) {
  Dlgs dlgs;
  cmisc::UserPasswdDlgFactory::install(&dlgs);
  vwr::CSession session(nullptr, record("kept"));
  cmisc::CModuleUserPasswd module(&session);
  EXPECT_EQ(sessionPassword(session), "");
  Answer stored;
  module.ask(&stored, false, true);
  EXPECT_EQ(stored.got, "/kept");
  EXPECT_EQ(sessionPassword(session), "kept");
  EXPECT_TRUE(session.password().secure());

  Answer typed;
  module.ask(&typed, true, true);
  ASSERT_NE(dlgs.open, nullptr);
  dlgs.open->enter("someone", "typed in", false);
  EXPECT_EQ(typed.got, "someone/typed in");
  EXPECT_EQ(sessionPassword(session), "typed in");

  Answer cancelled;
  module.ask(&cancelled, false, true);
  ASSERT_NE(dlgs.open, nullptr);
  dlgs.callback->userPasswdCancelled();
  EXPECT_EQ(sessionPassword(session), "typed in");
  cmisc::UserPasswdDlgFactory::install(nullptr);
}

// A connection whose answer the server refused is tried again, where the
// prompt asks with the server's reason; a stored password is not offered
// again, and one remembered from the refused answer is taken back. Other
// endings, and refusals of connections nobody answered, are not retried.
TEST(CModuleUserPasswd, ARefusedAnswerIsAskedForAgainWithTheReason) {
  const rfb::ConnClose refusal("Authentication failure", "AuthFailure", rfb::ConnClose::kPeer + 1);
  const rfb::ConnClose dropped("The connection closed", "ServerClosed", rfb::ConnClose::kError);
  struct Case {
    const char* name;
    const char* stored;
    // Typed into the first prompt, or null when the stored one answers.
    const char* typed;
    bool remember;
    const rfb::ConnClose& reason;
    bool retried;
    // The record's password afterwards.
    const char* kept;
  };
  const Case cases[] = {
      {"stored and refused", "kept", nullptr, false, refusal, true, "kept"},
      {"typed and refused", nullptr, "guess", false, refusal, true, ""},
      {"typed, remembered and refused", "kept", "guess", true, refusal, true, "kept"},
      {"typed and dropped", nullptr, "guess", true, dropped, false, "guess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dlgs dlgs;
    cmisc::UserPasswdDlgFactory::install(&dlgs);
    vwr::CSession session(nullptr, record(c.stored));
    cmisc::CModuleUserPasswd module(&session);
    module.connectionChanged(nullptr, true);
    Answer first;
    // A user name is asked when one is typed: the store cannot answer it.
    module.ask(&first, c.typed != nullptr, true);
    if (c.typed) {
      ASSERT_NE(dlgs.open, nullptr);
      dlgs.open->enter("alice", c.typed, c.remember);
    }
    EXPECT_FALSE(first.got.empty());
    module.connectionChanged(nullptr, false);
    EXPECT_EQ(module.retryAfter(c.reason), c.retried);
    plat::SecureString now = plat::ObfPasswd::unobfuscate(session.serverRec()->password());
    EXPECT_STREQ(now.c_str() ? now.c_str() : "", c.kept);
    if (!c.retried) {
      cmisc::UserPasswdDlgFactory::install(nullptr);
      continue;
    }
    // The next connection asks, even for a password alone.
    module.connectionChanged(nullptr, true);
    Answer second;
    module.ask(&second, false, true);
    ASSERT_NE(dlgs.open, nullptr);
    EXPECT_EQ(dlgs.failures, std::vector<std::string>{"Authentication failure"});
    dlgs.open->enter("", "right", false);
    EXPECT_EQ(second.got, "/right");
    // Asked once more on that connection: no reason this time.
    Answer third;
    module.ask(&third, false, true);
    ASSERT_NE(dlgs.open, nullptr);
    EXPECT_EQ(dlgs.failures.size(), 1u);
    // Refused before anything was answered: not tried again.
    dlgs.callback->userPasswdCancelled();
    module.connectionChanged(nullptr, false);
    module.connectionChanged(nullptr, true);
    module.connectionChanged(nullptr, false);
    EXPECT_FALSE(module.retryAfter(refusal));
    cmisc::UserPasswdDlgFactory::install(nullptr);
  }
}

TEST(CModuleUserPasswd, NoFactoryIsAnError) {
  vwr::CSession session(nullptr, record(nullptr));
  cmisc::CModuleUserPasswd module(&session);
  Answer a;
  EXPECT_THROW(module.ask(&a, true, true), plat::Exception);
}

}  // namespace
