#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

  std::string countFile(uint32_t uid = kUid) const { return folder_ + "/" + std::to_string(uid); }
  long count(uint32_t uid = kUid) const {
    struct stat st;
    return ::stat(countFile(uid).c_str(), &st) == 0 ? long(st.st_size) : -1;
  }
  // As `touch -d '<seconds> seconds ago'` on the count file.
  void ageBy(int seconds) {
    struct timespec ts[2];
    ::clock_gettime(CLOCK_REALTIME, &ts[0]);
    ts[0].tv_sec -= seconds;
    ts[1] = ts[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, countFile().c_str(), ts, 0), 0);
  }
  bool attempt(ScriptedCheck& inner, bool answer) {
    inner.answer = answer;
    sysauth::UpcWithBlocklist check(kUid, inner);
    std::string user = "alice";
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
    ::unlink(countFile().c_str());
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

  // A count file planted as a link is refused, and its target is untouched.
  std::string target = scratch_.path() + "/victim";
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0600);
  ::close(fd);
  ::unlink(countFile().c_str());
  ASSERT_EQ(::symlink(target.c_str(), countFile().c_str()), 0);
  EXPECT_THROW(attempt(inner, false), plat::SystemException);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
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

}  // namespace
