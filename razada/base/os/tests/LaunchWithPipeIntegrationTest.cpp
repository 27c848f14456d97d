// Launching with a connected channel: socket pairs, named launch sockets with
// their secret, the no-zombie report, and elevation through a stand-in for
// pkexec (the real one where polkit answers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "ScratchDir.h"
#include "crypto/Sha.h"
#include "io/FdManager.h"
#include "os/Elevate.h"
#include "os/LaunchErrors.h"
#include "os/LaunchPipeListener.h"
#include "os/LaunchWithPipe.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/FdInStream.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

using ::testing::HasSubstr;

os::LaunchProcess::Params childParams(std::initializer_list<const char*> args) {
  os::LaunchProcess::Params p;
  p.addArg(ostest::testChildPath());
  for (const char* a : args) p.addArg(a);
  return p;
}

struct Receiver : os::LaunchWithPipeCallback {
  void pipeConnected(io::IoHandle& io) override {
    calls++;
    got = std::move(io);
  }
  int calls = 0;
  io::IoHandle got;
};

void runUntil(io::FdSelectManager& m, const std::function<bool()>& done, int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done() && std::chrono::steady_clock::now() < end) m.runOnce(20);
}

// One line from the child over the connection.
std::string readLine(io::Io& io) {
  plat::DString line;
  io.in().readLine(line, 1000);
  return line.get();
}

// The child's "lpp" mode greets with its further argument and echoes lines.
void expectEcho(io::Io& io, const char* greeting) {
  try {
    EXPECT_EQ(readLine(io), greeting);
    io.out().writeBytes("ping\n", 5);
    io.out().flush();
    EXPECT_EQ(readLine(io), "ping");
  } catch (plat::Exception& e) {
    ADD_FAILURE() << e.type() << ": " << e.msg();
  }
}

