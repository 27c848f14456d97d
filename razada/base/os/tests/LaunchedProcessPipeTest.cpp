// The launched side's reading of its launch-pipe options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "crypto/Sha.h"
#include "os/LaunchedProcessPipe.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// Owns the argument texts for an ArgCursor.
struct Argv {
  // The pointers are taken only once texts is complete, since a vector that grows moves its
  // strings and would leave earlier pointers dangling. A null closes the array, as in the argv of
  // main. An Argv must not be copied, because the copy's ptrs would still point into the texts of
  // the original.
  explicit Argv(std::vector<std::string> a) : texts(std::move(a)) {
    for (auto& t : texts) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
  }
  // The count leaves out the closing null. The first text is already an option or the pipe name,
  // with no program name before it. The cursor works on this object's pointers, so the Argv has to
  // outlive it.
  os::ArgCursor cursor() { return os::ArgCursor(static_cast<int>(texts.size()), ptrs.data(), 0); }
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
};

// Hashes the n bytes of the secret with SHA-256 and writes the digest in hex, the form that -hash
// takes: 32 digest bytes become 64 digits.
std::string digestHex(const uint8_t* secret, size_t n) {
  plat::MBuf d;
  crypto::shaDigest(256, n, secret, d);
  return plat::binToHex(d.size(), d.data()).get();
}

TEST(LaunchedProcessPipe, ParsesOptionsAndLeavesTheCursorAfterThePipeName) {
  // The expected log path below comes from socketDirPath(), which needs an application identity.
  ostest::AppInfoScope appInfo;
  uint8_t secret[32] = {1, 2, 3};
  Argv argv({"-lppDebug", "-hash", digestHex(secret, 32), "/tmp/sock", "further"});
  os::ArgCursor args = argv.cursor();
  os::LaunchedProcessPipe::Options opt;
  // The final 1 is the number of arguments that must follow the pipe name. "further" meets it and
  // is left for the caller.
  os::LaunchedProcessPipe::parseArgs(opt, args, 1);
  EXPECT_STREQ(opt.pipeName.get(), "/tmp/sock");
  EXPECT_STREQ(args.current(), "further");
  // The 64 hex digits have been decoded to raw bytes.
  EXPECT_EQ(opt.hash.size(), 32);
  EXPECT_FALSE(opt.noZombie);
  // The debug log lives in the user's private socket folder, not in /tmp itself.
  EXPECT_EQ(std::string(opt.debugLogPath.get()),
            std::string(os::socketDirPath().get()) + "/lppDebug.log");
  // The secret is hashed again and compared with the decoded digest, so this also proves that
  // digestHex and the parser agree on the form.
  EXPECT_NO_THROW(os::LaunchedProcessPipe::checkHash(opt, 32, secret));
}

TEST(LaunchedProcessPipe, DefaultsWithoutOptions) {
  Argv argv({"5"});
  os::ArgCursor args = argv.cursor();
  os::LaunchedProcessPipe::Options opt;
  os::LaunchedProcessPipe::parseArgs(opt, args, 0);
  EXPECT_STREQ(opt.pipeName.get(), "5");
  EXPECT_STREQ(opt.debugLogPath.get(), "/dev/null");
  EXPECT_TRUE(opt.hash.empty());
  // Nothing follows the pipe name, so the cursor has run off the end and gives null.
  EXPECT_EQ(args.current(), nullptr);
}

TEST(LaunchedProcessPipe, BadCommandLinesAreRefused) {
  // The messages are compared word for word below, so they must not follow the machine's language.
  ostest::useEnglishTexts();
  // The three -hash rows fail for different reasons: an odd number of digits, letters that are not
  // hex, and no value at all. A lone -nozombie is a valid option but leaves no argument for the
  // pipe name, hence <null>. The last row has one argument after the pipe name where two are
  // required.
  struct Case {
    std::vector<std::string> args;
    int required;
    const char* message;
  } cases[] = {
      {{"-hash", "abc", "/p"}, 0, "-hash argument bad or missing"},
      {{"-hash", "zz", "/p"}, 0, "-hash argument bad or missing"},
      {{"-hash"}, 0, "-hash argument bad or missing"},
      {{"-bogus", "/p"}, 0, "Bad command-line: got -bogus instead of pipe name"},
      {{"-nozombie"}, 0, "Bad command-line: got <null> instead of pipe name"},
      {{"/p", "one"}, 2, "This program is not intended to be run directly."},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    os::ArgCursor args = argv.cursor();
    os::LaunchedProcessPipe::Options opt;
    try {
      os::LaunchedProcessPipe::parseArgs(opt, args, c.required);
      // ADD_FAILURE does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.message);
    }
  }
}

