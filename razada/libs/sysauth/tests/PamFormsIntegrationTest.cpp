// The same PAM rules checked through qtmpamhelper and through the root
// co-process's services on a channel, with real PAM over the scripted
// module in tests/pam.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "TestLocales.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "qvauth/AuthExceptions.h"
#include "rfb/ConnClose.h"
#include "sysauth/PamHelperCheck.h"
#include "sysauth/PamIpc.h"
#include "sysauth/RootCoprocessPam.h"
#include "sysauth/RootHelperIpc.h"

namespace {

enum Outcome { kTrue, kFalse, kDenied, kError };

struct Case {
  const char* user;
  const char* password;
  Outcome outcome;
  const char* text;
};

const std::vector<Case> kCases = {
    {"alice", "secret", kTrue, "alice"},
    {"alice", "wrong", kFalse, ""},
    {"renamed", "secret", kTrue, "alice"},
    {"nobodyhere", "secret", kFalse, ""},
    {"infoonly", "x", kTrue, "infoonly"},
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
  try {
    bool ok = check.check(user, c.password);
    EXPECT_EQ(ok ? kTrue : kFalse, c.outcome);
    if (ok) EXPECT_EQ(user, c.text);
  } catch (const rfb::ConnClose& e) {
    EXPECT_EQ(c.outcome, kDenied) << e.msg();
    EXPECT_STREQ(e.msg(), c.text);
    EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
  } catch (const plat::Exception& e) {
    EXPECT_EQ(c.outcome, kError) << e.msg();
    EXPECT_STREQ(e.msg(), c.text);
  }
}

// The helper must lie where only root controls the path, as the checks
// demand: the build folder when it is such a place (a clone under /tmp is
// not), else a copy in a folder of its own under /run.
class SecureHelper {
 public:
  SecureHelper() {
    try {
      plat::checkPathSecure(QTM_PAM_HELPER, {0});
      path_ = QTM_PAM_HELPER;
      dir_ = "/run";
      return;
    } catch (const plat::Exception&) {
    }
    std::string tmpl = "/run/qtmpamhelper-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    ::chmod(tmpl.c_str(), 0755);
    own_ = dir_ = tmpl;
    path_ = dir_ + "/qtmpamhelper";
    std::ifstream in(QTM_PAM_HELPER, std::ios::binary);
    std::ofstream(path_, std::ios::binary) << in.rdbuf();
    ::chmod(path_.c_str(), 0755);
  }
  ~SecureHelper() {
    if (own_.empty()) return;
    ::unlink(path_.c_str());
    ::rmdir(own_.c_str());
  }
  const std::string& path() const { return path_; }
  // A folder the checks accept, for helpers that are not there.
  const std::string& dir() const { return dir_; }

 private:
  std::string path_, dir_, own_;
};

const SecureHelper& secureHelper() {
  static SecureHelper helper;
  return helper;
}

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
  sysauth::RootCoprocessUacPam uac(pair.server(), secureHelper().path());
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
  pair.serveOne([&] {
    try {
      check.check(user, "secret");
      ADD_FAILURE() << "expected the block";
    } catch (const rfb::ConnClose& e) {
      EXPECT_STREQ(e.msg(), "Too many security failures");
      EXPECT_STREQ(e.type(), "TooManySecFail");
      EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
    }
  });
  // A second service for the same uid (as after a restart) shares the count.
  CoprocessPair again;
  sysauth::RootCoprocessUpcPam restarted(again.server(), 5003, nullptr, secureHelper().path());
  sysauth::UpcPamIpc check2(again.client());
  again.serveOne([&] { EXPECT_THROW(check2.check(user, "secret"), rfb::ConnClose); });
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
