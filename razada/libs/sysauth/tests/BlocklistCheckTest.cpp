#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestLocales.h"
#include "qvauth/AuthExceptions.h"
#include "sysauth/BlocklistCheck.h"
#include "sysauth/UserPasswdCheck.h"

namespace {

constexpr uint32_t kUid = 4321;

// Scripted inner check that records how often it ran.
struct ScriptedCheck : sysauth::UserPasswdCheck {
  bool answer = false;
  int calls = 0;
  bool check(std::string&, const char*) override {
    ++calls;
    return answer;
  }
};

class BlocklistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path() + "/run/qtmserver-auth";
    ::mkdir((scratch_.path() + "/run").c_str(), 0755);
    ::setenv("QTM_TEST_BLOCKLIST_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QTM_TEST_BLOCKLIST_DIR"); }

  // The count that decides one viewer's retries: its source and account's.
  std::string countFile(uint32_t uid = kUid, const std::string& source = "",
                        const std::string& account = "alice") const {
    return sysauth::BlocklistCheck::countFiles(uid, source, account)[2];
  }
  long count(uint32_t uid = kUid) const { return sizeOf(countFile(uid)); }
  static long sizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
  }
  // As `touch -d '<seconds> seconds ago'` on every count of the uid.
  void ageBy(int seconds) {
    struct timespec ts[2];
    ::clock_gettime(CLOCK_REALTIME, &ts[0]);
    ts[0].tv_sec -= seconds;
    ts[1] = ts[0];
    for (const std::string& name : files())
      ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ + "/" + name).c_str(), ts, 0), 0);
  }
  void clear() {
    for (const std::string& name : files()) ::unlink((folder_ + "/" + name).c_str());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder_.c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  bool attempt(ScriptedCheck& inner, bool answer, const std::string& source = "",
               const std::string& account = "alice") {
    inner.answer = answer;
    sysauth::UpcWithBlocklist check(kUid, inner);
    check.setSource(source);
    std::string user = account;
    return check.check(user, "pw");
  }

  plattest::ScratchDir scratch_;
  std::string folder_;
};

