// qtmconnect logs in to the stand-in for the server program as a person
// starts it, with each login the serve role offers, against real peers:
// - through the installed qtmserver-root with "-serve" (the tree's server
//   programs beside it, run as a test user on an Xvfb display of the test's
//   own): single sign-on with a ticket of an MIT KDC of the test's own, to
//   the default principal HOST/$DOMAINNAMEDNS of a host named
//   served.qtm.test (method 4 at 5.0, type 14 at 3.8); without a ticket the
//   password, checked by PAM (method 1); and PAM's two questions by
//   interactive text (method 2), PAM running the scripted test module;
// - the stand-in with "-certificate": a SoftHSM2 token's key unlocked with
//   its PIN (method 3).
// The files root reads (/etc, root's home, the blocklist, the replay cache)
// and the host's name are the test's own, in mount and UTS namespaces.
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DoubleScript.h"
#include "InstalledLauncher.h"
#include "ServedScreen.h"
#include "ServerDouble.h"
#include "ServerV5Pair.h"
#include "SsoFixtures.h"
#include "TestKdc.h"
#include "UiSession.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "pubKey/vwr/tests/SoftHsmFixture.h"

namespace {

using uitest::waitUntil;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string absolute(const char* relative) {
  char buf[PATH_MAX];
  return ::realpath(relative, buf) ? std::string(buf) : std::string(relative);
}

void appendLine(const std::string& path, const std::string& line) {
  const std::string text = fileText(path);
  std::ofstream(path) << text << (text.empty() || text.back() == '\n' ? "" : "\n") << line << "\n";
}

// The serve role's records, each as its fields after the role's name.
std::vector<std::vector<std::string>> serveRecords(const std::string& recordFile) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(fileText(recordFile));
  std::string line;
  while (std::getline(in, line)) {
    auto fields = qtmserverdouble::splitFields(line);
    if (!fields.empty() && fields[0] == "serve") out.emplace_back(fields.begin() + 1, fields.end());
  }
  return out;
}

int listeningPort(const std::string& recordFile) {
  for (const auto& r : serveRecords(recordFile))
    if (r.size() == 2 && r[0] == "listening") return std::atoi(r[1].c_str());
  return 0;
}

// How many viewers the stand-in let in as the user.
int loginsOf(const std::string& recordFile, const std::string& user) {
  int n = 0;
  for (const auto& r : serveRecords(recordFile))
    n += r.size() == 5 && r[0] == "viewer" && r[2] == "outcome" && r[3] == "2" && r[4] == user;
  return n;
}

// What a user of qtmconnect sees and does in these logins.
struct Viewer {
  Viewer(uitest::XServer& x, int port, std::vector<std::string> args, std::vector<std::string> env)
      : x(x) {
    args.insert(args.begin(), "127.0.0.1::" + std::to_string(port));
    // A small viewer key keeps its first-run generation short.
    args.push_back("RsaModulusBits=1024");
    app = std::make_unique<uitest::AppRun>(x, uitest::AppOptions{true, args, env});
  }
  ~Viewer() { app->stop(); }
  bool shown(const std::string& key, bool wanted = true) {
    return waitUntil(
        [&] {
          return app->linkCommand("state " + key, 5000).rfind(wanted ? "shown 1" : "shown 0", 0) ==
                 0;
        },
        60000);
  }
  bool click(const std::string& key) {
    return waitUntil([&] { return app->linkCommand("click " + key) == "1\n\n"; }, 30000);
  }
  // The stand-in's identity, new to this profile, accepted.
  bool acceptIdentity() {
    // The first command goes once the page has drawn its window: one sent
    // before the page listens gets no answer.
    const unsigned long window = app->waitForWindow();
    return window && waitUntil([&] { return uitest::differentPixels(x.display(), window) > 0; }) &&
           shown("identityDialog") && click("authScreenContinueButton");
  }
  // The session shows the served desktop.
  bool inSession() { return shown("desktopTexture"); }
  // A real click in the middle of a keyed field, then the text typed.
  bool type(const std::string& key, const std::string& text) {
    return uitest::clickThenType(*app, x, key, "type --delay 40 '" + text + "'");
  }
  bool hasText(const std::string& key, const std::string& text) {
    return waitUntil(
        [&] {
          return app->linkCommand("state " + key, 5000).find("text " + text + "\n") !=
                 std::string::npos;
        },
        30000);
  }