TEST(LaunchPipeListener, AppendsHashPathAndExtraArguments) {
  ostest::AppInfoScope appInfo;
  io::FdSelectManager m(true);
  for (bool elevate : {false, true}) {
    os::LaunchProcess::Params p = childParams({"lpp"});
    p.elevate = elevate;
    p.extraArgs.emplace_back("x");
    os::LaunchPipeListener l(p, nullptr);
    ASSERT_EQ(p.args.size(), elevate ? 7u : 6u);
    EXPECT_STREQ(p.args[2].get(), "-hash");
    EXPECT_EQ(p.args[3].length(), 64u);
    EXPECT_EQ(std::string(p.args[3].get()).find_first_not_of("0123456789abcdef"),
              std::string::npos);
    size_t at = 4;
    if (elevate) {
      EXPECT_STREQ(p.args[at++].get(), "-fork");
    }
    EXPECT_STREQ(p.args[at].get(), l.path());
    EXPECT_THAT(l.path(), HasSubstr("/qtmostest.launchpipe"));
    EXPECT_STREQ(p.args[at + 1].get(), "x");
    EXPECT_TRUE(p.extraArgs.empty());
    struct stat st;
    ASSERT_EQ(stat(l.path(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(l.expectedUid(), elevate ? 0u : geteuid());
  }
}

TEST(LaunchWithNamedPipe, ChildConnectsBackAndProvesTheSecret) {
  ostest::AppInfoScope appInfo;
  io::FdSelectManager m(true);
  os::LaunchProcess::Params p = childParams({"lpp"});
  p.extraArgs.emplace_back("hello");
  os::LaunchWithNamedPipe launcher(&p);
  Receiver r;
  launcher.start(&r);
  runUntil(m, [&] { return r.calls > 0; });
  ASSERT_EQ(r.calls, 1);
  ASSERT_TRUE(r.got);
  expectEcho(*r.got.get(), "hello");
}

TEST(LaunchWithNamedPipe, FailedProgramDeliversNothing) {
  ostest::AppInfoScope appInfo;
  io::FdSelectManager m(true);
  os::LaunchProcess::Params p = childParams({"exit", "3"});
  os::LaunchWithNamedPipe launcher(&p);
  Receiver r;
  launcher.start(&r);
  runUntil(m, [&] { return r.calls > 0; });
  EXPECT_EQ(r.calls, 1);
  EXPECT_FALSE(r.got);

  os::LaunchProcess::Params q = childParams({"exit", "3"});
  q.elevate = true;  // we are root in this case, so no elevation command runs
  if (geteuid() != 0) GTEST_SKIP() << "the synchronous form is for elevated launches";
  os::LaunchWithNamedPipe sync(&q);
  try {
    sync.launchAndWait();
    FAIL() << "connected";
  } catch (os::LaunchFailed& e) {
    EXPECT_EQ(std::string(e.msg()),
              std::string("Launch failed: elevate prog failed with status 3 for ") +
                  ostest::testChildPath());
  }
}

TEST(LaunchWithNamedPipe, ProgramThatForksAwayAndNeverConnectsTimesOut) {
  ostest::AppInfoScope appInfo;
  io::FdSelectManager m(true);
  os::LaunchProcess::Params p = childParams({"exit", "0"});
  os::LaunchWithNamedPipe launcher(&p);
  Receiver r;
  launcher.start(&r);
  runUntil(m, [&] { return r.calls > 0; });
  EXPECT_EQ(r.calls, 1);
  EXPECT_FALSE(r.got);
}

TEST(LaunchPipeListener, SecretGoesOnlyToThePeerItExpects) {
  ostest::AppInfoScope appInfo;
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv";
  io::FdSelectManager m(true);
  os::LaunchProcess::Params lp = childParams({"lpp"});
  os::LaunchPipeListener listener(lp, nullptr);
  plattest::ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir / "other";
  os::NamedPipeListener other(path.c_str(), os::NamedPipeOptions());
  os::LaunchProcess::Params p;
  for (const char* a : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        ostest::testChildPath(), "connect", path.c_str()})
    p.addArg(a);
  int childOut = 1;
  os::LaunchProcess child(p);
  rdr::FdInStreamOwn out(child.makePipe(0, childOut));
  child.launch();
  io::IoHandle io;
  for (int i = 0; i < 500 && !io; i++) {
    io.reset(other.acceptIo());
    if (!io) usleep(20000);
  }
  ASSERT_TRUE(io);
  EXPECT_THROW(listener.sendSecret(io.get()), plat::Exception);
  io.reset();
  plat::DString line;
  out.readLine(line, 100);
  EXPECT_STREQ(line.get(), "got 0");
}

TEST(LaunchedProcessPipe, WrongSecretFailsTheChildAndIsLogged) {
  ostest::AppInfoScope appInfo;
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  const std::string path = dir / "fake";
  os::NamedPipeListener l(path.c_str(), os::NamedPipeOptions());
  uint8_t expected[32] = {1};
  plat::MBuf digest;
  crypto::shaDigest(256, 32, expected, digest);
  const std::string log = std::string(os::socketDir().get()) + "/lppDebug.log";
  unlink(log.c_str());
  os::LaunchProcess lp(
      childParams({"lpp", "-lppDebug", "-hash", plat::binToHex(digest.size(), digest.data()).get(),
                   path.c_str(), "x"}));
  lp.launch();
  io::IoHandle io;
  for (int i = 0; i < 500 && !io; i++) {
    io.reset(l.acceptIo());
    if (!io) usleep(20000);
  }
  ASSERT_TRUE(io);
  uint8_t wrong[32] = {2};
  io->out().writeBytes(wrong, 32);
  io->out().flush();
  int status = -1;
  EXPECT_TRUE(lp.wait(&status, 20000));
  EXPECT_NE(status, 0);
  const std::string text = plattest::readFile(log);
  EXPECT_THAT(text, HasSubstr(": connecting to '" + path + "'\n"));
  EXPECT_THAT(text, HasSubstr("Bad hash\n"));
}

TEST(LaunchWithPipe, NoZombieReportComesFirst) {
  io::FdSelectManager m(true);
  os::LaunchWithPipe launcher(childParams({"lpp", "-nozombie"}));
  io::IoHandle io = launcher.launch();
  const int64_t pid = static_cast<int64_t>(io->in().readU64());
  const int64_t ppid = static_cast<int64_t>(io->in().readU64());
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ppid, getpid());
  expectEcho(*io.get(), "");
}

TEST(LaunchWithPipe, StartDeliversFromTheLoop) {
  io::FdSelectManager m(true);
  os::LaunchWithPipe launcher(childParams({"lpp"}));
  Receiver r;
  launcher.start(&r);
  EXPECT_EQ(r.calls, 0);
  runUntil(m, [&] { return r.calls > 0; });
  ASSERT_TRUE(r.got);
  expectEcho(*r.got.get(), "");
}

TEST(LaunchWithPipe, OutputStringKeepsOrStripsOneNewline) {
  io::FdSelectManager m(true);
  for (bool strip : {true, false}) {
    os::LaunchProcess::Params p = childParams({"print", "a\n\n"});
    p.noFdArg = true;
    os::LaunchWithPipe launcher(p);
    EXPECT_STREQ(launcher.runGetOutputString(strip).get(), strip ? "a\n" : "a\n\n");
  }
}

TEST(LaunchWithPipe, InputRunEndsWhenTheChildEnds) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  const std::string path = dir / "received";
  // The child takes its time after the end of its input before it writes
  // what it got and ends: the run must wait for that.
  os::LaunchProcess::Params p = childParams({"store-input", path.c_str(), "300"});
  p.noFdArg = true;
  os::LaunchWithPipe launcher(p);
  const uint8_t data[] = "some input";
  launcher.runWithInput(sizeof data, data);
  EXPECT_EQ(plattest::readFile(path),
            std::string(reinterpret_cast<const char*>(data), sizeof data));
}

