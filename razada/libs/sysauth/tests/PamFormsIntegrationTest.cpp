// The same PAM rules checked through qtmpamhelper and through the root
// co-process's services on a channel, with real PAM over the scripted
// module in tests/pam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "SecureHelper.h"
#include "TestLocales.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/OutStream.h"
#include "rfb/ConnClose.h"
#include "sysauth/PamHelperCheck.h"
#include "sysauth/PamIpc.h"
#include "sysauth/RootCoprocessPam.h"
#include "sysauth/RootHelperIpc.h"

namespace {

using sysauthtest::kDenied;
using sysauthtest::kError;
using sysauthtest::kIn;
using sysauthtest::kOut;
using sysauthtest::Outcome;

struct Case {
  const char* user;
  const char* password;
  Outcome outcome;
  const char* text;
};

const std::vector<Case> kCases = {
    {"alice", "secret", kIn, "alice"},
    {"alice", "wrong", kOut, ""},
    {"renamed", "secret", kIn, "alice"},
    {"nobodyhere", "secret", kOut, ""},
    {"infoonly", "x", kIn, "infoonly"},
    {"twoprompts", "secret", kError,
     "PAM failed due to too many requests for data; please reconfigure PAM to only request a "
     "single password, or use the 'interactive' authentication mechanism."},
    {"errmsg", "secret", kError, "PAM error during conversation: disk full; try later"},
    {"newtok", "secret", kDenied, "Password must be changed"},
    {"expired", "secret", kDenied, "Account expired"},
};

void runCase(sysauth::UserPasswdCheck& check, const Case& c) {
  SCOPED_TRACE(testing::Message() << c.user << " / " << c.password);
  std::string user = c.user;
  sysauthtest::expectOutcome(c.outcome, c.text, [&] {
    const bool ok = check.check(user, c.password);
    if (ok) EXPECT_EQ(user, c.text);
    return ok;
  });
}

using sysauthtest::secureHelper;

class PamFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() + "/qtmtest") << "auth required " QTM_PAM_TEST_MODULE
                                               "\n"
                                               "account required " QTM_PAM_TEST_MODULE "\n";
    // A service that lets root in without a password, as su's does.
    std::ofstream(dir_.path() + "/rootok") << "auth sufficient pam_rootok.so\n"
                                              "account sufficient pam_permit.so\n";
    ::setenv("QTM_TEST_PAM_CONFDIR", dir_.path().c_str(), 1);
    ::setenv("QTM_TEST_BLOCKLIST_DIR", (dir_.path() + "/blocklist").c_str(), 1);
    sysauth::pamApplicationNameParam().setParam("qtmtest", 100);
  }
  void TearDown() override {
    ::unsetenv("QTM_TEST_PAM_CONFDIR");
    ::unsetenv("QTM_TEST_BLOCKLIST_DIR");
    sysauth::pamApplicationNameParam().setParam("qtmserver", 100);
    sysauth::pamAccountCheckParam().setParam("1", 100);
  }

  plattest::ScratchDir dir_;
  loctest::LocaleParamScope english_{"en"};
};

TEST_F(PamFormsTest, HelperChecksFollowTheRules) {
  for (const Case& c : kCases) {
    sysauth::UpcPamViaHelper check("qtmtest", true, secureHelper().path());
    runCase(check, c);
  }
  sysauth::UacPamViaHelper account("qtmtest", secureHelper().path());
  std::string user = "alice";
  EXPECT_TRUE(account.check(user, ""));
  user = "expired";
  EXPECT_THROW(account.check(user, ""), rfb::ConnClose);
}

TEST_F(PamFormsTest, AMissingHelperFailsClearly) {
  std::string missing = secureHelper().dir() + "/missing-qtmpamhelper";
  sysauth::UpcPamViaHelper check("qtmtest", true, missing);
  std::string user = "alice";
  try {
    check.check(user, "secret");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.msg()), missing + " does not exist or is not executable");
  }
}