  uitest::XServer& x;
  std::unique_ptr<uitest::AppRun> app;
};

// The installed launcher serving the test's display, and every file root
// reads made the test's: /etc in an overlay (PAM's "qtmserver" service over
// the scripted module, the realm's krb5.conf and the host key table, alice's
// account, the host's name, the "ssolib" link), root's home with the
// co-process's key, the blocklist and the replay cache on tmpfs.
class ServedLogins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kdc_ = new ssotest::TestKdc(); }
  static void TearDownTestSuite() {
    delete kdc_;
    kdc_ = nullptr;
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID program";
    if (kdc_->toolsMissing()) GTEST_SKIP() << kdc_->error();
    ASSERT_EQ(kdc_->error(), "") << "the test realm is up";
    installed_ = std::make_unique<launchertest::InstalledLauncher>(QTM_CMAKE, QTM_BUILD_DIR);
    ASSERT_EQ(installed_->error(), "");
    etc_ = std::make_unique<ssotest::SsoLinkDir>(ssotest::SsoLinkDir::Where::System);
    if (!etc_->skipped().empty()) GTEST_SKIP() << etc_->skipped();
    files_ = std::make_unique<launchertest::PrivateRootFiles>(QTM_PAM_TEST_MODULE);
    ASSERT_TRUE(files_->ok()) << "no private files for root";
    // The acceptor's replay cache.
    ASSERT_EQ(::mount("tmpfs", "/var/tmp", "tmpfs", 0, "mode=1777"), 0);
    replayCache_ = true;
    // The default principal names the host's DNS domain, from its
    // canonical name.
    static const bool named = ::unshare(CLONE_NEWUTS) == 0 && ::sethostname("served", 6) == 0;
    ASSERT_TRUE(named) << "no UTS namespace of the test's own";
    std::ofstream("/etc/hosts") << "127.0.0.1 localhost\n127.0.1.1 served.qtm.test served\n";
    std::ofstream("/etc/krb5.conf") << fileText(kdc_->dir() + "/krb5.conf");
    ::unlink("/etc/krb5.keytab");
    ASSERT_EQ(kdc_->addService("HOST/qtm.test", "/etc/krb5.keytab"), "");
    appendLine("/etc/passwd", "alice:x:5301:5301:alice:/nonexistent:/usr/sbin/nologin");
    appendLine("/etc/group", "alice:x:5301:");
    const std::string mit = ssotest::systemLibraryPath("libgssapi_krb5.so.2");
    ASSERT_FALSE(mit.empty()) << "libgssapi-krb5-2 is installed";
    etc_->linkTo(mit);
    // The co-process's key for the server the test user starts, made before.
    crypto::RsaPrivateKeyStoreFile(files_->keyFile(launchertest::kUser).c_str(), nullptr, false,
                                   true)
        .storeKey(rfbsectest::serverKey());
    // The scratch folder is root's alone; the user's home inside it.
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    home_ = scratch_.path() + "/home";
    ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home_.c_str(), launchertest::kUser, launchertest::kGroup), 0);
    ASSERT_TRUE(served_.ok()) << "the served Xvfb did not start";
    ASSERT_TRUE(screen_.ok());
    screen_.paintDesktop();
  }

  void TearDown() override {
    if (pid_ > 0) uitest::stopProcess(pid_);
    if (replayCache_) ::umount2("/var/tmp", MNT_DETACH);
    files_.reset();
    etc_.reset();
    installed_.reset();
  }

  // The launcher with "-serve" as the test user, as the README has it; its
  // port once it listens.
  int serve(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"/usr/bin/setpriv",
                                  "--reuid=65534",
                                  "--regid=65534",
                                  "--clear-groups",
                                  installed_->launcher(),
                                  "-serve",
                                  "-localhost",
                                  "-port",
                                  "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    log_ = served_.folder() + "/serve.log";
    pid_ = uitest::spawn(argv, {"DISPLAY=" + served_.display(), "HOME=" + home_}, -1, log_);
    EXPECT_GT(pid_, 0);
    int port = 0;
    EXPECT_TRUE(waitUntil([&] { return (port = listeningPort(installed_->record())) > 0; }, 60000))
        << "waited 60 s for the stand-in to listen:\n"
        << fileText(log_);
    return port;
  }
  int logins(const std::string& user) const { return loginsOf(installed_->record(), user); }
  std::string record() const { return fileText(installed_->record()); }
  std::vector<std::string> kerberos() const {
    return {"KRB5_CONFIG=" + kdc_->dir() + "/krb5.conf", "KRB5CCNAME=FILE:" + kdc_->ccache()};
  }

  static ssotest::TestKdc* kdc_;
  std::unique_ptr<launchertest::InstalledLauncher> installed_;
  std::unique_ptr<ssotest::SsoLinkDir> etc_;
  std::unique_ptr<launchertest::PrivateRootFiles> files_;
  bool replayCache_ = false;
  uitest::TempDir scratch_;
  std::string home_;
  uitest::XServer served_{false, "640x480x24"};
  servetest::Screen screen_{served_.display()};
  std::string log_;
  pid_t pid_ = -1;
};