TEST_F(BlocklistTest, EleventhFailureWithinAMinuteIsRefusedWithoutCheckingOrWriting) {
  ScriptedCheck inner;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(attempt(inner, false));
  EXPECT_EQ(count(), 10);
  EXPECT_EQ(inner.calls, 10);
  ageBy(30);
  struct stat before;
  ASSERT_EQ(::stat(countFile().c_str(), &before), 0);
  loctest::LocaleParamScope english("en");
  try {
    attempt(inner, true);
    FAIL() << "expected TooManySecFail";
  } catch (const qvauth::TooManySecFail& e) {
    EXPECT_STREQ(e.msg(), "Too many security failures");
  }
  EXPECT_EQ(inner.calls, 10);
  struct stat after;
  ASSERT_EQ(::stat(countFile().c_str(), &after), 0);
  // A refused attempt neither counts nor extends the block.
  EXPECT_EQ(after.st_size, 10);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(BlocklistTest, CountsAndAgesDecideTheNextAttempt) {
  struct Case {
    int failures;
    int ageSeconds;
    bool refused;
    long countAfterFailure;
  };
  const std::vector<Case> cases = {
      {10, 0, true, 10},                        // blocked
      {10, 59, true, 10},                       // still inside the minute
      {10, 60, false, 1},                       // block over: the file restarts at 1
      {12, 3600, false, 1}, {9, 0, false, 10},  // the tenth failure is still tried
      {5, 61, false, 1},                        // a failure after a minute restarts the count
      {5, 30, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failures, " << c.ageSeconds << " s ago");
    clear();
    ScriptedCheck inner;
    for (int i = 0; i < c.failures; ++i) {
      // Past the threshold only by ageing: write the file directly.
      if (i >= 10) {
        int fd = ::open(countFile().c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, " ", 1), 1);
        ::close(fd);
      } else {
        attempt(inner, false);
      }
    }
    ageBy(c.ageSeconds);
    if (c.refused) {
      EXPECT_THROW(attempt(inner, false), qvauth::TooManySecFail);
    } else {
      EXPECT_FALSE(attempt(inner, false));
      EXPECT_EQ(count(), c.countAfterFailure);
    }
  }
}

TEST_F(BlocklistTest, SuccessTakesItsOwnCountBackOnly) {
  ScriptedCheck inner;
  for (int i = 0; i < 9; ++i) attempt(inner, false);
  EXPECT_TRUE(attempt(inner, true));
  EXPECT_EQ(count(), 9);
  EXPECT_FALSE(attempt(inner, false));
  EXPECT_EQ(count(), 10);
  EXPECT_THROW(attempt(inner, true), qvauth::TooManySecFail);
}

TEST_F(BlocklistTest, AnExceptionFromTheCheckLeavesTheAttemptCounted) {
  struct Throwing : sysauth::UserPasswdCheck {
    bool check(std::string&, const char*) override { throw plat::Exception("PAM broke"); }
  } inner;
  sysauth::UpcWithBlocklist check(kUid, inner);
  std::string user = "alice";
  EXPECT_THROW(check.check(user, "pw"), plat::Exception);
  EXPECT_EQ(count(), 1);
}

TEST_F(BlocklistTest, ChecksForOneUidShareTheCountAndOtherUidsDoNot) {
  ScriptedCheck a, b;
  sysauth::UpcWithBlocklist first(kUid, a), second(kUid, b), other(kUid + 1, a);
  std::string user = "alice";
  for (int i = 0; i < 5; ++i) {
    first.check(user, "x");
    second.check(user, "x");
  }
  EXPECT_THROW(first.check(user, "x"), qvauth::TooManySecFail);
  EXPECT_FALSE(other.check(user, "x"));
  EXPECT_EQ(count(kUid + 1), 1);
}

TEST_F(BlocklistTest, FolderIsMadePrivateAndLinksAreNotFollowed) {
  ::mkdir(folder_.c_str(), 0755);
  ScriptedCheck inner;
  attempt(inner, false);
  struct stat st;
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // A count file planted as a link is refused, and its target is untouched:
  // the uid's own, the source's and the source and account's.
  std::string target = scratch_.path() + "/victim";
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0600);
  ::close(fd);
  for (const std::string& planted : sysauth::BlocklistCheck::countFiles(kUid, "", "alice")) {
    SCOPED_TRACE(planted);
    clear();
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    EXPECT_THROW(attempt(inner, false), plat::SystemException);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST_F(BlocklistTest, MissingParentIsMadeLikeItsOwnParent) {
  std::string deeper = scratch_.path() + "/var/run/qtmserver-auth";
  ::mkdir((scratch_.path() + "/var").c_str(), 0751);
  ::setenv("QTM_TEST_BLOCKLIST_DIR", deeper.c_str(), 1);
  ScriptedCheck inner;
  attempt(inner, false);
  struct stat st;
  ASSERT_EQ(::stat((scratch_.path() + "/var/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

// Ten wrong passwords from one address shut out that address for that
// account, and nobody else.
TEST_F(BlocklistTest, TenFailuresFromOneSourceLeaveEveryOtherSourceAndAccountIn) {
  ScriptedCheck inner;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(attempt(inner, false, "192.0.2.1", "alice"));
  struct Case {
    const char* source;
    const char* account;
    bool refused;
  };
  const Case cases[] = {
      {"192.0.2.1", "alice", true},
      {"198.51.100.7", "alice", false},
      {"2001:db8::1", "alice", false},
      {"", "alice", false},         // a viewer whose address the server did not give
      {"192.0.2.1", "bob", false},  // another user behind the same address
      {"192.0.2.10", "alice", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.account);
    const int before = inner.calls;
    if (c.refused) {
      EXPECT_THROW(attempt(inner, true, c.source, c.account), qvauth::TooManySecFail);
      EXPECT_EQ(inner.calls, before) << "a blocked source reached the check";
    } else {
      EXPECT_TRUE(attempt(inner, true, c.source, c.account));
      EXPECT_EQ(inner.calls, before + 1);
    }
  }
}

// One source trying many accounts meets its own cap. Many sources together
// reach the server user's, which refuses nobody (four sources at their caps
// would otherwise shut out everyone): each attempt from then on waits, a
// source at its cap is still refused at once, and a minute of quiet lifts
// every count.
TEST_F(BlocklistTest, ASourceIsShutOutAtItsCapAndEveryoneIsSlowedAtTheServerUsers) {
  using sysauth::BlocklistCheck;
  ScriptedCheck inner;
  const std::string guesser = "203.0.113.5";
  const int64_t accounts = BlocklistCheck::kSourceThreshold / BlocklistCheck::kThreshold;
  for (int64_t a = 0; a < accounts; ++a)
    for (int64_t i = 0; i < BlocklistCheck::kThreshold; ++i)
      attempt(inner, false, guesser, "user" + std::to_string(a));
  EXPECT_THROW(attempt(inner, true, guesser, "fresh"), qvauth::TooManySecFail);
  EXPECT_TRUE(attempt(inner, true, "198.51.100.7", "alice"));

  // Spread over sources, up to the server user's cap: no attempt waits.
  int64_t counted = BlocklistCheck::kSourceThreshold;
  for (int s = 0; counted < BlocklistCheck::kGlobalThreshold; ++s)
    for (int64_t i = 0; i < BlocklistCheck::kThreshold; ++i, ++counted) {
      BlocklistCheck one(kUid, "10.0.0." + std::to_string(s), "alice");
      ASSERT_EQ(one.delayedMs(), 0) << "attempt " << counted;
    }
  const std::string uidCount = BlocklistCheck::countFiles(kUid, "", "")[0];
  EXPECT_EQ(sizeOf(uidCount), BlocklistCheck::kGlobalThreshold);

  // A new source with the right password, half a minute after the last
  // failure: checked, after the wait.
  ageBy(30);
  const auto secondsAgo = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(uidCount.c_str(), &st), 0);
    return ::time(nullptr) - st.st_mtime;
  };
  const auto start = std::chrono::steady_clock::now();
  {
    BlocklistCheck waited(kUid, "192.0.2.99", "carol");
    EXPECT_EQ(waited.delayedMs(), BlocklistCheck::kGlobalDelayMs);
    waited.succeeded();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(BlocklistCheck::kGlobalDelayMs));
  // At the cap only a failure renews the minute: once the guessing stops,
  // the logins that go on do not keep everyone waiting.
  EXPECT_GE(secondsAgo(), 30) << "a success renewed the server user's minute";
  const int before = inner.calls;
  EXPECT_FALSE(attempt(inner, false, "192.0.2.100", "carol"));
  EXPECT_EQ(inner.calls, before + 1);
  EXPECT_LT(secondsAgo(), 30) << "a failure did not renew it";
  // The cap holds the count: a long run of attempts leaves a small file.
  EXPECT_EQ(sizeOf(uidCount), BlocklistCheck::kGlobalThreshold);
  // A source at its own cap is still refused.
  EXPECT_THROW(attempt(inner, true, guesser, "fresh"), qvauth::TooManySecFail);
  EXPECT_GT(files().size(), 20u);

  ageBy(60);
  {
    BlocklistCheck after(kUid, guesser, "user0");
    EXPECT_EQ(after.delayedMs(), 0);
    after.succeeded();
  }
  // The old counts went with the server user's: only this attempt's remain.
  EXPECT_EQ(files().size(), 3u);
}

// A source is an IPv4 address (also mapped into IPv6) or an IPv6 /64: a
// host that holds a /64 cannot try its caps afresh from each address.
TEST_F(BlocklistTest, IpV6AddressesOfOneSlash64AreOneSource) {
  using sysauth::BlocklistCheck;
  ScriptedCheck inner;
  for (int64_t i = 0; i < BlocklistCheck::kThreshold; ++i)
    attempt(inner, false, "2001:db8:1:2::" + std::to_string(i + 1), "alice");
  for (int64_t i = 0; i < BlocklistCheck::kThreshold; ++i)
    attempt(inner, false, "::ffff:192.0.2.1", "alice");
  struct Case {
    const char* source;
    bool refused;
  };
  const Case cases[] = {
      {"2001:db8:1:2:abcd::99", true},
      {"[2001:db8:1:2::1]", true},
      {"2001:db8:1:3::1", false},
      {"192.0.2.1", true},
      {"192.0.2.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (c.refused)
      EXPECT_THROW(attempt(inner, true, c.source, "alice"), qvauth::TooManySecFail);
    else
      EXPECT_TRUE(attempt(inner, true, c.source, "alice"));
  }
}

// Attempts in parallel co-processes are checked and counted one at a time:
// together they pass the cap no more than one by one.
TEST_F(BlocklistTest, ParallelAttemptsCannotPassTheCapTogether) {
  constexpr int kProcesses = 40;
  // A few bursts: unlocked, most let more than the cap through.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    clear();
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        // All start together when the test closes the gate's other end.
        (void)::read(gate[0], &c, 1);
        ScriptedCheck inner;
        try {
          attempt(inner, false);
        } catch (const qvauth::TooManySecFail&) {
          ::_exit(1);
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(inner.calls == 1 ? 0 : 3);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int checked = 0, refused = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      if (WEXITSTATUS(status) == 0) checked++;
      if (WEXITSTATUS(status) == 1) refused++;
    }
    EXPECT_EQ(checked, sysauth::BlocklistCheck::kThreshold);
    EXPECT_EQ(refused, kProcesses - sysauth::BlocklistCheck::kThreshold);
    EXPECT_EQ(count(), sysauth::BlocklistCheck::kThreshold);
  }
}

}  // namespace