// The blocklist's refusal, as the server hears it.
void expectBlocked(sysauth::UserPasswdCheck& check, std::string& user, const char* password) {
  try {
    check.check(user, password);
    ADD_FAILURE() << "expected the block";
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.msg(), "Too many security failures");
    EXPECT_STREQ(e.type(), "TooManySecFail");
    EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
  }
}

// The server's end and the co-process's end of "root" on a socket pair; the
// co-process's end serves one request on its own thread.
class CoprocessPair {
 public:
  CoprocessPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = std::make_unique<io::MsgIpc>(nullptr, "root", true);
    client_->ioAccept(new io::FdIo(fds[0], true));
    server_ = std::make_unique<io::MsgIpc>(nullptr, "RootCoprocess", true);
    server_->ioAccept(new io::FdIo(fds[1], true));
  }
  // Serves one request while `ask` runs on this thread.
  template <typename F>
  void serveOne(F ask) {
    std::thread t([this] { server_->readMessage(nullptr); });
    ask();
    t.join();
  }
  io::MsgIpc& client() { return *client_; }
  io::MsgIpc& server() { return *server_; }

 private:
  std::unique_ptr<io::MsgIpc> client_, server_;
};

TEST_F(PamFormsTest, CoprocessServicesFollowTheRulesAndLogEachAttempt) {
  CoprocessPair pair;
  std::vector<std::string> logged;
  sysauth::RootCoprocessUpcPam upc(
      pair.server(), 5001,
      [&logged](bool ok, const std::string& user) {
        logged.push_back(ok ? "user " + user + " authenticated" : "authentication failure");
      },
      secureHelper().path());
  sysauth::RootCoprocessUacPam uac(pair.server(), 5001, secureHelper().path());
  sysauth::UpcPamIpc check(pair.client());
  sysauth::UacPamIpc account(pair.client());
  for (const Case& c : kCases) pair.serveOne([&] { runCase(check, c); });
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged.front(), "user alice authenticated");
  EXPECT_EQ(logged.at(1), "authentication failure");
  for (const std::string& line : logged) EXPECT_EQ(line.find("secret"), std::string::npos);

  std::string user = "expired";
  pair.serveOne([&] { EXPECT_THROW(account.check(user, ""), rfb::ConnClose); });
}

TEST_F(PamFormsTest, CoprocessUsesItsOwnServiceAndAccountFlagNotTheRequests) {
  CoprocessPair pair;
  sysauth::RootCoprocessUpcPam upc(pair.server(), 5002, nullptr, secureHelper().path());
  sysauth::UpcPamIpc check(pair.client());
  // The sender asks for a service that would let root in, without account rules.
  check.appName = "rootok";
  check.accountCheck = false;
  std::string user = "alice";
  pair.serveOne([&] { EXPECT_FALSE(check.check(user, "wrong")); });
  user = "expired";
  pair.serveOne([&] { EXPECT_THROW(check.check(user, "secret"), rfb::ConnClose); });
  // With the co-process's own flag off, only the auth rules run.
  sysauth::pamAccountCheckParam().setParam("0", 100);
  user = "expired";
  pair.serveOne([&] { EXPECT_TRUE(check.check(user, "secret")); });
}

TEST_F(PamFormsTest, CoprocessBlocksTheEleventhFailureWithoutRunningTheHelper) {
  CoprocessPair pair;
  // A helper that is not there would answer code 4; the block answers first.
  sysauth::RootCoprocessUpcPam upc(pair.server(), 5003, nullptr, secureHelper().path());
  sysauth::UpcPamIpc check(pair.client());
  for (int i = 0; i < 10; ++i) {
    std::string user = "alice";
    pair.serveOne([&] { EXPECT_FALSE(check.check(user, "wrong")); });
  }
  std::string user = "alice";
  pair.serveOne([&] { expectBlocked(check, user, "secret"); });
  // A second service for the same uid (as after a restart) shares the count.
  CoprocessPair again;
  sysauth::RootCoprocessUpcPam restarted(again.server(), 5003, nullptr, secureHelper().path());
  sysauth::UpcPamIpc check2(again.client());
  again.serveOne([&] { EXPECT_THROW(check2.check(user, "secret"), rfb::ConnClose); });
}