ssotest::TestKdc* ServedLogins::kdc_ = nullptr;

// A ticket logs in at once: method 4 at 5.0, then the single-sign-on
// security type 14 at 3.8, the viewer asking for the default principal.
TEST_F(ServedLogins, ATicketLogsInWithoutAPromptAtFiveAndAt38) {
  ASSERT_EQ(kdc_->getTicket(), "") << "alice has a ticket";
  const int port = serve();
  ASSERT_GT(port, 0);
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* logged;
  };
  const Case cases[] = {
      {"method 4 at 5.0", {}, "Choosing auth method SingleSignOn(4)"},
      {"type 14 at 3.8", {"ProtocolVersion=3.8"}, "SSOr_128"},
  };
  int before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Viewer v(x, port, c.args, kerberos());
    ASSERT_TRUE(v.acceptIdentity())
        << v.app->log() << "\n"
        << record() << fileText(log_) << "AGENT\n"
        << fileText(home_ + "/.local/state/tolmar/qtmagent.log")
        << (std::system(("find " + home_ + " -type f -exec tail -n 30 {} +").c_str()) ? "" : "");
    ASSERT_TRUE(v.inSession()) << v.app->log() << "\n" << record() << fileText(log_);
    EXPECT_TRUE(waitUntil([&] { return logins("alice") == before + 1; }))
        << "waited for the stand-in to let alice in\n"
        << record();
    before = logins("alice");
    EXPECT_TRUE(v.app->waitForLog(c.logged, 10000)) << v.app->log();
    EXPECT_TRUE(v.app->waitForLog("Completed Kerberos exchange", 10000)) << v.app->log();
    EXPECT_EQ(v.app->log().find("HOST/@"), std::string::npos) << "the principal lost its domain";
  }
}