class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    ostest::useEnglishTexts();
    chmod(dir_.path().c_str(), 0755);
  }
  void TearDown() override { os::elevateCommandParam().unset(plat::kPriorityPreference); }
  // A stand-in for pkexec: runs the program, or exits with the given status.
  void fakeCommand(int exitStatus) {
    const std::string path = dir_ / "pkexec";
    plattest::writeFile(path,
                        exitStatus ? "#!/bin/sh\nexit " + std::to_string(exitStatus) + "\n"
                                   : "#!/bin/sh\nexec \"$@\"\n",
                        0755);
    os::elevateCommandParam().setParam(path.c_str(), plat::kPriorityPreference);
  }
  ostest::AppInfoScope appInfo_;
  plattest::ScratchDir dir_;
  io::FdSelectManager m_{true};
};

TEST_F(Elevation, ElevatedChildConnectsOverTheNamedSocket) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the stand-in runs the child as ourselves; the launcher expects root";
  fakeCommand(0);
  os::LaunchProcess::Params p = childParams({"lpp"});
  p.extraArgs.emplace_back("elevated");
  io::IoHandle io = os::launchViaAewp(p);
  ASSERT_TRUE(io);
  expectEcho(*io.get(), "elevated");
}

TEST_F(Elevation, DismissedAndRefusedAuthentication) {
  fakeCommand(os::kElevateDismissed);
  try {
    os::launchViaAewp(childParams({"lpp"}));
    FAIL() << "launched";
  } catch (os::ElevateCancelled& e) {
    EXPECT_STREQ(e.msg(), "Elevation cancelled or not supported.");
    EXPECT_STREQ(e.type(), "ElevateCancelled");
  }
  fakeCommand(os::kElevateRefused);
  try {
    os::launchViaAewp(childParams({"lpp"}));
    FAIL() << "launched";
  } catch (os::LaunchFailed& e) {
    EXPECT_THAT(e.msg(), ::testing::StartsWith(std::string("Elevation failed: ") +
                                               ostest::testChildPath() + ": "));
  }
}