TEST(LaunchedProcessPipe, HashCheckComparesTheWholeDigest) {
  uint8_t secret[32] = {9};
  Argv argv({"-hash", digestHex(secret, 32), "/p"});
  os::ArgCursor args = argv.cursor();
  os::LaunchedProcessPipe::Options opt;
  os::LaunchedProcessPipe::parseArgs(opt, args, 0);
  uint8_t other[32] = {8};
  // Both digests have 32 bytes here, so only their contents can tell them apart.
  EXPECT_THROW(os::LaunchedProcessPipe::checkHash(opt, 32, other), plat::Exception);
  // A shorter expected hash never matches.
  opt.hash.resize(16);
  // The 16 bytes left are still the right beginning of this secret's digest, so a comparison that
  // stopped at the shorter length would accept them.
  EXPECT_THROW(os::LaunchedProcessPipe::checkHash(opt, 32, secret), plat::Exception);
  // No hash given: nothing to check.
  os::LaunchedProcessPipe::Options none;
  EXPECT_NO_THROW(os::LaunchedProcessPipe::checkHash(none, 32, other));
}

TEST(LaunchedProcessPipe, NoZombieSetsTheFlag) {
  Argv argv({"-nozombie", "7"});
  os::ArgCursor args = argv.cursor();
  os::LaunchedProcessPipe::Options opt;
  os::LaunchedProcessPipe::parseArgs(opt, args, 0);
  EXPECT_TRUE(opt.noZombie);
  EXPECT_STREQ(opt.pipeName.get(), "7");
}

// Answers as a set-user-ID start would, or as an ordinary one, while it lives.
struct SecureExecution {
  explicit SecureExecution(bool secure) {
    // The lambdas capture nothing, so the plus sign turns each into a plain function pointer. That
    // gives both arms of the conditional one type.
    os::LaunchedProcessPipe::setSecureExecutionProbe(secure ? +[] { return true; }
                                                            : +[] { return false; });
  }
  // The probe is shared by the whole process, so it is taken out again before the next test or
  // loop round.
  ~SecureExecution() { os::LaunchedProcessPipe::setSecureExecutionProbe(nullptr); }
};

TEST(LaunchedProcessPipe, SecureExecutionSendsTheDebugLogNowhere) {
  ostest::AppInfoScope appInfo;
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure);
    SecureExecution mode(secure);
    Argv argv({"-lppDebug", "/p"});
    os::ArgCursor args = argv.cursor();
    os::LaunchedProcessPipe::Options opt;
    os::LaunchedProcessPipe::parseArgs(opt, args, 0);
    // Under secure execution the option has no effect on the path: it stays at the default that
    // DefaultsWithoutOptions expects.
    EXPECT_EQ(std::string(opt.debugLogPath.get()),
              secure ? std::string("/dev/null")
                     : std::string(os::socketDirPath().get()) + "/lppDebug.log");
  }
}

// In a child whose real user is "nobody" and effective user root: the real
// user stays under secure execution and becomes root otherwise.
TEST(LaunchedProcessPipe, NoZombieTakesTheEffectiveUserOnlyWithoutSecureExecution) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the child two users";
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure);
    // Changing the real user affects the whole process, so it happens in a child and the test
    // program itself stays root.
    const pid_t pid = fork();
    if (pid == 0) {
      // Real user 65534 with effective and saved user 0 is the state of a program owned by root
      // that nobody starts with its set-user-ID bit on.
      if (setresuid(65534, 0, 0) != 0) _exit(10);
      SecureExecution mode(secure);
      Argv argv({"-nozombie", "/p"});
      os::ArgCursor args = argv.cursor();
      os::LaunchedProcessPipe::Options opt;
      try {
        os::LaunchedProcessPipe::parseArgs(opt, args, 0);
      } catch (...) {
        // An exception must not leave this block, or the child would go on running the test
        // program as a second copy.
        _exit(11);
      }
      // The exit code carries the result to the parent: 0 when the real user became root, 1 when
      // it is still 65534, 12 for anything else. _exit skips the exit handlers and buffered output
      // inherited from the parent.
      _exit(getuid() == 0 ? 0 : getuid() == 65534 ? 1 : 12);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    // A signal can interrupt the wait, which is then simply started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), secure ? 1 : 0);
  }
}

}  // namespace
