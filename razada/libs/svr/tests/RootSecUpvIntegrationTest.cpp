// The system verifier of the root co-process with real PAM over the
// scripted test module, against the landed viewer at 3.8, 4.1 and 5.0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "PamStack.h"
#include "ServerAuthPair.h"
#include "ServerClientPair.h"
#include "svr/RootSecUpv.h"
#include "sysauth/RootHelperIpc.h"

namespace {

using rfbsectest::AuthPair;
using svrtest::PamStack;

constexpr const char* kBadPassword =
    "Either the username was not recognised, or the password was incorrect";

// The co-process's stack on the pair: the RA2 types and method 1 both
// check through the system verifier.
struct SystemPair : AuthPair {
  // The pair keeps a pointer to the verifier, so each test declares upv before the pairs that use
  // it.
  explicit SystemPair(svr::RootSecUpv& upv) : AuthPair(&upv) {
    verifiers.registerVerifier(&table, false);
    verifiers.registerVerifier(&upv, true);
  }
  void at(const rfb::Version& v) {
    // The viewer's type has to be settled before start(). Of the versions used here, 5.0 takes
    // ra4(), 3.8 takes type 13 and 4.1 takes type 133.
    if (v.major >= 5)
      ra4();
    else
      secType(v.minor == 8 ? 13 : 133);
    start(v);
    run();
  }
};

const rfb::Version kVersions[] = {rfb::Version(3, 8), rfb::Version(4, 1), rfb::Version(5, 0)};

TEST(RootSecUpv, SystemAccountLogsInAtEachVersionWithStandardPermissions) {
  PamStack pam;
  for (const rfb::Version& v : kVersions) {
    SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
    svr::RootSecUpv upv(5201);
    SystemPair p(upv);
    p.at(v);
    // Fatal, as is the next check, because the lines after them dereference the session.
    ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
    ASSERT_NE(p.session(), nullptr);
    EXPECT_STREQ(p.session()->userName(), "alice");
    EXPECT_STREQ(p.session()->lastSource(), "SystemAuth");
    EXPECT_EQ(p.session()->permissions(), qvauth::Permissions("d"));
    p.exchangeMessages("after the system login");

    // A second connection against the same verifier, so an earlier success must not help a wrong
    // password. The password is set before at(), which runs the whole exchange.
    SystemPair wrong(upv);
    wrong.prompt.password = "wrong";
    wrong.at(v);
    EXPECT_FALSE(wrong.normal());
    EXPECT_STREQ(wrong.server->closeReason().type(), "AuthFailure");
    // Looks for the sentence within the viewer's message, which may have other text around it.
    EXPECT_NE(std::string(wrong.viewerReason().msg()).find(kBadPassword), std::string::npos)
        << wrong.viewerReason().msg();
  }
}

// The same over a socket pair, each end driven by the loop as its owner
// drives it.
TEST(RootSecUpv, ViewerOnASocketPairLogsInWithTheSystemAccount) {
  PamStack pam;
  for (const rfb::Version& v : kVersions) {
    SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
    svr::RootSecUpv upv(5204);
    // Only the stacks of the in-memory pair are used.
    SystemPair stack(upv);
    // Unlike SystemPair::at(), this uses type 13 for 4.1 as well as for 3.8.
    if (v.major >= 5)
      stack.ra4();
    else
      stack.secType(13);
    rfbtest::ServerClientPair pair;
    // The pair borrows these objects by pointer. stack is declared first and so outlives it.
    pair.scb.factory = &stack.secMgr;
    pair.scb.cipherFactory = &stack.smgr;
    pair.scb.authProtoFactory = &stack.authProto;
    pair.ccb.factory = &stack.cSecMgr;
    pair.ccb.secTypes = stack.ccb.secTypes;
    pair.ccb.cipherFactory = &stack.cmgr;
    pair.ccb.cipherSuites = stack.ccb.cipherSuites;
    pair.ccb.authFactory = &stack.cAuthMgr;
    pair.ccb.authMethods = stack.ccb.authMethods;
    pair.start(v);
    ASSERT_TRUE(pair.runUntilNormal()) << pair.scb.joined() << " / " << pair.ccb.joined();
    // The permissions belong to the derived session type; the cast gives null if the login
    // produced another kind of session.
    auto* session = dynamic_cast<qvauth::SSessionWithPerms*>(pair.server->session());
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->userName(), "alice");
    EXPECT_EQ(session->permissions(), qvauth::Permissions("d"));
    // The login went through the stack's own prompt, and a single question was enough.
    EXPECT_EQ(stack.prompt.asked, 1);
  }
}

TEST(RootSecUpv, TheEleventhFailureWithinAMinuteIsRefusedAtOnce) {
  PamStack pam;
  svr::RootSecUpv upv(5202);
  // Each round is a new connection and only upv is shared, so the count has to outlive a
  // connection. Failures one to ten are still reported as ordinary ones.
  for (int i = 0; i < 10; i++) {
    SystemPair p(upv);
    p.prompt.password = "wrong";
    p.at(rfb::Version(3, 8));
    ASSERT_STREQ(p.server->closeReason().type(), "AuthFailure") << i;
  }
  // Attempts eleven and twelve. The prompt keeps its default password, the one that logs in
  // elsewhere, so the refusal comes from the count and not from the password.
  for (const rfb::Version& v : {rfb::Version(3, 8), rfb::Version(5, 0)}) {
    // The right password changes nothing now.
    SystemPair p(upv);
    p.at(v);
    EXPECT_FALSE(p.normal());
    EXPECT_STREQ(p.server->closeReason().type(), "TooManySecFail");
    EXPECT_EQ(p.server->closeReason().reason(), rfb::ConnClose::kAuth);
    EXPECT_NE(std::string(p.viewerReason().msg()).find("Too many security failures"),
              std::string::npos)
        << p.viewerReason().msg();
  }
}

// The least a connection must provide for verify() to be called directly, without a handshake.
// names is a member because verifierNames() returns a reference to it.
struct NoNames : qvauth::SConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  std::vector<plat::String> names;
};

TEST(RootSecUpv, EachResultGoesToTheSystemLogWithoutThePassword) {
  PamStack pam;
  int status = 0;
  // PAM writes a line of its own per check.
  std::vector<std::string> got = ostest::syslogDatagrams(
      [] {
        // Runs in a child process, where a failed expectation would not reach the test, so the
        // exit status tells what went wrong: 3 for a refused right password, 4 for an accepted
        // wrong one. Two checks, each logged once by PAM and once by the verifier, make the four
        // messages asked for below.
        svr::RootSecUpv upv(5203);
        NoNames conn;
        if (!upv.verify(conn, "alice", "secret")) _exit(3);
        if (upv.verify(conn, "alice", "wrong")) _exit(4);
      },
      4, status);
  // Status 2 is not one of the lambda's own codes; it means the private log could not be set up,
  // which skips the test instead of failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "no mount namespace for a private /dev/log";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> lines;
  for (const std::string& line : got) {
    // Checked on every message received, PAM's included, before the priority filter picks out the
    // verifier's own.
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    // authpriv (10) * 8 + notice (5)
    if (line.rfind("<85>", 0) == 0) lines.push_back(line);
  }
  // One line per check, in the order of the calls: the success first, then the failure. The count
  // is fatal because both are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(": user alice authenticated"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(": authentication failure"), std::string::npos) << lines[1];
}

}  // namespace