// Without a ticket single sign-on gives way, and the password PAM checks
// lets the user in (method 1 at 5.0).
TEST_F(ServedLogins, WithoutATicketThePasswordLogsIn) {
  kdc_->dropTicket();
  const int port = serve();
  ASSERT_GT(port, 0);
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  Viewer v(x, port, {}, kerberos());
  ASSERT_TRUE(v.acceptIdentity()) << v.app->log();
  ASSERT_TRUE(v.shown("authScreenUserNameInputFieldTextField")) << v.app->log();
  EXPECT_EQ(v.app->linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(v.app->linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  ASSERT_TRUE(v.click("authScreenContinueButton"));
  ASSERT_TRUE(v.inSession()) << v.app->log() << "\n" << record();
  EXPECT_TRUE(waitUntil([&] { return logins("alice") == 1; }))
      << "waited for the stand-in to let alice in\n"
      << record();
  EXPECT_TRUE(v.app->waitForLog("Choosing auth method UserPasswd(1)", 10000)) << v.app->log();
}

// "-auth InteractiveSystemAuth": the user name, then PAM's two questions
// (the scripted module's "twoprompts": a token shown as typed, then the
// password hidden), each in the session window.
TEST_F(ServedLogins, InteractiveTextAnswersPamsTwoQuestions) {
  const int port = serve({"-auth", "InteractiveSystemAuth"});
  ASSERT_GT(port, 0);
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  Viewer v(x, port, {}, kerberos());
  ASSERT_TRUE(v.acceptIdentity()) << v.app->log();
  ASSERT_TRUE(v.shown("interactiveEdit_username")) << v.app->log();
  ASSERT_TRUE(v.type("interactiveEdit_username", "twoprompts"));
  ASSERT_TRUE(v.hasText("interactiveEdit_username", "twoprompts"));
  ASSERT_TRUE(v.click("interactiveTextSignInButton"));
  // The token's question, its answer shown as typed.
  ASSERT_TRUE(v.hasText("interactiveEdit_msg0", "")) << v.app->log();
  ASSERT_TRUE(v.type("interactiveEdit_msg0", "424242"));
  ASSERT_TRUE(v.hasText("interactiveEdit_msg0", "424242"));
  ASSERT_TRUE(v.click("interactiveTextSignInButton"));
  // Then the password's, hidden (the link tells its length alone); Return
  // after the keys is Sign in.
  auto hidden = [&](int length) {
    return waitUntil([&] {
      return v.app->linkCommand("state interactiveEdit_msg0", 5000)
                 .find("length " + std::to_string(length) + "\n") != std::string::npos;
    });
  };
  ASSERT_TRUE(hidden(0)) << "waited for the password's question\n" << v.app->log();
  ASSERT_TRUE(v.type("interactiveEdit_msg0", "secret"));
  ASSERT_TRUE(hidden(6)) << "waited for the typed password";
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(v.inSession()) << v.app->log() << "\n" << record();
  EXPECT_TRUE(waitUntil([&] { return logins("twoprompts") == 1; }))
      << "waited for the stand-in to let twoprompts in\n"
      << record();
  const std::string log = v.app->log();
  EXPECT_NE(log.find("Choosing auth method InteractiveText(2)"), std::string::npos) << log;
}

// The stand-in with "-certificate" (no co-process needed): the token "tok"
// of SoftHSM2 holds bob's key and certificate (PIN 1234).
class ServedCertificateLogin : public pkcs11test::SoftHsm {
 protected:
  void SetUp() override {
    SoftHsm::SetUp();
    if (IsSkipped()) return;
    initToken("tok");
    addIdentity("tok", "01", "bob", "");
    bob_ = dir_.path() + "/bob.crt";
    pkcs11test::run("openssl x509 -inform DER -in " + certPath("bob") + " -out " + bob_);
    // A certificate whose key no token holds.
    other_ = dir_.path() + "/other.crt";
    pkcs11test::run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + dir_.path() +
                    "/other.key -out " + other_ + " -subj /CN=other");
    ASSERT_TRUE(served_.ok()) << "the served Xvfb did not start";
    ASSERT_TRUE(screen_.ok());
    screen_.paintDesktop();
  }
  void TearDown() override {
    if (pid_ > 0) uitest::stopProcess(pid_);
    SoftHsm::TearDown();
  }
  int serve(const std::string& certificate) {
    log_ = served_.folder() + "/serve.log";
    pid_ = uitest::spawn({sd_.program(), "-serve", "-localhost", "-port", "0", "-certificate",
                          certificate, "-agent", absolute(QTM_AGENT)},
                         {"DISPLAY=" + served_.display(), "HOME=" + home_.path()}, -1, log_);
    EXPECT_GT(pid_, 0);
    const std::string record = sd_.dir() + "/qtmserver.record";
    int port = 0;
    EXPECT_TRUE(waitUntil([&] { return (port = listeningPort(record)) > 0; }, 60000))
        << "waited 60 s for the stand-in to listen:\n"
        << fileText(log_);
    return port;
  }
  std::vector<std::string> token() const { return {"SOFTHSM2_CONF=" + conf_}; }
  // The token's module; the user names from the certificates' common names
  // (bob's has no other).
  static std::vector<std::string> keys() {
    return {"Pkcs11Lib=" + std::string(pkcs11test::kSoftHsm), "CertificateUsername=cn"};
  }
  // The window that has the keyboard once it is the one titled so.
  bool activeIs(uitest::XServer& x, const std::string& title) {
    const std::string d = "DISPLAY=" + x.display() + " xdotool ";
    return waitUntil([&] {
      FILE* p = ::popen((d + "getactivewindow getwindowname 2>/dev/null").c_str(), "r");
      char buf[256] = {};
      const size_t n = p ? std::fread(buf, 1, sizeof buf - 1, p) : 0;
      if (p) ::pclose(p);
      return std::string(buf, n) == title + "\n";
    });
  }

  std::string bob_, other_;
  uitest::TempDir home_;
  qtmtest::ServerDouble sd_;
  uitest::XServer served_{false, "640x480x24"};
  servetest::Screen screen_{served_.display()};
  std::string log_;
  pid_t pid_ = -1;
};

// The token's key signs after its PIN, and the certificate's user (the
// desktop's, who runs the stand-in) is in.
TEST_F(ServedCertificateLogin, ATokensKeyUnlockedWithItsPinLogsIn) {
  const int port = serve(bob_);
  ASSERT_GT(port, 0);
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  Viewer v(x, port, keys(), token());
  ASSERT_TRUE(v.acceptIdentity()) << v.app->log();
  ASSERT_TRUE(waitUntil([&] {
    return v.app->linkCommand("native state AuthkeyPinDlg", 5000).rfind("shown 1", 0) == 0;
  })) << "waited for the PIN's dialog\n"
      << v.app->log();
  ASSERT_TRUE(activeIs(x, "Tolmar Viewer - Unlock key"));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 40 1234"));
  ASSERT_TRUE(waitUntil([&] {
    return v.app->linkCommand("native state AuthkeyPinDlg.main.buttons.ok", 5000)
               .find("enabled 1") != std::string::npos;
  })) << "waited for the typed PIN";
  ASSERT_TRUE(uitest::xdotool(x, "key --clearmodifiers Return"));
  ASSERT_TRUE(v.inSession()) << v.app->log() << "\n" << fileText(log_);
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_TRUE(waitUntil([&] {
    return loginsOf(sd_.dir() + "/qtmserver.record", me->pw_name) == 1;
  })) << "waited for the stand-in to let the certificate's user in\n"
      << fileText(sd_.dir() + "/qtmserver.record");
  EXPECT_TRUE(v.app->waitForLog("Choosing auth method PublicKey(3)", 10000)) << v.app->log();
  // The PIN alone, not inside a hexadecimal fingerprint of the run's own
  // certificate, where "1234" stands now and then.
  const std::string log = v.app->log();
  for (size_t at = log.find("1234"); at != std::string::npos; at = log.find("1234", at + 1)) {
    const auto hex = [&](size_t i) { return i < log.size() && std::isxdigit(uint8_t(log[i])); };
    EXPECT_TRUE((at > 0 && hex(at - 1)) || hex(at + 4))
        << "the PIN reached the log: " << log.substr(at < 60 ? 0 : at - 60, 120);
  }
}

// A certificate whose key no token of the viewer's holds: the viewer is
// told that the server named no key it has, and nobody is in.
TEST_F(ServedCertificateLogin, AnotherCertificatesServerLetsNobodyIn) {
  const int port = serve(other_);
  ASSERT_GT(port, 0);
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  Viewer v(x, port, keys(), token());
  ASSERT_TRUE(v.acceptIdentity()) << v.app->log();
  EXPECT_TRUE(v.app->waitForLog(
      "Connection ended: Tolmar Server did not specify an authentication key.", 60000))
      << v.app->log();
  for (const auto& r : serveRecords(sd_.dir() + "/qtmserver.record"))
    EXPECT_FALSE(r.size() >= 3 && r[0] == "viewer" && r[2] == "outcome") << r[2];
}

}  // namespace