// The refusal's words reach the caller that captures the command's errors:
// on one line, controls as single spaces.
TEST_F(Elevation, ARefusalCarriesTheCommandsReasonWhenItsErrorsAreCaptured) {
  const std::string command = dir_ / "pkexec";
  plattest::writeFile(command,
                      "#!/bin/sh\nprintf 'Error executing command as another user: Not "
                      "authorized\\n\\nThis incident has been reported.\\n' >&2\nexit 127\n",
                      0755);
  os::elevateCommandParam().setParam(command.c_str(), plat::kPriorityPreference);
  struct Case {
    bool capture;
    const char* reason;  // null: the launcher's own words
  } cases[] = {
      {true,
       "Error executing command as another user: Not authorized This incident has been "
       "reported."},
      {false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture);
    os::Fd errors(c.capture ? ::memfd_create("errors", MFD_CLOEXEC) : -1);
    os::LaunchProcess::Params p = childParams({"lpp"});
    p.errorFd = errors.get();
    try {
      os::launchViaAewp(p);
      FAIL() << "launched";
    } catch (os::ElevateRefused& e) {
      EXPECT_STREQ(e.type(), "ElevateRefused");
      const std::string prefix = std::string("Elevation failed: ") + ostest::testChildPath() + ": ";
      EXPECT_THAT(e.msg(), ::testing::StartsWith(prefix));
      if (c.reason) {
        EXPECT_STREQ(e.reason().get(), c.reason);
        EXPECT_EQ(e.msg(), prefix + c.reason);
      } else {
        EXPECT_THAT(e.reason().get(), ::testing::HasSubstr("status 127"));
      }
    }
  }
}

TEST_F(Elevation, WithoutTheTextAgentFlagTheCommandGetsPkexecsOption) {
  // The stand-in writes its arguments, one a line, and reports a dismissal.
  const std::string command = dir_ / "pkexec";
  const std::string argsFile = dir_ / "args";
  plattest::writeFile(command, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + "'\nexit 126\n",
                      0755);
  os::elevateCommandParam().setParam(command.c_str(), plat::kPriorityPreference);
  const std::string child = ostest::testChildPath();
  for (bool textAgent : {true, false}) {
    os::LaunchProcess::Params p = childParams({"lpp"});
    p.flags[os::LaunchProcess::Params::kFlagTextAgent] = textAgent ? 1 : 0;
    EXPECT_THROW(os::launchViaAewp(p), os::ElevateCancelled);
    const std::string args = plattest::readFile(argsFile);
    if (textAgent)
      EXPECT_THAT(args, ::testing::StartsWith(child + "\nlpp\n"));
    else
      EXPECT_THAT(args, ::testing::StartsWith("--disable-internal-agent\n" + child + "\nlpp\n"));
  }
}

TEST_F(Elevation, RealPkexecWherePolkitAnswers) {
  if (access("/usr/bin/pkexec", X_OK) != 0) GTEST_SKIP() << "no pkexec";
  // pkexec needs a running polkit daemon on the system bus; probe it first.
  os::LaunchProcess::Params probe;
  for (const char* a : {"/usr/bin/pkexec", "--disable-internal-agent", "/bin/true"})
    probe.addArg(a);
  os::LaunchProcess lp(probe);
  lp.redirectToFile(false, 2, "/dev/null", false);
  lp.launch();
  int status = -1;
  if (!lp.wait(&status, 20000) || status != 0) GTEST_SKIP() << "polkit does not authorise here";
  io::IoHandle io = os::launchViaAewp(childParams({"lpp"}));
  ASSERT_TRUE(io);
  expectEcho(*io.get(), "");
}

}  // namespace