// An account check tells whether an account exists and may log in: it is
// counted like a password, and a known account's check takes its count back.
TEST_F(PamFormsTest, CoprocessCountsAccountChecksLikePasswords) {
  CoprocessPair pair;
  sysauth::RootCoprocessUacPam uac(pair.server(), 5005, secureHelper().path());
  sysauth::UacPamIpc account(pair.client());
  for (int i = 0; i < 10; ++i) {
    std::string user = i % 2 ? "alice" : "nobodyhere";
    pair.serveOne([&] {
      if (i % 2)
        EXPECT_TRUE(account.check(user, ""));
      else
        EXPECT_THROW(account.check(user, ""), plat::Exception);
    });
  }
  for (int i = 0; i < 5; ++i) {
    std::string user = "nobodyhere";
    pair.serveOne([&] { EXPECT_THROW(account.check(user, ""), plat::Exception); });
  }
  std::string user = "nobodyhere";
  pair.serveOne([&] { expectBlocked(account, user, ""); });
  user = "alice";
  pair.serveOne([&] { EXPECT_TRUE(account.check(user, "")); });
}

TEST_F(PamFormsTest, CoprocessWithoutItsHelperAnswersAnError) {
  CoprocessPair pair;
  std::string missing = secureHelper().dir() + "/gone/qtmpamhelper";
  sysauth::RootCoprocessUpcPam upc(pair.server(), 5004, nullptr, missing);
  sysauth::UpcPamIpc check(pair.client());
  std::string user = "alice";
  pair.serveOne([&] {
    try {
      check.check(user, "secret");
      ADD_FAILURE();
    } catch (const rfb::ConnClose&) {
      ADD_FAILURE() << "not a connection close";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()), missing + " does not exist or is not executable");
    }
  });
}

TEST_F(PamFormsTest, LongUserNamesAreCutTo255Bytes) {
  CoprocessPair pair;
  struct Recorder : sysauth::UserPasswdCheck {
    bool check(std::string& user, const char*) override {
      seen = user;
      return false;
    }
    std::string seen;
  } recorder;
  sysauth::BaseCoprocessUpc service(pair.server(), "UpcPam", recorder);
  sysauth::UpcPamIpc check(pair.client());
  std::string user(256, 'u');
  pair.serveOne([&] { EXPECT_FALSE(check.check(user, "pw")); });
  EXPECT_EQ(recorder.seen, std::string(255, 'u'));
}

// The helper started by hand on descriptor 3 of a socket pair; `send` (when
// not empty) is written to it as a message of that name. Its exit status,
// standard error and whatever came back on the socket.
struct HelperRun {
  int status = -1;
  std::string err;
  size_t replyBytes = 0;
};

