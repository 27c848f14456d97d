/*
 * Tests a lock file across processes and within one. A constructor call either tests for a lock or
 * tries to take it, and isHeld gives the answer in both cases. Forked children play the other
 * process, and the tests look at the file's text, mode and presence to see what taking and
 * releasing leave behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/LockFile.h"

namespace {

using plat::LockFile;
using plattest::ScratchDir;

// A child that takes the lock, reports through a pipe, and waits to be killed.
pid_t holdInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  // The child never returns into the test framework: it waits in the loop until it is killed.
  if (pid == 0) {
    close(fds[0]);
    LockFile lock(path.c_str(), "child\n", false, true);
    char c = lock.isHeld() ? 'y' : 'n';
    if (write(fds[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // The parent's copy of the write end must go first. Otherwise read would wait forever if the
  // child ended without reporting.
  close(fds[1]);
  char c = 0;
  bool ok = read(fds[0], &c, 1) == 1 && c == 'y';
  close(fds[0]);
  if (!ok) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the child did not get the lock";
    return -1;
  }
  return pid;
}

TEST(LockFile, takenLockIsSeenByAnotherProcessAndEndsWithKill9) {
  ScratchDir dir;
  std::string path = dir / "lock";
  pid_t child = holdInChild(path);
  ASSERT_GT(child, 0);
  {
    LockFile test(path.c_str(), "", true, false);
    EXPECT_TRUE(test.isHeld());
    LockFile take(path.c_str(), "parent\n", false, true);
    EXPECT_FALSE(take.isHeld());
    EXPECT_EQ(plattest::readFile(path), "child\n");
  }
  kill(child, SIGKILL);
  // Waiting makes sure the child has ended, and its lock with it, before the next check.
  waitpid(child, nullptr, 0);
  // The killed holder could not remove its file; the lock went with it.
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  LockFile test(path.c_str(), "", true, false);
  EXPECT_FALSE(test.isHeld());
  LockFile take(path.c_str(), "parent\n", false, true);
  EXPECT_TRUE(take.isHeld());
  EXPECT_EQ(plattest::readFile(path), "parent\n");
}

TEST(LockFile, testInTheSameProcessSeesTheLockAndLeavesItHeld) {
  ScratchDir dir;
  std::string path = dir / "lock";
  LockFile held(path.c_str());
  ASSERT_TRUE(held.isHeld());
  // Without a text of its own, the file holds the owner's process id and a newline.
  EXPECT_EQ(plattest::readFile(path), std::to_string(getpid()) + "\n");
  { EXPECT_TRUE(LockFile(path.c_str(), "", true, false).isHeld()); }
  // Closing the tester's descriptor must not have dropped the holder's lock.
  EXPECT_TRUE(LockFile(path.c_str(), "", true, false).isHeld());
  EXPECT_FALSE(LockFile(path.c_str(), "x", false, false).isHeld());
}

TEST(LockFile, missingFileTestsFreeAndReleaseRemovesTheFile) {
  ScratchDir dir;
  std::string path = dir / "lock";
  EXPECT_FALSE(LockFile(path.c_str(), "", true, false).isHeld());
  {
    LockFile priv(path.c_str(), "", false, true);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The last argument selects the mode: true gives 0600, and the default gives 0644 below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  {
    LockFile pub(path.c_str());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  EXPECT_THROW(LockFile((dir / "no/such/lock").c_str()), plat::SystemException);
}

TEST(LockFile, replacedFileIsLeftAloneOnRelease) {
  ScratchDir dir;
  std::string path = dir / "lock";
  {
    LockFile held(path.c_str());
    ASSERT_TRUE(held.isHeld());
    // The held file loses its name, and a new file takes the path. Release must not delete that
    // one.
    ASSERT_EQ(unlink(path.c_str()), 0);
    plattest::writeFile(path, "someone else\n");
  }
  EXPECT_EQ(plattest::readFile(path), "someone else\n");
}

TEST(LockFile, forkedChildSeesTheParentsLock) {
  ScratchDir dir;
  std::string path = dir / "lock";
  LockFile held(path.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    bool seen = LockFile(path.c_str(), "", true, false).isHeld();
    bool took = LockFile(path.c_str(), "c", false, false).isHeld();
    // _exit skips destructors, so the child's copy of held does not release the parent's lock.
    _exit(seen && !took ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(held.isHeld());
}

}  // namespace
