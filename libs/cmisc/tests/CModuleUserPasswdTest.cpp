#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeUserPasswdDlgs.h"
#include "cmisc/CModuleUserPasswd.h"
#include "cmisc/UserPasswdDlg.h"
#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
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

TEST(CModuleUserPasswd, NoFactoryIsAnError) {
  vwr::CSession session(nullptr, record(nullptr));
  cmisc::CModuleUserPasswd module(&session);
  Answer a;
  EXPECT_THROW(module.ask(&a, true, true), plat::Exception);
}

}  // namespace