HelperRun runHelper(const std::vector<std::string>& args, const char* send = nullptr,
                    bool closeAtOnce = false) {
  HelperRun r;
  int sv[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return r;
  std::vector<std::string> argv = {secureHelper().path()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(sv[1], 3);
    ::dup2(err[1], 2);
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    ::execv(a[0], a.data());
    ::_exit(127);
  }
  ::close(sv[1]);
  ::close(err[1]);
  if (closeAtOnce) {
    ::close(sv[0]);
    sv[0] = -1;
  } else if (send) {
    io::MsgIpc channel(nullptr, "PamHelper", true);
    channel.ioAccept(new io::FdIo(::dup(sv[0]), true));
    rdr::OutStream& out = channel.writeMsg(send);
    out.writeString8("alice");
    out.writeU16(0);
    out.writeString8("");
    out.writeString8("qtmtest");
    out.writeU8(1);
    channel.endMsg(true);
  }
  char buf[512];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
  ::close(err[0]);
  if (sv[0] >= 0) {
    while ((n = ::read(sv[0], buf, sizeof buf)) > 0) r.replyBytes += size_t(n);
    ::close(sv[0]);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

TEST_F(PamFormsTest, TheHelpersEntry) {
  const std::string notDirectly = "This program is not intended to be run directly.\n";
  struct Case {
    std::vector<std::string> args;
    const char* send;
    bool closeAtOnce;
    int status;
    const char* err;  // a part of standard error ("" for nothing at all)
    bool replies;
  };
  const Case cases[] = {
      {{}, nullptr, false, 1, notDirectly.c_str(), false},
      {{"3x", "-mode=Upc"}, nullptr, false, 1, notDirectly.c_str(), false},
      // Interactive text is the mode by default: it waits for "ItcPamBegin",
      // and the channel ending first is no failure.
      {{"3"}, nullptr, true, 0, "", false},
      // Another request than the mode's: in Uac an error and no reply; in
      // Itc the error reply.
      {{"3", "-mode=Uac"}, "UpcPam", false, 1, "UpcPam", false},
      {{"3", "-mode=Itc"}, "UpcPam", false, 0, "", true},
      // The channel ending before the request is no failure.
      {{"3", "-mode=Upc"}, nullptr, true, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.args.empty() ? "(none)" : c.args[0]) << " "
                 << (c.args.size() > 1 ? c.args[1] : "") << " " << (c.send ? c.send : ""));
    const HelperRun r = runHelper(c.args, c.send, c.closeAtOnce);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.replyBytes > 0, c.replies);
  }
}

// A real account of this machine, made for one test and removed after it
// (root only, with the shadow tools).
class SystemAccount {
 public:
  explicit SystemAccount(const std::string& password)
      : name_("qtmpam" + std::to_string(::getpid())) {
    if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
    if (!run("/usr/sbin/useradd -M -N -s /usr/sbin/nologin " + name_)) return;
    made_ = true;
    ok_ = run("echo '" + name_ + ":" + password + "' | /usr/sbin/chpasswd");
  }
  ~SystemAccount() {
    if (made_) run("/usr/sbin/userdel " + name_);
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  bool expire() { return run("/usr/bin/chage -E 0 " + name_); }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string name_;
  bool made_ = false, ok_ = false;
};

TEST_F(PamFormsTest, PamUnixChecksARealAccountInProcessAndThroughTheHelper) {
  SystemAccount account("Un1x-pw");
  if (!account.ok()) GTEST_SKIP() << "needs root and useradd to make an account";
  std::ofstream(dir_.path() + "/qtmunix") << "auth required pam_unix.so nodelay\n"
                                             "account required pam_unix.so\n";
  sysauth::UpcPamDirect direct("qtmunix", true);
  sysauth::UpcPamViaHelper helper("qtmunix", true, secureHelper().path());
  for (sysauth::UserPasswdCheck* check : {static_cast<sysauth::UserPasswdCheck*>(&direct),
                                          static_cast<sysauth::UserPasswdCheck*>(&helper)}) {
    SCOPED_TRACE(check == &direct ? "in process" : "helper");
    std::string user = account.name();
    EXPECT_TRUE(check->check(user, "Un1x-pw"));
    EXPECT_EQ(user, account.name());
    EXPECT_FALSE(check->check(user, "wrong-pw"));
    std::string unknown = account.name() + "x";
    EXPECT_FALSE(check->check(unknown, "Un1x-pw"));
  }
  // The account rules: an expired account is told so, with the right password.
  ASSERT_TRUE(account.expire());
  std::string user = account.name();
  try {
    direct.check(user, "Un1x-pw");
    ADD_FAILURE() << "expected the account rules to refuse";
  } catch (const qvauth::AuthDenied& e) {
    EXPECT_STREQ(e.msg(), "Account expired");
  }
  sysauth::UacPamDirect accountOnly("qtmunix");
  EXPECT_THROW(accountOnly.check(user, ""), qvauth::AuthDenied);
}

}  // namespace

namespace {

// Takes the helper channel's whole 30 s limit.
TEST_F(PamFormsTest, AHelperThatNeverAnswersTimesOut) {
  sysauth::UpcPamViaHelper check("qtmtest", true, secureHelper().path());
  std::string user = "hang";
  try {
    check.check(user, "secret");
    FAIL() << "expected the helper channel to time out";
  } catch (const plat::TimedOut& e) {
    EXPECT_STREQ(e.msg(), "Timed out");
  }
}

}  // namespace
